/*
 * Sends controller and note messages through the MIDI fixture and checks what each command does to
 * the sequencer, tracks, playhead and fixture model. allCases builds one table row per command id,
 * and a row carries either a state reader, for toggles, or a check that sends its own values. The
 * parameterised test maps controller 20 to the row's command, then runs the check or walks the
 * toggle through both halves of the controller range and a set of notes. A separate test compares
 * the table with KVGlobal::midiCommands, so a command added there without a row here fails.
 */
#include "tests/control/midi/MidiFixture.h"

#include <functional>
#include <set>

using namespace KVTest;

namespace
{
/** One command driven through the manager: a toggle by its state, anything else by a check. */
struct CommandCase
{
    uint16_t id;
    // The test body branches on this member: an empty function marks the row as an action and
    // sends it to check, so a row must fill exactly one of the two.
    std::function<bool (MidiTest&)> state; // toggles: the flag the command sets
    bool lowHalf = false;                  // toggles whose "on" is the lower half of the values
    std::function<void (MidiTest&)> check; // the rest: sends values and asserts the effect
};

constexpr int ctl = 20; // the controller every case is mapped to

// Works only after the test body has mapped the controller to the row's command, which is why the
// checks never map anything themselves.
void send (MidiTest& f, int value)
{
    f.cc (ctl, value);
}

struct UnitCounter : KVBaseUnit::Listener
{
    void unitUpdated() override { ++count; }
    int count = 0;
};

/** Counts the unit notifications of unit u on all six tracks while `action` runs. */
int unitUpdates (MidiTest& f, int u, const std::function<void()>& action)
{
    // Each counter lives in its own allocation because the listener lists keep raw pointers to
    // them. Storing the counters directly in the vector would move them as it grows and leave
    // those pointers dangling.
    std::vector<std::unique_ptr<UnitCounter>> counters;
    for (int t = 0; t < 6; ++t)
    {
        counters.push_back (std::make_unique<UnitCounter>());
        // The listener list belongs to KVBaseUnit and not to the type getDiceUnits hands out,
        // hence the cast. The index u must be one of the five dice units, 0 to 4.
        dynamic_cast<KVBaseUnit*> (f.track (t).getDiceUnits()[(size_t)u])->getListeners().add (counters.back().get());
    }
    action();
    int n = 0;
    for (int t = 0; t < 6; ++t)
    {
        // The counters die when this function returns, so each one has to leave its list first, or
        // the next change to the unit would call a destroyed listener. The result is the sum over
        // the six tracks, and callers only ask whether it is above zero.
        dynamic_cast<KVBaseUnit*> (f.track (t).getDiceUnits()[(size_t)u])
            ->getListeners()
            .remove (counters[(size_t)t].get());
        n += counters[(size_t)t]->count;
    }
    return n;
}

// Builds a row with an empty check. With lowHalf set, values 0 to 63 are expected to switch the
// flag on and 64 to 127 to switch it off, the reverse of the default.
CommandCase toggle (uint16_t id, std::function<bool (MidiTest&)> state, bool lowHalf = false)
{
    return { id, std::move (state), lowHalf, {} };
}
CommandCase action (uint16_t id, std::function<void (MidiTest&)> check)
{
    return { id, {}, false, std::move (check) };
}

std::vector<CommandCase> allCases()
{
    std::vector<CommandCase> c;
    // Stops at the first track for which pred is false. Toggle readers use it to confirm that the
    // whole set of tracks agrees with track 0, whose flag they return.
    auto allTracks = [] (MidiTest& f, auto&& pred)
    {
        for (int t = 0; t < 6; ++t)
            if (!pred (t))
                return false;
        return true;
    };

    // Global commands.
    c.push_back (action (0,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             // The closing 0 stands for the release of a button. The count must
                             // still be 1 afterwards, so the release may not roll the dice a
                             // second time.
                             send (f, 0);
                             EXPECT_EQ (f.model.globalDice, 1);
                         }));
    c.push_back (toggle (1, [] (MidiTest& f) { return f.sequencer().getDice().getMode() == KVDiceMode::remix; }));
    c.push_back (action (2,
                         [] (MidiTest& f)
                         {
                             // This command acts on both edges: a non-zero value takes the
                             // momentary dice, and the return to 0 restores. Each counter is read
                             // right after the value that should raise it.
                             send (f, 90);
                             EXPECT_EQ (f.model.momentaryDice, 1);
                             send (f, 0);
                             EXPECT_EQ (f.model.restores, 1);
                         }));
    c.push_back (toggle (
        3, [] (MidiTest& f) { return f.playhead().isPerformanceMode(); }, true));
    c.push_back (action (4,
                         [] (MidiTest& f)
                         {
                             // The pairs sit on both sides of the band edges and agree with
                             // floor(w * 5 / 127) - 1. For example 25 gives 0.98, so index -1,
                             // while 26 gives 1.02, so unit 0. Unit 4 is reached at 127 alone.
                             for (auto [w, unit] : { std::pair{ 0, -1 },
                                                     { 25, -1 },
                                                     { 26, 0 },
                                                     { 50, 0 },
                                                     { 51, 1 },
                                                     { 101, 2 },
                                                     { 102, 3 },
                                                     { 126, 3 },
                                                     { 127, 4 } })
                             {
                                 send (f, w);
                                 EXPECT_EQ (kvIndex (f.model.activeUnit), unit) << w;
                             }
                         }));
    c.push_back (toggle (5, [] (MidiTest& f) { return f.sequencer().getDice().isDisintegrationActive(); }));
    c.push_back (action (6,
                         [] (MidiTest& f)
                         {
                             // The two ends of the controller must reach the two ends of the
                             // factor, 16 and 1. The factor does not drop to 0 at the bottom.
                             send (f, 127);
                             EXPECT_EQ (f.sequencer().getDice().getDisintegrationFactor(), 16);
                             send (f, 0);
                             EXPECT_EQ (f.sequencer().getDice().getDisintegrationFactor(), 1);
                         }));
    c.push_back (action (7,
                         [] (MidiTest& f)
                         {
                             // The smallest non-zero value is enough to fire the reset, so the
                             // command does not wait for the upper half of the range as a toggle
                             // does.
                             send (f, 1);
                             EXPECT_EQ (f.model.resets, 1);
                         }));
    c.push_back (toggle (8, [] (MidiTest& f) { return f.sequencer().getDice().isLockMode(); }));
    c.push_back (action (9,
                         [] (MidiTest& f)
                         {
                             // One lock of each kind is set, a step lock and a slice lock on a
                             // track's unit, since the command has to clear both. The step lock is
                             // set with (2, 3) but read back as [3][2], because the two calls
                             // order their indices differently.
                             f.sequencer().setStepLocked (2, 3, true);
                             f.track (4).getDiceUnits()[1]->setSliceLocked (5, true);
                             send (f, 127);
                             EXPECT_FALSE (f.sequencer().getStepLocks()[3][2]);
                             EXPECT_FALSE (f.track (4).getDiceUnits()[1]->isSliceLocked (5));
                         }));
    c.push_back (toggle (10, [] (MidiTest& f) { return f.model.snap; }));
    c.push_back (action (11,
                         [] (MidiTest& f)
                         {
                             // Snap changes the result, so each value is sent with snap set
                             // explicitly. Without it, 127 would put the start at 1.0, yet the
                             // expected start stays one 64th lower so that the range keeps some
                             // length.
                             f.model.snap = false;
                             send (f, 127);
                             EXPECT_DOUBLE_EQ (f.playhead().getRange().getStart(), 1.0 - 1.0 / 64.0);
                             f.model.snap = true;
                             send (f, 40); // 0.315 snaps to 5/16
                             EXPECT_DOUBLE_EQ (f.playhead().getRange().getStart(), 0.3125);
                         }));
    c.push_back (action (12,
                         [] (MidiTest& f)
                         {
                             // Mirrors the start command. With snap off, 0 leaves the end at 1/64
                             // instead of closing the range. With snap on, the end must remain
                             // there and still be able to return to 1.0 on the next valid value.
                             f.model.snap = false;
                             send (f, 0);
                             EXPECT_DOUBLE_EQ (f.playhead().getRange().getEnd(), 1.0 / 64.0);
                             f.model.snap = true;
                             send (f, 0); // would close the range: unchanged
                             EXPECT_DOUBLE_EQ (f.playhead().getRange().getEnd(), 1.0 / 64.0);
                             send (f, 127);
                             EXPECT_DOUBLE_EQ (f.playhead().getRange().getEnd(), 1.0);
                         }));

    // Sequencer commands.
    c.push_back (action (20,
                         [] (MidiTest& f)
                         {
                             // A local listener counts sequence notifications. It is added just
                             // before the send and removed before it goes out of scope, and the
                             // count of exactly 1 means one message yields one update.
                             struct Counter : KVSequencerModel::Listener
                             {
                                 void sequenceUpdated() override { ++n; }
                                 int n = 0;
                             } counter;
                             f.sequencer().addListener (&counter);
                             send (f, 127);
                             f.sequencer().removeListener (&counter);
                             EXPECT_EQ (counter.n, 1);
                         }));
    c.push_back (action (21,
                         [] (MidiTest& f)
                         {
                             // The setter takes the track first and then the step, while isActive
                             // takes the step first. Both calls here refer to track 1 on step 4,
                             // and the same swap applies to the other pattern checks in the table.
                             f.sequencer().setTrackActiveOnStep (1, 4, true);
                             send (f, 127);
                             EXPECT_FALSE (f.sequencer().isActive (4, 1));
                         }));
    c.push_back (toggle (22, [] (MidiTest& f) { return f.sequencer().getDice().isSequenceActive(); }));
    c.push_back (action (23,
                         [] (MidiTest& f)
                         {
                             // Three modes share the range as floor(w * 2 / 127): 63 gives 0.99
                             // and stays at mode 0, 64 gives 1.01 and moves to mode 1, and 127
                             // alone reaches mode 2.
                             for (auto [w, v] : { std::pair{ 0, 0 }, { 63, 0 }, { 64, 1 }, { 126, 1 }, { 127, 2 } })
                             {
                                 send (f, w);
                                 EXPECT_EQ (f.sequencer().getDice().getSequenceMode(), kvCode<KVDiceSequenceMode> (v))
                                     << w;
                             }
                         }));
    c.push_back (action (24,
                         [] (MidiTest& f)
                         {
                             // Seven anchor values, 0 to 6, follow floor(w * 6 / 127). 21 gives
                             // 0.99 and stays at 0, 22 gives 1.04 and becomes 1, and 126 gives
                             // 5.95, which is still 5.
                             for (auto [w, v] : { std::pair{ 127, 6 }, { 126, 5 }, { 21, 0 }, { 22, 1 } })
                             {
                                 send (f, w);
                                 EXPECT_EQ (f.sequencer().getDice().getSequenceAnchorTrack(), v) << w;
                             }
                         }));
    c.push_back (toggle (25, [] (MidiTest& f) { return f.sequencer().getDice().isSequenceInfinityActive(); }));
    c.push_back (action (26,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.sequencer().getDice().getSequenceInfinityFactor(), 16);
                             // A low value checks the scaling inside the range: 1 + 9 * 15 / 127
                             // is about 2.06, which gives factor 2.
                             send (f, 9);
                             EXPECT_EQ (f.sequencer().getDice().getSequenceInfinityFactor(), 2);
                         }));
    c.push_back (action (27,
                         [] (MidiTest& f)
                         {
                             // The scale runs downwards, so higher controller values give lower
                             // quantization codes. The pairs fit floor(5 - w * 5 / 127): 1 gives
                             // 4.96 and already drops to 4, 101 gives 1.02 and stays at 1, and 102
                             // gives 0.98 and reaches 0.
                             for (auto [w, q] : { std::pair{ 0, 5 }, { 1, 4 }, { 101, 1 }, { 102, 0 }, { 127, 0 } })
                             {
                                 send (f, w);
                                 EXPECT_EQ (f.playhead().getQuantization(), kvCode<KVQuantization> (q)) << w;
                             }
                         }));
    c.push_back (action (28,
                         [] (MidiTest& f)
                         {
                             // Step 0 is chosen because it has nothing to its left: shifting the
                             // pattern back by one has to wrap the active step round to step 15.
                             // The next command shifts the other way, from step 0 to step 1.
                             f.sequencer().setTrackActiveOnStep (0, 0, true);
                             send (f, 127);
                             EXPECT_TRUE (f.sequencer().isActive (15, 0));
                         }));
    c.push_back (action (29,
                         [] (MidiTest& f)
                         {
                             f.sequencer().setTrackActiveOnStep (0, 0, true);
                             send (f, 127);
                             EXPECT_TRUE (f.sequencer().isActive (1, 0));
                         }));
    c.push_back (toggle (30, [] (MidiTest& f) { return f.sequencer().isPolyMode(); }));
    c.push_back (action (31,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.sequencer().getSmooth(), 100);
                             // 64 is not exactly half of 127: 64 * 100 / 127 is 50.4, and the
                             // expected smooth value is the whole number 50.
                             send (f, 64);
                             EXPECT_EQ (f.sequencer().getSmooth(), 50);
                         }));

    // Unit commands, for the five dice units.
    for (int u = 0; u < 5; ++u)
    {
        // The five units take blocks of twenty ids, starting at 40, 60, 80, 100 and 120, and use
        // offsets 0 to 6 of each block. Ids 87, 127, 128 and 129 fall outside those offsets and
        // get their own rows further down.
        const auto base = (uint16_t)(40 + 20 * u);
        c.push_back (
            action (base, [u] (MidiTest& f) { EXPECT_EQ (unitUpdates (f, u, [&] { send (f, 127); }) > 0, true); }));
        c.push_back (action (base + 1,
                             [u] (MidiTest& f)
                             {
                                 // The same command does two jobs. In lock mode it clears the
                                 // unit's slice locks, and out of it the unit is updated, so the
                                 // check runs the first part, turns lock mode off and only then
                                 // counts notifications.
                                 f.track (2).getDiceUnits()[(size_t)u]->setSliceLocked (1, true);
                                 f.sequencer().getDice().setLockMode (true); // lock mode: the unit's slice locks go
                                 send (f, 127);
                                 EXPECT_FALSE (f.track (2).getDiceUnits()[(size_t)u]->isSliceLocked (1));
                                 f.sequencer().getDice().setLockMode (false);
                                 EXPECT_GT (unitUpdates (f, u, [&] { send (f, 127); }), 0);
                             }));
        c.push_back (toggle (base + 2,
                             [u, allTracks] (MidiTest& f)
                             {
                                 // The reader also asserts that the six tracks agree, so a command
                                 // that reached only track 0 would fail here even though the
                                 // returned flag looked right.
                                 const auto on = f.diceTrack (0).isActive ((size_t)u);
                                 EXPECT_TRUE (
                                     allTracks (f, [&] (int t) { return f.diceTrack (t).isActive ((size_t)u) == on; }));
                                 return on;
                             }));
        c.push_back (toggle (
            base + 3,
            [u, allTracks] (MidiTest& f)
            {
                const auto on = f.diceTrack (0).isFixed ((size_t)u);
                EXPECT_TRUE (allTracks (f, [&] (int t) { return f.diceTrack (t).isFixed ((size_t)u) == on; }));
                return on;
            },
            true));
        // Each track is compared with its own limits for the unit instead of a shared constant,
        // since the limits are read per track and may differ.
        c.push_back (action (
            base + 4,
            [u] (MidiTest& f)
            {
                send (f, 127);
                for (int t = 0; t < 6; ++t)
                    EXPECT_EQ (f.diceTrack (t).getValue ((size_t)u), f.diceTrack (t).getLimits()[(size_t)u].getEnd())
                        << t;
                send (f, 0);
                for (int t = 0; t < 6; ++t)
                    EXPECT_EQ (f.diceTrack (t).getValue ((size_t)u), f.diceTrack (t).getLimits()[(size_t)u].getStart())
                        << t;
            }));
        // Two neighbouring ids share one check: base + 5 moves the start of the range and base + 6
        // moves its end. For unit 1 these are ids 65 and 66.
        for (int isMax = 0; isMax < 2; ++isMax)
            c.push_back (action (
                (uint16_t)(base + 5 + isMax),
                [u, isMax] (MidiTest& f)
                {
                    // The value that moves the range: the top for its start, the bottom for its end.
                    send (f, isMax ? 0 : 127);
                    auto& dice = f.sequencer().getDice();
                    // Units 0 and 1 also have a range held by the sequencer's dice and take their
                    // bounds from the flexible limits. The later units have no such shared range
                    // in this check, so the loop below compares them with each track's own limits.
                    if (u <= 1)
                    {
                        const juce::Range<int> r = dice.getRange ((size_t)u);
                        EXPECT_EQ (isMax ? r.getEnd() : r.getStart(),
                                   isMax ? dice.getFlexibleLimits().getStart() : dice.getFlexibleLimits().getEnd());
                    }
                    for (int t = 0; t < 6; ++t)
                    {
                        const juce::Range<int> r = f.diceTrack (t).getRange ((size_t)u);
                        const auto l = u <= 1 ? dice.getFlexibleLimits() : f.diceTrack (t).getLimits()[(size_t)u];
                        EXPECT_EQ (isMax ? r.getEnd() : r.getStart(), isMax ? l.getStart() : l.getEnd()) << t;
                    }
                }));
    }

    c.push_back (action (87,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             // The top value must give each track a density equal to its own
                             // number of used slices, so the expected number is read from the
                             // track's map and not written out here.
                             for (int t = 0; t < 6; ++t)
                                 EXPECT_EQ (f.diceTrack (t).getDensitySlices(), f.track (t).getMap().usedSlices());
                         }));
    c.push_back (action (127,
                         [] (MidiTest& f)
                         {
                             // Two different tracks, the last and the first, are read after the
                             // two sends, so a command that touched just one of them would be
                             // noticed.
                             send (f, 127);
                             EXPECT_EQ (f.track (5).getMap().pitchMode, KVPitchMode::formantsOnly);
                             send (f, 64);
                             EXPECT_EQ (f.track (0).getMap().pitchMode, KVPitchMode::pitchAndFormants);
                         }));
    c.push_back (action (128,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.track (3).getMap().pitchScale, 67);
                             // The lowest controller value selects scale 1, not 0, while the top
                             // one selects 67.
                             send (f, 0);
                             EXPECT_EQ (f.track (3).getMap().pitchScale, 1);
                         }));
    c.push_back (action (129,
                         [] (MidiTest& f)
                         {
                             // A scale holding 0 and 2 but not 1: pitch 1 goes up, 12 stays, a locked slice stays.
                             int id = 1;
                             // The scale is searched by its contents so that the case does not
                             // depend on a particular id. The search has no upper bound and needs
                             // KVGlobal to hold at least one scale that fits, or the loop does not
                             // end.
                             while (!(KVGlobal::getPitchScale ((uint16_t)id).contains (0)
                                      && KVGlobal::getPitchScale ((uint16_t)id).contains (2)
                                      && !KVGlobal::getPitchScale ((uint16_t)id).contains (1)))
                                 ++id;
                             for (int t = 0; t < 6; ++t)
                             {
                                 // Slice 0 starts at 1, which is outside the scale, and should
                                 // rise to 2. Slice 1 holds 12, an octave above 0, so it already
                                 // fits. Slice 2 has the same pitch as slice 0 but is locked,
                                 // which shows that the lock alone makes the difference.
                                 f.track (t).getMap().pitchScale = (uint16_t)id;
                                 f.track (t).getPitchUnit().setSlice (0, 1);
                                 f.track (t).getPitchUnit().setSlice (1, 12);
                                 f.track (t).getPitchUnit().setSlice (2, 1);
                                 f.track (t).getPitchUnit().setSliceLocked (2, true);
                             }
                             // Track 6 has no slices: it keeps its pitches and is still told.
                             f.track (5).getMap().sliceCount = 0;
                             struct : KVBaseUnit::Listener
                             {
                                 void unitUpdated() override { ++updates; }
                                 int updates = 0;
                             } told;
                             // The listener is attached after the pitches are set, so those edits
                             // are not counted and the expected total of 1 comes from the command
                             // alone. It is removed again because it lives on this check's stack.
                             f.track (5).getPitchUnit().getListeners().add (&told);
                             send (f, 127);
                             f.track (5).getPitchUnit().getListeners().remove (&told);
                             for (int t = 0; t < 5; ++t)
                             {
                                 EXPECT_EQ (f.track (t).getPitchUnit().getSlice (0), 2);
                                 EXPECT_EQ (f.track (t).getPitchUnit().getSlice (1), 12);
                                 EXPECT_EQ (f.track (t).getPitchUnit().getSlice (2), 1);
                             }
                             EXPECT_EQ (f.track (5).getPitchUnit().getSlice (0), 1);
                             EXPECT_EQ (told.updates, 1);
                         }));

    // Active-track commands.
    c.push_back (action (500,
                         [] (MidiTest& f)
                         {
                             // The bands follow floor(w * 6 / 127), so 126 still gives track 5.
                             // Only 127 gives 6, one past the last track index, and that value is
                             // the selection the check for id 512 starts from.
                             for (auto [w, t] : { std::pair{ 0, 0 }, { 21, 0 }, { 22, 1 }, { 126, 5 }, { 127, 6 } })
                             {
                                 send (f, w);
                                 EXPECT_EQ (f.model.activeTrack, t) << w;
                             }
                         }));
    c.push_back (action (510,
                         [] (MidiTest& f)
                         {
                             send (f, 1);
                             EXPECT_EQ (f.model.siblings, (std::vector<int>{ 100, 101, 102, 103, 104, 105 }));
                         }));
    c.push_back (action (511,
                         [] (MidiTest& f)
                         {
                             // The selection is set before the send because the result depends on
                             // it: with track 3 active a single entry is expected, not a list of
                             // six as for id 510.
                             f.model.activeTrack = 3;
                             send (f, 1);
                             EXPECT_EQ (f.model.siblings, (std::vector<int>{ 19 }));
                         }));
    c.push_back (action (512,
                         [] (MidiTest& f)
                         {
                             f.model.activeTrack = 6;
                             send (f, 127);
                             EXPECT_EQ (f.model.siblings, (std::vector<int>{ 51 }));
                         }));
    c.push_back (action (520,
                         [] (MidiTest& f)
                         {
                             // The high end is read on track 0 and the low end on track 5. No
                             // track is selected first, so the command is expected to reach both
                             // under the fixture's starting selection.
                             send (f, 127);
                             EXPECT_EQ (f.track (0).getMap().pitch, 12);
                             send (f, 0);
                             EXPECT_EQ (f.track (5).getMap().pitch, -12);
                         }));
    c.push_back (action (530,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             for (int t = 0; t < 6; ++t)
                                 EXPECT_EQ (f.track (t).getMap().offset, 1);
                         }));
    c.push_back (action (531,
                         [] (MidiTest& f)
                         {
                             // Stepping back from offset 0 must wrap to the last position,
                             // offsetRange - 1, instead of going negative. The range is read from
                             // each track, as it need not be the same for all.
                             send (f, 127);
                             for (int t = 0; t < 6; ++t)
                                 EXPECT_EQ (f.track (t).getMap().offset, f.track (t).getMap().offsetRange - 1);
                         }));
    c.push_back (toggle (540,
                         [allTracks] (MidiTest& f)
                         {
                             const auto on = f.track (0).getMap().trim;
                             EXPECT_TRUE (allTracks (f, [&] (int t) { return f.track (t).getMap().trim == on; }));
                             return on;
                         }));
    c.push_back (action (550,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.track (2).getMap().trackFactor, KVTrackFactor::x4);
                             send (f, 0);
                             EXPECT_EQ (f.track (2).getMap().trackFactor, KVTrackFactor::xQuarter);
                         }));
    c.push_back (action (560,
                         [] (MidiTest& f)
                         {
                             // 126 has to stay on 48 slices, so the 64-slice mode is reached by
                             // the very top value and nothing below it.
                             send (f, 126);
                             EXPECT_EQ (f.track (1).getMap().slicerMode, KVSlicerMode::slices48);
                             send (f, 127);
                             EXPECT_EQ (f.track (1).getMap().slicerMode, KVSlicerMode::slices64);
                         }));
    c.push_back (toggle (570,
                         [allTracks] (MidiTest& f)
                         {
                             const auto on = f.diceTrack (0).isInfinityActive();
                             EXPECT_TRUE (
                                 allTracks (f, [&] (int t) { return f.diceTrack (t).isInfinityActive() == on; }));
                             return on;
                         }));
    c.push_back (action (571,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.diceTrack (4).getInfinityFactor(), 16);
                         }));

    // Track commands, on their own track only.
    for (int t = 0; t < 6; ++t)
    {
        // Each track has ten ids from 1000 on, of which offsets 0 to 6 are used. Track 3, for
        // example, owns 1030 to 1036.
        const auto base = (uint16_t)(1000 + 10 * t);
        c.push_back (toggle (base, [t] (MidiTest& f) { return f.track (t).getMap().solo; }));
        c.push_back (toggle (base + 1, [t] (MidiTest& f) { return f.track (t).getMap().mute; }));
        c.push_back (action (base + 2,
                             [t] (MidiTest& f)
                             {
                                 send (f, 127);
                                 EXPECT_EQ (f.track (t).getMap().volume, 100);
                                 send (f, 64);
                                 EXPECT_EQ (f.track (t).getMap().volume, 50);
                                 // The neighbour must keep the default volume, which proves that
                                 // the command stays on its own track. The modulo makes track 0
                                 // the neighbour of track 5.
                                 EXPECT_EQ (f.track ((t + 1) % 6).getMap().volume, KVGlobal::defaultVolume);
                             }));
        c.push_back (toggle (base + 3, [t] (MidiTest& f) { return f.diceTrack (t).isLocked(); }));
        c.push_back (action (base + 4,
                             [t] (MidiTest& f)
                             {
                                 // A second track gets an active step of its own, so the check can
                                 // tell clearing one track from clearing the whole pattern.
                                 f.sequencer().setTrackActiveOnStep ((uint8_t)t, 7, true);
                                 f.sequencer().setTrackActiveOnStep ((uint8_t)((t + 1) % 6), 8, true);
                                 send (f, 127);
                                 EXPECT_FALSE (f.sequencer().isActive (7, t));
                                 EXPECT_TRUE (f.sequencer().isActive (8, (t + 1) % 6));
                             }));
        c.push_back (action (base + 5,
                             [t] (MidiTest& f)
                             {
                                 send (f, 0);
                                 EXPECT_EQ (f.track (t).getMap().pan, -50);
                                 send (f, 127);
                                 EXPECT_EQ (f.track (t).getMap().pan, 50);
                             }));
        c.push_back (action (base + 6,
                             [t] (MidiTest& f)
                             {
                                 // Both tracks' slices are captured before the send, since
                                 // afterwards the first must have changed and the second must be
                                 // exactly as it was.
                                 const auto before = f.track (t).getMap().slices;
                                 const auto other = f.track ((t + 1) % 6).getMap().slices;
                                 send (f, 127);
                                 EXPECT_NE (f.track (t).getMap().slices, before);
                                 EXPECT_EQ (f.track ((t + 1) % 6).getMap().slices, other);
                             }));
    }

    // Mixer and performance commands.
    c.push_back (action (1100,
                         [] (MidiTest& f)
                         {
                             send (f, 127);
                             EXPECT_EQ (f.sequencer().getMasterVolume(), 100);
                             send (f, 0);
                             EXPECT_EQ (f.sequencer().getMasterVolume(), 0);
                         }));
    c.push_back (action (1101,
                         [] (MidiTest& f)
                         {
                             // Volume, mute and master volume are first moved away from the values
                             // the command should set. Otherwise the check could pass without the
                             // command having done anything.
                             f.track (3).setVolume (10);
                             f.track (3).setMute (true);
                             f.sequencer().setMasterVolume (20);
                             send (f, 127);
                             EXPECT_EQ (f.track (3).getMap().volume, 90);
                             EXPECT_FALSE (f.track (3).getMap().mute);
                             EXPECT_EQ (f.sequencer().getMasterVolume(), 90);
                         }));
    c.push_back (toggle (2000, [] (MidiTest& f) { return f.sequencer().getApplyEffectsInCueMode(); }));
    c.push_back (toggle (2001, [] (MidiTest& f) { return f.keys.getHoldCue(); }));
    c.push_back (toggle (2010, [] (MidiTest& f) { return f.keys.getHoldSolo(); }));
    c.push_back (action (2020,
                         [] (MidiTest& f)
                         {
                             // A value of 0 must save nothing. The later 127 has to fill more than
                             // one slot, which is checked at slot 0 and at slot 23.
                             send (f, 0);
                             EXPECT_FALSE (f.actions.getSnapshot (0).valid);
                             send (f, 127);
                             EXPECT_TRUE (f.actions.getSnapshot (0).valid);
                             EXPECT_TRUE (f.actions.getSnapshot (23).valid);
                         }));
    c.push_back (action (2021,
                         [] (MidiTest& f)
                         {
                             // The slot is filled first so that there is something to lose. A
                             // value of 0 must leave the snapshot in place, and 127 must discard
                             // it.
                             f.actions.saveSnapshot (4);
                             send (f, 0);
                             EXPECT_TRUE (f.actions.getSnapshot (4).valid);
                             send (f, 127);
                             EXPECT_FALSE (f.actions.getSnapshot (4).valid);
                         }));
    c.push_back (toggle (2022, [] (MidiTest& f) { return f.keys.getHoldSnapshot(); }));
    c.push_back (toggle (2030, [] (MidiTest& f) { return f.keys.getQuantMode(); }));
    return c;
}

// Joins the MIDI fixture with the table rows, so every row runs as its own test on a newly built
// fixture and cannot see what an earlier row changed.
class MidiCommand : public MidiTest, public ::testing::WithParamInterface<CommandCase>
{
};

// Names each test after its command id. GoogleTest needs these names to be unique within the
// suite, which holds as long as no id occurs twice in the table.
std::string caseName (const ::testing::TestParamInfo<CommandCase>& info)
{
    return "id" + std::to_string (info.param.id);
}
} // namespace

TEST (MidiCommandTable, EveryCommandHasOneCase)
{
    std::set<int> ids;
    // insert reports false for an id that is already present, so a duplicate row is caught here
    // and named by its id.
    for (const auto& c : allCases())
        EXPECT_TRUE (ids.insert (c.id).second) << c.id;
    for (const auto& command : KVGlobal::midiCommands)
        EXPECT_EQ (ids.count (command.id), 1u) << command.id;
    // The total pins the table's size: 13 global, 12 sequencer, 35 unit, 4 further pitch and
    // density rows, 12 active-track, 42 track and 9 mixer and performance rows make 127. It has to
    // change whenever a command is added or removed.
    EXPECT_EQ (ids.size(), 127u);
}

TEST_P (MidiCommand, ActsOnTheModelAsItsRowSays)
{
    const auto& c = GetParam();
    // The mapping has to come first, because both the checks and the toggle steps below send on
    // this controller and expect it to reach the command.
    mapCC (c.id, ctl);

    if (!c.state)
        return c.check (*this);

    // A controller: one half of the values sets the flag, the other clears it, repeatedly.
    const int on = c.lowHalf ? 0 : 127, off = c.lowHalf ? 127 : 0;
    // Each pass sends the far end and then the two values next to the middle. For a normal toggle
    // that is 127, 63, 64 and 0, giving on, off, on and off. The second pass shows that the flag
    // can be set again after being cleared.
    for (int i = 0; i < 2; ++i)
    {
        cc (ctl, on);
        EXPECT_TRUE (c.state (*this));
        cc (ctl, c.lowHalf ? 64 : 63);
        EXPECT_FALSE (c.state (*this));
        cc (ctl, c.lowHalf ? 63 : 64);
        EXPECT_TRUE (c.state (*this));
        cc (ctl, off);
        EXPECT_FALSE (c.state (*this));
    }

    // A note: each note-on inverts the flag, a note-off leaves it.
    mapNote (c.id, 10); // below every keyboard zone
    cc (ctl, on);       // the controller no longer drives it
    EXPECT_FALSE (c.state (*this));
    // The flag is off at this point, as the last controller step cleared it and the unmapped
    // controller could not set it. The first note-on must therefore switch it on and the second
    // must switch it off.
    noteOn (10);
    EXPECT_TRUE (c.state (*this));
    noteOff (10);
    EXPECT_TRUE (c.state (*this));
    noteOn (10);
    EXPECT_FALSE (c.state (*this));
    noteOff (10);
    EXPECT_FALSE (c.state (*this));
}

// The table is built while tests are being registered, before any fixture exists. That is why the
// rows store functions that take the fixture as an argument and do not capture one.
INSTANTIATE_TEST_SUITE_P (AllCommands, MidiCommand, ::testing::ValuesIn (allCases()), caseName);

// The door's units and dice: the global dice, the dice tracks, the unit dice and the loop counters,
// each edit applied to the selected tracks.
#include "core/KVEditorModel.h"

#include "core/KVManager.h"
#include "engine/track/KVTrack.h"

#include <algorithm>
#include <optional>

namespace
{
// Takes 1 to 16, both ends included. The factor setters drop 0 or 17 without an edit; they do not
// clamp it to the nearest end.
bool isLoopCount (uint8_t loops) noexcept
{
    return loops >= 1 && loops <= 16;
}

/** The dice tracks an edit reaches: all six while `active` is 0, else the active one. */
std::vector<KVDiceTrack*> selectedDiceTracks (KVDice& dice, uint8_t active)
{
    std::vector<KVDiceTrack*> tracks;
    // `active` counts from one and `t` from zero, so an `active` of 3 picks only the track at
    // index 2. A value above numTracks matches nothing, and the empty list then makes the none_of
    // tests in the setters true, which ends them without an edit.
    for (int t = 0; t < KVDice::numTracks; ++t)
        if (active == 0 || active == t + 1)
            tracks.push_back (&dice.track (t));
    return tracks;
}

bool isSliceUnit (KVUnitType unit) noexcept
{
    return KVDiceTrackBase::isSliceUnit (unit);
}

/** The range a dice track's setRangeMin (isMin) or setRangeMax gives, or nothing when it skips. */
std::optional<juce::Range<int>> rangeAfter (const KVDiceTrack& t, KVUnitType unit, int v, bool isMin)
{
    // The unit's index goes straight into the array, so callers must test isSliceUnit first, as
    // setUnitDiceRangeEnd does.
    const auto limits = t.getLimits()[(size_t)kvIndex (unit)];
    const juce::Range<int> r = t.getRange ((size_t)kvIndex (unit));
    // Both limits count as allowed values here: the end of the range is the highest value a track
    // takes, not one past it.
    const auto lo = limits.getStart(), hi = limits.getEnd();

    if (isMin)
    {
        // A new minimum above the upper limit is skipped, while one below the lower limit is
        // raised to it further down.
        if (v > hi || v == r.getStart())
            return std::nullopt;
        // The end moves up when the new start passes it. With limits 1 to 8 and a range of 2 to 4,
        // a minimum of 6 gives 6 to 6, and a minimum of -3 gives 1 to 4.
        const auto start = juce::jmax (v, lo);
        return juce::Range<int> (start, juce::jmax (start, juce::jmin (hi, juce::jmax (r.getEnd(), v))));
    }

    // The mirror of the minimum case: a maximum below the lower limit is skipped, one above the
    // upper limit is cut down to it.
    if (v < lo || v == r.getEnd())
        return std::nullopt;
    // The start moves down when the new end falls below it. With limits 1 to 8 and a range of 2 to
    // 4, a maximum of 1 gives 1 to 1, and a maximum of 20 gives 2 to 8.
    const auto start = juce::jmax (lo, juce::jmin (r.getStart(), v));
    return juce::Range<int> (start, juce::jmax (start, juce::jmin (hi, v)));
}
} // namespace

KVEditorModel::DiceSettings KVEditorModel::getDiceSettings() const
{
    const auto& d = manager.getDice();
    // The values fill DiceSettings by position, so their order must follow its fields. Two
    // neighbouring flags that changed places would still compile.
    return { d.getMode(),
             d.isSequenceActive(),
             d.isLockMode(),
             d.isSequenceInfinityActive(),
             d.getSequenceInfinityFactor(),
             d.getSequenceInfinityCounter(),
             d.isDisintegrationActive(),
             d.getDisintegrationFactor(),
             d.getDisintegrationCounter() };
}

KVEditorModel::DiceTrackSettings KVEditorModel::getDiceTrackSettings (KVTrackIndex track) const
{
    const auto& t = manager.getDice().track (track);
    DiceTrackSettings s;

    // The size of the array in DiceTrackSettings decides how many units are read, so enlarging it
    // also asks the dice track for higher indices.
    for (size_t u = 0; u < s.active.size(); ++u)
        s.active[u] = t.isActive (u);

    s.locked = t.isLocked();
    s.infinityActive = t.isInfinityActive();
    s.infinityFactor = t.getInfinityFactor();
    s.infinityCounter = t.getInfinityCounter();
    return s;
}

KVEditorModel::UnitDice KVEditorModel::getUnitDice (KVTrackIndex track, KVUnitType unit) const
{
    // Must come before the cast below: a negative kvIndex would turn into a huge array index.
    if (!isSliceUnit (unit))
        return {};

    const auto& t = manager.getDice().track (track);
    const auto u = (size_t)kvIndex (unit);
    return { t.isFixed (u), t.getValue (u), t.getRange (u), t.getLimits()[u] };
}

uint8_t KVEditorModel::getDensitySlices (KVTrackIndex track) const
{
    return manager.getDice().track (track).getDensitySlices();
}

juce::Range<int> KVEditorModel::getFlexibleLimits() const
{
    // The lock is held until the returned range has been copied out, so the caller works on its
    // own copy without the lock.
    const juce::ScopedLock sl (manager.getDice().getLock());
    return manager.getDice().getFlexibleLimits();
}

juce::Range<int> KVEditorModel::getGlobalRange (KVUnitType unit) const
{
    const juce::ScopedLock sl (manager.getDice().getLock());
    // Slot 0 belongs to Re-arrange. Any other unit, not just Reverse, reads slot 1.
    return manager.getDice().getRange (unit == KVUnitType::rearrange ? 0u : 1u);
}

KVDiceSequenceMode KVEditorModel::getSequenceMode() const
{
    return manager.getDice().getSequenceMode();
}

uint8_t KVEditorModel::getSequenceAnchorTrack() const
{
    return manager.getDice().getSequenceAnchorTrack();
}

bool KVEditorModel::isSampleLocked (KVTrackIndex track) const
{
    return manager.getDice().track (track).isSampleLocked();
}

void KVEditorModel::randomize()
{
    edit ([&] { manager.randomize (false); });
}

void KVEditorModel::randomizeTrack (KVTrackIndex track)
{
    // This index runs from 0 to 5. It is not the numbering of the active track, where 0 means all
    // tracks and 1 is the first.
    if (track <= 5)
        edit ([&] { manager.getSequencer().getTracks()[track]->randomize (nullptr); });
}

void KVEditorModel::setLockMode (bool on)
{
    // Set directly, outside edit. resetUnit reads this flag to choose between clearing the locks
    // alone and resetting the whole unit.
    manager.getDice().setLockMode (on);
}

void KVEditorModel::setMomentaryDiceDown (bool down)
{
    if (down)
        manager.pressMomentaryDice();
    else
        manager.releaseMomentaryDice();
}

void KVEditorModel::setDiceMode (KVDiceMode mode)
{
    edit ([&] { manager.getDice().setMode (mode); });
}

void KVEditorModel::resetLocks()
{
    edit (
        [&]
        {
            // Called once, outside the track loop, while the slice locks below are reset for the
            // selected tracks and for all their dice units, whichever unit is active.
            manager.getSequencer().resetLockedSteps();
            forSelectedTracks (
                [&] (KVTrackIndex t)
                {
                    auto& track = *manager.getSequencer().getTracks()[(size_t)t];
                    for (auto* unit : track.getDiceUnits())
                        unit->resetLockedSlices (true);
                    track.publishView(); // the units publish nothing of their own
                });
        });
}

void KVEditorModel::resetPatternAndDice()
{
    edit ([&] { manager.reset(); });
}

void KVEditorModel::setDisintegrationActive (bool on)
{
    if (on == manager.getDice().isDisintegrationActive())
        return;

    edit ([&] { manager.getDice().setDisintegrationActive (on); });
}

void KVEditorModel::setDisintegrationFactor (uint8_t loops)
{
    if (!isLoopCount (loops) || loops == manager.getDice().getDisintegrationFactor())
        return;

    edit ([&] { manager.getDice().setDisintegrationFactor (loops); });
}

void KVEditorModel::setInfinityActive (bool on)
{
    auto& dice = manager.getDice();

    // The sequencer's infinity switch sits on the dice as a whole, so the track selection plays no
    // part in this branch.
    if (manager.getActiveUnit() == KVUnitType::sequencer)
    {
        if (on != dice.isSequenceInfinityActive())
            edit ([&] { dice.setSequenceInfinityActive (on); });
        return;
    }

    // The first pass only reads, and one differing track is enough for an edit. The second pass
    // then sets all selected tracks, including those that already hold the value.
    bool changes = false;
    forSelectedTracks ([&] (KVTrackIndex t) { changes = changes || dice.track (t).isInfinityActive() != on; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (KVTrackIndex t) { dice.track (t).setInfinityActive (on); }); });
}

void KVEditorModel::setInfinityFactor (uint8_t loops)
{
    auto& dice = manager.getDice();

    if (!isLoopCount (loops))
        return;

    if (manager.getActiveUnit() == KVUnitType::sequencer)
    {
        if (loops != dice.getSequenceInfinityFactor())
            edit ([&] { dice.setSequenceInfinityFactor (loops); });
        return;
    }

    // With factors 4 and 8 on two selected tracks, asking for 4 makes one edit because the second
    // differs. Asking again finds both at 4 and makes none.
    bool changes = false;
    forSelectedTracks ([&] (KVTrackIndex t) { changes = changes || dice.track (t).getInfinityFactor() != loops; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (KVTrackIndex t) { dice.track (t).setInfinityFactor (loops); }); });
}

void KVEditorModel::diceUnit (KVUnitType unit)
{
    if (!kvIsUnit (unit))
        return;

    edit (
        [&]
        {
            // This return leaves only the lambda, so the track loop below is not run for the
            // sequencer.
            if (unit == KVUnitType::sequencer)
                return manager.getSequencer().randomize (nullptr);

            forSelectedTracks (
                [&] (KVTrackIndex t)
                {
                    auto& track = *manager.getSequencer().getTracks()[(size_t)t];
                    // A locked track keeps its pattern but still publishes its view. resetUnit
                    // differs here: it does not look at the track lock.
                    if (!manager.getDice().track (t).isLocked())
                        track.getDiceUnits()[(size_t)kvIndex (unit)]->randomize (nullptr);
                    track.publishView(); // the units publish nothing of their own
                });
        });
}

void KVEditorModel::resetUnit (KVUnitType unit)
{
    if (!kvIsUnit (unit))
        return;

    // Read once before the edit, so the same choice holds for all selected tracks.
    const bool locksOnly = manager.getDice().isLockMode();
    // The selection is read here: the render, which runs the reset, makes no function object.
    std::array<bool, 6> selected{};
    forSelectedTracks ([&] (KVTrackIndex t) { selected[t] = true; });

    // On the render, as the unit edits: a reset of what plays captures the old sound under the unit lock.
    edit (
        [&]
        {
            manager.atBlock (
                [&]
                {
                    if (unit == KVUnitType::sequencer)
                        return locksOnly ? manager.getSequencer().resetLockedSteps() : manager.getSequencer().reset();

                    // Locked dice tracks are reset too: the lock keeps dice off, not the user's own reset.
                    for (size_t t = 0; t < selected.size(); ++t)
                    {
                        if (!selected[t])
                            continue;
                        auto* u = manager.getSequencer().getTracks()[t]->getDiceUnits()[(size_t)kvIndex (unit)];
                        locksOnly ? u->resetLockedSlices (true) : u->reset (true);
                    }
                });
        });
}

void KVEditorModel::setUnitDiceActive (KVUnitType unit, bool on)
{
    auto& dice = manager.getDice();

    // Units without an index are settled here, before the casts to size_t below. Of these only the
    // sequencer has a switch; the rest are ignored.
    if (kvIndex (unit) < 0)
    {
        if (unit == KVUnitType::sequencer && on != dice.isSequenceActive())
            edit ([&] { dice.setSequenceActive (on); });
        return;
    }

    if (!kvIsSliceUnit (unit))
        return;

    bool changes = false;
    forSelectedTracks ([&] (KVTrackIndex t)
                       { changes = changes || dice.track (t).isActive ((size_t)kvIndex (unit)) != on; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (KVTrackIndex t) { dice.track (t).setActive (unit, on); }); });
}

void KVEditorModel::setDiceTrackLocked (KVTrackIndex track, bool locked)
{
    // The index test has to stay first: it keeps a track above 5 from reaching
    // getDiceTrackSettings.
    if (track <= 5 && getDiceTrackSettings (track).locked != locked)
        edit ([&] { manager.getDice().track (track).setLocked (locked); });
}

void KVEditorModel::setSampleLocked (KVTrackIndex track, bool locked)
{
    if (track <= 5)
        manager.getDice().track (track).setSampleLocked (locked, false);
}

void KVEditorModel::setSequenceMode (KVDiceSequenceMode mode)
{
    // Compares by enumerator order, so `complex` has to remain the last mode. One added after it
    // would be refused here.
    if (mode > KVDiceSequenceMode::complex || mode == manager.getDice().getSequenceMode())
        return;

    edit ([&] { manager.getDice().setSequenceMode (mode); });
}

void KVEditorModel::setSequenceAnchorTrack (uint8_t track)
{
    // Zero is accepted as well as the one-based track numbers: with six tracks, 0 to 6 pass and 7
    // is refused.
    if (track > KVDice::numTracks || track == manager.getDice().getSequenceAnchorTrack())
        return;

    edit ([&] { manager.getDice().setSequenceAnchorTrack (track); });
}

void KVEditorModel::setUnitDiceFixed (KVUnitType unit, bool fixed)
{
    if (!isSliceUnit (unit))
        return;

    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    // Goes on only if at least one selected track differs; then all of them are set.
    if (std::none_of (tracks.begin(), tracks.end(),
                      [&] (auto* t) { return t->isFixed ((size_t)kvIndex (unit)) != fixed; }))
        return;

    edit (
        [&]
        {
            for (auto* t : tracks)
                t->setFixed (unit, fixed);
        });
}

void KVEditorModel::setUnitDiceValue (KVUnitType unit, int value)
{
    if (!isSliceUnit (unit))
        return;

    const auto u = (size_t)kvIndex (unit);
    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    // Limits are asked of each track separately, and both ends are allowed values.
    const auto takes = [&] (const KVDiceTrack* t)
    { return value >= t->getLimits()[u].getStart() && value <= t->getLimits()[u].getEnd(); };
    // One track that takes the value and does not hold it yet is enough. For a value of 12 and
    // limits of 1 to 16 and 1 to 8 on two tracks, the first lets the edit run, and setValue is
    // then called on both.
    if (std::none_of (tracks.begin(), tracks.end(), [&] (auto* t) { return takes (t) && t->getValue (u) != value; }))
        return;

    edit (
        [&]
        {
            for (auto* t : tracks)
                t->setValue (unit, value);
        });
}

void KVEditorModel::setUnitDiceRangeEnd (KVUnitType unit, int v, bool isMin)
{
    if (!isSliceUnit (unit))
        return;

    auto& dice = manager.getDice();

    // Re-arrange and Reverse with all tracks selected edit the global range, which every track
    // then follows as far as its own limits allow.
    if (manager.getActiveTrack() == 0 && (unit == KVUnitType::rearrange || unit == KVUnitType::reverse))
    {
        // The global range is not compared with its current value first, so a call that gets here
        // runs an edit even if the range stays as it was.
        edit (
            [&]
            {
                if (isMin)
                    dice.setRangeMin (unit, v, true, false);
                else
                    dice.setRangeMax (unit, v, true, false);
            });
        return;
    }

    const auto tracks = selectedDiceTracks (dice, manager.getActiveTrack());
    // Works out the result without touching the track. rangeAfter therefore has to follow the same
    // rules as the track's setRangeMin and setRangeMax; if they drift apart, real changes are
    // dropped or empty edits are made.
    const auto changes = [&] (const KVDiceTrack* t)
    {
        const auto next = rangeAfter (*t, unit, v, isMin);
        // A range can come back and still change nothing: with limits and range both 1 to 8, a
        // maximum of 20 is cut to 8, which gives 1 to 8 again.
        return next.has_value() && *next != t->getRange ((size_t)kvIndex (unit));
    };
    if (std::none_of (tracks.begin(), tracks.end(), changes))
        return;

    edit (
        [&]
        {
            for (auto* t : tracks)
            {
                // The value is passed on as typed, not as rangeAfter adjusted it, because tracks
                // with different limits may end at different ranges.
                if (isMin)
                    t->setRangeMin (unit, v);
                else
                    t->setRangeMax (unit, v);
            }
        });
}

void KVEditorModel::setUnitDiceRangeMin (KVUnitType unit, int start)
{
    setUnitDiceRangeEnd (unit, start, true);
}

void KVEditorModel::setUnitDiceRangeMax (KVUnitType unit, int end)
{
    setUnitDiceRangeEnd (unit, end, false);
}

void KVEditorModel::setDensitySlices (uint8_t count)
{
    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    const auto takes = [&] (const KVDiceTrack* t)
    {
        // The count is held against the limits in slot 0 of the track, ends included. A track that
        // already has this count gives no reason for an edit.
        return (int)count >= t->getLimits()[0].getStart() && (int)count <= t->getLimits()[0].getEnd()
               && t->getDensitySlices() != count;
    };
    if (std::none_of (tracks.begin(), tracks.end(), takes))
        return;

    edit (
        [&]
        {
            for (auto* t : tracks)
                t->setDensitySlices (count);
        });
}

// What each MIDI command does to the model, and the handler table built from the command list.

#include "control/midi/KVMidiCommandContext.h"
#include "control/performance/KVPerformanceManager.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "shared/KVMidiCommandList.h"

namespace
{
using Context = KVMidiCommandContext;

/** ⌊n·w/127⌋ for a controller value 0-127. */
int scale (int n, int w) noexcept
{
    // Multiplies before dividing, so the result rounds down and n itself is reached at 127 alone:
    // with n = 2, values 0-63 give 0, 64-126 give 1 and 127 gives 2.
    return n * w / 127;
}

// ---- Unit commands: 40 + 20u + a ----

KVUnitType unitOf (const Context& c) noexcept
{
    // The division drops the command's own part a: id 85 gives (85 - 40) / 20 = 2.
    return kvCode<KVUnitType> ((c.id - 40) / 20);
}

/** A value within the track's dice limits of the command's unit, by the controller value. */
int unitValue (const Context& c, int t)
{
    const auto limits = c.dice.track (t).getLimits()[(size_t)kvIndex (unitOf (c))];
    // Limits of -50 to 50 and a value of 64 give -50 + 6400 / 127 = 0.
    return limits.getStart() + (limits.getEnd() - limits.getStart()) * c.w / 127;
}

void unitDice (Context& c)
{
    const auto u = unitOf (c);
    c.forSelected ([&] (int t) { c.track (t).getDiceUnits()[(size_t)kvIndex (u)]->randomize (nullptr); });
    c.flash (KVMidiButton::unitDice, kvDisplayIndex (u));
}

void unitReset (Context& c)
{
    const auto u = unitOf (c);
    c.forSelected (
        [&] (int t)
        {
            // In lock mode the reset goes to the locked slices instead of the whole unit.
            if (c.dice.isLockMode())
                c.track (t).getDiceUnits()[(size_t)kvIndex (u)]->resetLockedSlices (true);
            else
                c.track (t).getDiceUnits()[(size_t)kvIndex (u)]->reset (true);
        });
    c.flash (KVMidiButton::unitReset, kvDisplayIndex (u));
}

void unitDiceActive (Context& c)
{
    const auto u = unitOf (c);
    // Read once, before the loop, so the selected tracks all end up alike. With all six selected
    // the reference is the first track: a note sets them all to the opposite of its flag, whatever
    // their own flags were.
    const auto on = c.state (c.dice.track (c.reference).isActive ((size_t)kvIndex (u)));
    c.forSelected ([&] (int t) { c.dice.track (t).setActive (u, on); });
}

void unitDiceMode (Context& c)
{
    const auto u = unitOf (c);
    // Uses the low half: controller values 0-63 choose fixed, 64-127 the range.
    const auto fixed = c.state (c.dice.track (c.reference).isFixed ((size_t)kvIndex (u)), true);
    c.forSelected ([&] (int t) { c.dice.track (t).setFixed (u, fixed); });
}

void unitFixed (Context& c)
{
    // Scaled per track, since the limits belong to the track: one controller value can set
    // different amounts.
    c.forSelected ([&] (int t) { c.dice.track (t).setValue (unitOf (c), unitValue (c, t)); });
}

void unitRangeEnd (Context& c, bool isMin)
{
    const auto u = unitOf (c);

    // Re-arrange and Reverse share one range for all tracks, within the flexible limits.
    if (u == KVUnitType::rearrange || u == KVUnitType::reverse)
    {
        // Set once on the dice and returned from here, so the track selection plays no part for
        // these two units.
        const auto limits = c.dice.getFlexibleLimits();
        const auto v = limits.getStart() + limits.getLength() * c.w / 127;
        return isMin ? c.dice.setRangeMin (u, v, true, true) : c.dice.setRangeMax (u, v, true, true);
    }

    c.forSelected (
        [&] (int t)
        {
            const auto v = unitValue (c, t);
            isMin ? c.dice.track (t).setRangeMin (u, v) : c.dice.track (t).setRangeMax (u, v);
        });
}

void unitMin (Context& c)
{
    unitRangeEnd (c, true);
}

void unitMax (Context& c)
{
    unitRangeEnd (c, false);
}

// ---- Track commands: 1000 + 10(t - 1) + a, on track t alone ----

int trackOf (const Context& c) noexcept
{
    // Id 1023 gives 23 / 10 = 2, the third track; the active track is not consulted.
    return (c.id - 1000) / 10;
}

void trackSolo (Context& c)
{
    auto& tr = c.track (trackOf (c));
    // A note inverts this track's own flag, not that of the reference track.
    tr.setSolo (c.state (tr.getMap().solo));
}

void trackMute (Context& c)
{
    auto& tr = c.track (trackOf (c));
    tr.setMute (c.state (tr.getMap().mute));
}

void trackVolume (Context& c)
{
    c.track (trackOf (c)).setVolume ((uint8_t)scale (100, c.w));
}

void trackLock (Context& c)
{
    auto& d = c.dice.track (trackOf (c));
    d.setLocked (c.state (d.isLocked()));
}

void trackClear (Context& c)
{
    const auto t = trackOf (c);
    c.sequencer.clearTrack ((uint8_t)t);
    // The button index counts tracks from 1, while the record index counts from 0.
    c.flash (KVMidiButton::trackErase, t + 1);
}

void trackPan (Context& c)
{
    // Centres the 0-100 scale on zero: 0 gives -50, 64 gives 0 and 127 gives 50.
    c.track (trackOf (c)).setPan ((int8_t)(scale (100, c.w) - 50));
}

void trackDice (Context& c)
{
    c.track (trackOf (c)).randomize (nullptr);
}

// ---- Global commands ----

void globalDice (Context& c)
{
    c.mapping.getTarget().midiRandomize (false);
    c.flash (KVMidiButton::globalDice);
}

void diceMode (Context& c)
{
    c.dice.setMode (c.state (c.dice.getMode() == KVDiceMode::remix) ? KVDiceMode::remix : KVDiceMode::regular);
}

void momentaryDice (Context& c)
{
    // The press keeps a copy of the state and the release brings it back. This depends on
    // KVMidiMapping::run letting a zero value through for this command, which it does for no other
    // trigger.
    if (c.w != 0)
        c.mapping.getTarget().midiRandomize (true);
    else
        c.mapping.getTarget().midiRestoreSavedState();
    c.mapping.postMomentary (c.w != 0);
}

void performanceMode (Context& c)
{
    // Low half again: controller values 0-63 switch performance mode on.
    c.playhead.setPerformanceMode (c.state (c.playhead.isPerformanceMode(), true));
}

void activeUnit (Context& c)
{
    // Six display positions, 0-5, cover the sequencer and the five dice units. Values 0-25 give
    // position 0, and position 5 needs the full 127.
    c.mapping.getTarget().midiSetActiveUnit (kvUnitAtDisplayIndex (scale (5, c.w)));
}

void disintegration (Context& c)
{
    c.dice.setDisintegrationActive (c.state (c.dice.isDisintegrationActive()));
}

void disintegrationFactor (Context& c)
{
    // The added 1 makes the range 1-16, so the factor is never 0; a value of 64 gives 7 + 1 = 8.
    c.dice.setDisintegrationFactor ((uint8_t)(scale (15, c.w) + 1));
}

void resetAll (Context& c)
{
    c.mapping.getTarget().midiReset();
    c.flash (KVMidiButton::reset);
}

void lockMode (Context& c)
{
    c.dice.setLockMode (c.state (c.dice.isLockMode()));
}

void resetLocks (Context& c)
{
    // Runs whether or not lock mode is on. The step locks are reset by one call without a track,
    // the slice locks on the selected tracks alone.
    c.sequencer.resetLockedSteps();
    c.forSelected (
        [&] (int t)
        {
            for (auto* unit : c.track (t).getDiceUnits())
                unit->resetLockedSlices (true);
        });
    c.flash (KVMidiButton::resetLocks);
}

void snapRangeToGrid (Context& c)
{
    auto& manager = c.mapping.getTarget();
    manager.midiSetSnapRangeToGrid (c.state (manager.midiSnapRangeToGrid()));
}

/** Moves one end of the playback range to the controller value, on the grid when snapping. */
void moveRange (Context& c, bool start)
{
    auto& playhead = c.playhead;
    const auto range = playhead.getRange();
    // With a grid of 0.25, a value of 50 is 0.394 of the range, or 1.57 grid steps, and rounds to
    // 0.5.
    const auto snap = c.mapping.getTarget().midiSnapRangeToGrid();
    const auto grid = playhead.getRangeGrid();
    auto x = c.w / 127.0;

    if (snap && grid > 0.0)
        x = std::round (x / grid) * grid; // halves away from zero

    if (start)
    {
        // A free start stays at least 1/64 before the end. A snapped one may land on the end
        // itself, which the next test refuses, so the range never becomes empty. The same test
        // skips a start that has not moved.
        x = snap ? juce::jmin (x, range.getEnd()) : juce::jmin (x, range.getEnd() - 1.0 / 64.0);

        if (x < range.getEnd() && x != range.getStart())
            playhead.setRange ({ x, range.getEnd() }, true);
    }
    else
    {
        // Rounding to the grid can overshoot: a grid of 0.35 turns 1.0 into 1.05. The start needs
        // no such cap, being held by the end.
        x = juce::jmin (x, 1.0);
        x = snap ? juce::jmax (x, range.getStart()) : juce::jmax (x, range.getStart() + 1.0 / 64.0);

        if (x > range.getStart() && x != range.getEnd())
            playhead.setRange ({ range.getStart(), x }, true);
    }
}

void rangeStart (Context& c)
{
    moveRange (c, true);
}

void rangeEnd (Context& c)
{
    moveRange (c, false);
}

// ---- Sequencer commands ----

void sequencerDice (Context& c)
{
    c.sequencer.randomize (nullptr);
    c.flash (KVMidiButton::unitDice, 0);
}

void sequencerReset (Context& c)
{
    // The same choice as in unitReset, for steps instead of slices.
    if (c.dice.isLockMode())
        c.sequencer.resetLockedSteps();
    else
        c.sequencer.reset();
    c.flash (KVMidiButton::unitReset, 0);
}

void sequencerDiceActive (Context& c)
{
    c.dice.setSequenceActive (c.state (c.dice.isSequenceActive()));
}

void sequencerComplexity (Context& c)
{
    // The third mode is reached at 127 alone; 64-126 give the second.
    c.dice.setSequenceMode (kvCode<KVDiceSequenceMode> (scale (2, c.w)));
}

void sequencerAnchorTrack (Context& c)
{
    // Seven choices, 0-6, with 6 at the full value alone.
    c.dice.setSequenceAnchorTrack ((uint8_t)scale (6, c.w));
}

void sequencerInfinity (Context& c)
{
    c.dice.setSequenceInfinityActive (c.state (c.dice.isSequenceInfinityActive()));
}

void sequencerInfinityFactor (Context& c)
{
    c.dice.setSequenceInfinityFactor ((uint8_t)(scale (15, c.w) + 1));
}

void quantization (Context& c)
{
    // Runs backwards: 127 gives code 0, and code 5 needs a value of 0.
    c.playhead.setQuantization (kvCode<KVQuantization> (scale (5, 127 - c.w)));
}

void shiftLeft (Context& c)
{
    c.sequencer.shift (-1);
    c.flash (KVMidiButton::shiftLeft);
}

void shiftRight (Context& c)
{
    c.sequencer.shift (1);
    c.flash (KVMidiButton::shiftRight);
}

void polyMode (Context& c)
{
    c.sequencer.setPolyMode (c.state (c.sequencer.isPolyMode()), true);
}

void smooth (Context& c)
{
    c.sequencer.setSmooth ((uint8_t)scale (100, c.w));
}

// ---- Commands on the selected tracks ----

void densitySlices (Context& c)
{
    // Scaled by each track's slices in use: 16 slices and a value of 64 give 8. The cap at 255
    // keeps the cast to a byte from wrapping.
    c.forSelected (
        [&] (int t)
        {
            // The setter accepts only amounts within the Re-arrange limits.
            c.dice.track (t).setDensitySlices (
                (uint8_t)juce::jmin (255, scale (c.track (t).getMap().usedSlices(), c.w)));
        });
}

void pitchMode (Context& c)
{
    c.forSelected ([&] (int t) { c.track (t).setPitchMode (kvCode<KVPitchMode> (scale (2, c.w))); });
}

void pitchScale (Context& c)
{
    // Gives 1-67, counted from 1; a value of 64 gives 33 + 1 = 34.
    c.forSelected ([&] (int t) { c.track (t).getPitchUnit().setPitchScale ((uint16_t)(scale (66, c.w) + 1), true); });
}

void fitToScale (Context& c)
{
    c.forSelected ([&] (int t) { c.track (t).getPitchUnit().fitToScale(); });
    c.flash (KVMidiButton::fitToScale);
}

void activeTrack (Context& c)
{
    // Values 0-21 choose 0, all tracks; track 6 needs the full 127. Later commands take their
    // selection from this.
    c.mapping.getTarget().midiSetActiveTrack ((uint8_t)scale (6, c.w));
}

void sampleDice (Context& c)
{
    auto& manager = c.mapping.getTarget();
    c.forSelected ([&] (int t) { manager.midiRandomSiblingSample ((uint8_t)t); });
    // The index is 0 when all tracks are active, otherwise the track counted from 1.
    c.flash (KVMidiButton::sampleDice, manager.midiActiveTrack());
}

void loadSibling (Context& c, short step, KVMidiButton button)
{
    auto& manager = c.mapping.getTarget();
    c.forSelected ([&] (int t) { manager.midiLoadSiblingSample ((uint8_t)t, step); });
    c.flash (button, manager.midiActiveTrack());
}

void previousSample (Context& c)
{
    loadSibling (c, -1, KVMidiButton::samplePrevious);
}

void nextSample (Context& c)
{
    loadSibling (c, 1, KVMidiButton::sampleNext);
}

void pitch (Context& c)
{
    // Semitones from -12 to 12: 64 gives 12 - 12 = 0, no transposition.
    c.forSelected ([&] (int t) { c.track (t).setPitchSemitones ((int8_t)(scale (24, c.w) - 12), true); });
}

void offsetLeft (Context& c)
{
    // Left raises the offset and right lowers it, each track stepping from its own current offset.
    c.forSelected ([&] (int t)
                   { c.track (t).getPositionUnit().setOffset ((int16_t)(c.track (t).getMap().offset + 1)); });
    c.flash (KVMidiButton::offsetLeft);
}

void offsetRight (Context& c)
{
    c.forSelected ([&] (int t)
                   { c.track (t).getPositionUnit().setOffset ((int16_t)(c.track (t).getMap().offset - 1)); });
    c.flash (KVMidiButton::offsetRight);
}

void trim (Context& c)
{
    // One state for all selected tracks, taken from the reference track as in unitDiceActive.
    const auto on = c.state (c.track (c.reference).getMap().trim);
    c.forSelected ([&] (int t) { c.track (t).setTrimmed (on); });
}

void trackFactor (Context& c)
{
    c.forSelected ([&] (int t) { c.track (t).setTrackFactor (kvCode<KVTrackFactor> (scale (4, c.w))); });
}

void slicer (Context& c)
{
    // Twelve modes, codes 0-11, the last at 127 alone.
    c.forSelected ([&] (int t) { c.track (t).setSlicerMode (kvCode<KVSlicerMode> (scale (11, c.w)), true); });
}

void infinity (Context& c)
{
    const auto on = c.state (c.dice.track (c.reference).isInfinityActive());
    c.forSelected ([&] (int t) { c.dice.track (t).setInfinityActive (on); });
}

void infinityFactor (Context& c)
{
    c.forSelected ([&] (int t) { c.dice.track (t).setInfinityFactor ((uint8_t)(scale (15, c.w) + 1)); });
}

// ---- Mixer and performance ----

void masterVolume (Context& c)
{
    c.sequencer.setMasterVolume ((uint8_t)scale (100, c.w));
}

void mixerReset (Context& c)
{
    c.sequencer.resetMixer();
    c.flash (KVMidiButton::mixerReset);
}

void effectsInCue (Context& c)
{
    c.sequencer.setApplyEffectsInCueMode (c.state (c.sequencer.getApplyEffectsInCueMode()));
}

void holdCue (Context& c)
{
    c.performance.setHoldCue (c.state (c.performance.getHoldCue()));
}

void holdSolo (Context& c)
{
    c.performance.setHoldSolo (c.state (c.performance.getHoldSolo()));
}

// Stored as toggles, these two act as triggers: a release does nothing.
void generateSnapshots (Context& c)
{
    // Stops a controller's 0; a note-off of a toggle has already been dropped by
    // KVMidiMapping::run. Any other controller value generates, so a moving knob does so
    // repeatedly.
    if (c.w == 0)
        return;
    c.performance.generateSnapshots();
    c.flash (KVMidiButton::generate);
}

void clearSnapshots (Context& c)
{
    if (c.w == 0)
        return;
    c.performance.clearAllSnapshots();
    c.flash (KVMidiButton::clearAll);
}

void holdSnapshot (Context& c)
{
    c.performance.setHoldSnapshot (c.state (c.performance.getHoldSnapshot()));
}

void quantMode (Context& c)
{
    c.performance.setQuantMode (c.state (c.performance.getQuantMode()));
}

using Handler = void (*) (Context&);

// Takes the handler from each row of the command list, so the table keeps the list's order and a
// row number fits both.
#define KV_HANDLER(id, name, kind, handler) &handler,
// More rows than numCommands would not compile; fewer would leave null handlers at the end.
constexpr std::array<Handler, KVMidiMapping::numCommands> handlers{ KV_MIDI_COMMANDS (KV_HANDLER) };
#undef KV_HANDLER
} // namespace

// `row` must be a valid index into the command list; KVMidiMapping::run has already turned away
// ids without a row.
void runMidiCommand (size_t row, KVMidiCommandContext& context)
{
    handlers[row](context);
}

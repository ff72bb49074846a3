// The 127 MIDI commands: what a matched message does to the model.

#include "control/KVMidiMapping.h"
#include "control/KVPerformanceManager.h"
#include "engine/KVPlayhead.h"
#include "engine/KVSequencer.h"
#include "engine/KVTrack.h"

namespace
{
/** ⌊n·w/127⌋ for a controller value 0-127. */
int scale (int n, int w) noexcept
{
    // Integer division rounds down, so the top step n is reached at w = 127 alone: scale (2, w)
    // gives 0 up to 63, 1 from 64 to 126, and 2 at 127.
    return n * w / 127;
}

/** The track records a command acts on: all six, or the active one. */
struct Selection
{
    // Zero-based and inclusive at both ends, ready to index the sequencer's and the dice model's
    // tracks.
    int first = 0, last = 5;
    int reference = 0; // whose flag a note-mode toggle inverts

    explicit Selection (uint8_t activeTrack) noexcept
    {
        // Active tracks count from 1, so 3 selects record 2. Zero or anything above 6 keeps the
        // defaults: all six records, with the first one as reference.
        if (activeTrack >= 1 && activeTrack <= 6)
            first = last = reference = activeTrack - 1;
    }
};
} // namespace

// Turns a message into a command id and a value, which run carries out. A message that matches no
// record changes nothing.
void KVMidiMapping::dispatch (const juce::MidiMessage& message)
{
    const bool isCC = message.isController();
    const auto number = isCC ? message.getControllerNumber() : message.getNoteNumber();

    // The first record in table order answers; a note never matches a controller number.
    for (const auto& c : controllers)
    {
        const bool ccMode = c.mode == 1;

        // The kind is compared before the number, so controller 60 and note 60 can drive different
        // commands.
        if (ccMode != isCC || (ccMode ? c.cc : c.note) != number)
            continue;

        // A note-on counts as 255 whatever its velocity. Passing false makes a note-on with
        // velocity 0 count as a release, hence 0. The cap at 127 keeps controller values within
        // what scale expects.
        const int w = ccMode ? juce::jmin (127, message.getControllerValue()) : (message.isNoteOn (false) ? 255 : 0);
        run (c.id, w, !ccMode);
        // One message runs at most one command, even when several records share its number.
        return;
    }
}

// The filters come first, then the two id ranges worked out by arithmetic, then the switch for
// single ids. The order matters, because each range block returns for the ids it takes.
void KVMidiMapping::run (uint16_t id, int w, bool noteMode)
{
    const auto row = KVGlobal::getMidiCommandIndex (id);

    if (row < 0)
        return;

    const auto kind = KVGlobal::midiCommands[(size_t)row].kind;

    // A Value command in note mode can only come from a stored mapping: its 255 fits no scale.
    if (kind == KVMidiCommand::Value && noteMode)
        return;
    // Triggers fire on every non-zero value; the momentary dice also acts on its release.
    if (kind == KVMidiCommand::Trigger && w == 0 && id != 2)
        return;
    // A note-off leaves a toggle as it is.
    if (kind == KVMidiCommand::Toggle && noteMode && w == 0)
        return;

    auto& playhead = manager.midiPlayhead();
    auto& sequencer = manager.midiSequencer();
    auto& dice = sequencer.dice;
    auto& performance = manager.midiPerformanceManager();
    // Read once, so a command works on the same tracks from start to end even if it changes the
    // active track itself, as id 500 does.
    const Selection selection (manager.midiActiveTrack());
    // Takes a zero-based index without checking it; the callers here pass 0 to 5, from the
    // selection or from a track id.
    auto track = [&] (int t) -> KVTrack& { return *sequencer.tracks[(size_t)t]; };
    auto forSelected = [&] (auto&& action)
    {
        for (int t = selection.first; t <= selection.last; ++t)
            action (t);
    };

    // A toggle's new state: from the value's half, or the inverse of `current` for a note.
    auto state = [&] (bool current, bool lowHalf = false)
    { return noteMode ? !current : (lowHalf ? w < 64 : w >= 64); };
    // Button feedback is posted only while an editor exists; the command's effect on the model
    // does not depend on it.
    auto flash = [&] (KVMidiButton button, int index = 0)
    {
        if (editor != nullptr)
            flashes.postFlash (button, (uint8_t)index);
    };

    // Unit commands: 40 + 20u + a.
    if (id >= 40 && id < 140 && (id - 40) % 20 <= 6)
    {
        // For id 83, 83 - 40 = 43, so u = 43 / 20 = 2 and the action is 43 % 20 = 3, the fixed
        // switch.
        const auto u = (KVUnitType)((id - 40) / 20);
        const auto lo = [&] (int t) { return dice.track (t).limits[(size_t)u].getStart(); };
        const auto hi = [&] (int t) { return dice.track (t).limits[(size_t)u].getEnd(); };

        switch ((id - 40) % 20)
        {
            case 0:
                forSelected ([&] (int t) { track (t).diceUnits[(size_t)u]->randomize (nullptr); });
                // Index 0 is the sequencer's own dice button (id 20), so the units' buttons start
                // at 1. The reset buttons count the same way.
                return flash (KVMidiButton::unitDice, u + 1);
            case 1:
                forSelected (
                    [&] (int t)
                    {
                        if (dice.lockMode)
                            track (t).diceUnits[(size_t)u]->resetLockedSlices (true);
                        else
                            track (t).diceUnits[(size_t)u]->reset (true);
                    });
                return flash (KVMidiButton::unitReset, u + 1);
            case 2:
            {
                // Worked out once, before the loop, so tracks that differed end up equal: if the
                // reference is on and the others are off, a note switches all of them off.
                const auto on = state (dice.track (selection.reference).active[(size_t)u]);
                return forSelected ([&] (int t) { dice.track (t).setActive (u, on); });
            }
            case 3:
            {
                // The halves are swapped here: controller values 0-63 fix the unit and 64-127 free
                // it.
                const auto fixed = state (dice.track (selection.reference).fixed[(size_t)u], true);
                return forSelected ([&] (int t) { dice.track (t).setFixed (u, fixed); });
            }
            case 4:
                // Each track spans its own limits: w = 0 sets the lower one and w = 127 the upper
                // one, so one message can set different values on different tracks.
                return forSelected ([&] (int t) { dice.track (t).setValue (u, lo (t) + (hi (t) - lo (t)) * w / 127); });
            case 5:
            case 6:
            {
                const bool isMin = (id - 40) % 20 == 5;

                // The first two units share flexibleLimits, and their range is set once on the
                // dice model, whichever track is active.
                if (u <= 1)
                {
                    const auto limits = dice.flexibleLimits;
                    const auto v = limits.getStart() + limits.getLength() * w / 127;
                    return isMin ? dice.setRangeMin (u, v, true, true) : dice.setRangeMax (u, v, true, true);
                }

                return forSelected (
                    [&] (int t)
                    {
                        // Computed inside the loop because the limits belong to the track.
                        const auto v = lo (t) + (hi (t) - lo (t)) * w / 127;
                        isMin ? dice.track (t).setRangeMin (u, v) : dice.track (t).setRangeMax (u, v);
                    });
            }
            default:
                return;
        }
    }

    // Track commands: 1000 + 10(t - 1) + a, on track t alone.
    if (id >= 1000 && id < 1060 && id % 10 <= 6)
    {
        // Id 1034 gives t = 34 / 10 = 3, the fourth track, and action 4, the erase. The active
        // track plays no part in this block.
        const int t = (id - 1000) / 10;
        auto& tr = track (t);

        switch (id % 10)
        {
            case 0:
                return tr.setSolo (state (tr.map.solo));
            case 1:
                return tr.setMute (state (tr.map.mute));
            case 2:
                return tr.setVolume ((uint8_t)scale (100, w));
            case 3:
                return dice.track (t).setLocked (state (dice.track (t).locked));
            case 4:
                sequencer.clearTrack ((uint8_t)t);
                return flash (KVMidiButton::trackErase, t + 1);
            case 5:
                // Pan runs from -50 to 50: w = 0 gives -50, w = 64 gives 50 - 50 = 0, and w = 127
                // gives 50.
                return tr.setPan ((int8_t)(scale (100, w) - 50));
            case 6:
                return tr.randomize (nullptr);
            default:
                return;
        }
    }

    switch (id)
    {
        case 0:
            manager.midiRandomize (false);
            return flash (KVMidiButton::globalDice);
        case 1:
            // Any mode other than 1 counts as off, so a note then selects mode 1.
            return dice.setMode (state (dice.mode == 1) ? 1 : 0);
        case 2:
            // Every non-zero value randomizes again, so a moving controller does so repeatedly
            // until its 0 restores the saved state.
            if (w != 0)
                manager.midiRandomize (true);
            else
                manager.midiRestoreSavedState();
            if (editor != nullptr)
                flashes.postMomentary (w != 0);
            return;
        case 3:
            return playhead.setPerformanceMode (state (playhead.performanceMode, true));
        case 4:
            // The result runs from -1 to 4: w up to 25 gives -1, 26 starts at 0, and 127 alone
            // gives 4.
            return manager.midiSetActiveUnit ((KVUnitType)(scale (5, w) - 1));
        case 5:
            return dice.setDisintegrationActive (state (dice.disintegrationActive));
        case 6:
            // Adding 1 shifts the range to 1-16, so the factor is never 0. The other two infinity
            // factors are scaled alike.
            return dice.setDisintegrationFactor ((uint8_t)(scale (15, w) + 1));
        case 7:
            manager.midiReset();
            return flash (KVMidiButton::reset);
        case 8:
            return dice.setLockMode (state (dice.lockMode));
        case 9:
            // The sequencer's locked steps are reset once, the units' locked slices for the
            // selected tracks only. Unlike id 21, this does not depend on the lock mode.
            sequencer.resetLockedSteps();
            forSelected (
                [&] (int t)
                {
                    for (auto* unit : track (t).diceUnits)
                        unit->resetLockedSlices (true);
                });
            return flash (KVMidiButton::resetLocks);
        case 10:
            return manager.midiSetSnapRangeToGrid (state (manager.midiSnapRangeToGrid()));
        case 11:
        case 12:
            return moveRange (id == 11, w);

        case 20:
            sequencer.randomize (nullptr);
            return flash (KVMidiButton::unitDice, 0);
        case 21:
            if (dice.lockMode)
                sequencer.resetLockedSteps();
            else
                sequencer.reset();
            return flash (KVMidiButton::unitReset, 0);
        case 22:
            return dice.setSequenceActive (state (dice.sequenceActive));
        case 23:
            return dice.setSequenceMode ((KVDiceSequenceMode)scale (2, w));
        case 24:
            return dice.setSequenceAnchorTrack ((uint8_t)scale (6, w));
        case 25:
            return dice.setSequenceInfinityActive (state (dice.sequenceInfinityActive));
        case 26:
            return dice.setSequenceInfinityFactor ((uint8_t)(scale (15, w) + 1));
        case 27:
            // The scale is reversed: w = 0 gives 5 and w = 127 gives 0.
            return playhead.setQuantization ((KVQuantization)scale (5, 127 - w));
        case 28:
            sequencer.shift (-1);
            return flash (KVMidiButton::shiftLeft);
        case 29:
            sequencer.shift (1);
            return flash (KVMidiButton::shiftRight);
        case 30:
            return sequencer.setPolyMode (state (sequencer.polyMode), true);
        case 31:
            return sequencer.setSmooth ((uint8_t)scale (100, w));

        // 87 lies within the unit ids, but (87 - 40) % 20 = 7 is above 6, so it passes that block.
        // Ids 127 to 129 get here the same way.
        case 87:
            // Full travel matches each track's own used slices: with 32 of them, w = 64 gives 2048
            // / 127 = 16. The cap at 255 stops a larger count from wrapping in the 8-bit cast.
            return forSelected (
                [&] (int t)
                {
                    // The setter accepts only amounts within the Re-arrange limits.
                    dice.track (t).setDensitySlices ((uint8_t)juce::jmin (255, scale (track (t).map.usedSlices(), w)));
                });
        case 127:
            return forSelected ([&] (int t) { track (t).setPitchMode ((KVPitchMode)scale (2, w)); });
        case 128:
            // Pitch scales are numbered from 1 here, so the range is 1-67.
            return forSelected ([&] (int t)
                                { track (t).pitchUnit.setPitchScale ((uint16_t)(scale (66, w) + 1), true); });
        case 129:
            forSelected ([&] (int t) { fitToScale (track (t)); });
            return flash (KVMidiButton::fitToScale);

        case 500:
            // Zero, from w = 0 to 21, makes later commands act on all six tracks; see Selection.
            return manager.midiSetActiveTrack ((uint8_t)scale (6, w));
        case 510:
            forSelected ([&] (int t) { manager.midiRandomSiblingSample ((uint8_t)t); });
            return flash (KVMidiButton::sampleDice, manager.midiActiveTrack());
        case 511:
            forSelected ([&] (int t) { manager.midiLoadSiblingSample ((uint8_t)t, -1); });
            return flash (KVMidiButton::samplePrevious, manager.midiActiveTrack());
        case 512:
            forSelected ([&] (int t) { manager.midiLoadSiblingSample ((uint8_t)t, 1); });
            return flash (KVMidiButton::sampleNext, manager.midiActiveTrack());
        case 520:
            // Semitones run from -12 to 12, with w = 64 at the centre: 1536 / 127 = 12, minus 12
            // is 0.
            return forSelected ([&] (int t) { track (t).setPitchSemitones ((int8_t)(scale (24, w) - 12), true); });
        case 530:
            // The left button raises the offset and the right one lowers it, each track moving
            // from its own current value.
            forSelected ([&] (int t) { track (t).positionUnit.setOffset ((int16_t)(track (t).map.offset + 1)); });
            return flash (KVMidiButton::offsetLeft);
        case 531:
            forSelected ([&] (int t) { track (t).positionUnit.setOffset ((int16_t)(track (t).map.offset - 1)); });
            return flash (KVMidiButton::offsetRight);
        case 540:
        {
            const auto on = state (track (selection.reference).map.trim);
            return forSelected ([&] (int t) { track (t).setTrimmed (on); });
        }
        case 550:
            return forSelected ([&] (int t) { track (t).setTrackFactor ((KVTrackFactor)scale (4, w)); });
        case 560:
            return forSelected ([&] (int t) { track (t).setSlicerMode ((KVSlicerMode)scale (11, w), true); });
        case 570:
        {
            const auto on = state (dice.track (selection.reference).infinityActive);
            return forSelected ([&] (int t) { dice.track (t).setInfinityActive (on); });
        }
        case 571:
            return forSelected ([&] (int t) { dice.track (t).setInfinityFactor ((uint8_t)(scale (15, w) + 1)); });

        case 1100:
            return sequencer.setMasterVolume ((uint8_t)scale (100, w));
        case 1101:
            sequencer.resetMixer();
            return flash (KVMidiButton::mixerReset);
        case 2000:
            return sequencer.setApplyEffectsInCueMode (state (sequencer.applyEffectsInCueMode));
        case 2001:
            return performance.setHoldCue (state (performance.holdCue.load()));
        case 2010:
            return performance.setHoldSolo (state (performance.holdSolo.load()));
        case 2020:
            // Stored as a toggle, acts as a trigger: a release does nothing.
            if (w == 0)
                return;
            performance.generateSnapshots();
            return flash (KVMidiButton::generate);
        case 2021:
            // The filter at the top drops a toggle's zero for notes only, so a controller's 0 has
            // to be stopped here.
            if (w == 0)
                return;
            performance.clearAllSnapshots();
            return flash (KVMidiButton::clearAll);
        case 2022:
            return performance.setHoldSnapshot (state (performance.holdSnapshot.load()));
        case 2030:
            return performance.setQuantMode (state (performance.quantMode.load()));
        default:
            return;
    }
}

// Moves one end of the loop range to w / 127, keeping the other end. A move that would leave the
// range empty, or change nothing, is dropped.
void KVMidiMapping::moveRange (bool start, int w)
{
    auto& playhead = manager.midiPlayhead();
    const auto range = playhead.range;
    const auto snap = manager.midiSnapRangeToGrid();
    const auto grid = playhead.rangeGrid;
    auto x = w / 127.0;

    // With a grid of 0.25, w = 50 is 0.394, or 1.57 grid steps, and becomes 0.5. The test on grid
    // prevents a division by zero.
    if (snap && grid > 0.0)
        x = std::round (x / grid) * grid; // halves away from zero

    if (start)
    {
        // Without snapping, the start stops 1/64 before the end: for an end of 0.5 that is
        // 0.484375. With snapping it may land on the end, and the next test then refuses the move.
        x = snap ? juce::jmin (x, range.getEnd()) : juce::jmin (x, range.getEnd() - 1.0 / 64.0);

        if (x < range.getEnd() && x != range.getStart())
            playhead.setRange ({ x, range.getEnd() }, true);
    }
    else
    {
        // Rounding can overshoot: on a grid of 0.6, x = 1 is 1.67 steps, which rounds to 2 and
        // gives 1.2.
        x = juce::jmin (x, 1.0);
        x = snap ? juce::jmax (x, range.getStart()) : juce::jmax (x, range.getStart() + 1.0 / 64.0);

        if (x > range.getStart() && x != range.getEnd())
            playhead.setRange ({ range.getStart(), x }, true);
    }
}

// Moves the pitch of each unlocked slice onto the track's own pitch scale, bounded by -12 and 12
// semitones.
void KVMidiMapping::fitToScale (KVTrack& track)
{
    auto& unit = track.pitchUnit;
    const auto& scale = KVGlobal::getPitchScale (track.map.pitchScale);
    const auto count = track.map.sliceCount;

    // A track without slices returns before the listeners are called.
    if (count <= 0)
        return;

    for (int i = 0; i < juce::jmin (count, KVPlayheadTrackBase::maxSlices); ++i)
        if (!unit.isSliceLocked ((uint8_t)i))
            unit.setSlice ((uint8_t)i, (signed char)KVGlobal::snapToScale (unit.getSlice ((uint8_t)i), scale, -12, 12));

    // Announced once after the loop, even when every slice was locked or already on the scale.
    unit.listeners.call (&KVBaseUnit::Listener::unitUpdated);
}

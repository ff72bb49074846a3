// The control panel following the model: every notice sets what a control shows without running
// its handler, so nothing shown here records an undo step.

#include "gui/editor/KVControlPanel.h"

bool KVControlPanel::isPlaying() const
{
    return model.getTransport().playing;
}

// The overlay turns on only when the caller allows it, infinity is active and the transport plays;
// any other case switches it off. The counter is zero-based and shown from one, so a counter of 0
// reads "1".
void KVControlPanel::showInfinity (bool active, uint8_t factor, int counter, bool overlay)
{
    infinityButton->setToggleState (active, juce::dontSendNotification);
    infinityStepper->setValue (shownFactor (factor));
    infinityStepper->setDynamic (overlay && active && isPlaying(), juce::String (counter + 1));
}

// Picks whose infinity settings show: the sequence's own ones for the sequencer, otherwise those
// of the selected track. `activeTrack` counts from 1 with 0 for all tracks, while the dice tracks
// count from 0, so 3 reads index 2 and 0 reads index 0.
void KVControlPanel::showInfinityTarget (bool overlayOnAll)
{
    const auto state = model.getEditorState();

    if (state.activeUnit == KVUnitType::sequencer)
    {
        const auto dice = model.getDiceSettings();
        return showInfinity (dice.sequenceInfinityActive, dice.sequenceInfinityFactor, dice.sequenceInfinityCounter,
                             true);
    }

    // All tracks selected: track 1's settings show.
    const auto track = juce::jmax (1, (int)state.activeTrack) - 1;
    const auto d = model.getDiceTrackSettings (track);
    // With all tracks selected one track's counter does not speak for the others, so the overlay
    // stays off unless the caller asks for it.
    showInfinity (d.infinityActive, d.infinityFactor, d.infinityCounter, overlayOnAll || state.activeTrack != 0);
}

void KVControlPanel::activeUnitChanged (KVUnitType unit)
{
    // Runs before the early return, so a notice that swaps no bar still refreshes the infinity
    // controls.
    showInfinityTarget (false);

    if (unit == activeUnit || !kvIsUnit (unit))
        return;

    auto& next = *unitBars[(size_t)kvDisplayIndex (unit)];
    auto& old = *unitBars[(size_t)kvDisplayIndex (activeUnit)];
    auto& animator = juce::Desktop::getInstance().getAnimator();

    // The bar coming in may itself still be fading out from an earlier switch. That fade is
    // dropped without jumping to its end, and the alpha is set back to 1 because a finished fade
    // leaves the bar transparent.
    animator.cancelAnimation (&next, false);
    next.toFront (false);
    next.setAlpha (1.0f);
    next.setVisible (true);

    if (old.isShowing())
    {
        // A snapshot fades out over the new bar; the bar itself hides at once.
        animator.animateComponent (&old, old.getBounds(), 0.0f, barFadeMs, true, 1.0, 1.0);
        old.setVisible (false);
    }
    else
    {
        old.setVisible (false);
    }

    // Set last: the outgoing bar is looked up through the old value above.
    activeUnit = unit;
}

void KVControlPanel::activeTrackChanged (uint8_t track)
{
    // The sequence's infinity does not depend on the selected track.
    if (model.getEditorState().activeUnit == KVUnitType::sequencer)
        return;

    // Only the counter goes; the button and the factor keep what they showed.
    if (track == 0)
        return infinityStepper->setDynamic (false, {});

    const auto d = model.getDiceTrackSettings (track - 1);
    showInfinity (d.infinityActive, d.infinityFactor, d.infinityCounter, true);
}

void KVControlPanel::transportChanged (bool playing)
{
    if (playing)
        return; // the loop callback turns the counters on

    disintegrationStepper->setDynamic (false, {});
    infinityStepper->setDynamic (false, {});
}

void KVControlPanel::performanceModeChanged (bool on)
{
    modeSwitch->setSelectedOption (on ? 1 : 0, false);
}

void KVControlPanel::diceModeChanged (KVDiceMode mode)
{
    // Modes beyond remix have no option of their own here and show as remix.
    diceModeSwitch->setSelectedOption ((uint8_t)kvIndex (juce::jmin (mode, KVDiceMode::remix)), false);
}

void KVControlPanel::diceLockModeChanged (bool on)
{
    lockButton->setToggleState (on, juce::dontSendNotification);
}

void KVControlPanel::diceSequenceInfinityActiveChanged (bool active)
{
    if (model.getEditorState().activeUnit != KVUnitType::sequencer)
        return;

    infinityButton->setToggleState (active, juce::dontSendNotification);
    infinityStepper->setDynamic (active && isPlaying(),
                                 juce::String (model.getDiceSettings().sequenceInfinityCounter + 1));
}

void KVControlPanel::diceSequenceInfinityFactorChanged (uint8_t factor)
{
    if (model.getEditorState().activeUnit == KVUnitType::sequencer)
        infinityStepper->setValue (shownFactor (factor));
}

void KVControlPanel::diceDisintegrationActiveChanged (bool active)
{
    disintegrationButton->setToggleState (active, juce::dontSendNotification);
    // Disintegration is global, so no unit or track is checked, and its counter is shown as it
    // stands, without the infinity counter's added one.
    disintegrationStepper->setDynamic (active && isPlaying(),
                                       juce::String (model.getDiceSettings().disintegrationCounter));
}

void KVControlPanel::diceDisintegrationFactorChanged (uint8_t factor)
{
    disintegrationStepper->setValue (shownFactor (factor));
    // Changes only the overlay's text: a hidden overlay stays hidden and no fade starts.
    disintegrationStepper->setDynamicText (juce::String (model.getDiceSettings().disintegrationCounter));
}

void KVControlPanel::diceTrackInfinityActiveChanged (uint8_t track, bool active)
{
    const auto state = model.getEditorState();

    // `track` counts from 0 and `activeTrack` from 1: a notice for track 2 passes when
    // `activeTrack` is 3, or 0 for all tracks.
    if (state.activeUnit == KVUnitType::sequencer || (state.activeTrack != 0 && state.activeTrack != track + 1))
        return;

    infinityButton->setToggleState (active, juce::dontSendNotification);
    infinityStepper->setDynamic (active && isPlaying(),
                                 juce::String (model.getDiceTrackSettings (track).infinityCounter + 1));
}

void KVControlPanel::diceTrackInfinityFactorChanged (uint8_t track, uint8_t factor)
{
    const auto state = model.getEditorState();

    if (state.activeUnit == KVUnitType::sequencer || (state.activeTrack != 0 && state.activeTrack != track + 1))
        return;

    infinityStepper->setValue (shownFactor (factor));
}

void KVControlPanel::loopStarted()
{
    const auto dice = model.getDiceSettings();
    const auto state = model.getEditorState();

    // Comes before the track checks below, since this counter shows whatever is selected.
    if (dice.disintegrationActive)
        disintegrationStepper->setDynamic (true, juce::String (dice.disintegrationCounter));

    if (state.activeUnit != KVUnitType::sequencer)
    {
        // No single track's counter is shown while all tracks are selected.
        if (state.activeTrack == 0)
            return;

        const auto d = model.getDiceTrackSettings (state.activeTrack - 1);
        if (d.infinityActive)
            infinityStepper->setDynamic (true, juce::String (d.infinityCounter + 1));
    }
    else if (dice.sequenceInfinityActive)
    {
        infinityStepper->setDynamic (true, juce::String (dice.sequenceInfinityCounter + 1));
    }
}

// The control panel's handlers that reach past one control: the blink cascade of the global
// dice, the drag over the unit controllers' active buttons, page closing and MIDI flashes.

#include "gui/editor/KVControlPanel.h"
#include "gui/editor/KVPitchBar.h"
#include "gui/editor/KVSequenceBar.h"

void KVControlPanel::pressCascade()
{
    const auto dice = model.getDiceSettings();

    if (dice.sequenceActive)
        unitControllers[0]->blink (0);

    if (dice.mode != KVDiceMode::regular)
        return;

    for (const auto u : kvSliceUnits)
    {
        bool anyOn = false;
        for (int t = 0; t < 6; ++t)
            anyOn = anyOn || model.getDiceTrackSettings (t).active[(size_t)kvIndex (u)];

        const auto at = kvDisplayIndex (u);

        if (anyOn)
            unitControllers[(size_t)at]->blink (blinkStepMs * at);
    }
}

void KVControlPanel::dragActive (int index, const juce::MouseEvent& e)
{
    const auto on = unitControllers[(size_t)index]->activeButton->getToggleState();
    const auto at = e.getEventRelativeTo (this).getPosition();

    // Joins the press's undo step: the active button's gesture is open until its release.
    for (int c = 0; c < (int)unitControllers.size(); ++c)
        if (c != index && unitControllers[(size_t)c]->getBounds().contains (at))
            model.setUnitDiceActive (kvUnitAtDisplayIndex (c), on);
}

void KVControlPanel::closeOpenPage()
{
    // The editor opens and closes pages; a click from code reaches it as the user's would.
    if (mixerButton->getToggleState())
        mixerButton->triggerClick();

    if (exportButton->getToggleState())
        exportButton->triggerClick();
}

bool KVControlPanel::showMidiButton (KVMidiButton button, uint8_t index, bool down)
{
    juce::Button* target = nullptr;

    switch (button)
    {
        case KVMidiButton::globalDice:
            target = diceButton.get();
            break;
        case KVMidiButton::momentaryDice:
            target = momentaryButton.get();
            break;
        case KVMidiButton::reset:
            target = resetButton.get();
            break;
        case KVMidiButton::resetLocks:
            target = lockResetButton.get();
            break;
        case KVMidiButton::unitDice:
        case KVMidiButton::unitReset:
            if (index < unitControllers.size())
            {
                auto& c = *unitControllers[index];
                target = button == KVMidiButton::unitDice ? c.diceButton.get() : c.resetButton.get();
            }
            break;
        case KVMidiButton::shiftLeft:
        case KVMidiButton::shiftRight:
        {
            auto& bar = static_cast<KVSequenceBar&> (*unitBars[0]);
            target = (button == KVMidiButton::shiftLeft ? bar.shiftLeftButton : bar.shiftRightButton).get();
            break;
        }
        case KVMidiButton::fitToScale:
            target = static_cast<KVPitchBar&> (*unitBars[5]).fitToScaleButton.get();
            break;
        default:
            return false;
    }

    if (target != nullptr)
        target->setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);

    return target != nullptr;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/**
    How a control of a unit bar names the MIDI command it drives, so that the MIDI-learn overlay
    puts that command's box over it: the overlay looks through the active unit's bar for marked
    controls (shown ones only) and needs to know no bar's members. Message thread only.
*/
namespace KVMidiLearnTag
{
/** The property holding the command id of a control's box. */
inline const juce::Identifier command{ "kvMidiLearnCommand" };
/** The property of a dice stepper: the unit's base id B; its boxes B + 4, B + 5 and B + 6 lie on
    its left, middle and right quarters (the fixed, minimum and maximum slice counts). */
inline const juce::Identifier diceStepper{ "kvMidiLearnDiceStepper" };

/** Message thread. The box of command `id` over the control's bounds. */
inline void mark (juce::Component& control, uint16_t id)
{
    control.getProperties().set (command, (int)id);
}
/** Message thread. The three slice-count boxes of unit base id `baseId` over a dice stepper. */
inline void markDiceStepper (juce::Component& stepper, uint16_t baseId)
{
    stepper.getProperties().set (diceStepper, (int)baseId);
}
} // namespace KVMidiLearnTag

// Which command a matched MIDI message runs, and whether its kind lets this message act on it.

#include "control/midi/KVMidiCommandContext.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"

namespace
{
// "Momentary Dice" in the command list: the one trigger that also acts on its release.
constexpr std::uint16_t momentaryDiceId = 2;
} // namespace

void KVMidiMapping::dispatch (const juce::MidiMessage& message)
{
    const bool isCC = message.isController();
    const auto number = isCC ? message.getControllerNumber() : message.getNoteNumber();

    // The first record in table order answers; a note never matches a controller number.
    for (const auto& c : controllers)
    {
        const bool ccMode = c.mode == 1;

        if (ccMode != isCC || (ccMode ? c.cc : c.note) != number)
            continue;

        const int w = ccMode ? juce::jmin (127, message.getControllerValue()) : (message.isNoteOn (false) ? 255 : 0);
        run (c.id, w, !ccMode);
        return;
    }
}

void KVMidiMapping::run (uint16_t id, int w, bool noteMode)
{
    const auto row = KVGlobal::getMidiCommandIndex (id);

    if (row < 0)
        return;

    const auto kind = KVGlobal::midiCommands[(size_t)row].kind;

    // A Value command in note mode can only come from a stored mapping: its 255 fits no scale.
    if (kind == KVMidiCommand::Kind::value && noteMode)
        return;
    // Triggers fire on every non-zero value; the momentary dice also acts on its release.
    if (kind == KVMidiCommand::Kind::trigger && w == 0 && id != momentaryDiceId)
        return;
    // A note-off leaves a toggle as it is.
    if (kind == KVMidiCommand::Kind::toggle && noteMode && w == 0)
        return;

    auto& sequencer = manager.midiSequencer();
    KVMidiCommandContext context{
        *this, id, w, noteMode, manager.midiPlayhead(), sequencer, sequencer.getDice(), manager.midiPerformanceManager()
    };
    const auto activeTrack = manager.midiActiveTrack();

    if (activeTrack >= 1 && activeTrack <= 6)
        context.first = context.last = context.reference = activeTrack - 1;

    runMidiCommand ((size_t)row, context);
}

KVTrack& KVMidiCommandContext::track (KVTrackIndex t) const
{
    return *sequencer.getTracks()[(size_t)t];
}

void KVMidiCommandContext::flash (KVMidiButton button, int index) const
{
    mapping.postFlash (button, (uint8_t)index);
}

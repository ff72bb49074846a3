// The door's MIDI: what the settings page, the MIDI-learn overlay and the editor's flashes reach of
// the MIDI manager and its mapping. None of it is an undo step.
#include "core/KVEditorModel.h"

#include "core/KVManager.h"

// These limits exist twice, in the door and in the MIDI classes; a change on one side alone stops
// the build here.
static_assert (KVEditorModel::maxMidiChannel == KVMidiManager::maxChannel);
static_assert (KVEditorModel::maxZoneOctave == KVMidiManager::maxOctave);
static_assert (std::tuple_size_v<KVEditorModel::MidiControllers> == KVMidiMapping::numCommands);

KVEditorModel::MidiSettings KVEditorModel::getMidiSettings() const
{
    const auto& midi = manager.getMidiManager();
    // One lock spans all four reads, and the result is built before it is released, so a writer
    // that takes the same lock cannot leave a mix of old and new values in it.
    const juce::ScopedLock sl (midi.getLock());
    return { midi.getMappingChannel(), midi.getZoneChannels(), midi.getZoneOctaves(), midi.isHostInputOn() };
}

std::vector<KVEditorModel::MidiInputDevice> KVEditorModel::getMidiInputDevices() const
{
    std::vector<MidiInputDevice> devices;
    // Each device's enabled state is asked for on its own, so the list is a snapshot: read it
    // again after a device is switched.
    for (const auto& d : manager.getMidiManager().getAvailableInputs())
        devices.push_back ({ d.name, d.identifier, manager.getMidiManager().isInputEnabled (d.identifier) });
    return devices;
}

void KVEditorModel::setMidiSettingsCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                                              std::function<void()> inputsChanged)
{
    auto& midi = manager.getMidiManager();
    const juce::ScopedLock sl (midi.getLock()); // the channel and zone callbacks run under it
    // With the lock held, a channel or zone callback in progress on another thread ends before it
    // is replaced. Such a callback must not wait for a thread that needs this lock.
    midi.setCallbacks (std::move (channelChanged), std::move (zonesChanged), std::move (inputsChanged));
}

KVEditorModel::MidiControllers KVEditorModel::getMidiControllers() const
{
    const auto& mapping = manager.getMidiManager().getMapping();
    const juce::ScopedLock sl (mapping.getLock()); // a device thread may be learning
    // The copy is complete before the lock is released, so the caller can read it while learning
    // goes on.
    return mapping.getControllers();
}

int KVEditorModel::getMidiLearnIndex() const
{
    const auto& mapping = manager.getMidiManager().getMapping();
    const juce::ScopedLock sl (mapping.getLock());
    return mapping.getLearnIndex();
}

void KVEditorModel::setMidiLearnIndex (int index)
{
    // Checked as an int, before the cast: 65536 would narrow to 0 and pick the first command. An
    // index outside the commands, such as numCommands itself, becomes -1.
    const auto valid = index >= 0 && index < KVMidiMapping::numCommands;
    manager.getMidiManager().getMapping().setLearnIndex ((int16_t)(valid ? index : -1));
}

// clang-format off
void KVEditorModel::setMidiMappingChannel (uint8_t channel) { manager.getMidiManager().setMappingChannel (channel); }
void KVEditorModel::setMidiZoneChannel (uint8_t zone, uint8_t channel) { manager.getMidiManager().setZoneChannel (zone, channel); }
// Takes the octaves of all four zones at once: to change one, pass the present values of the
// others too.
void KVEditorModel::setMidiZoneOctaves (const std::array<uint8_t, 4>& octaves) { manager.getMidiManager().setZoneOctaves (octaves); }
void KVEditorModel::setMidiHostInput (bool on) { manager.getMidiManager().setHostInput (on); }
// The id is the identifier that getMidiInputDevices returns, not the device's name.
void KVEditorModel::setMidiInputDeviceEnabled (const juce::String& id, bool on) { manager.getMidiManager().setInputEnabled (id, on); }
void KVEditorModel::setMidiControllerCC (uint16_t index, uint8_t cc) { manager.getMidiManager().getMapping().setControllerCC (index, cc); }
void KVEditorModel::setMidiControllerNote (uint16_t index, uint8_t note) { manager.getMidiManager().getMapping().setControllerNote (index, note); }
void KVEditorModel::setMidiControllerMode (uint16_t index, bool ccMode) { manager.getMidiManager().getMapping().setControllerMode (index, ccMode); }
void KVEditorModel::resetMidiController (uint16_t index) { manager.getMidiManager().getMapping().resetController (index); }
void KVEditorModel::resetMidiMapping() { manager.getMidiManager().getMapping().reset(); }
void KVEditorModel::saveMidiDefaults() { manager.saveDefaults(); }
// clang-format on

void KVEditorModel::setMidiFlashTarget (KVMidiFlashTarget* target)
{
    manager.getMidiManager().getMapping().setEditor (target);
}

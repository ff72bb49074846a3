#include "control/midi/KVMidiManager.h"

#include "engine/base/KVAtBlock.h"
#include "shared/KVStateXml.h"

namespace
{
/** The input devices, or none where the system has no MIDI sequencer (a server, a container):
    asking then only makes the system library complain on every poll. */
juce::Array<juce::MidiDeviceInfo> readInputDevices()
{
#if JUCE_LINUX
    if (!juce::File ("/dev/snd/seq").exists())
        return {};
#endif
    return juce::MidiInput::getAvailableDevices();
}
} // namespace

KVMidiManager::KVMidiManager (KVMidiCommandTarget& manager, const juce::CriticalSection& processorCallbackLock,
                              KVKeyboardState& performanceKeyboard)
    : mapping (manager), callbackLock (processorCallbackLock), keyboard (performanceKeyboard)
{
    publishZones();
    availableInputs = readInputDevices();
    deviceManager.addMidiInputDeviceCallback ({}, this);
    startTimer (pollIntervalMs);
}

void KVMidiManager::setCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                                  std::function<void()> inputsChanged)
{
    onChannelChanged = std::move (channelChanged);
    onZonesChanged = std::move (zonesChanged);
    onInputsChanged = std::move (inputsChanged);
}

KVMidiManager::~KVMidiManager()
{
    shutdown();
}

void KVMidiManager::shutdown()
{
    stopTimer();

    if (isShutDown)
        return;

    isShutDown = true;
    deviceManager.removeMidiInputDeviceCallback ({}, this);

    // Closing a device waits for its thread to end; no MIDI lock is held here (see the lock order).
    for (const auto& device : readInputDevices())
        deviceManager.setMidiInputDeviceEnabled (device.identifier, false);
}

bool KVMidiManager::isWellFormed (const juce::MidiMessage& message) noexcept
{
    const auto size = message.getRawDataSize();

    if (size < 1)
        return false;

    const auto* raw = message.getRawData();
    const bool noteOrController = (raw[0] & 0xe0) == 0x80 || (raw[0] & 0xf0) == 0xb0;

    // Notes and controller changes are a status and two data bytes below 128; anything else of
    // theirs (a damaged stream) would carry numbers no command scales.
    return !noteOrController || (size >= 3 && raw[1] < 0x80 && raw[2] < 0x80);
}

void KVMidiManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (!isWellFormed (message))
        return;

    // A key only queues, lock-free: it needs no lock at all.
    if (message.isNoteOnOrOff() && playZoneKey (message))
        return;

    // Routed again on the render: the zones may have changed in between. The commands it runs
    // run at once under the callback lock the render holds (see KVAtBlock).
    KVAtBlock::run (handover, callbackLock,
                    [&]
                    {
                        const juce::ScopedLock sl (lock);
                        route (message);
                    });
}

void KVMidiManager::route (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();

    if (message.getRawDataSize() < 1)
        return;

    const auto status = raw[0];

    if (message.isNoteOnOrOff() && playZoneKey (message))
        return;

    if (mappingChannel != 0 && (status >= 0xf0 || message.getChannel() != mappingChannel))
        return;

    if (message.isNoteOnOrOff() || message.isController())
        mapping.handleMessage (message);
}

bool KVMidiManager::playZoneKey (const juce::MidiMessage& message)
{
    const auto note = message.getNoteNumber();
    const auto octave = note / 12;
    const auto zones = readZones();

    // Only the first zone on the note's octave is tried.
    for (int zone = 0; zone < numZones; ++zone)
    {
        if (zones.octaves[(size_t)zone] != octave)
            continue;

        const auto channel = zones.channels[(size_t)zone];

        if (channel != 0 && channel != message.getChannel())
            return false;

        // The cue and solo zones use the white keys only.
        static constexpr bool black[12] = { false, true,  false, true,  false, false,
                                            true,  false, true,  false, true,  false };

        if (zone < 2 && black[note % 12])
            return false;

        const auto key = 12 * zone + note % 12;

        if (message.isNoteOn (false))
            keyboard.noteOn (key);
        else
            keyboard.noteOff (key);

        return true;
    }

    return false;
}

void KVMidiManager::saveToXml (juce::XmlElement* midi) const
{
    if (midi == nullptr)
        return;

    midi->setAttribute ("host-input", hostInput.load() ? 1 : 0);
    midi->setAttribute ("mc", mappingChannel);

    for (int z = 0; z < numZones; ++z)
    {
        midi->setAttribute ("pc" + juce::String (z), zoneChannels[(size_t)z]);
        midi->setAttribute ("po" + juce::String (z), zoneOctaves[(size_t)z]);
    }

    midi->setAttribute ("map", mapping.serialize());

    for (const auto& device : availableInputs)
        if (isInputEnabled (device.identifier))
            midi->createNewChildElement ("I")->addTextElement (device.name);
}

void KVMidiManager::loadFromXml (const juce::XmlElement* midi)
{
    if (midi == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);

        // Numbers are limited to their ranges before they become bytes: a stored -1 would
        // otherwise turn into channel 255.
        hostInput = KVStateXml::readBool (*midi, "host-input", true);
        setMappingChannel ((uint8_t)KVStateXml::readInt (*midi, "mc", 0, 0, maxChannel));

        std::array<uint8_t, numZones> octaves{};

        for (int z = 0; z < numZones; ++z)
        {
            const auto channel = KVStateXml::readInt (*midi, "pc" + juce::String (z), 0, 0, maxChannel);
            setZoneChannel ((uint8_t)z, (uint8_t)channel);
            octaves[(size_t)z] = (uint8_t)KVStateXml::readInt (*midi, "po" + juce::String (z), 3 + z, 0, maxOctave);
        }

        setZoneOctaves (octaves);
        mapping.deserialize (midi->getStringAttribute ("map"));
    }

    // Opening devices happens outside the MIDI lock (see the lock order above).
    for (auto* child : midi->getChildIterator())
    {
        const auto name = child->getAllSubText();

        for (const auto& device : availableInputs)
            if (device.name == name)
                setInputEnabled (device.identifier, true);
    }

    if (onInputsChanged)
        onInputsChanged();
}

void KVMidiManager::setMappingChannel (uint8_t channel)
{
    // Kept within what the state reader accepts, so a saved state reads back as it was.
    channel = std::min (channel, (uint8_t)maxChannel);
    if (channel == mappingChannel)
        return;

    const juce::ScopedLock sl (lock);
    mappingChannel = channel;

    if (onChannelChanged)
        onChannelChanged();
}

void KVMidiManager::setZoneChannel (uint8_t zone, uint8_t channel)
{
    channel = std::min (channel, (uint8_t)maxChannel);
    if (zone >= numZones || zoneChannels[zone] == channel)
        return;

    const juce::ScopedLock sl (lock);
    zoneChannels[zone] = channel;
    publishZones();
}

void KVMidiManager::setZoneOctaves (const std::array<uint8_t, numZones>& octaves)
{
    const juce::ScopedLock sl (lock);
    for (size_t z = 0; z < octaves.size(); ++z)
        zoneOctaves[z] = std::min (octaves[z], (uint8_t)maxOctave);
    publishZones();

    if (onZonesChanged)
        onZonesChanged();
}

void KVMidiManager::publishZones() noexcept
{
    uint64_t bits = 0;
    for (size_t z = 0; z < (size_t)numZones; ++z)
        bits |= (uint64_t)zoneChannels[z] << (8 * z) | (uint64_t)zoneOctaves[z] << (8 * (z + numZones));
    publishedZones.store (bits, std::memory_order_release);
}

KVMidiManager::Zones KVMidiManager::readZones() const noexcept
{
    const auto bits = publishedZones.load (std::memory_order_acquire);
    Zones zones;
    for (size_t z = 0; z < (size_t)numZones; ++z)
    {
        zones.channels[z] = (uint8_t)(bits >> (8 * z));
        zones.octaves[z] = (uint8_t)(bits >> (8 * (z + numZones)));
    }
    return zones;
}

bool KVMidiManager::isInputEnabled (const juce::String& identifier) const
{
    return deviceManager.isMidiInputDeviceEnabled (identifier);
}

void KVMidiManager::setInputEnabled (const juce::String& identifier, bool enabled)
{
    deviceManager.setMidiInputDeviceEnabled (identifier, enabled);
}

void KVMidiManager::timerCallback()
{
    const auto devices = readInputDevices();

    if (devices == availableInputs)
        return;

    availableInputs = devices;

    if (onInputsChanged)
        onInputsChanged();
}

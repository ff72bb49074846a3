#pragma once

#include "control/midi/KVMidiMapping.h"
#include "control/performance/KVKeyboardState.h"
#include "engine/base/KVBlockHandover.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>

/**
    Receives the MIDI that reaches the instrument, from input devices and (while `hostInput` is on)
    from the host, and routes it: a note inside one of the four keyboard zones plays a performance
    key; other notes and controller changes that pass the mapping channel go to the mapping; keeps the list of available
   input devices current; reads and writes the MIDI settings as the "Midi" element of the defaults file and the host
   state.

    Lock order, on every thread: the processor's callback lock, then `lock` (the MIDI lock), then
    the mapping's lock, then whatever the commands' setters take. A device thread holds none of
    them while a block could wait: a key of a keyboard zone reads the published zones and goes
    into the performance keyboard's lock-free queue, which the audio callback applies at the start
    of its next block; any other message is handed to the render (`handover`), which routes it at
    its next block's start under both locks (or, while no block renders, the device thread routes
    it under them itself). The audio thread arrives with the callback lock already held by the
    plug-in wrapper. Enabling and disabling devices happens on the message thread without the
    MIDI lock, because closing a device waits for its thread, which may be waiting for that lock.

    Order per source: keys keep their order among themselves, commands among themselves; both take
    effect at the next block.
*/
class KVMidiManager : public juce::MidiInputCallback, private juce::Timer
{
public:
    static constexpr int numZones = 4;
    /** Channels are 0 (any channel) or 1-16. */
    static constexpr int maxChannel = 16;
    /** Octave o holds the notes 12·o to 12·o + 11. The settings page offers octaves 0 (C-2) to
        9 (C7); a zone on octave 10 (notes 120-127) could not be shown there or chosen again. */
    static constexpr int maxOctave = 9;
    static constexpr int pollIntervalMs = 2000;

    /** Message thread. `callbackLock` is the owning processor's callback lock; `performanceKeyboard`
        the keyboard of the performance keys that the keyboard zones play (it may be constructed
        later, but before any message arrives). */
    KVMidiManager (KVMidiCommandTarget& manager, const juce::CriticalSection& callbackLock,
                   KVKeyboardState& performanceKeyboard);
    /** Message thread. Stops listening and closes every device first (see shutdown). */
    ~KVMidiManager() override;

    /** Message thread. Stops the poll, removes the device callback and closes every device, so
        that no device thread reaches the model any more; the owner calls it before destroying
        anything a message reaches. Idempotent. */
    void shutdown();

    /** A device thread or the audio thread for host MIDI (which holds the callback lock). A zone
        key takes no lock; anything else runs on the render at its next block (at once on the render
        itself) under the callback lock, then the MIDI lock, and this returns once it ran. `source`
        is not used. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Message thread; takes no lock. Fills a "Midi" element. */
    void saveToXml (juce::XmlElement* midi) const;
    /** Message thread; takes the MIDI lock. Null changes nothing. */
    void loadFromXml (const juce::XmlElement* midi);

    /** Message thread; no lock, no callback. */
    void setHostInput (bool on) { hostInput = on; }
    /** Message thread; takes the MIDI lock; calls onChannelChanged on a change. Channels past
        maxChannel (and octaves past maxOctave below) are limited to it. */
    void setMappingChannel (uint8_t channel);
    /** Message thread; takes the MIDI lock. */
    void setZoneChannel (uint8_t zone, uint8_t channel);
    /** Message thread; takes the MIDI lock; always calls onZonesChanged. */
    void setZoneOctaves (const std::array<uint8_t, numZones>& octaves);
    /** The keyboard zones as a device thread reads them. */
    struct Zones
    {
        std::array<uint8_t, numZones> channels{}, octaves{};
    };
    /** Any thread; takes no lock. The zones' channels and octaves as their setters published them. */
    Zones readZones() const noexcept;

    /** Message thread. */
    bool isInputEnabled (const juce::String& identifier) const;
    /** Message thread. */
    void setInputEnabled (const juce::String& identifier, bool enabled);

    /** Message thread, under the MIDI lock (the channel and zone callbacks run under it).
        Installs the settings page's callbacks; each is called only when set. */
    void setCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                       std::function<void()> inputsChanged);

    /** Message thread (before any device opens). Hands a device's commands to the render at a
        block's start; may stay null (commands then run on the device thread under the callback
        lock). */
    void setHandover (KVBlockHandover* blockHandover) noexcept { handover = blockHandover; }

    /** Any thread; the mapping lives as long as the manager (its calls say their threads). */
    KVMidiMapping& getMapping() noexcept { return mapping; }
    const KVMidiMapping& getMapping() const noexcept { return mapping; }

    /** Any thread. The MIDI lock: recursive; the audio thread holds it around a block's host MIDI. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Any thread, the audio thread included; takes no lock. Whether the host's MIDI is read. */
    bool isHostInputOn() const noexcept { return hostInput.load(); }
    /** Message thread, or under the MIDI lock. The mapping channel and the zones' channels and
        octaves (other threads use readZones()). */
    uint8_t getMappingChannel() const noexcept { return mappingChannel; }
    const std::array<uint8_t, numZones>& getZoneChannels() const noexcept { return zoneChannels; }
    const std::array<uint8_t, numZones>& getZoneOctaves() const noexcept { return zoneOctaves; }
    /** Message thread. The MIDI inputs found at the last poll. */
    const juce::Array<juce::MidiDeviceInfo>& getAvailableInputs() const noexcept { return availableInputs; }

private:
    static bool isWellFormed (const juce::MidiMessage& message) noexcept;
    void timerCallback() override;
    void route (const juce::MidiMessage& message);
    bool playZoneKey (const juce::MidiMessage& message);
    /** Under the MIDI lock, after a change of a zone's channel or octave. */
    void publishZones() noexcept;

    // Installed by the settings page; called only when set.
    std::function<void()> onInputsChanged, onZonesChanged, onChannelChanged;

    KVMidiMapping mapping;
    uint8_t mappingChannel = 0;
    std::array<uint8_t, numZones> zoneChannels{ 0, 0, 0, 0 };
    std::array<uint8_t, numZones> zoneOctaves{ 3, 4, 5, 6 };
    std::atomic<bool> hostInput{ true }; // read by the audio thread without a lock
    juce::Array<juce::MidiDeviceInfo> availableInputs;

    /** The MIDI lock: recursive; the audio thread holds it around a block's host MIDI. */
    juce::CriticalSection lock;
    KVBlockHandover* handover = nullptr;

    const juce::CriticalSection& callbackLock;
    KVKeyboardState& keyboard;
    juce::AudioDeviceManager deviceManager; // never opened for audio
    bool isShutDown = false;
    /** Channel z in byte z, octave z in byte 4 + z. */
    std::atomic<uint64_t> publishedZones{ 0 };

    JUCE_DECLARE_NON_COPYABLE (KVMidiManager)
};

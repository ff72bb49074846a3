#pragma once

#include "control/midi/KVMidiCommandTarget.h"
#include "control/midi/KVMidiFlashes.h"
#include "shared/KVGlobal.h"
#include "shared/KVModelListeners.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/**
    Which MIDI controller or note drives each of the learnable commands, learnt from incoming
    messages while a command is selected for learning, and stored as the "map" record of the MIDI
    settings. When no command is being learnt, a matched message runs its command
    (KVMidiDispatch.cpp, KVMidiHandlers.cpp) on the thread that delivered it.

    Lock order: the mapping lock is taken inside the MIDI manager's lock (and so inside the
    processor's callback lock), never the other way round.
*/
class KVMidiMapping
{
public:
    /** One command's assignment. */
    using Controller = KVMidiController;

    using Listener = KVMidiMappingListener;

    static constexpr int numCommands = (int)std::tuple_size_v<decltype (KVGlobal::midiCommands)>;
    static constexpr size_t recordBytes = 5;
    /** Longest "map" text accepted: far more records than the table holds. */
    static constexpr size_t maxRecordBytes = 4096;

    /** Message thread. Every command starts unassigned, in controller mode. */
    explicit KVMidiMapping (KVMidiCommandTarget& manager);

    /** MIDI device thread or audio thread, under the callback lock and the MIDI manager's lock. A
        note-off, note-on or controller change: learnt while a command is selected for learning,
        otherwise dispatched to the first record it matches. */
    void handleMessage (const juce::MidiMessage& message);

    /** Any thread; takes the mapping lock. 255 clears; an earlier holder of the number loses it. */
    void setControllerCC (uint16_t index, uint8_t cc);
    /** Any thread; takes the mapping lock. 255 clears; an earlier holder of the note loses it. */
    void setControllerNote (uint16_t index, uint8_t note);
    /** Message thread; takes the mapping lock. */
    void setControllerMode (uint16_t index, bool ccMode);
    /** Message thread; takes the mapping lock. Notifies even when nothing changed. */
    void resetController (uint16_t index);
    /** Message thread; takes the mapping lock. The learn index is kept. */
    void reset();
    /** Message thread; takes the mapping lock. -1 stops learning. */
    void setLearnIndex (int16_t index);

    /** Any thread. The "map" record: every command's five bytes in table order. */
    juce::String serialize() const;
    /** Message thread, under the MIDI manager's lock. Applies the records a valid text holds
        (matched by command id) and notifies once; an invalid text changes nothing. */
    void deserialize (const juce::String& text);

    /** Message thread (read without a lock by the settings page). */
    const std::array<Controller, numCommands>& getControllers() const noexcept { return controllers; }
    int16_t getLearnIndex() const noexcept { return learnIndex; }

    /** Message thread; takes the mapping lock. The editor installs itself when it is built and
        null when it goes; flashes are posted only while one is set. */
    void setEditor (KVMidiFlashTarget* newEditor);

    /** Any thread. The model the commands act on. */
    KVMidiCommandTarget& getTarget() const noexcept { return manager; }

    /** Under the mapping lock (a command's handler). Lights an editor button briefly, or holds the
        momentary dice button, while an editor is installed. */
    void postFlash (KVMidiButton button, uint8_t index) noexcept;
    void postMomentary (bool on) noexcept;

    /** Any thread. The mapping lock: recursive, with priority inheritance. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Message thread. Registers or drops a listener of the mapping's notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    friend struct KVMidiMappingTestAccess;

    static Controller initialRecord (int index);
    void learn (const juce::MidiMessage& message);
    void dispatch (const juce::MidiMessage& message);
    void run (uint16_t id, int w, bool noteMode);
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < numCommands; }

    KVMidiCommandTarget& manager;
    KVMidiFlashTarget* editor = nullptr; // set and cleared under `lock`
    KVMidiFlashes flashes;
    juce::CriticalSection lock; // recursive, with priority inheritance
    vek::ListenerList<Listener> listeners;
    std::array<Controller, numCommands> controllers;
    int16_t learnIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (KVMidiMapping)
};

/*
 * Supplies the fixture for tests that drive the MIDI manager with messages as a device would send
 * them. A message passes through the manager and comes out either as a change on the real
 * sequencer, playhead and performance keys, or as a recorded value or count in the model where the
 * work lies above the control layer. The manager is given the same keyboard state that the
 * inherited performance fixture plays its keys on, so tests can mix both routes. A command has to
 * be mapped to a controller or note before a message can reach it through that mapping.
 */
#pragma once

#include "control/midi/KVMidiManager.h"
#include "engine/track/KVTrack.h"
#include "tests/control/performance/PerformanceFixture.h"

#include <vector>

namespace KVTest
{
/** The central model's part for the MIDI commands, over a real engine: the editor-level state is
    kept here and what lies above the control layer (dice, reset, sample requests) is counted. */
struct MidiModel : KVMidiCommandTarget
{
    MidiModel (KVPlayhead& p, KVSequencer& s, KVPerformanceManager& k) : playhead (p), sequencer (s), keys (k) {}

    KVPlayhead& midiPlayhead() override { return playhead; }
    KVSequencer& midiSequencer() override { return sequencer; }
    KVPerformanceManager& midiPerformanceManager() override { return keys; }
    uint8_t midiActiveTrack() const override { return activeTrack; }
    // Tracks run from 0 to 6 and a larger number falls back to 0, so 6 stays 6 and 7 selects track
    // 0.
    void midiSetActiveTrack (uint8_t t) override { activeTrack = t > 6 ? 0 : t; }
    void midiSetActiveUnit (KVUnitType u) override { activeUnit = u; }
    bool midiSnapRangeToGrid() const override { return snap; }
    void midiSetSnapRangeToGrid (bool on) override { snap = on; }
    void midiRandomize (bool keepCopy) override { ++(keepCopy ? momentaryDice : globalDice); }
    void midiRestoreSavedState() override { ++restores; }
    void midiReset() override { ++resets; }
    // Both sample requests share one list, which keeps their order: a random pick on track 3 is
    // recorded as 103, a step of 1 on track 3 as 31 and a step of -1 as 29.
    void midiRandomSiblingSample (KVTrackIndex t) override { siblings.push_back (100 + t); }
    void midiLoadSiblingSample (KVTrackIndex t, short step) override { siblings.push_back (10 * t + step); }

    KVPlayhead& playhead;
    KVSequencer& sequencer;
    KVPerformanceManager& keys;
    uint8_t activeTrack = 0;
    KVUnitType activeUnit = KVUnitType::sequencer;
    bool snap = true;
    int globalDice = 0, momentaryDice = 0, restores = 0, resets = 0;
    std::vector<int> siblings;
};

/** Records the button states the flashes show. */
struct FlashRecorder : KVMidiFlashTarget
{
    void setMidiButtonDown (KVMidiButton b, uint8_t index, bool down) override { shown.push_back ({ b, index, down }); }
    struct Shown
    {
        KVMidiButton button;
        uint8_t index;
        bool down;
        bool operator== (const Shown&) const = default;
    };
    std::vector<Shown> shown;
};

/** The MIDI manager on a real engine with the performance keys, as a device delivers messages. */
class MidiTest : public PerformanceTest
{
public:
    using PerformanceTest::actions;
    using PerformanceTest::harness;
    using PerformanceTest::keys;
    using PerformanceTest::playhead;
    using PerformanceTest::renderBlock;
    using PerformanceTest::sequencer;

    void send (const juce::MidiMessage& m) { midi.handleIncomingMidiMessage (nullptr, m); }
    void cc (int controller, int value, int channel = 1)
    {
        send (juce::MidiMessage::controllerEvent (channel, controller, value));
    }
    // The cast selects JUCE's integer velocity overload; a plain int would be ambiguous between
    // that and the float one.
    void noteOn (int note, int channel = 1) { send (juce::MidiMessage::noteOn (channel, note, (uint8_t)100)); }
    void noteOff (int note, int channel = 1) { send (juce::MidiMessage::noteOff (channel, note)); }

    /** Assigns controller `controller` to the command with `id`. */
    void mapCC (uint16_t id, int controller)
    {
        // The mapping is addressed by row, not by command id, so the id is looked up first.
        const auto row = KVGlobal::getMidiCommandIndex (id);
        midi.getMapping().setControllerMode ((uint16_t)row, true);
        midi.getMapping().setControllerCC ((uint16_t)row, (uint8_t)controller);
    }
    void mapNote (uint16_t id, int note)
    {
        const auto row = KVGlobal::getMidiCommandIndex (id);
        midi.getMapping().setControllerMode ((uint16_t)row, false);
        midi.getMapping().setControllerNote ((uint16_t)row, (uint8_t)note);
    }

    KVTrack& track (int t) { return *sequencer().getTracks()[(size_t)t]; }
    KVDiceTrack& diceTrack (int t) { return sequencer().getDice().track (t); }

    // The manager below holds on to this model and to members of the base class, so the order of
    // declaration matters: they are built before it and destroyed after it.
    MidiModel model{ playhead(), sequencer(), keys };
    KVMidiManager midi{ model, harness.getPlayhead().getCallbackLock(), keys.getKeyboardState() };
};
} // namespace KVTest

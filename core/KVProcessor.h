#pragma once

#include "core/KVEditorModel.h"
#include "core/KVFirstUse.h"
#include "core/KVHostCall.h"
#include "core/KVManager.h"
#include "engine/playhead/KVPlayhead.h"
#include "shared/KVPopupService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

/**
    The host's way into Tavorin: one instance per plug-in instance the host creates. Declares the
    output buses, owns the transport and the central model, runs the audio callback and turns the
    model into the host state blob and back.

    Output buses, in order: "Output" (main, always on), then "Track 1" to "Track 6", off until the
    host switches them on; bus t + 1 carries track t. No input bus. One host parameter, "Bypass".

    Lock order: the callback lock (held by the plug-in wrapper around every block, and taken by
    every setter that must not run inside a block) is always the outermost lock on every thread;
    the block then takes the MIDI manager's lock around the host MIDI, and the sequencer's, a
    track's and a unit's lock inside the render, in that order. Performance keys from every source
    (devices, the editor, host MIDI) wait in a lock-free queue that the block applies after the
    host MIDI and before the render, so playing a key never takes a lock.
*/
class KVProcessor : public juce::AudioProcessor
{
public:
    /** Builds the editor the host asks for; the plug-in's entry point supplies it, so that this
        library needs no user-interface code. Message thread. */
    using EditorFactory = std::function<juce::AudioProcessorEditor*(KVProcessor&)>;

    /** Message thread. Without `makeEditor` the processor offers no editor. */
    explicit KVProcessor (EditorFactory makeEditor = {});
    ~KVProcessor() override;

    const juce::String getName() const override;

    /** Message thread, with audio stopped. A first start's default preset, if still due, loads on
        the message thread after the first block: a scan that only prepares loads nothing. */
    void prepareToPlay (double sampleRate, int blockSize) override;
    /** Message thread, with audio stopped. */
    void releaseResources() override;

    /** Audio thread; the callback lock is held by the plug-in wrapper. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** Message thread. A new editor from the factory given at construction, or null without one;
        a first start's default preset, if still due, loads first, and the first export's memory
        is readied in the background. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Message thread. The host state: the state document inside JUCE's binary XML chunk (a first
        start's default preset, if still due, loaded first). */
    void getStateInformation (juce::MemoryBlock& dest) override;
    /** Message thread. Anything that is not our own state is ignored and changes nothing; our own
        state cut off or corrupted is refused whole, with a message. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int numTracks = 6;

    /** Longest an offline render waits for sample loads that were pending when it reached them. */
    static constexpr int offlineLoadWaitMs = 10000;

    /** Applies a straight gain ramp to samples [start, start + length) of every channel so that
        the first sample gets `from` and the last exactly `to`. Audio thread. */
    static void applyRamp (juce::AudioBuffer<float>& buffer, int start, int length, float from, float to);

    /** Any thread: the subsystems live as long as the processor, and their own calls say which
        thread may use them. */
    KVManager& getManager() noexcept { return manager; }
    const KVManager& getManager() const noexcept { return manager; }
    KVPlayhead& getPlayhead() noexcept { return playhead; }
    KVSequencer& getSequencer() noexcept { return sequencer; }
    KVMidiManager& getMidiManager() noexcept { return midiManager; }
    /** Any thread. The editor's door into the model: what every editor of this instance reads,
        edits and follows. */
    KVEditorModel& getEditorModel() noexcept { return editorModel; }

private:
    // Declared first, so destroyed last: taken by the destructor, it keeps the plug-in's message
    // thread still while every other member goes (a load finishing there would reach a dead track).
    KVHostCall teardownTurn{ false };
    // Built in this order: the manager renders through the playhead; the door and the first
    // start's preset reach into the manager.
    const bool isCubaseVst3;
    KVPlayhead playhead;
    KVManager manager;
    KVSequencer& sequencer;
    KVMidiManager& midiManager;
    KVEditorModel editorModel{ manager };
    KVFirstUse firstUse{ manager.getPresetManager() };

    static BusesProperties makeBuses();
    bool isReady() const;
    /** The thread that prepares. Raises or withdraws the message of a rate too low to play at. */
    void sayWhetherRateIsRefused (double sampleRate);
    void passHostMidi (const juce::MidiBuffer& midi);
    void followHostTransport();
    /** Audio thread, inside followHostTransport: the host's loop cycle, when it reports one. */
    void followHostCycle (const juce::AudioPlayHead::PositionInfo& info);
    void seatSegments();
    bool hasPendingLoads() const;
    /** Audio thread, offline renders only: waits (bounded) until no track is loading. */
    void waitForPendingLoads();
    void referToBus (juce::AudioBuffer<float>& view, juce::AudioBuffer<float>& host, int bus, int maxChannels, int skip,
                     int length);

    juce::AudioBuffer<float> mainBuffer;
    std::array<juce::AudioBuffer<float>, numTracks> trackBuffers;
    juce::AudioBuffer<float> previewBuffer;
    juce::AudioParameterBool* bypassParameter = nullptr;
    bool wasBypassed = false;
    EditorFactory editorFactory;
    juce::uint32 loadWaitStartMs = 0; // when an offline render began waiting for sample loads; 0 none
    // Holds the message that the host's rate is too low to play at: raised by the first prepare at
    // such a rate, not again while prepares keep one, withdrawn by a prepare at a rate it plays at.
    std::unique_ptr<KVPopupOwner> rateMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVProcessor)
};

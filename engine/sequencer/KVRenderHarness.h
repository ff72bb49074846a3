#pragma once

#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencer.h"
#include "shared/vek/ThreadPool.h"

#include <array>
#include <memory>

/**
    The engine without a plug-in around it: a transport, a worker pool and a sequencer with its
    six tracks, driven block by block as the processor's callback drives them. The tests and the
    benchmark render through it.
*/
class KVRenderHarness
{
    // Built first: the transport takes this lock, the tracks use the pool.
    juce::CriticalSection callbackLock; // stands for the plug-in wrapper's lock around each block
    std::unique_ptr<KVPlayhead> transport;
    vek::ThreadPool pool;

public:
    /** The host format the harness renders at: rate, block size and bus channel counts. */
    struct Format
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int mainChannels = 2;
        std::array<int, 6> trackBusChannels{ 2, 2, 2, 2, 2, 2 };
    };

    /** Message thread. Free-running transport (no host sync), stopped. */
    KVRenderHarness();
    /** Message thread. */
    explicit KVRenderHarness (Format format);
    /** Message thread. Waits for the pool's jobs, then destroys the sequencer. */
    ~KVRenderHarness();

    /** Message thread, while no block renders. Stores the format in the transport, derives the
        lengths at the tempo and quantization, and prepares the sequencer. */
    void prepare (double tempo = 120.0, KVQuantization quantization = KVQuantization::eighth);

    /** Message thread, while no block renders. Releases the sequencer, as a host's release does. */
    void release();

    /** Message thread. Loads a sample into track t and runs the message loop until it is in
        place; false when it failed or took longer than `timeoutMs`. */
    bool loadSample (KVTrackIndex track, const juce::File& file, int timeoutMs = 10000);

    /** Message thread. Starts or stops the transport (a start restarts at the range start). */
    void setPlaying (bool shouldPlay);

    /** The audio thread's work for one block of `numSamples` (at most the block size): the
        sequencer renders into `main` and `trackBuses`, then the position advances. With
        `bypassed` no main bus is passed, as while the processor's bypass holds. Returns the
        number of samples rendered (limited to the block size). */
    int renderBlock (int numSamples, bool bypassed = false);

    /** Any thread. The track (0-5). */
    KVTrack& track (KVTrackIndex t) { return *sequencer->getTracks()[(size_t)t]; }

    /** Any thread. The format given at construction. */
    const Format& getFormat() const noexcept { return format; }
    /** The thread that renders. The main bus of the last block, blockSize samples. */
    juce::AudioBuffer<float>& getMain() noexcept { return main; }
    /** The thread that renders. The six track buses of the last block, each blockSize samples. */
    std::array<juce::AudioBuffer<float>, 6>& getTrackOutput() noexcept { return trackOutput; }
    /** Any thread; its calls say what they lock. The transport. */
    KVPlayhead& getPlayhead() noexcept { return playhead; }
    /** Any thread; its calls say what they lock. The sequencer, alive as long as the harness. */
    KVSequencer& getSequencer() noexcept { return *sequencer; }

private:
    const Format format;
    juce::AudioBuffer<float> main;                       // blockSize samples
    std::array<juce::AudioBuffer<float>, 6> trackOutput; // each blockSize samples, per its bus
    KVPlayhead& playhead;
    std::unique_ptr<KVSequencer> sequencer;
    juce::AudioBuffer<float> mainView;
    KVSequencer::Buses trackViews;
};

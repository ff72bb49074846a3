#pragma once

#include "shared/KVGlobal.h"
#include "shared/KVTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    Peak summary of a track's sample: eleven arrays of peak levels, one per zoom resolution, from
    384 to 12288 points across the whole file. Computed once per loaded file by a background job.

    The job computes into arrays of its own and hands them to the message thread, which copies them
    into `levels` only if no reset happened since the job was queued. So `levels` is written on the
    message thread alone, a stale job can never mix into a newer summary, and cancelling a job
    never has to wait for it.
*/
class KVWaveform
{
public:
    static constexpr int numLevels = 11;
    using Levels = std::array<std::vector<float>, numLevels>;

    /** Message thread. Sizes the arrays once; they never change size. */
    KVWaveform();
    /** Message thread; results of jobs still on their way are dropped. */
    ~KVWaveform();

    /** Message thread, before any job starts. Installs the factory of a new reader for the current
        file (or null; the caller owns it), called on a worker. */
    void setCreateReader (std::function<juce::AudioFormatReader*()> factory) { createReader = std::move (factory); }
    /** Message thread. Installs the call made on the message thread after a reset and after a
        summary arrived. */
    void setOnUpdated (std::function<void()> callback) { onUpdated = std::move (callback); }

    /** Any thread; lock-free. True while getLevels() holds the complete summary of the loaded file. */
    bool isReady() const noexcept { return ready.load(); }
    /** Any thread; lock-free. The peak levels, one array per resolution; complete while isReady(). */
    const Levels& getLevels() const noexcept { return levels; }

    /** Message thread: clears every point, drops any summary still on its way, calls onUpdated. */
    void reset();

    /** Computes the summary through its own reader, in two passes of 12288 and 9216 points. */
    class CreateWaveformJob : public juce::ThreadPoolJob
    {
    public:
        /** Message thread. `reader` is borrowed (it must outlive the job); with null the job makes
            its own through the waveform's `createReader`. */
        CreateWaveformJob (KVWaveform* waveform, juce::AudioFormatReader* reader, KVTrackIndex trackIndex);

        /** Worker thread. */
        JobStatus runJob() override;

    private:
        bool compute (juce::AudioFormatReader& source, Levels& out);

        KVWaveform* waveform;
        juce::AudioFormatReader* reader;
        std::weak_ptr<KVWaveform*> target;
        uint32_t generation;
        std::function<juce::AudioFormatReader*()> makeReader;
    };

    /** Any thread: the job name of a track's waveform job. */
    static juce::String jobName (KVTrackIndex trackIndex) { return "CreateWaveformJob" + juce::String (trackIndex); }

private:
    void publish (uint32_t jobGeneration, const Levels& computed);
    static Levels makeEmptyLevels();

    std::function<juce::AudioFormatReader*()> createReader;
    std::function<void()> onUpdated;
    std::atomic<bool> ready{ false };
    Levels levels;
    std::atomic<uint32_t> generation{ 0 };
    std::shared_ptr<KVWaveform*> self;

    JUCE_DECLARE_NON_COPYABLE (KVWaveform)
};

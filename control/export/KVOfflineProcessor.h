#pragma once

#include "control/export/KVExportManager.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "engine/sequencer/KVStepClock.h"
#include "shared/vek/ThreadPool.h"

#include <array>
#include <memory>

/**
    One audio export: renders private tracks on a private copy of the transport into a WAV writer,
    on a thread of its own at high priority.

    The render follows the live sequencer block for block, as a host with blocks of `blockSize`
    samples would drive it: the step clock runs one gate ramp ahead of the step boundary, the gates
    ramp as live, the loop end re-seats the tracks and advances the segments of long samples. So an
    export sounds like what the user hears (the live render's start fade aside), with a 32-sample
    fade at its very end.

    Everything the render reads of the live model is copied on the message thread before the thread
    starts; afterwards the thread touches only its copies, its tracks and its files.
*/
class KVExportManager::OfflineProcessor : public juce::Thread
{
public:
    static constexpr int blockSize = 4096;
    static constexpr int endFadeLength = 32;

    /** What the message thread copies of the live model for one render. */
    struct Setup
    {
        KVExportTarget which = KVExportTarget::allTracks;
        KVPlayheadBase transport;         ///< the live transport with the six track maps
        KVSteps pattern{};                ///< the live pattern, [step][track]
        uint8_t smooth = 20;              ///< the sequencer's smooth amount
        uint8_t masterVolume = 90;        ///< applied only when all tracks are exported
        std::array<vek::File, 6> samples; ///< each track's sample; empty when none is loaded
        /** The live tracks' samples in memory, played instead of reading a file again that has not
            changed since; held until the render is destroyed (on the message thread). */
        std::array<std::shared_ptr<const KVAudioFile::Image>, 6> images;
    };

    /** What the render reports when its file is complete (true) or could not be written (false).
        Called on the render thread; not called when the render was asked to stop. */
    using Completion = std::function<void (bool succeeded)>;

    /** Message thread. Keeps what the render needs (its thread builds the private tracks on
        `dice`); `writer` writes into `stream` on the file of `temp`, which is renamed to `target`
        on completion. */
    OfflineProcessor (uint64_t id, Setup setup, juce::File target, std::unique_ptr<juce::TemporaryFile> temp,
                      std::unique_ptr<juce::AudioFormatWriter> writer, juce::FileOutputStream& stream, KVDice& dice,
                      Completion completion, MessageSink showMessage);
    /** Message thread. Asks the thread to stop and waits for it, then removes an unfinished file. */
    ~OfflineProcessor() override;

    /** Render thread: makes and prepares the tracks, renders every block, finishes the file. */
    void run() override;

    /** Render thread. Puts the transport copy at the range start and the step, gates and tracks
        with it; with `resetTracks` the tracks that sound before or after render a crossfade tail. */
    void resetEngine (bool resetTracks);

    /** Any thread. The samples written so far over the total, 0-1. */
    float getProgress() const noexcept { return progress.load(); }
    /** Any thread. The exported length in samples; known once the thread has prepared its tracks. */
    int64_t getTotalLength() const noexcept { return total.load(); }
    /** Message thread, after the thread has ended: whether the file now lies under its target name. */
    bool hasRenamed() const noexcept { return renamed.load(); }

    /** Any thread. The render's number, unique within its manager. */
    uint64_t getId() const noexcept { return id; }
    /** Any thread. The target file's name. */
    const juce::File& getOutputFile() const noexcept { return outputFile; }

    /** Message thread, before the thread starts. Keeps the caller's completion for the message
        thread; the render never calls it. */
    void setOnFinished (std::function<void()> finished) { onFinished = std::move (finished); }
    /** Message thread, after the thread has ended. Hands the kept completion over. */
    std::function<void()> takeOnFinished() noexcept { return std::move (onFinished); }

private:
    void makeTracks();
    bool prepareTracks();
    bool renderBlock();
    void renderTrack (KVTrackIndex t, int offset, int length);
    void endLoop();
    bool soundsOnStep (KVTrackIndex t) const noexcept;
    void applyEndFade (int length);
    bool finishFile();

    const uint64_t id;
    const juce::File outputFile;
    const KVExportTarget which;
    std::function<void()> onFinished; // the caller's completion, kept for the message thread

    std::atomic<float> progress{ 0.0f };
    std::atomic<int64_t> total{ 0 };
    std::atomic<bool> renamed{ false };
    Setup setup;
    KVPlayheadBase& transport; // setup.transport: the copy the render reads and advances
    KVDice& dice;              // the live dice model the private tracks' units read
    vek::ThreadPool pool{ 1 }; // the private tracks' own: their jobs never touch the shared pool's
    std::array<std::unique_ptr<KVTrack>, 6> tracks;
    std::array<bool, 6> hasSample{};
    std::array<bool, 6> sounding{};
    KVStepClock stepClock{ transport };
    float masterGain = 1.0f;
    int loopCount = 1;
    int64_t samplesToNextEvent = 0;
    juce::AudioBuffer<float> trackBuffer{ 2, blockSize };
    juce::AudioBuffer<float> mixBuffer{ 2, blockSize };
    juce::AudioBuffer<float> gainBuffer{ 1, blockSize };
    std::unique_ptr<juce::TemporaryFile> temp;       // destroyed after the writer: deletes what was not renamed
    std::unique_ptr<juce::AudioFormatWriter> writer; // owns `stream`
    juce::FileOutputStream* stream;
    Completion completion;
    MessageSink showMessage;

    JUCE_DECLARE_NON_COPYABLE (OfflineProcessor)
};

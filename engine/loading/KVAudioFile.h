#pragma once

#include "engine/base/KVBlockHandover.h"
#include "engine/base/KVRecursiveMutex.h"
#include "engine/loading/KVWaveform.h"
#include "engine/units/KVUnit.h"
#include "shared/KVModelListeners.h"
#include "shared/KVPopupService.h"
#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"
#include "shared/vek/ThreadPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    The first unit of a track's chain: holds the track's one sample file, loads it in the
    background and plays it as an endless loop at the file's own rate, with 32-sample fades at the
    end and start of every pass. Uses at most two channels; a stereo file on a mono track is folded.

    Loading: a named job opens the file on the worker pool (its bytes copied into memory where the
    format stores plain frames, else decoded once into a 32-bit image in memory, else streamed
    through a read-ahead buffer; never memory-mapped, so another program changing the file on the
    disk cannot pull pages from under the audio thread) and
    hands everything the audio thread needs, fully built, to the message thread. There it is
    installed under the unit lock by swapping one pointer, so the audio thread never waits for a
    decode and never frees or allocates anything. Superseded loads are told to stop and their
    results are dropped; nothing waits for them.
*/
class KVAudioFile : public KVSourceUnit
{
public:
    using Listener = KVAudioFileListener;

    /** Message thread. */
    KVAudioFile (KVTrackIndex trackIndex, KVPlayheadBase& playhead, vek::ThreadPool& pool, KVPopupService* popups);
    /** Message thread. Stops this track's jobs and waits for them. */
    ~KVAudioFile() override;

    /** Message thread: starts loading `file`. A missing path is reported at once and changes nothing. */
    void loadFromFile (const vek::File& file, bool callOnJobLoaded);
    /** A loaded sample's bytes in memory, shared read-only; see shareImage(). */
    struct Image;

    /** A thread of the caller's own (the offline export's private tracks): opens `file` as a load job
        would and installs it at once, without the worker pool, notifications or callbacks. With
        `held` (another track's shareImage()) read from the same file, unchanged since, under the same
        in-memory limit, it plays those bytes instead of reading the file again. Returns false,
        changing nothing, when the file cannot be read or `shouldStop` turned true. */
    bool loadNow (const vek::File& file, const std::function<bool()>& shouldStop,
                  std::shared_ptr<const Image> held = {});
    /** Any thread; takes the file lock, never the unit lock. The in-memory bytes of the last sample
        loaded, kept alive for as long as the caller holds them; null without one or when it streams. */
    std::shared_ptr<const Image> shareImage() const;
    /** Message thread, or a thread holding its turn (a host's call). Installs the load awaited now
        if its job has finished, as its message would (the message then finds it done): a caller
        that holds the message thread's turn need not leave a read sample waiting behind its
        return. True when it installed one (or took in its failure). */
    bool installFinishedLoad();
    /** Message thread: stops this track's jobs, empties the audio file and notifies fileUpdated(). */
    void clearFile();
    /** Message thread: empties the audio file (under the unit lock; the old sample is freed after). */
    void reset();
    /** The render at a block's start, or any thread holding the callback lock; frees and allocates
        nothing. Empties the audio file as reset() does, so that an install meets no old sample;
        the old sample waits for the message thread's next reset() or load, which free it. */
    void detach();

    /** Makes an installed sample playable; the audio thread may call it too (it allocates nothing). */
    void prepare() override;
    /** Audio thread: renders the loop from `readPosition`. Allocates nothing. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread: the job name of a track's load job. */
    static juce::String jobName (KVTrackIndex trackIndex) { return "LoadFileJob" + juce::String (trackIndex); }

    static constexpr int maxBlockSize = 1024;
    /** Longest the destructor waits for this track's running load job (which never touches this
        object); its waveform job is waited for until it returns. */
    static constexpr int jobTimeoutMs = 5000;
    /** Message thread. `callback` runs on the message thread after a successful load that asked
        for it, before the file-loaded callback; null runs nothing. */
    void setOnJobLoaded (std::function<void()> callback) { onJobLoaded = std::move (callback); }
    /** Message thread. `callback` runs on the message thread after every successful load. */
    void setOnFileLoaded (std::function<void (const vek::File&)> callback) { onFileLoaded = std::move (callback); }
    /** Message thread. `callback` runs on the message thread just before a loaded sample is
        installed (the audio thread may play it from then on), with the sample's channel count:
        the owner prepares what the sample needs, so the audio thread never does. */
    void setOnInstalling (std::function<void (int channels)> callback) { onInstalling = std::move (callback); }
    /** Message thread. Two callbacks around a loaded sample's install (null runs nothing):
        `atBlock` inside it, where the install runs (the render at a block's start, or here),
        under the install lock after the job-loaded callback, allocating nothing and waiting for
        nothing; `after` on the message thread once the install has run, before the file-loaded
        callback. Only loads through the worker pool call them, not loadNow. */
    void setOnInstalled (std::function<void()> atBlock, std::function<void()> after)
    {
        onInstalledAtBlock = std::move (atBlock);
        onInstalled = std::move (after);
    }
    /** Message thread, once by the owner before any load: held across the installation and
        the job-loaded callback, so that the audio thread (which renders under it) meets a new sample only with
        what its owner sets for it; otherwise a block landing in between starts the sample on the
        old settings, and the settings then restart it. Null (the default) holds nothing. */
    void setInstallLock (KVRecursiveMutex* lock) noexcept { installLock = lock; }
    /** Message thread, once by the owner before any load; may stay null: installs and resets then
        reach the render at a block's start through it, instead of taking the lock the render reads
        the sample under. */
    void setHandover (KVBlockHandover* blockHandover) noexcept { handover = blockHandover; }

    /** Message thread: registers a listener for file and waveform changes (called on the message thread). */
    void addListener (Listener* listener) { listeners.add (listener); }
    /** Message thread. */
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Any thread: the file this unit holds or is loading, read under the unit lock. A host may ask
        for its state on a thread of its own while a load finishes on the message thread. */
    vek::File getFile() const;
    /** Any thread, as getFile(): the loaded file's name without its extension (empty without one). */
    juce::String getName() const;
    /** Any thread: the wildcard of every readable audio format ("*.wav;*.aiff;..."). */
    const juce::String& getFormatWildcard() const noexcept { return formatWildcard; }

    /** Any thread: true from the start of a load until its result is installed or its failure has
        emptied the unit, so that nothing which waits for loads reads the unit half-finished. */
    bool isLoading() const noexcept { return loading.load(); }
    /** Any thread: whether the load under way will run the job-loaded callback when it installs. */
    bool isLoadingForJobLoaded() const noexcept { return loading.load() && loadCallsOnJobLoaded.load(); }
    /** Any thread: whether a sample is installed. */
    bool isLoaded() const noexcept { return loaded.load(); }
    /** Any thread: whether the installed sample plays from memory rather than streaming. */
    bool isInMemory() const noexcept { return inMemory.load(); }
    /** Any thread: whether the installed sample has been prepared for playback. */
    bool isPrepared() const noexcept { return prepared.load(); }
    /** Message thread, or the audio thread under the unit lock: the installed sample's rate,
        length in frames and channels used (at most two); 44100, 0 and 0 without a sample. */
    double getFileSampleRate() const noexcept { return fileSampleRate; }
    juce::int64 getLengthInSamples() const noexcept { return lengthInSamples; }
    uint8_t getNumChannels() const noexcept { return numChannels; }

    /** Any thread: the loaded file's level summary; its `ready` flag tells when it is complete. */
    const KVWaveform& getWaveform() const noexcept { return waveform; }

    /** Longest file accepted at all; a header announcing more is treated as damaged. */
    static constexpr juce::int64 maxLengthInSamples = juce::int64 (1) << 31;

    class LoadFileJob;
    class FileLoadMessage;
    struct LoadResult;

private:
    friend struct KVAudioFileTestAccess;

    std::function<void()> onJobLoaded;
    std::function<void (const vek::File&)> onFileLoaded;
    std::function<void (int)> onInstalling;
    std::function<void()> onInstalledAtBlock, onInstalled;

    KVRecursiveMutex* installLock = nullptr;
    KVBlockHandover* handover = nullptr;
    juce::AudioFormatManager formatManager;
    juce::String formatWildcard;

    std::atomic<bool> loading{ false };
    std::atomic<bool> loaded{ false };
    std::atomic<bool> loadCallsOnJobLoaded{ false }; ///< the last load's request; read while `loading`
    vek::File file;                                  ///< written on the message thread only, under `fileLock`
    juce::String name;                               ///< written on the message thread only, under `fileLock`
    std::atomic<bool> inMemory{ false };
    std::atomic<bool> prepared{ false };
    double fileSampleRate = 44100.0;
    juce::int64 lengthInSamples = 0;
    uint8_t numChannels = 0;

    vek::ThreadPool& pool;
    KVPopupService* popups;
    KVWaveform waveform;
    vek::ListenerList<Listener> listeners;

    /** Largest file copy or decoded image kept in memory; larger files are streamed. */
    juce::int64 maxInMemoryBytes = juce::int64 (256) << 20;

    struct Sample;

    void cancelJobs();
    /** Holding `lock`: the fields of a unit without a sample (the sample pointer aside). */
    void emptyUnit() noexcept;
    void finishLoad (uint32_t generation, std::unique_ptr<Sample> sample, bool callOnJobLoaded);
    /** Message thread: installs `result` unless its message or installFinishedLoad() already did. */
    void takeLoad (LoadResult& result);
    void reportMissing (const juce::String& path);
    static void registerFormats (juce::AudioFormatManager& formats);
    static std::unique_ptr<Sample> openSample (juce::AudioFormatManager& formats, juce::int64 maxInMemoryBytes,
                                               const juce::File& source, const std::function<bool()>& shouldStop);
    /** A sample reading `image`; null when no reader takes it or its header is implausible. */
    static std::unique_ptr<Sample> sampleFrom (juce::AudioFormatManager& formats, std::shared_ptr<const Image> image);
    /** `sample` around `reader`, with its rate, length and channels; null when the header is implausible. */
    static std::unique_ptr<Sample> withReader (std::unique_ptr<Sample> sample,
                                               std::unique_ptr<juce::AudioFormatReader> reader);
    /** Returns the sample it replaced, for the caller to free outside every lock. */
    [[nodiscard]] std::unique_ptr<Sample> install (std::unique_ptr<Sample> loadedSample);

    std::unique_ptr<Sample> sample;  ///< the installed sample; the audio thread reads it under `lock`
    std::unique_ptr<Sample> retired; ///< detached by an install; freed on the message thread
    /** The installed sample's image, for exports and the waveform's reader; written on the message
        thread (or loadNow's) under `fileLock`. */
    std::shared_ptr<const Image> shared;
    /** Guards `file`, `name` and `shared` for readers on other threads; the render never takes it. */
    mutable juce::CriticalSection fileLock;
    /** Runs `work` on the render at its next block through `handover`, or here. */
    void atBlockStart (const std::function<void()>& work);
    uint32_t loadGeneration = 0;         ///< message thread; identifies the load whose result is awaited
    std::shared_ptr<LoadResult> awaited; ///< message thread; the last load begun, shared with its job
    std::shared_ptr<KVAudioFile*> self;

    JUCE_DECLARE_NON_COPYABLE (KVAudioFile)
};

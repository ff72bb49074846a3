#include "engine/loading/KVAudioFile.h"

#include "engine/base/KVPagesInPlace.h"
#include "engine/loading/KVAiffCheck.h"
#include "shared/KVRegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace
{
constexpr int fadeLength = 32;
constexpr int decodeBlockSize = 16384;

/** Reads ahead for samples that are streamed from the disk, so the audio thread never reads it. */
struct KVStreamingThread : juce::TimeSliceThread
{
    KVStreamingThread() : juce::TimeSliceThread ("Sample streaming") { startThread(); }
    ~KVStreamingThread() override { stopThread (-1); } // waits for the read in progress, never kills
};

/** A header we can use: some channels, a sane rate and a length that is neither empty nor absurd. */
bool isPlausible (const juce::AudioFormatReader& reader)
{
    return reader.numChannels > 0 && std::isfinite (reader.sampleRate) && reader.sampleRate >= 1.0
           && reader.sampleRate <= 1.0e6 && reader.lengthInSamples > 0
           && reader.lengthInSamples <= KVAudioFile::maxLengthInSamples;
}

/** Where a plain-frames file keeps its frames. JUCE's mapped readers know it but keep it to their
    subclasses; a pointer to the inherited member, taken here, reads it from any of them. */
struct FrameLayout : juce::MemoryMappedAudioFormatReader
{
    /** The whole frames the first `bytes` bytes of the file `reader` describes hold. */
    static juce::int64 framesIn (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 bytes)
    {
        const auto frameBytes = reader.*(&FrameLayout::bytesPerFrame);
        const auto start = reader.*(&FrameLayout::dataChunkStart);
        return frameBytes > 0 && bytes > start ? (bytes - start) / frameBytes : 0;
    }
};

/** The whole file, or as much as it holds when the read ends (another program may cut it meanwhile).
    False when it is no regular file, cannot be opened or `shouldStop` turned true. Worker thread. */
bool readWholeFile (const juce::File& file, juce::MemoryBlock& bytes, const std::function<bool()>& shouldStop)
{
    const auto stream = KVRegularFile::open (file);
    if (stream == nullptr)
        return false;

    auto& in = *stream;
    const auto size = std::max<juce::int64> (0, in.getTotalLength());
    bytes.setSize ((size_t)size);
    // Fresh memory faults in page by page as the read fills it, each fault dear in a virtual
    // machine: mapped in one call instead, a landing's load is a few milliseconds shorter.
    KVPagesInPlace::mapForWriting (bytes.getData(), (size_t)size);
    juce::int64 done = 0;

    while (done < size)
    {
        if (shouldStop())
            return false;
        const auto n =
            in.read (static_cast<char*> (bytes.getData()) + done, (int)std::min<juce::int64> (1 << 20, size - done));
        if (n <= 0)
            break;
        done += n;
    }

    bytes.setSize ((size_t)done);
    return true;
}

/** AudioFormatManager::createReaderFor (File), opening only a regular file: the formats that claim
    the file's extension, in order. Any thread. */
juce::AudioFormatReader* readerFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (!format->canHandleFile (file))
            continue;
        auto stream = KVRegularFile::open (file);
        if (stream == nullptr)
            return nullptr;
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return reader;
    }
    return nullptr;
}

/** What tells one version of a file from another: the same inode, size and modification time
    (nanoseconds) mean the same bytes, short of a writer that restores the time it changed. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    bool operator== (const FileIdentity& o) const noexcept
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
               && modified.tv_nsec == o.modified.tv_nsec;
    }

    /** Any thread. An identity that matches nothing when the path names no regular file. */
    static FileIdentity of (const juce::String& path)
    {
        struct stat info
        {
        };
        if (::stat (path.toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
            return {};
        return { info.st_dev, info.st_ino, info.st_size, info.st_mtim };
    }

    bool isValid() const noexcept { return size >= 0; }
};
} // namespace

/** A sample's bytes in memory (the file's own, or its decoded 32-bit WAV image) and what the file
    was when they were read. Never changed once built: a track and the exports of the same file read
    it at once, each through a reader of its own, and whichever lets go last frees it (never the
    render, which only moves samples aside). */
struct KVAudioFile::Image
{
    juce::MemoryBlock bytes;
    bool decoded = false;          ///< a 32-bit WAV image, read with the default format
    int format = 0;                ///< else the known format that reads the file's own bytes
    juce::int64 frames = 0;        ///< the frames the bytes hold (a header may promise more)
    juce::String path;             ///< the file the bytes were read from
    FileIdentity identity;         ///< the file's identity before and after the read; invalid if it changed
    juce::int64 inMemoryLimit = 0; ///< the limit the choice between memory and streaming was made under
};

namespace
{
/** A stream over an image's bytes that keeps them alive for as long as its reader reads them. */
class ImageStream : public juce::MemoryInputStream
{
public:
    explicit ImageStream (std::shared_ptr<const KVAudioFile::Image> i)
        : juce::MemoryInputStream (i->bytes.getData(), i->bytes.getSize(), false), image (std::move (i))
    {
    }

private:
    std::shared_ptr<const KVAudioFile::Image> image;
};
} // namespace

/** Everything one loaded file needs on the audio thread, built completely before it is installed. */
struct KVAudioFile::Sample
{
    double sampleRate = 44100.0;
    juce::int64 length = 0;
    uint8_t channels = 0;
    bool inMemory = false;
    std::shared_ptr<const Image> image; ///< null when streamed; read by `source`, so destroyed after it
    std::unique_ptr<juce::SharedResourcePointer<KVStreamingThread>> streamer; ///< only when streamed
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    juce::AudioBuffer<float> foldBuffer; ///< 2 x maxBlockSize, for folding stereo into a mono track
};

//==============================================================================
/** One load's outcome. The job fills it and then marks it ready; on the message thread its message
    or KVAudioFile::installFinishedLoad(), whichever comes first, takes it and installs it. */
struct KVAudioFile::LoadResult
{
    LoadResult (uint32_t gen, bool call) : generation (gen), callOnJobLoaded (call) {}

    const uint32_t generation;
    const bool callOnJobLoaded;
    std::unique_ptr<Sample> sample; ///< null when the file could not be read; written before `ready`
    std::atomic<bool> ready{ false };
    std::atomic<bool> taken{ false };
};

/** Carries a finished load to the message thread; dropped if its audio file is gone. */
class KVAudioFile::FileLoadMessage : public juce::CallbackMessage
{
public:
    FileLoadMessage (std::weak_ptr<KVAudioFile*> o, std::shared_ptr<LoadResult> r)
        : owner (std::move (o)), result (std::move (r))
    {
    }

    void messageCallback() override
    {
        if (auto o = owner.lock())
            (*o)->takeLoad (*result);
    }

    std::weak_ptr<KVAudioFile*> owner;

private:
    std::shared_ptr<LoadResult> result;
};

//==============================================================================
class KVAudioFile::LoadFileJob : public juce::ThreadPoolJob
{
public:
    LoadFileJob (KVAudioFile* o, const vek::File& f, std::shared_ptr<LoadResult> r)
        : juce::ThreadPoolJob (KVAudioFile::jobName (o->trackIndex)), owner (o), file (f),
          callOnJobLoaded (r->callOnJobLoaded), maxInMemoryBytes (o->maxInMemoryBytes), target (o->self),
          result (std::move (r))
    {
    }

    /** Worker thread. Touches nothing of its audio file: it reads with formats of its own and hands
        its result (or its failure) over through a message that is dropped once the file is gone, so
        a job that outlives a bounded teardown wait is harmless. */
    JobStatus runJob() override
    {
        juce::AudioFormatManager formats;
        registerFormats (formats);
        auto sample = openSample (formats, maxInMemoryBytes, file.file, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished; // superseded or shutting down: nobody waits for this result

        result->sample = std::move (sample);
        result->ready.store (true, std::memory_order_release);
        (new FileLoadMessage (target, std::move (result)))->post();
        return jobHasFinished;
    }

    KVAudioFile* owner; ///< identifies the job's audio file; never dereferenced by the job
    vek::File file;
    bool callOnJobLoaded;

private:
    juce::int64 maxInMemoryBytes;
    std::weak_ptr<KVAudioFile*> target;
    std::shared_ptr<LoadResult> result;
};

void KVAudioFile::registerFormats (juce::AudioFormatManager& formats)
{
    // Order matters: where two formats claim an extension the earlier one is tried first.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::MP3AudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
}

//==============================================================================
KVAudioFile::KVAudioFile (uint8_t index, KVPlayheadBase& playheadToUse, vek::ThreadPool& poolToUse,
                          KVPopupService* popupsToUse)
    : KVSourceUnit (index, playheadToUse), pool (poolToUse), popups (popupsToUse),
      self (std::make_shared<KVAudioFile*> (this))
{
    registerFormats (formatManager);
    formatWildcard = formatManager.getWildcardForAllFormats();

    reset();

    waveform.setCreateReader (
        [this]() -> juce::AudioFormatReader*
        {
            juce::File current;
            std::shared_ptr<const Image> image;
            {
                const juce::ScopedLock sl (fileLock);
                current = file.file;
                image = shared;
            }
            if (current == juce::File())
                return nullptr;

            // The file's own bytes in memory read as the file does, without a second pass over the
            // disk beside the render (a decoded image is left alone: it holds two channels at most).
            if (image != nullptr && !image->decoded && image->path == current.getFullPathName())
                if (auto* reader = formatManager.getKnownFormat (image->format)
                                       ->createReaderFor (new ImageStream (std::move (image)), true))
                    return reader;
            return readerFor (formatManager, current);
        });
    waveform.setOnUpdated ([this] { listeners.call ([] (Listener& l) { l.waveformUpdated(); }); });
}

KVAudioFile::~KVAudioFile()
{
    self.reset();
    // A load job never touches this object and its late result finds no owner: its wait is
    // bounded. The waveform job reads through this object's reader factory, so it is waited for
    // until it has returned; it checks for the request to exit between points.
    pool.cancelJobsNamed (jobName (trackIndex), jobTimeoutMs);
    pool.cancelJobsNamed (KVWaveform::jobName (trackIndex));
}

void KVAudioFile::cancelJobs()
{
    // Queued jobs are removed and running ones told to stop, without waiting for them: a
    // superseded job's result is recognised as stale and dropped when it arrives.
    for (const auto& jobToCancel : { jobName (trackIndex), KVWaveform::jobName (trackIndex) })
    {
        vek::ThreadPool::JobSelectorByName selector (jobToCancel);
        if (pool.getNumJobs() > 0)
            pool.removeAllJobs (true, 0, &selector);
    }
}

void KVAudioFile::reportMissing (const juce::String& path)
{
    if (popups != nullptr)
        popups->addPopupMessage (KVPopupType::missingSamples, path, nullptr, nullptr);
}

void KVAudioFile::loadFromFile (const vek::File& newFile, bool callOnJobLoaded)
{
    const auto path = newFile.file.getFullPathName();

    // Paths compare exactly: on this system "Kick.wav" and "kick.wav" are two files.
    if (loaded && path == file.file.getFullPathName())
        return;

    if (path.isEmpty() || ::access (path.toRawUTF8(), F_OK) != 0)
    {
        reportMissing (path);
        return;
    }

    cancelJobs();
    if (loaded || loading)
        reset();
    else
        retired.reset(); // detached by an install that only this thread follows: no lock needed

    ++loadGeneration;
    loadCallsOnJobLoaded = callOnJobLoaded;
    loading = true;
    std::shared_ptr<const Image> oldShared; // the bytes of a sample no longer installed
    {
        const juce::ScopedLock sl (fileLock);
        file = newFile;
        oldShared = std::move (shared);
    }
    oldShared.reset();
    awaited = std::make_shared<LoadResult> (loadGeneration, callOnJobLoaded);
    pool.addJob (new LoadFileJob (this, newFile, awaited), true);
}

vek::File KVAudioFile::getFile() const
{
    const juce::ScopedLock sl (fileLock);
    return file;
}

juce::String KVAudioFile::getName() const
{
    const juce::ScopedLock sl (fileLock);
    return name;
}

void KVAudioFile::clearFile()
{
    cancelJobs();
    ++loadGeneration;
    awaited.reset();
    reset();
    listeners.call ([] (Listener& l) { l.fileUpdated(); });
}

void KVAudioFile::reset()
{
    // Callers may hold the track's or the sequencer's lock (clearing a track), which the render
    // takes after the callback lock: this must not wait for the render, so it takes the unit
    // lock for these few stores.
    std::unique_ptr<Sample> old, olderDetached;
    {
        const juce::ScopedLock sl (lock);
        loading = false;
        fileSampleRate = 44100.0;
        emptyUnit();
        old = std::move (sample);
        olderDetached = std::move (retired);
    }
    std::shared_ptr<const Image> oldShared;
    {
        const juce::ScopedLock sl (fileLock);
        file = {};
        name = {};
        oldShared = std::move (shared);
    }
    old.reset(); // freed here, outside the lock and never on the audio thread
    olderDetached.reset();
    waveform.reset();
}

void KVAudioFile::atBlockStart (const std::function<void()>& work)
{
    if (handover != nullptr)
        handover->run (work);
    else
        work();
}

void KVAudioFile::detach()
{
    const juce::ScopedLock sl (lock);

    // One install at a time: the message thread frees what the last one detached before the next.
    if (retired != nullptr)
        return;

    emptyUnit();
    retired = std::move (sample);
}

void KVAudioFile::emptyUnit() noexcept
{
    loaded = false;
    inMemory = false;
    prepared = false;
    lengthInSamples = 0;
    numChannels = 0;
    map.fileChannels = 0;
    map.fileLength = 0;
    map.fileLoopLength = 0;
    map.rateRatio = 1.0;
}

bool KVAudioFile::installFinishedLoad()
{
    if (awaited == nullptr || !awaited->ready.load (std::memory_order_acquire) || awaited->taken.load())
        return false;
    const auto result = awaited; // takeLoad lets go of `awaited`
    takeLoad (*result);
    return true;
}

void KVAudioFile::takeLoad (LoadResult& result)
{
    if (result.taken.exchange (true))
        return; // installed already: this is the other way it was handed over
    if (awaited.get() == &result)
        awaited.reset();
    finishLoad (result.generation, std::move (result.sample), result.callOnJobLoaded);
}

void KVAudioFile::finishLoad (uint32_t generation, std::unique_ptr<Sample> loadedSample, bool callOnJobLoaded)
{
    if (generation != loadGeneration)
        return; // a superseded load: its sample is freed here, on the message thread

    if (loadedSample != nullptr)
    {
        {
            const juce::ScopedLock sl (fileLock);
            name = file.file.getFileNameWithoutExtension();
            shared = loadedSample->image;
        }

        // Here, before the install and outside every lock the render takes: what the owner
        // prepares may allocate and take long.
        if (onInstalling)
            onInstalling ((int)loadedSample->channels);

        std::unique_ptr<Sample> old; // freed here, after the install
        atBlockStart (
            [&]
            {
                std::unique_lock<KVRecursiveMutex> guard;
                if (installLock != nullptr)
                    guard = std::unique_lock<KVRecursiveMutex> (*installLock);

                old = install (std::move (loadedSample));
                loading = false;

                if (callOnJobLoaded && onJobLoaded)
                    onJobLoaded();
                if (onInstalledAtBlock)
                    onInstalledAtBlock();
            });
        old.reset();
        if (onInstalled)
            onInstalled();

        if (onFileLoaded)
            onFileLoaded (file);
        // The summary is read through a reader of its own, never through the one the audio thread uses.
        pool.addJob (new KVWaveform::CreateWaveformJob (&waveform, nullptr, trackIndex), true);
    }
    else
    {
        reportMissing (file.file.getFullPathName());
        {
            const juce::ScopedLock sl (fileLock);
            file = {};
        }
        loading = false;
    }

    listeners.call ([] (Listener& l) { l.fileUpdated(); });
}

std::unique_ptr<KVAudioFile::Sample> KVAudioFile::install (std::unique_ptr<Sample> loadedSample)
{
    std::unique_ptr<Sample> old;
    {
        const juce::ScopedLock sl (lock);
        fileSampleRate = loadedSample->sampleRate;
        lengthInSamples = loadedSample->length;
        numChannels = loadedSample->channels;
        inMemory = loadedSample->inMemory;
        map.rateRatio = fileSampleRate / playhead.getSampleRate();
        old = std::exchange (sample, std::move (loadedSample));
        prepared = false;
        loaded = true;
    }
    return old;
}

bool KVAudioFile::loadNow (const vek::File& newFile, const std::function<bool()>& shouldStop,
                           std::shared_ptr<const Image> held)
{
    // Bytes another track holds are the file's as long as the file is the one they were read
    // from: the same decision between memory and streaming, the same reader, the same frames.
    const auto path = newFile.file.getFullPathName();
    const auto same = held != nullptr && held->identity.isValid() && held->path == path
                      && held->inMemoryLimit == maxInMemoryBytes && FileIdentity::of (path) == held->identity;

    auto loadedSample = same ? sampleFrom (formatManager, std::move (held))
                             : openSample (formatManager, maxInMemoryBytes, newFile.file, shouldStop);
    if (loadedSample == nullptr || shouldStop())
        return false;

    {
        const juce::ScopedLock sl (fileLock);
        file = newFile;
        name = file.file.getFileNameWithoutExtension();
        shared = loadedSample->image;
    }
    install (std::move (loadedSample)).reset(); // the old sample is freed outside the lock
    loading = false;
    return true;
}

std::shared_ptr<const KVAudioFile::Image> KVAudioFile::shareImage() const
{
    const juce::ScopedLock sl (fileLock);
    return shared;
}

std::unique_ptr<KVAudioFile::Sample> KVAudioFile::sampleFrom (juce::AudioFormatManager& formats,
                                                              std::shared_ptr<const Image> image)
{
    auto* format = image->decoded ? formats.getDefaultFormat() : formats.getKnownFormat (image->format);
    if (format == nullptr || image->frames <= 0)
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (
        new juce::MemoryInputStream (image->bytes.getData(), image->bytes.getSize(), false), true));
    if (reader == nullptr)
        return nullptr;
    reader->lengthInSamples = std::min (reader->lengthInSamples, image->frames);

    auto result = std::make_unique<Sample>();
    result->image = std::move (image);
    result->inMemory = true;
    return withReader (std::move (result), std::move (reader));
}

std::unique_ptr<KVAudioFile::Sample> KVAudioFile::withReader (std::unique_ptr<Sample> result,
                                                              std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr || !isPlausible (*reader))
        return nullptr;

    result->sampleRate = reader->sampleRate;
    result->channels = (uint8_t)std::min (reader->numChannels, 2u);
    result->source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    result->source->setLooping (true);
    result->length = result->source->getTotalLength();
    result->foldBuffer.setSize (2, maxBlockSize);
    return result;
}

std::unique_ptr<KVAudioFile::Sample> KVAudioFile::openSample (juce::AudioFormatManager& formatManager,
                                                              juce::int64 maxInMemoryBytes, const juce::File& source,
                                                              const std::function<bool()>& shouldStop)
{
    const auto path = source.getFullPathName();
    const auto before = FileIdentity::of (path); // invalid unless a regular file
    if (!before.isValid() || !KVAiffCheck::isSafeToParse (source))
        return nullptr;

    auto image = std::make_shared<Image>();
    image->path = path;
    image->inMemoryLimit = maxInMemoryBytes;
    // Shared only when nothing changed the file while it was read.
    const auto share = [&] { image->identity = FileIdentity::of (path) == before ? before : FileIdentity{}; };

    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);
        if (!format->canHandleFile (source))
            continue;

        // a. Formats that store plain frames (WAV, AIFF): the file's bytes, copied into memory
        //    and read from there as they are. Never memory-mapped: another program that cuts or
        //    rewrites the file in place (an editor saving over it, cp onto it) would take the
        //    mapped pages away, and the audio thread's next read would kill the host (SIGBUS).
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> layout (format->createMemoryMappedReader (source));
        if (layout != nullptr && isPlausible (*layout) && source.getSize() <= maxInMemoryBytes)
        {
            if (!readWholeFile (source, image->bytes, shouldStop))
                return nullptr;

            // The frames end where the bytes end. A header that promises more data than the
            // file holds (a recorder that stopped mid-take) plays the frames that are there.
            image->format = i;
            image->frames = FrameLayout::framesIn (*layout, (juce::int64)image->bytes.getSize());
            share();
            return sampleFrom (formatManager, std::move (image));
        }
        layout.reset();

        // b. Decoding into a 32-bit WAV image in memory.
        auto stream = KVRegularFile::open (source);
        if (stream == nullptr)
            continue;
        std::unique_ptr<juce::AudioFormatReader> decoder (format->createReaderFor (stream.release(), true));
        if (decoder == nullptr || !isPlausible (*decoder))
            continue;

        const auto channels = (int)std::min (decoder->numChannels, 2u);
        const auto bytes = (juce::int64)channels * decoder->lengthInSamples * 4 + 121;
        if (bytes > maxInMemoryBytes)
            break; // too large to hold: streamed below

        image->bytes.ensureSize ((size_t)bytes);
        auto* out = new juce::MemoryOutputStream (image->bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (formatManager.getDefaultFormat()->createWriterFor (
            out, decoder->sampleRate, (unsigned int)channels, 32, {}, 0));
        if (writer == nullptr)
        {
            delete out;
            continue;
        }

        juce::AudioBuffer<float> block (channels, decodeBlockSize);
        bool ok = true;
        for (juce::int64 pos = 0; ok && pos < decoder->lengthInSamples; pos += decodeBlockSize)
        {
            if (shouldStop())
                return nullptr;
            const auto n = (int)std::min<juce::int64> (decodeBlockSize, decoder->lengthInSamples - pos);
            decoder->read (&block, 0, n, pos, true, true);
            ok = ok && writer->writeFromAudioSampleBuffer (block, 0, n);
        }
        ok = ok && writer->flush();
        writer.reset(); // finishes the header and trims the image to its size
        if (!ok)
        {
            image->bytes.reset();
            continue;
        }

        image->decoded = true;
        image->frames = decoder->lengthInSamples;
        share();
        if (auto decoded = sampleFrom (formatManager, image))
            return decoded;
        break; // an image no reader takes: streamed below, as a file too large to hold
    }

    // c. Streaming from the disk, through a read-ahead buffer that never makes the reader wait.
    std::unique_ptr<juce::AudioFormatReader> streamed (readerFor (formatManager, source));
    if (streamed == nullptr || !isPlausible (*streamed))
        return nullptr;

    auto result = std::make_unique<Sample>();
    result->streamer = std::make_unique<juce::SharedResourcePointer<KVStreamingThread>>();
    const auto ahead = (int)std::min<double> (streamed->sampleRate * 4.0, 1 << 20);
    auto buffered = std::make_unique<juce::BufferingAudioReader> (streamed.release(), **result->streamer, ahead);
    buffered->setReadTimeout (0);
    return withReader (std::move (result), std::move (buffered));
}

//==============================================================================
void KVAudioFile::prepare()
{
    const juce::ScopedLock sl (lock);
    if (!loaded || sample == nullptr)
        return;

    map.fileChannels = numChannels;
    map.fileLength = lengthInSamples;
    map.rateRatio = fileSampleRate / playhead.getSampleRate();
    // The fold buffer was sized with the sample, on the worker: nothing to allocate here.
    prepared = true;
}

void KVAudioFile::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();

    const juce::ScopedLock sl (lock);
    if (!loaded || !prepared || sample == nullptr || info.numSamples <= 0)
        return;

    auto& s = *sample;
    auto& output = *info.buffer;
    const int fileChannels = numChannels;
    const int outputChannels = std::min ((int)playhead.getTrackChannels (trackIndex), output.getNumChannels());
    if (fileChannels == 0 || outputChannels == 0)
        return;

    const bool fold = fileChannels > outputChannels;
    const int written = fold ? 1 : fileChannels;
    const auto length = lengthInSamples;

    for (int done = 0; done < info.numSamples;)
    {
        auto position = readPosition % length;
        if (position < 0)
            position += length;
        readPosition = position;
        s.source->setNextReadPosition (position);

        int n = (int)std::min<juce::int64> (info.numSamples - done, length - position);
        if (fold)
            n = std::min (n, maxBlockSize);
        const int start = info.startSample + done;

        if (fold)
        {
            s.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&s.foldBuffer, 0, n));
            output.copyFrom (0, start, s.foldBuffer.getReadPointer (0), n, 0.5f);
            output.addFrom (0, start, s.foldBuffer, 1, 0, n, 0.5f);
        }
        else
        {
            // A view of the first channels of the output, held on the stack: no member ever points
            // into the host's buffer, and nothing is allocated (the channel table is inline).
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), fileChannels, start, n);
            s.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&view, 0, n));
        }

        // Fade into the start of every pass.
        if (position < fadeLength)
        {
            const int a = std::min (n, fadeLength - (int)position);
            for (int c = 0; c < written; ++c)
                output.applyGainRamp (c, start, a, (float)position / fadeLength, (float)(position + a) / fadeLength);
        }

        // Fade out of the end: the last 32 samples of the file ramp down to silence.
        const auto remaining = length - position;
        if (remaining - fadeLength < n)
        {
            const int behind = (int)std::max<juce::int64> (0, fadeLength - remaining);
            const int skip = (int)(std::max<juce::int64> (remaining, fadeLength) - fadeLength);
            const int count = n - skip;
            for (int c = 0; c < written; ++c)
                output.applyGainRamp (c, start + skip, count, 1.0f - (float)behind / fadeLength,
                                      1.0f - (float)(behind + count) / fadeLength);
        }

        readPosition = position + n;
        done += n;
    }
}

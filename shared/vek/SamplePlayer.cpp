#include "shared/vek/SamplePlayer.h"

#include "shared/KVRegularFile.h"

#include <cmath>

namespace vek
{
/**
    Decodes one preview into the player's ring, resampled to the rate prepared when it started.
    The preview job primes the ring with it; the read-ahead thread then keeps the ring full. It
    stops writing once its generation is over, so a stopped preview leaves the ring to the next.
*/
class SamplePlayer::Feeder : public juce::TimeSliceClient
{
public:
    Feeder (PreviewRing& r, const std::atomic<juce::uint32>& current, juce::uint32 g,
            std::unique_ptr<juce::AudioFormatReader> reader, double outputRate)
        : ring (r), currentGeneration (current), generation (g), fileRate (reader->sampleRate),
          channels (juce::jlimit (1, 2, (int)reader->numChannels)), readerSource (reader.release(), true),
          resampler (&readerSource, false, channels)
    {
        const auto length = readerSource.getTotalLength();
        remaining = fileRate == outputRate ? length : (juce::int64)std::ceil ((double)length * outputRate / fileRate);
        total = remaining;

        // At the file's own rate the frames pass unchanged, bit for bit.
        source = fileRate == outputRate ? static_cast<juce::AudioSource*> (&readerSource) : &resampler;
        resampler.setResamplingRatio (fileRate / outputRate);
        source->prepareToPlay (chunkFrames, outputRate);
        scratch.setSize (channels, chunkFrames);
    }

    ~Feeder() override { source->releaseResources(); }

    /** Frames the whole preview takes at the output rate. */
    juce::int64 length() const noexcept { return total; }

    /** The producer's thread. Writes what fits; true once every frame is written. */
    bool fill()
    {
        while (remaining > 0 && currentGeneration.load (std::memory_order_acquire) == generation)
        {
            const auto n = (int)juce::jmin ((juce::int64)chunkFrames, (juce::int64)ring.freeSpace(), remaining);
            if (n <= 0)
                break;

            source->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
            ring.write (scratch, n);
            remaining -= n;
        }
        return remaining == 0;
    }

    int useTimeSlice() override { return fill() ? idleMs : refillMs; }

private:
    static constexpr int chunkFrames = 4096;
    static constexpr int refillMs = 5; // a full ring holds about 0.7 s at 48 kHz
    static constexpr int idleMs = 200;

    PreviewRing& ring;
    const std::atomic<juce::uint32>& currentGeneration;
    const juce::uint32 generation;
    const double fileRate;
    const int channels;
    juce::AudioFormatReaderSource readerSource;
    juce::ResamplingAudioSource resampler;
    juce::AudioSource* source = nullptr;
    juce::AudioBuffer<float> scratch;
    juce::int64 remaining = 0, total = 0;
};

class SamplePlayer::PlaySampleJob : public juce::ThreadPoolJob
{
public:
    PlaySampleJob (std::shared_ptr<Link> l, const vek::File& f, juce::String i, juce::uint32 g)
        : juce::ThreadPoolJob (SamplePlayer::jobName), link (std::move (l)), file (f), id (std::move (i)),
          generation (g)
    {
    }

    JobStatus runJob() override
    {
        // Only a regular file, opened without waiting: a FIFO never holds this job. The file is
        // opened and its header read before the link's lock is taken, so a file that is slow to
        // answer (a stalled network share) holds up this job alone, never the message thread's
        // play() or stop(), which take that lock.
        auto stream = KVRegularFile::open (file.file);

        if (stream == nullptr)
            return jobHasFinished;

        std::unique_ptr<juce::AudioFormatReader> reader (link->formats.createReaderFor (std::move (stream)));

        if (reader == nullptr || reader->sampleRate <= 0.0)
            return jobHasFinished;

        // The player may have been stopped or destroyed meanwhile: starting playback happens under
        // the link's lock and for the current generation only.
        const juce::ScopedLock sl (link->lock);
        auto* owner = link->owner;

        if (owner == nullptr || owner->generation.load() != generation)
            return jobHasFinished;

        // The earlier preview's feeder leaves the read-ahead thread before this one writes: the
        // ring has one producer at a time.
        if (owner->feeder != nullptr)
            owner->readAheadThread->removeTimeSliceClient (owner->feeder.get());
        owner->feeder.reset();

        const auto rate = owner->preparedRate.load();
        auto next = std::make_unique<Feeder> (owner->ring, owner->generation, generation, std::move (reader), rate);
        const auto start = owner->ring.writePosition();

        // Primed before it starts, so that the preview does not begin with gaps while the
        // reading catches up.
        next->fill();

        owner->sessionStart.store (start, std::memory_order_relaxed);
        owner->sessionEnd.store (start + (juce::uint64)next->length(), std::memory_order_relaxed);
        owner->sessionRate.store (rate, std::memory_order_relaxed);
        owner->playing.store (true, std::memory_order_release);
        owner->session.fetch_add (1, std::memory_order_release);

        owner->feeder = std::move (next);
        owner->readAheadThread->addTimeSliceClient (owner->feeder.get());

        {
            const juce::SpinLock::ScopedLockType idl (owner->idLock);
            owner->currentId = id;
        }

        owner->announceStarted (id, generation);
        return jobHasFinished;
    }

private:
    std::shared_ptr<Link> link;
    vek::File file;
    juce::String id;
    juce::uint32 generation;
};

//==============================================================================
SamplePlayer::SamplePlayer() : link (std::make_shared<Link>())
{
    link->owner = this;

    auto& formats = link->formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new juce::MP3AudioFormat(), false);
}

SamplePlayer::~SamplePlayer()
{
    {
        const juce::ScopedLock sl (link->lock);
        link->owner = nullptr;
        ++generation;
    }

    stopTimer();
    playing = false;

    if (feeder != nullptr)
        readAheadThread->removeTimeSliceClient (feeder.get()); // waits for a fill under way
    feeder.reset();
}

void SamplePlayer::prepareToPlay (int, double sampleRate)
{
    if (sampleRate > 0.0)
        preparedRate.store (sampleRate);
}

void SamplePlayer::play (const vek::File& file, juce::String id)
{
    announceEnd(); // an end the timer has not announced yet comes before the next start

    if (isPlaying())
        stop();

    // A job still opening an earlier file is told to exit but not waited for: its generation is
    // over, so it can no longer start, and a file that never opens holds up only that job.
    pool->cancelJobsNamed (jobName, 0);

    juce::uint32 jobGeneration;
    {
        const juce::ScopedLock sl (link->lock);
        jobGeneration = ++generation;
    }

    if (id.isEmpty())
        id = file.file.getFullPathName();

    pool->addJob (new PlaySampleJob (link, file, id, jobGeneration), true);
    startTimer (endCheckMs);
}

void SamplePlayer::stop()
{
    {
        // After this no preview job of an earlier play() can start.
        const juce::ScopedLock sl (link->lock);
        ++generation;
    }

    // The id is taken before playback stops, so that the end the audio thread may reach at the
    // same time finds it empty and is not announced a second time.
    juce::String id;
    {
        const juce::SpinLock::ScopedLockType idl (idLock);
        id = std::exchange (currentId, {});
    }

    playing.store (false, std::memory_order_release);
    listeners.call ([id] (Listener& l) { l.playbackStopped (id); });
}

void SamplePlayer::announceStarted (juce::String id, juce::uint32 startedGeneration)
{
    // Delivered on the message thread; dropped when a stop() or play() came in between.
    listeners.call (
        [this, id, startedGeneration] (Listener& l)
        {
            if (generation.load() == startedGeneration)
                l.playbackStarted (id);
        });
}

void SamplePlayer::timerCallback()
{
    // Read first: the audio thread records the end before it clears `playing`, so a preview seen
    // stopped here has its end visible below.
    const auto wasPlaying = isPlaying();
    announceEnd();

    if (!wasPlaying && pool->getNumJobs() == 0)
        stopTimer();
}

void SamplePlayer::announceEnd()
{
    // Only the end of the newest preview: a stale one must not take the id of the next.
    const auto ended = endedSession.load (std::memory_order_acquire);

    if (ended == announcedSession || ended != session.load (std::memory_order_acquire))
        return;

    announcedSession = ended;
    juce::String id;
    {
        const juce::SpinLock::ScopedLockType idl (idLock);
        id = std::exchange (currentId, {});
    }

    // An empty id means stop() has already announced this preview's end.
    if (id.isNotEmpty())
        listeners.call (&Listener::playbackStopped, id);
}

void SamplePlayer::finishSession() noexcept
{
    rendering = false;
    endedSession.store (heardSession, std::memory_order_release);
    playing.store (false, std::memory_order_release);
}

void SamplePlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (const auto latest = session.load (std::memory_order_acquire); latest != heardSession)
    {
        // A new preview: what is left of the one before is dropped.
        heardSession = latest;
        ring.skipTo (sessionStart.load (std::memory_order_relaxed));
        rendering = true;
    }

    if (!rendering)
    {
        info.clearActiveBufferRegion();
        return;
    }

    if (sessionRate.load (std::memory_order_relaxed) != preparedRate.load (std::memory_order_relaxed))
    {
        // Prepared again at another rate: this preview would sound at the wrong pitch.
        finishSession();
        info.clearActiveBufferRegion();
        return;
    }

    // After stop() one last stretch fades out, as a stopped transport does.
    const auto stopping = !playing.load (std::memory_order_acquire);
    const auto wanted = stopping ? juce::jmin (info.numSamples, fadeOutFrames) : info.numSamples;
    const auto end = sessionEnd.load (std::memory_order_relaxed);
    const auto position = ring.readPosition();
    const auto left = end > position ? end - position : juce::uint64 (0);
    const auto frames = (int)juce::jmin ((juce::uint64)wanted, (juce::uint64)ring.available(), left);

    info.clearActiveBufferRegion();

    if (frames > 0)
    {
        ring.readInto (*info.buffer, info.startSample, frames);

        for (int c = 0; c < juce::jmin (PreviewRing::channels, info.buffer->getNumChannels()); ++c)
        {
            if (stopping)
                info.buffer->applyGainRamp (c, info.startSample, wanted, previewGain, 0.0f);
            else
                info.buffer->applyGain (c, info.startSample, frames, previewGain);
        }
    }

    // A dry ring leaves the rest of the block silent: the frames come on a later block.
    if (stopping)
    {
        rendering = false;
        ring.skipTo (ring.readPosition() + (juce::uint64)ring.available());
    }
    else if ((juce::uint64)frames == left)
    {
        finishSession();
    }
}
} // namespace vek

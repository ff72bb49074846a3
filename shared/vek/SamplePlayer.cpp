#include "shared/vek/SamplePlayer.h"

namespace vek
{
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
        if (file.file.getFullPathName().isEmpty() || !file.file.exists())
            return jobHasFinished;

        auto stream = std::make_unique<juce::FileInputStream> (file.file);

        if (!stream->openedOk())
            return jobHasFinished;

        // The player may be stopped or destroyed while the file opens: everything from reading
        // its formats to starting playback happens under the link's lock and for the current
        // generation only.
        const juce::ScopedLock sl (link->lock);
        auto* owner = link->owner;

        if (owner == nullptr || owner->generation.load() != generation)
            return jobHasFinished;

        std::unique_ptr<juce::AudioFormatReader> reader (owner->formatManager.createReaderFor (std::move (stream)));

        if (reader == nullptr)
            return jobHasFinished;

        const auto rate = reader->sampleRate;
        const auto channels = juce::jlimit (1, 2, (int)reader->numChannels);
        auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        source->setLooping (false);
        auto buffered = std::make_unique<juce::BufferingAudioSource> (source.get(), *owner->readAheadThread, false,
                                                                      readAheadSamples, channels);
        owner->setSource (buffered.get(), 0, nullptr, rate, channels);

        // The previous sources go once they are detached, the buffer before what it reads.
        std::swap (owner->bufferedSource, buffered);
        std::swap (owner->readerSource, source);
        buffered.reset();
        source.reset();

        // Starts once the read-ahead buffer is filled (or holds the whole file), so that the preview
        // does not begin with gaps while the reading catches up.
        const auto ahead =
            (int)juce::jmin ((juce::int64)readAheadSamples - 4096, owner->readerSource->getTotalLength());
        owner->bufferedSource->waitForNextAudioBlockReady (juce::AudioSourceChannelInfo (nullptr, 0, ahead), 2000);
        owner->start();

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
    setGain (previewGain);
    link->owner = this;

    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);
}

SamplePlayer::~SamplePlayer()
{
    {
        const juce::ScopedLock sl (link->lock);
        link->owner = nullptr;
        ++generation;
    }

    setSource (nullptr);
    bufferedSource.reset();
    readerSource.reset();
}

void SamplePlayer::play (const vek::File& file, juce::String id)
{
    if (isPlaying())
        stop();

    pool->cancelJobsNamed (jobName);

    juce::uint32 jobGeneration;
    {
        const juce::ScopedLock sl (link->lock);
        jobGeneration = ++generation;
    }

    if (id.isEmpty())
        id = file.file.getFullPathName();

    pool->addJob (new PlaySampleJob (link, file, id, jobGeneration), true);
}

void SamplePlayer::stop()
{
    {
        // After this no preview job of an earlier play() can start.
        const juce::ScopedLock sl (link->lock);
        ++generation;
    }

    // The id is taken before the transport stops, so that the audio thread, seeing the
    // transport stop, finds it empty and does not announce the same end a second time.
    juce::String id;
    {
        const juce::SpinLock::ScopedLockType idl (idLock);
        id = std::exchange (currentId, {});
    }

    juce::AudioTransportSource::stop();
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

void SamplePlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto wasPlaying = isPlaying();
    juce::AudioTransportSource::getNextAudioBlock (info);

    if (wasPlaying && !isPlaying())
        endPending = true;

    if (!endPending)
        return;

    // Never waits: when the lock is busy the end is announced on a later block. An empty id
    // means stop() has already announced this preview's end.
    const juce::SpinLock::ScopedTryLockType idl (idLock);

    if (!idl.isLocked())
        return;

    endPending = false;

    if (currentId.isEmpty())
        return;

    // The queued copy keeps the string alive, so clearing it here frees nothing on this thread.
    listeners.call (&Listener::playbackStopped, currentId);
    currentId = juce::String();
}
} // namespace vek

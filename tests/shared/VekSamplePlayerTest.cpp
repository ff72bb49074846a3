/*
 * Drives vek::SamplePlayer from both sides: play() and stop() on the test's thread, blocks pulled
 * through getNextAudioBlock, and the listener's announcements gathered in a log. A preview starts
 * through a job on a shared thread pool, so the tests run the message loop until the start is
 * announced before they expect sound. PoolBlocker holds that job back to test what happens between
 * play() and its run. settle() empties the pool and delivers what is pending, so a log compared
 * after it shows surplus announcements too.
 */
#include "shared/vek/SamplePlayer.h"
#include "shared/vek/WakeUp.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/ReturnsUnaided.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr float level = 0.5f;

// A stereo 24-bit WAV holding `frames` samples of a constant level.
juce::File writeWav (const juce::File& file, int frames)
{
    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    // The writer owns the stream now and deletes it. It completes the WAV header when it is
    // destroyed on return, so the caller gets a finished file.
    stream.release();

    juce::AudioBuffer<float> buffer (2, frames);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, frames);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// Keeps announcements in the order they arrive, as "started <id>" or "stopped <id>". The log has
// no lock, so the tests read it on their own thread and not on the audio thread.
struct Events : vek::SamplePlayer::Listener
{
    void playbackStarted (juce::String id) override { log.add ("started " + id); }
    void playbackStopped (juce::String id) override { log.add ("stopped " + id); }
    juce::StringArray log;
};

// Message thread. Lets every queued preview job finish, then delivers what they announced: after
// this nothing more is on its way.
void settle()
{
    juce::SharedResourcePointer<vek::ThreadPool> pool;
    // The pool has to be empty before the delivery: a job that finished after it would leave an
    // announcement pending for a later check to trip over.
    EXPECT_TRUE (KVTest::waitUntil ([&] { return pool->getNumJobs() == 0; }));
    vek::WakeUp::deliverPending();
}

// Renders one block; returns its peak and the number of samples above a small threshold.
std::pair<float, int> render (vek::SamplePlayer& player)
{
    // The peak covers both channels, the count only the left one. The buffer is cleared first, so
    // nothing but the player's output is measured.
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
    int sounding = 0;
    for (int i = 0; i < blockSize; ++i)
        sounding += std::abs (buffer.getSample (0, i)) > 0.01f ? 1 : 0;
    return { buffer.getMagnitude (0, blockSize), sounding };
}

// Fills every thread of the shared preview pool so that a preview job stays queued.
struct PoolBlocker
{
    // Occupies one pool thread until `release` is signalled. It keeps references, so the event and
    // the counter must outlive the job. The name can be set so that a test can pass it off as a
    // preview job.
    class Job : public juce::ThreadPoolJob
    {
    public:
        Job (juce::WaitableEvent& r, std::atomic<int>& s, const juce::String& name = "blocker")
            : juce::ThreadPoolJob (name), release (r), started (s)
        {
        }
        JobStatus runJob() override
        {
            ++started;
            release.wait();
            return jobHasFinished;
        }
        juce::WaitableEvent& release;
        std::atomic<int>& started;
    };

    PoolBlocker()
    {
        // One job for each thread; `true` hands the job to the pool, which deletes it once it has
        // run.
        for (int i = 0; i < pool->getNumThreads(); ++i)
            pool->addJob (new Job (release, started), true);
        // Only when all of them are running is no thread left to pick up a preview job.
        EXPECT_TRUE (KVTest::waitUntil ([this] { return started == pool->getNumThreads(); }));
    }
    // A test may have called unblock() already. A second call does no harm, because the event
    // stays signalled and the pool is merely waited for again.
    ~PoolBlocker() { unblock(); }

    void unblock()
    {
        release.signal();
        // Waits for the blockers and also for the previews queued behind them. After this no job
        // still refers to `release` or `started`.
        EXPECT_TRUE (KVTest::waitUntil ([this] { return pool->getNumJobs() == 0; }));
    }

    juce::SharedResourcePointer<vek::ThreadPool> pool;
    // Manual reset: one signal frees every blocker, where an automatic reset would let a single
    // one go.
    juce::WaitableEvent release{ true };
    std::atomic<int> started{ 0 };
};

class VekSamplePlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player = std::make_unique<vek::SamplePlayer>();
        player->prepareToPlay (blockSize, rate);
        player->addListener (&events);
    }
    void TearDown() override
    {
        // The player is null here when a test has destroyed it itself.
        if (player != nullptr)
            player->removeListener (&events);
    }

    // Members are destroyed in reverse order: the player goes first, then the log it reports to,
    // then the folder with the files.
    KVTest::TempFolder temp;
    Events events;
    std::unique_ptr<vek::SamplePlayer> player;
};

TEST_F (VekSamplePlayer, PlaysOnceAtThePreviewGainAndAnnouncesTheEnd)
{
    constexpr int frames = 22050;
    const auto file = writeWav (temp / "level.wav", frames);

    // With an empty id the player announces the file's full path instead, as the log shows below.
    player->play (vek::File (file), {});
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    EXPECT_EQ (events.log[0], "started " + file.getFullPathName());
    EXPECT_TRUE (player->isPlaying());

    float settled = 0.0f;
    int sounding = 0;
    // 22050 frames take 44 blocks of 512; the limit of 200 only ends the loop if playback never
    // does. A looping preview would reach it with about 102400 sounding samples.
    for (int block = 0; block < 200 && player->isPlaying(); ++block)
    {
        const auto [peak, count] = render (*player);
        sounding += count;
        if (block == 4)
            settled = peak;
    }

    // The fifth block lies well inside the file, so its peak is the constant level times the gain:
    // 0.5 * 0.708 = 0.354.
    EXPECT_NEAR (settled, level * 0.708f, 0.002f);
    EXPECT_NEAR (sounding, frames, blockSize); // played once, not looped
    EXPECT_FALSE (player->isPlaying());
    EXPECT_EQ (render (*player).first, 0.0f);

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 2; }));
    settle();
    EXPECT_EQ (events.log, juce::StringArray (juce::String ("started ") + file.getFullPathName(),
                                              juce::String ("stopped ") + file.getFullPathName()));
}

TEST_F (VekSamplePlayer, StopSilencesAndAnnouncesAtOnce)
{
    // Five seconds are 220500 frames, over 430 blocks, so the preview cannot reach its own end
    // during this test.
    const auto file = writeWav (temp / "long.wav", (int)rate * 5);
    player->play (vek::File (file), "one");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (render (*player).first, 0.3f);

    player->stop();
    // No message loop runs between stop() and this check, so the announcement must have been made
    // inside the call.
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one" }));
    EXPECT_FALSE (player->isPlaying());

    render (*player); // the fade-out block
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (render (*player).first, 0.0f);

    player->stop(); // nothing plays: still announced, with an empty id
    settle();
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one", "stopped " }));
}

TEST_F (VekSamplePlayer, PlayWhilePlayingStopsTheOldPreviewFirst)
{
    const auto first = writeWav (temp / "first.wav", (int)rate * 5);
    const auto second = writeWav (temp / "second.wav", (int)rate * 5);
    player->play (vek::File (first), "one");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    render (*player);

    // "stopped one" must be in the log when play() returns, while "started two" needs the message
    // loop to run.
    player->play (vek::File (second), "two");
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one" }));
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 3; }));
    EXPECT_EQ (events.log[2], "started two");
}

TEST_F (VekSamplePlayer, StopBeforeTheJobRunsKeepsItFromStarting)
{
    const auto file = writeWav (temp / "queued.wav", (int)rate);
    PoolBlocker blocker;

    // The blocked pool keeps this preview queued, so stop() finds nothing playing and announces an
    // empty id. Once unblocked, the job must neither start the sound nor announce "late".
    player->play (vek::File (file), "late");
    player->stop();
    blocker.unblock();
    settle();

    EXPECT_EQ (events.log, juce::StringArray ({ "stopped " }));
    EXPECT_FALSE (player->isPlaying());
    EXPECT_EQ (render (*player).first, 0.0f);
}

TEST_F (VekSamplePlayer, OnlyTheLastOfTwoQuickPlaysSounds)
{
    const auto first = writeWav (temp / "first.wav", (int)rate);
    const auto second = writeWav (temp / "second.wav", (int)rate);
    PoolBlocker blocker;

    // Neither job can run yet, so the first preview is replaced before it has started and gets no
    // "started" and no "stopped".
    player->play (vek::File (first), "one");
    player->play (vek::File (second), "two");
    blocker.unblock();

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    // The wait above ends with the first announcement; settling lets a late "started one" show up
    // too.
    settle();
    EXPECT_EQ (events.log, juce::StringArray ({ "started two" }));
}

TEST_F (VekSamplePlayer, UnreadableOrMissingFilesPlayNothingAndAnnounceNothing)
{
    const auto garbage = temp / "noise.wav";
    garbage.replaceWithText ("this is not audio at all, just some text in a file named like one");

    // Three ways to fail: a file that is there but holds no audio, a path with no file, and an
    // empty juce::File. Settling in each round ties a stray announcement to the file that caused
    // it.
    for (const auto& file : { garbage, temp / "missing.wav", juce::File() })
    {
        player->play (vek::File (file), "x");
        settle();
        EXPECT_TRUE (events.log.isEmpty()) << file.getFullPathName();
        EXPECT_FALSE (player->isPlaying());
    }
}

TEST_F (VekSamplePlayer, DestroyedPlayerIsNeverReachedByItsJob)
{
    const auto file = writeWav (temp / "orphan.wav", (int)rate);
    PoolBlocker blocker;

    player->play (vek::File (file), "orphan");
    // The listener is taken off while the player still exists. The player then goes while the pool
    // is still blocked, so its job cannot have run before that.
    player->removeListener (&events);
    player.reset();
    blocker.unblock();
    settle();

    EXPECT_TRUE (events.log.isEmpty());
}
} // namespace

namespace
{
// A stereo 24-bit WAV whose every sample is non-zero, so a dry ring's silence can be told apart.
juce::File writeTone (const juce::File& file, int frames)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();
    // The samples stay between 0.1 and 0.5, so none is zero. The right channel's sine runs at
    // twice the left one's frequency, which makes swapped channels show.
    juce::AudioBuffer<float> buffer (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.3f + 0.2f * std::sin (0.01f * (float)(i * (c + 1))));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// Decodes the file again, so the expected samples carry the same 24-bit rounding as those the
// player reads.
juce::AudioBuffer<float> readWhole (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
} // namespace

TEST_F (VekSamplePlayer, TheAudioThreadPlaysTheFileExactlyWithoutLocksOrAllocations)
{
    // Longer than the ring, so the read-ahead thread decodes while the audio thread reads.
    constexpr int frames = 3 * 44100;
    const auto file = writeTone (temp / "tone.wav", frames);
    const auto expected = readWhole (file);

    player->play (vek::File (file), "tone");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));

    std::vector<float> left, right;
    size_t waits = 0, allocations = 0;
    // Rendering has a thread of its own while the test's thread waits in join(), so the message
    // loop stands still meanwhile and "stopped tone" is delivered only afterwards.
    std::thread audio (
        [&]
        {
            // Not cleared: the player must write each sample of the block, silence included, or
            // leftovers would be counted as sound.
            juce::AudioBuffer<float> buffer (2, blockSize);
            left.reserve ((size_t)frames), right.reserve ((size_t)frames);
            // Until the end, however long a busy machine keeps the read-ahead thread from filling the ring.
            KVTest::waitUntil (
                [&]
                {
                    {
                        // Both counters live just around the player's call, so the vectors filled
                        // below do not count.
                        KVTest::LockWaitCounter lockWaits;
                        KVTest::AllocationCounter counter;
                        player->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
                        waits += lockWaits.count();
                        allocations += counter.count();
                    }
                    // A dry ring plays silence and keeps its frames for later: only the sounding ones count.
                    for (int i = 0; i < blockSize; ++i)
                        if (buffer.getSample (0, i) != 0.0f)
                            left.push_back (buffer.getSample (0, i)), right.push_back (buffer.getSample (1, i));
                    return !player->isPlaying();
                });
        });
    audio.join();

    EXPECT_EQ (waits, 0u);
    EXPECT_EQ (allocations, 0u);
    // An exact match means no frame was dropped or played twice. It also keeps the index into
    // `expected` within range below.
    ASSERT_EQ (left.size(), (size_t)frames);
    // The comparison starts at frame 0 with the full gain, so a fade-in at the start would fail
    // here.
    float worst = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        worst = std::max ({ worst, std::abs (left[i] - expected.getSample (0, (int)i) * vek::SamplePlayer::previewGain),
                            std::abs (right[i] - expected.getSample (1, (int)i) * vek::SamplePlayer::previewGain) });
    EXPECT_LT (worst, 1.0e-6f);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 2; }));
    EXPECT_EQ (events.log[1], "stopped tone");
}

TEST_F (VekSamplePlayer, StopFadesOutWithoutAStep)
{
    const auto file = writeWav (temp / "long.wav", (int)rate * 5);
    player->play (vek::File (file), "one");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    render (*player);

    player->stop();
    juce::AudioBuffer<float> buffer (2, blockSize);
    // The first block after stop() still carries sound: it holds the whole fade.
    player->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));

    // From the playing level down to silence over 256 samples, never a step bigger than the ramp's.
    const auto top = level * vek::SamplePlayer::previewGain;
    EXPECT_NEAR (buffer.getSample (0, 0), top, 0.01f);
    // A ramp over 256 samples has 255 steps. From about 0.354 that is some 0.0014 a step, with
    // 0.0001 allowed for rounding.
    for (int i = 1; i < blockSize; ++i)
        EXPECT_LE (std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)), top / 255.0f + 1.0e-4f) << i;
    // Samples 256 to 511 must be exactly zero, not just quiet.
    EXPECT_EQ (buffer.getMagnitude (0, 256, blockSize - 256), 0.0f);
}

TEST_F (VekSamplePlayer, AMonoFileAtAnotherRateIsResampledToBothChannels)
{
    constexpr int frames = 48000;
    const auto file = temp / "mono48.wav";
    {
        // The inner scope destroys the writer, which completes the file before play() opens it.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        stream.release();
        juce::AudioBuffer<float> buffer (1, frames);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, frames);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    player->play (vek::File (file), {});
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));

    // Paced as an audio device is, more or less (a block a millisecond): the read-ahead thread
    // refills the ring meanwhile, however long a busy machine makes it take.
    int sounding = 0;
    int block = 0;
    KVTest::waitUntil (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            player->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
            // Each channel is checked by itself: the single channel has to reach both outputs at
            // the full preview gain.
            if (block == 4)
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR (buffer.getMagnitude (c, 0, blockSize), level * 0.708f, 0.002f) << c;
            // Counts the right channel, the one the file does not have. Without resampling there
            // would be about 48000 sounding samples, far outside the tolerance of 512.
            for (int i = 0; i < blockSize; ++i)
                sounding += std::abs (buffer.getSample (1, i)) > 0.01f ? 1 : 0;
            ++block;
            return !player->isPlaying();
        });
    EXPECT_NEAR (sounding, 44100, blockSize); // one second at the prepared rate
}

namespace
{
// The first non-silent block of the preview that has started, rendered as the audio thread does.
bool soundsWithin (vek::SamplePlayer& player)
{
    // Blocks may be silent until the ring has been filled, so rendering goes on until one sounds.
    return KVTest::waitUntil ([&] { return render (player).second > 0; });
}
} // namespace

TEST_F (VekSamplePlayer, AFifoPlaysNothingAndTheNextPreviewPlays)
{
    const auto fifo = temp / "never.wav";
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does so here. The preview job must come to an end all the same.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto next = writeWav (temp / "next.wav", (int)rate);
    juce::SharedResourcePointer<vek::ThreadPool> pool;

    player->play (vek::File (fifo), "never");
    EXPECT_TRUE (KVTest::waitUntil ([&] { return pool->getNumJobs() == 0; }))
        << "the FIFO's preview job is still opening it";

    EXPECT_TRUE (KVTest::returnsUnaided ([&] { player->play (vek::File (next), "next"); }, KVTest::openWriterOf (fifo)))
        << "the second preview waited for the FIFO";
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.contains ("started next"); }));
    // The whole log is compared, so the FIFO may have announced neither a start nor a stop.
    EXPECT_EQ (events.log, juce::StringArray ({ "started next" }));
    EXPECT_TRUE (soundsWithin (*player));
}

TEST_F (VekSamplePlayer, APreviewWhoseFileNeverOpensDoesNotHoldUpTheNext)
{
    juce::SharedResourcePointer<vek::ThreadPool> pool;
    // The stuck job below takes one thread for good; with a single thread the next preview could
    // not run, whatever play() does.
    if (pool->getNumThreads() < 2)
        GTEST_SKIP() << "needs a second pool thread for the next preview";

    // A preview job that is still opening its file (one on a network share that stopped
    // answering, to the player) and ends only when let go.
    juce::WaitableEvent letGo{ true };
    std::atomic<int> started{ 0 };
    // Carrying the player's own job name, this one looks like an earlier preview to code that
    // selects jobs by name.
    pool->addJob (new PoolBlocker::Job (letGo, started, vek::SamplePlayer::jobName), true);
    // The job must be running, not just queued, to stand for a file that is being opened.
    ASSERT_TRUE (KVTest::waitUntil ([&] { return started == 1; }));

    const auto next = writeWav (temp / "next.wav", (int)rate);
    EXPECT_TRUE (KVTest::returnsUnaided ([&] { player->play (vek::File (next), "next"); }, [&] { letGo.signal(); }))
        << "play() waited for the earlier preview's file";
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.contains ("started next"); }));
    EXPECT_TRUE (soundsWithin (*player));

    // settle() waits for an empty pool, so the job has to be let go first. It also refers to
    // `letGo` and `started`, which live in this function.
    letGo.signal();
    settle();
}

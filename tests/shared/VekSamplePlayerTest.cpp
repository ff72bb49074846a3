#include "shared/vek/SamplePlayer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr float level = 0.5f;

// A stereo 24-bit WAV holding `frames` samples of a constant level.
juce::File writeWav (const juce::File& file, int frames)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();

    juce::AudioBuffer<float> buffer (2, frames);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, frames);
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

struct Events : vek::SamplePlayer::Listener
{
    void playbackStarted (juce::String id) override { log.add ("started " + id); }
    void playbackStopped (juce::String id) override { log.add ("stopped " + id); }
    juce::StringArray log;
};

// Renders one block; returns its peak and the number of samples above a small threshold.
std::pair<float, int> render (vek::SamplePlayer& player)
{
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
    class Job : public juce::ThreadPoolJob
    {
    public:
        Job (juce::WaitableEvent& r, std::atomic<int>& s) : juce::ThreadPoolJob ("blocker"), release (r), started (s) {}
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
        for (int i = 0; i < pool->getNumThreads(); ++i)
            pool->addJob (new Job (release, started), true);
        while (started < pool->getNumThreads())
            juce::Thread::sleep (1);
    }
    ~PoolBlocker() { unblock(); }

    void unblock()
    {
        release.signal();
        while (pool->getNumJobs() > 0)
            juce::Thread::sleep (1);
    }

    juce::SharedResourcePointer<vek::ThreadPool> pool;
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
        player->listeners.add (&events);
    }
    void TearDown() override
    {
        if (player != nullptr)
            player->listeners.remove (&events);
    }

    KVTest::TempFolder temp;
    Events events;
    std::unique_ptr<vek::SamplePlayer> player;
};

TEST_F (VekSamplePlayer, PlaysOnceAtThePreviewGainAndAnnouncesTheEnd)
{
    constexpr int frames = 22050;
    const auto file = writeWav (temp / "level.wav", frames);

    player->play (vek::File (file), {});
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    EXPECT_EQ (events.log[0], "started " + file.getFullPathName());
    EXPECT_TRUE (player->isPlaying());

    float settled = 0.0f;
    int sounding = 0;
    for (int block = 0; block < 200 && player->isPlaying(); ++block)
    {
        const auto [peak, count] = render (*player);
        sounding += count;
        if (block == 4)
            settled = peak;
    }

    EXPECT_NEAR (settled, level * 0.708f, 0.002f);
    EXPECT_NEAR (sounding, frames, blockSize); // played once, not looped
    EXPECT_FALSE (player->isPlaying());
    EXPECT_EQ (render (*player).first, 0.0f);

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 2; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (events.log, juce::StringArray (juce::String ("started ") + file.getFullPathName(),
                                              juce::String ("stopped ") + file.getFullPathName()));
}

TEST_F (VekSamplePlayer, StopSilencesAndAnnouncesAtOnce)
{
    const auto file = writeWav (temp / "long.wav", (int)rate * 5);
    player->play (vek::File (file), "one");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (render (*player).first, 0.3f);

    player->stop();
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one" }));
    EXPECT_FALSE (player->isPlaying());

    render (*player); // the fade-out block
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (render (*player).first, 0.0f);

    player->stop(); // nothing plays: still announced, with an empty id
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one", "stopped " }));
}

TEST_F (VekSamplePlayer, PlayWhilePlayingStopsTheOldPreviewFirst)
{
    const auto first = writeWav (temp / "first.wav", (int)rate * 5);
    const auto second = writeWav (temp / "second.wav", (int)rate * 5);
    player->play (vek::File (first), "one");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    render (*player);

    player->play (vek::File (second), "two");
    EXPECT_EQ (events.log, juce::StringArray ({ "started one", "stopped one" }));
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 3; }));
    EXPECT_EQ (events.log[2], "started two");
}

TEST_F (VekSamplePlayer, StopBeforeTheJobRunsKeepsItFromStarting)
{
    const auto file = writeWav (temp / "queued.wav", (int)rate);
    PoolBlocker blocker;

    player->play (vek::File (file), "late");
    player->stop();
    blocker.unblock();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (events.log, juce::StringArray ({ "stopped " }));
    EXPECT_FALSE (player->isPlaying());
    EXPECT_EQ (render (*player).first, 0.0f);
}

TEST_F (VekSamplePlayer, OnlyTheLastOfTwoQuickPlaysSounds)
{
    const auto first = writeWav (temp / "first.wav", (int)rate);
    const auto second = writeWav (temp / "second.wav", (int)rate);
    PoolBlocker blocker;

    player->play (vek::File (first), "one");
    player->play (vek::File (second), "two");
    blocker.unblock();

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return events.log.size() == 1; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (events.log, juce::StringArray ({ "started two" }));
}

TEST_F (VekSamplePlayer, UnreadableOrMissingFilesPlayNothingAndAnnounceNothing)
{
    const auto garbage = temp / "noise.wav";
    garbage.replaceWithText ("this is not audio at all, just some text in a file named like one");

    for (const auto& file : { garbage, temp / "missing.wav", juce::File() })
    {
        player->play (vek::File (file), "x");
        juce::SharedResourcePointer<vek::ThreadPool> pool;
        while (pool->getNumJobs() > 0)
            juce::Thread::sleep (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (events.log.isEmpty()) << file.getFullPathName();
        EXPECT_FALSE (player->isPlaying());
    }
}

TEST_F (VekSamplePlayer, DestroyedPlayerIsNeverReachedByItsJob)
{
    const auto file = writeWav (temp / "orphan.wav", (int)rate);
    PoolBlocker blocker;

    player->play (vek::File (file), "orphan");
    player->listeners.remove (&events);
    player.reset();
    blocker.unblock();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_TRUE (events.log.isEmpty());
}
} // namespace

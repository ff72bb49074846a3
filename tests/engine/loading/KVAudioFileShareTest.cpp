#include "engine/loading/KVAudioFile.h"
#include "tests/engine/loading/AudioFileTestAccess.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using KVTest::SampleFormat;

namespace
{
/** What happens between the live track's load and the private track's. */
enum class Change
{
    none,         ///< nothing: the private track plays the live track's bytes
    rewritten,    ///< the file rewritten with other audio of the same length
    otherLimit,   ///< the private track holds less in memory: its own choice stands
    liveStreams,  ///< the live track streams the file: there are no bytes to share
    liveReplaced, ///< the live track loads another file before the private one loads
};

struct ShareCase
{
    SampleFormat format;
    Change change;
    bool shared;
    const char* label;
};

juce::AudioBuffer<float> signal (int seed)
{
    return KVTest::makeSignal (
        2, 6000, [seed] (int c, int i) { return (0.4f - 0.1f * (float)c) * (float)std::sin (0.013 * (seed + 1) * i); });
}

/** Renders `frames` from the file's start in blocks of 512, as the chain pulls. */
juce::AudioBuffer<float> render (KVAudioFile& file, int frames)
{
    file.prepare();
    juce::AudioBuffer<float> out (2, frames);
    out.clear();
    file.setReadPosition (0);
    for (int done = 0; done < frames; done += 512)
    {
        const auto n = std::min (512, frames - done);
        file.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
    }
    return out;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

class AudioFileShares : public ::testing::TestWithParam<ShareCase>
{
protected:
    void SetUp() override
    {
        for (size_t t = 0; t < KVPlayheadBase::numTracks; ++t)
            playhead.setTrackChannels (t, 2);
    }

    bool loadLive (const juce::File& f)
    {
        live.loadFromFile (vek::File (f), false);
        return KVTest::runMessageLoopUntil ([this] { return !live.isLoading(); }, 30000) && live.isLoaded();
    }

    const std::function<bool()> never = [] { return false; };
    KVTest::TempFolder temp;
    KVPlayheadBase playhead;
    vek::ThreadPool pool;
    KVAudioFile live{ 0, playhead, pool, nullptr };
    KVAudioFile exported{ 1, playhead, pool, nullptr };
    KVAudioFile fromDisk{ 2, playhead, pool, nullptr };
};
} // namespace

TEST_P (AudioFileShares, PlaysWhatTheFileHoldsNowAndSharesOnlyUnchangedBytes)
{
    const auto& p = GetParam();
    const auto file = KVTest::writeSample (p.format, temp.get(), "loop", signal (0));
    ASSERT_TRUE (file.existsAsFile());

    if (p.change == Change::liveStreams)
        KVAudioFileTestAccess::setMaxInMemoryBytes (live, 0);
    ASSERT_TRUE (loadLive (file));
    auto held = live.shareImage();
    EXPECT_EQ (held != nullptr, p.change != Change::liveStreams);

    if (p.change == Change::rewritten)
        ASSERT_TRUE (KVTest::writeSample (p.format, temp.get(), "loop", signal (1)).existsAsFile());
    if (p.change == Change::otherLimit)
    {
        KVAudioFileTestAccess::setMaxInMemoryBytes (exported, 1024);
        KVAudioFileTestAccess::setMaxInMemoryBytes (fromDisk, 1024);
    }
    if (p.change == Change::liveReplaced)
        ASSERT_TRUE (loadLive (KVTest::writeSample (p.format, temp.get(), "other", signal (2))));

    const auto* bytes = held.get();
    ASSERT_TRUE (exported.loadNow (vek::File (file), never, std::move (held)));
    EXPECT_EQ (bytes != nullptr && exported.shareImage().get() == bytes, p.shared);

    // The bytes outlive the live track's hold on them.
    live.clearFile();
    ASSERT_TRUE (fromDisk.loadNow (vek::File (file), never));
    ASSERT_EQ (exported.getLengthInSamples(), fromDisk.getLengthInSamples());
    ASSERT_EQ (exported.isInMemory(), fromDisk.isInMemory());
    if (!fromDisk.isInMemory())
        return; // a stream fills in the background: its samples are compared by the loader's own tests

    EXPECT_TRUE (identical (render (exported, 9000), render (fromDisk, 9000)));
}

INSTANTIATE_TEST_SUITE_P (
    Changes, AudioFileShares,
    ::testing::Values (ShareCase{ SampleFormat::wav24, Change::none, true, "wavUnchanged" },
                       ShareCase{ SampleFormat::flac, Change::none, true, "flacUnchanged" },
                       ShareCase{ SampleFormat::wav24, Change::rewritten, false, "wavRewritten" },
                       ShareCase{ SampleFormat::flac, Change::rewritten, false, "flacRewritten" },
                       ShareCase{ SampleFormat::wav24, Change::otherLimit, false, "wavOtherLimit" },
                       ShareCase{ SampleFormat::flac, Change::liveStreams, false, "flacLiveStreams" },
                       ShareCase{ SampleFormat::wav24, Change::liveReplaced, true, "wavLiveReplaced" }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (AudioFileWaveform, AWavsSummaryReadsTheBytesInMemoryNotTheDiskAgain)
{
    KVTest::TempFolder temp;
    KVPlayheadBase playhead;
    vek::ThreadPool pool{ 1 };
    KVAudioFile live{ 0, playhead, pool, nullptr };
    const auto file =
        KVTest::writeSample (SampleFormat::wav24, temp.get(), "wave",
                             KVTest::makeSignal (2, 20000, [] (int, int i) { return i < 10000 ? 0.5f : 0.25f; }));

    // The summary's job waits behind this one until the file is gone from the disk.
    std::atomic<bool> release{ false };
    live.setOnInstalling ([&] (int) { pool.addJob ([&] { KVTest::waitUntil ([&] { return release.load(); }); }); });
    live.loadFromFile (vek::File (file), false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return live.isLoaded(); }, 30000));
    ASSERT_TRUE (file.deleteFile());
    release = true;

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return live.getWaveform().isReady(); }));
    EXPECT_NEAR (live.getWaveform().getLevels()[0][0], 0.5f, 1e-4);
    EXPECT_NEAR (live.getWaveform().getLevels()[0][383], 0.25f, 1e-4);
}

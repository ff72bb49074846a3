// A state set while the host plays, which changes one track only (the default preset over itself
// with track 1 empty: track 1's drums land), leaves every other track's stem as it would have been
// without it, sample for sample, at every block size.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "shared/KVGlobal.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct HostCase
{
    const char* label;
    double rate;
    int block;
    double entryMs; // a lone landing's window
};

bool loadsFinished (KVProcessor& p)
{
    for (auto& t : p.getSequencer().getTracks())
        if (t->getAudioFile().isLoading())
            return false;
    return true;
}

class StateLeavesOtherTracks : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
        const juce::File bundle (TAVORIN_VST3_BUNDLE);
        auto doc = KVDemoState::fromBlob (KVDemoState::factoryPresetBlob (bundle, KVGlobal::defaultPreset));
        ASSERT_NE (doc, nullptr);
        ASSERT_TRUE (doc->hasAttribute ("s0")) << "the default preset has a sample on track 1";
        // The factory samples by their paths in the bundle: this process is not the bundle.
        const auto content = bundle.getChildFile ("Contents/Resources/Factory Content");
        for (int t = 0; t < 6; ++t)
        {
            const auto name = "s" + juce::String (t);
            const auto sample = content.getChildFile (doc->getStringAttribute (name));
            ASSERT_TRUE (sample.existsAsFile()) << sample.getFullPathName();
            doc->setAttribute (name, sample.getFullPathName());
        }
        full = KVDemoState::toBlob (*doc);
        doc->removeAttribute ("s0");
        withoutFirst = KVDemoState::toBlob (*doc);
    }

    /** Message thread: `p` prepared at the case's rate and block size for `host`, playing at the
        default preset's tempo, and given the default preset with track 1 empty. */
    void playWithoutFirst (KVProcessor& p, PlayingHost& host)
    {
        const auto c = GetParam();
        host.bpm = 110.0;
        EXPECT_TRUE (p.enableAllBuses());
        p.setPlayHead (&host);
        p.prepareToPlay (c.rate, c.block);
        p.setStateInformation (withoutFirst.getData(), (int)withoutFirst.getSize());
    }

    /** The stems (channels 2-13) of `seconds` at the case's block size, from the default preset with
        track 1 empty; with `setFull`, the whole preset is set `changeAt` samples in. */
    juce::AudioBuffer<float> render (bool setFull, int changeAt, int total)
    {
        const auto c = GetParam();
        KVProcessor p;
        PlayingHost host;
        playWithoutFirst (p, host);
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));

        juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), total), buffer (out.getNumChannels(), c.block);
        juce::MidiBuffer midi;
        for (int at = 0; at < total; at += c.block)
        {
            if (setFull && at == changeAt)
            {
                p.setStateInformation (full.getData(), (int)full.getSize());
                EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));
            }
            buffer.clear();
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
            host.sample += c.block;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, at, buffer, ch, 0, juce::jmin (c.block, total - at));
        }
        p.releaseResources();
        p.setPlayHead (nullptr);
        return out;
    }

    std::unique_ptr<FreshStorage> storage;
    juce::MemoryBlock full, withoutFirst;
};
} // namespace

TEST_P (StateLeavesOtherTracks, TheDefaultPresetsFirstTrackLandingLeavesTracksTwoToSixAsTheyWere)
{
    const auto c = GetParam();
    const auto changeAt = (int)(2.0 * c.rate) / 2048 * 2048, total = changeAt + (int)(2.5 * c.rate);
    const auto with = render (true, changeAt, total), without = render (false, changeAt, total);
    ASSERT_EQ (with.getNumChannels(), 14) << "main bus and six stereo track buses";

    EXPECT_GT (with.getMagnitude (2, changeAt, total - changeAt), 0.01f) << "track 1's drums came in";
    for (int t = 1; t < 6; ++t)
        for (int ch = 2 + 2 * t; ch < 4 + 2 * t; ++ch)
        {
            ASSERT_GT (without.getMagnitude (ch, changeAt, total - changeAt), 0.0f) << "track " << t + 1 << " plays";
            // Where they first differ, and in how many 10 ms windows.
            int first = -1, windows = 0;
            const int window = (int)(0.01 * c.rate);
            for (int w = 0; w < total; w += window)
                for (int i = w; i < juce::jmin (total, w + window); ++i)
                    if (with.getSample (ch, i) != without.getSample (ch, i))
                    {
                        first = first < 0 ? i : first;
                        ++windows;
                        break;
                    }
            EXPECT_EQ (first, -1) << "track " << t + 1 << " channel " << ch % 2 << " differs from sample " << first
                                  << " (the state set at " << changeAt << "), in " << windows << " windows of 10 ms";
        }
}

TEST_P (StateLeavesOtherTracks, TheFirstTracksDrumsSoundWithinThreeAndAHalfMillisecondsOfTheSet)
{
    // Nothing else lands with them: counted in samples from the block the set lands in (the render
    // waits for the load, which a host's clock would add) to track 1's first sounding sample.
    const auto c = GetParam();
    const auto changeAt = (int)(2.0 * c.rate) / 2048 * 2048, total = changeAt + (int)(0.2 * c.rate);
    const auto with = render (true, changeAt, total);
    auto first = changeAt;
    while (first < total && with.getSample (2, first) == 0.0f && with.getSample (3, first) == 0.0f)
        ++first;
    ASSERT_LT (first, total) << "track 1's drums never came in";
    EXPECT_LE ((first - changeAt) * 1000.0 / c.rate, c.entryMs) << first - changeAt << " samples after the set";
}

TEST_P (StateLeavesOtherTracks, TheFirstTracksFileIsReadWhileTheInstallWaitsForItsBlock)
{
    // A host's thread sets the state while another renders; the install waits for the render's
    // next block, which the render holds back until track 1's load is under way. Begun only after
    // the install, the load would start once the setting thread, finding the render stopped, ran
    // the install itself. The master volume marks the install.
    const auto c = GetParam();
    auto doc = KVDemoState::fromBlob (full);
    ASSERT_NE (doc, nullptr);
    auto* sequencer = doc->getChildByName ("Sequencer");
    ASSERT_NE (sequencer, nullptr);
    const auto marker = sequencer->getIntAttribute ("mv", 90) == 50 ? 51 : 50;
    sequencer->setAttribute ("mv", marker);
    const auto marked = KVDemoState::toBlob (*doc);

    KVProcessor p;
    PlayingHost host;
    playWithoutFirst (p, host);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));
    auto& drums = p.getSequencer().getTracks()[0]->getAudioFile();
    ASSERT_FALSE (drums.isLoaded() || drums.isLoading());

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    std::atomic<bool> rendering{ false }, set{ false }, began{ false }, installedFirst{ false }, done{ false };
    std::thread render (
        [&]
        {
            const auto block = [&]
            {
                buffer.clear();
                const juce::ScopedLock sl (p.getCallbackLock());
                p.processBlock (buffer, midi);
                host.sample += c.block;
            };
            block(); // blocks are coming: the install waits for the next
            rendering = true;
            began = KVTest::waitUntil ([&] { return drums.isLoading() || drums.isLoaded(); });
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                installedFirst = p.getSequencer().getMasterVolume() == marker;
            }
            while (!set || (drums.isLoading() && !drums.isLoaded()))
                block();
            done = true;
        });
    std::thread setter (
        [&]
        {
            // Before any block the install would not wait for one.
            EXPECT_TRUE (KVTest::waitUntil ([&] { return rendering.load(); }));
            p.setStateInformation (marked.getData(), (int)marked.getSize());
            set = true;
        });
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return done.load(); }));
    setter.join();
    render.join();
    EXPECT_TRUE (began) << "track 1's load never began";
    EXPECT_FALSE (installedFirst) << "track 1's load began only after the install";
    EXPECT_TRUE (drums.isLoaded());
    p.releaseResources();
    p.setPlayHead (nullptr);
}

TEST_P (StateLeavesOtherTracks, AFileReadBeforeTheHostsCallReturnsIsInAndSoundsWithoutTheMessageLoop)
{
    // The host's call holds the message thread, so a load finished meanwhile must go in within the
    // call, not behind it in the message queue. The render holds its next block once the set has
    // begun until track 1's load job has returned; from the call on no message runs.
    const auto c = GetParam();
    KVProcessor p;
    PlayingHost host;
    playWithoutFirst (p, host);
    auto& pool = p.getManager().getPool();
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p) && pool.getNumJobs() == 0; }));
    auto& drums = p.getSequencer().getTracks()[0]->getAudioFile();
    ASSERT_FALSE (drums.isLoaded() || drums.isLoading());

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    const auto block = [&]
    {
        buffer.clear();
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (buffer, midi);
        host.sample += c.block;
    };
    std::atomic<bool> setting{ false }, stop{ false }, held{ false };
    std::atomic<int> blocks{ 0 };
    std::thread render (
        [&]
        {
            while (!stop)
            {
                block();
                ++blocks;
                if (setting && !held)
                    held = KVTest::waitUntil ([&] { return drums.isLoading() && pool.getNumJobs() == 0; });
            }
        });
    // Blocks are coming, so the install waits for the render's next one.
    EXPECT_TRUE (KVTest::waitUntil ([&] { return blocks.load() > 0; }));
    setting = true;
    p.setStateInformation (full.getData(), (int)full.getSize());
    const bool inWhenReturned = drums.isLoaded();
    stop = true;
    render.join();
    EXPECT_TRUE (held) << "track 1's load job never returned while the render held its block";
    EXPECT_TRUE (inWhenReturned)
        << "track 1's sample was read before the host's call returned, but waits for a message";

    int sounds = -1;
    for (int at = 0; at < (int)(0.1 * c.rate) && sounds < 0; at += c.block)
    {
        block();
        if (buffer.getMagnitude (2, 0, c.block) > 0.0f || buffer.getMagnitude (3, 0, c.block) > 0.0f)
            sounds = at;
    }
    EXPECT_GE (sounds, 0) << "track 1's drums did not come in within 0.1 s of the call";
    p.releaseResources();
    p.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Hosts, StateLeavesOtherTracks,
                          ::testing::Values (HostCase{ "rate96k32", 96000.0, 32, 3.47 },
                                             HostCase{ "rate96k512", 96000.0, 512, 3.47 },
                                             HostCase{ "rate44k64", 44100.0, 64, 1.71 }),
                          [] (const auto& info) { return std::string (info.param.label); });

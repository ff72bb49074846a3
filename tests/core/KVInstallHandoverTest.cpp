// A state or an undo step is decoded on the message thread and lands on the render at a block's
// start: the render never waits for it or allocates for it, the caller finds it installed when the
// call returns, and the same events render the same audio at every block size.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioThread.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
/** The demo pattern with track `t`'s steps turned over: another preset on the same samples. */
KVDemoState::Pattern patternVariant (size_t t)
{
    auto pattern = KVDemoState::demoPattern();
    for (auto& step : pattern)
        step[t] = !step[t];
    return pattern;
}

bool loadsFinished (KVProcessor& p)
{
    for (auto& t : p.getSequencer().getTracks())
        if (t->getAudioFile().isLoading())
            return false;
    return true;
}

/** The processor with the demo state loaded at `block`, its samples in, following a playing host. */
void prepareDemo (KVProcessor& p, PlayingHost& host, const std::array<juce::File, 6>& loops, int block)
{
    p.setPlayHead (&host);
    loadDemoState (p, loops, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));
}

class InstallHandoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
        loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    }

    std::unique_ptr<FreshStorage> storage;
    std::array<juce::File, 6> loops;
};
} // namespace

TEST_F (InstallHandoverTest, EveryBlockSizeRendersTheSameAcrossAPresetChangeAndAnUndo)
{
    // Both events fall on a boundary every block size shares.
    constexpr int presetAt = 22 * 2048, undoAt = 44 * 2048, length = 48 * 2048;
    std::vector<juce::AudioBuffer<float>> renders;

    for (const int n : { 2048, 32, 64, 512 })
    {
        KVProcessor p;
        PlayingHost host;
        prepareDemo (p, host, loops, n);

        // The step the undo takes back: track 2 quieter.
        p.getManager().getActionManager().startAction();
        p.getSequencer().getTracks()[1]->setVolume (40);
        p.getManager().getActionManager().endAction();

        juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), length), buffer (out.getNumChannels(), n);
        juce::MidiBuffer midi;

        for (int at = 0; at < length; at += n)
        {
            if (at == presetAt)
                p.getManager().loadStateFromXml (KVDemoState::build (loops, patternVariant (3), 99).get(), true);
            if (at == undoAt)
            {
                p.getManager().getActionManager().undo();
                EXPECT_EQ (p.getPlayhead().getMap (1).volume, 90) << "block " << n << ": the undo is in place at once";
            }

            {
                const juce::ScopedLock sl (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
            host.sample += n;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, at, buffer, ch, 0, n);
        }

        ASSERT_GT (out.getMagnitude (0, presetAt, length - presetAt), 0.01f) << "block " << n << " plays";
        renders.push_back (std::move (out));
        p.releaseResources();
        p.setPlayHead (nullptr);
    }

    for (size_t r = 1; r < renders.size(); ++r)
        for (int ch = 0; ch < renders[0].getNumChannels(); ++ch)
        {
            float worst = 0.0f;
            int worstAt = 0;
            for (int i = 0; i < length; ++i)
                if (const auto d = std::abs (renders[r].getSample (ch, i) - renders[0].getSample (ch, i)); d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            EXPECT_EQ (worst, 0.0f) << "render " << r << " channel " << ch << " differs first at " << worstAt;
        }
}

namespace
{
/** A playing host that, in the block starting at `holdAt`, waits inside the block until the
    processor has an install waiting for its next block, so that the render meets it at this
    block's end; notes whether the install was gone at the next block's start. */
struct HostHoldingABlock : PlayingHost
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (sample == holdAt && !held.exchange (true))
        {
            reached = true;
            KVTest::waitUntil ([this] { return handover->hasPending(); });
        }
        if (sample == holdAt + blockSize)
            installedAtStart = !handover->hasPending();
        return PlayingHost::getPosition();
    }

    KVBlockHandover* handover = nullptr;
    juce::int64 holdAt = 0;
    int blockSize = 0;
    mutable std::atomic<bool> held{ false }, reached{ false }, installedAtStart{ false };
};
} // namespace

// A host state set while blocks render: the block that ends as it waits renders the old state's
// crossfade tails, and the next block starts with only the stores. The audio is what an install
// between the same two blocks renders with the tails and stores in one go.
TEST_F (InstallHandoverTest, AnInstallWhoseTailsTheBlockBeforeRenderedSoundsAsOneInstalledWhole)
{
    constexpr int n = 64, installAt = 40 * n, length = 100 * n;
    const auto state = KVDemoState::build (loops, patternVariant (2), 5);
    std::array<juce::AudioBuffer<float>, 2> renders;

    for (const bool onRender : { false, true })
    {
        KVProcessor p;
        HostHoldingABlock host;
        host.handover = &p.getManager().getBlockHandover();
        host.holdAt = onRender ? installAt - n : -1;
        host.blockSize = n;
        prepareDemo (p, host, loops, n);

        auto& out = renders[onRender ? 1 : 0];
        out.setSize (p.getTotalNumOutputChannels(), length);
        std::atomic<size_t> allocations{ 0 };

        const auto play = [&] (int from, int to)
        {
            juce::AudioBuffer<float> buffer (out.getNumChannels(), n);
            juce::MidiBuffer midi;
            for (int at = from; at < to; at += n)
            {
                {
                    const KVTest::AllocationCounter counter;
                    renderBlock (p, host, buffer, midi);
                    allocations += counter.count();
                }
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    out.copyFrom (ch, at, buffer, ch, 0, n);
            }
        };

        if (onRender)
        {
            std::thread render ([&] { play (0, length); });
            ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return host.reached.load(); }));
            p.getManager().loadStateFromXml (state.get(), false);
            render.join();
            EXPECT_TRUE (host.installedAtStart) << "the install ran at the start of the block after the tails";
            EXPECT_EQ (allocations.load(), 0u);
        }
        else
        {
            play (0, installAt);
            p.getManager().loadStateFromXml (state.get(), false); // this thread renders: at once
            play (installAt, length);
        }

        EXPECT_EQ (p.getSequencer().isActive (0, 2), patternVariant (2)[0][2]) << "installed";
        ASSERT_GT (out.getMagnitude (0, installAt, n), 0.01f) << "the install's block sounds";
        p.releaseResources();
        p.setPlayHead (nullptr);
    }

    for (int ch = 0; ch < renders[0].getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (renders[1].getSample (ch, i), renders[0].getSample (ch, i))
                << "channel " << ch << ", sample " << i;
}

// Blocks that render nothing (a rate below the lowest it plays at) still run the install's step
// ahead at their end, so a state set meanwhile lands on the render instead of waiting for a block
// that renders.
TEST_F (InstallHandoverTest, AStateSetWhileBlocksRenderNothingLandsOnTheRender)
{
    KVProcessor p;
    p.prepareToPlay (8000.0, 64);
    KVTest::AudioThread audio (p, 64);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 2; }));

    std::atomic<bool> returned{ false }, gaveUp{ false };
    std::thread watchdog (
        [&]
        {
            if (!KVTest::waitUntil ([&] { return returned.load(); }))
            {
                gaveUp = true;
                audio.stop(); // the caller then takes the install back after a quiet second
            }
        });
    p.getManager().loadStateFromXml (KVDemoState::build (loops, patternVariant (1), 3).get(), false);
    returned = true;
    watchdog.join();

    EXPECT_FALSE (gaveUp) << "the install waited for a block that renders";
    EXPECT_EQ (p.getSequencer().isActive (0, 1), patternVariant (1)[0][1]) << "installed";
    audio.stop();
    EXPECT_EQ (audio.allocations.load(), 0u);
    p.releaseResources();
}

TEST_F (InstallHandoverTest, PresetChangesAndUndoWhileTheAudioThreadRendersNeitherAllocateNorWaitForTheirWork)
{
    KVProcessor p;
    PlayingHost host;
    prepareDemo (p, host, loops, 256);
    p.setPlayHead (nullptr);
    p.getEditorModel().setSyncToHost (false);
    p.getEditorModel().setPlaying (true);

    // The steps the undos take back, recorded before the render starts.
    constexpr int rounds = 4;
    std::array<uint8_t, rounds> volumesBefore{};
    for (int i = 0; i < rounds; ++i)
    {
        volumesBefore[(size_t)i] = p.getPlayhead().getMap (1).volume;
        p.getManager().getActionManager().startAction();
        p.getSequencer().getTracks()[1]->setVolume ((uint8_t)(20 + 10 * i));
        p.getManager().getActionManager().endAction();
    }

    KVTest::AudioThread audio (p, 256);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 20; }));

    for (int i = 0; i < rounds; ++i)
    {
        const auto pattern = patternVariant ((size_t)i);
        p.getManager().loadStateFromXml (KVDemoState::build (loops, pattern, (juce::uint32) (7 + i)).get(), true);
        EXPECT_EQ (p.getSequencer().isActive (0, i), pattern[0][(size_t)i]) << "round " << i << ": installed";

        p.getManager().getActionManager().undo();
        EXPECT_EQ (p.getPlayhead().getMap (1).volume, volumesBefore[(size_t)(rounds - 1 - i)])
            << "round " << i << ": the undo is in place";
        const auto rendered = audio.blocks.load(); // the next round comes after a block has played this one
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > rendered; }));
    }

    // A loaded machine may render fewer blocks than the rounds' time holds; wait for them rather
    // than count on the clock.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 40; }));
    audio.stop();
    EXPECT_EQ (audio.allocations.load(), 0u);
    // While blocks come, no command takes the callback lock (the test below holds that), however
    // late a loaded machine lets the next block come. The message thread still reads the pattern
    // and the track settings under the locks the render takes, so a loaded machine can still make
    // a block wait briefly; bench_install counts those waits.
    EXPECT_LE (audio.waits.load(), (unsigned)rounds);
    p.releaseResources();
}

namespace
{
/** A render that takes the callback lock once and renders under it until told to stop (or, when
    a caller waits for that lock, until it gives up), so whatever finishes meanwhile never took it. */
struct RenderHoldingTheLock
{
    explicit RenderHoldingTheLock (KVProcessor& p)
        : thread (
            [this, &p]
            {
                juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 64);
                juce::MidiBuffer midi;
                const juce::ScopedLock sl (p.getCallbackLock());
                for (int b = 0; !stopping && b < giveUpAfterBlocks; ++b)
                {
                    {
                        KVTest::AllocationCounter counter;
                        p.processBlock (buffer, midi);
                        allocations += counter.count();
                    }
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
                heldUntilStopped = stopping.load();
            })
    {
    }

    ~RenderHoldingTheLock() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    static constexpr int giveUpAfterBlocks = 20000; // seconds: a caller that took the lock hangs that long
    std::atomic<int> blocks{ 0 };
    std::atomic<size_t> allocations{ 0 }; // by the blocks, the commands they ran included
    std::atomic<bool> stopping{ false }, heldUntilStopped{ false };
    std::thread thread;
};
} // namespace

TEST_F (InstallHandoverTest, HistorySnapshotAndDiceCommandsNeverTakeTheCallbackLockWhileARenderHoldsIt)
{
    KVProcessor p;
    p.setRateAndBufferSizeDetails (44100.0, 64);
    p.prepareToPlay (44100.0, 64);
    auto& history = p.getManager().getActionManager();
    auto& track = *p.getSequencer().getTracks()[2];
    const auto volumeBefore = track.getMap().volume;

    RenderHoldingTheLock render (p);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return render.blocks.load() > 2; }));

    history.startAction();
    track.setVolume (33);
    history.endAction();
    EXPECT_FALSE (history.isActionOpen());
    EXPECT_TRUE (history.canUndo());
    history.undo();
    EXPECT_EQ (track.getMap().volume, volumeBefore);
    EXPECT_TRUE (history.canRedo());
    history.redo();
    EXPECT_EQ (track.getMap().volume, 33);

    history.saveSnapshot (3);
    history.moveSnapshot (3, 4);
    history.loadSnapshot (4);
    EXPECT_EQ (history.getLoadedSnapshot(), 4);
    history.generateSnapshot (5);
    EXPECT_TRUE (history.getSnapshot (5).valid);
    history.resetSnapshot (5);
    EXPECT_FALSE (history.getSnapshot (5).valid);

    p.getManager().randomize (false);
    p.getManager().pressMomentaryDice();
    p.getManager().releaseMomentaryDice();
    p.getManager().reset();

    // The transport's setters and the editor's reads of it.
    auto& door = p.getEditorModel();
    door.setSyncToHost (false);
    door.setTempo (97.0);
    door.setQuantization (KVQuantization::sixteenth);
    door.setPlaybackRange ({ 0.25, 0.75 });
    door.setPlaying (true);
    const auto transport = door.getTransport();
    EXPECT_FALSE (transport.syncToHost);
    EXPECT_EQ (transport.tempo, 97.0);
    EXPECT_EQ (transport.quantization, KVQuantization::sixteenth);
    EXPECT_TRUE (transport.playing);
    EXPECT_EQ (door.getPlaybackRange(), juce::Range<double> (0.25, 0.75));
    door.setPlaying (false);
    EXPECT_FALSE (door.getTransport().playing);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
    history.reset();
    EXPECT_FALSE (history.canUndo());

    render.stop();
    EXPECT_TRUE (render.heldUntilStopped) << "a command waited for the callback lock the render held";
    EXPECT_EQ (render.allocations.load(), 0u) << "a command allocated on the render";
    p.releaseResources();
}

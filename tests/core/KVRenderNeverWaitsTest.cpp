// Threads beside the render never hold a lock it takes: a MIDI device's commands and keys reach
// the render at a block's start, and the keyboard's reads of the performance flags take published
// copies instead of the engine's locks.
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/AudioThread.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
constexpr uint16_t masterVolumeCommand = 1100;

class RenderNeverWaitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
        p = std::make_unique<KVProcessor>();
    }

    void TearDown() override { p.reset(); }

    /** The demo state at `block`-frame blocks, its samples in, the transport playing. */
    void playDemo (int block)
    {
        loadDemoState (*p, KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)), block);
        ASSERT_TRUE (KVTest::runMessageLoopUntil (
            [&]
            {
                for (auto& t : p->getSequencer().tracks)
                    if (t->getAudioFile().isLoading())
                        return false;
                return true;
            },
            10000));
        p->getEditorModel().setSyncToHost (false); // no host plays: the transport runs on its own
        p->getEditorModel().setPlaying (true);
    }

    std::unique_ptr<FreshStorage> storage;
    std::unique_ptr<KVProcessor> p;
};

/** Holds the given locks on a thread of its own until released (or for two seconds at most, so a
    reader that does wait shows up as a counted wait instead of a hang). */
class LockHolder
{
public:
    explicit LockHolder (std::vector<const juce::CriticalSection*> locks)
        : thread (
            [this, locks]
            {
                for (auto* l : locks)
                    l->enter();
                {
                    std::unique_lock lock (mutex);
                    holding = true;
                    changed.notify_all();
                    changed.wait_for (lock, std::chrono::seconds (2), [this] { return released; });
                }
                for (auto* l : locks)
                    l->exit();
            })
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [this] { return holding; });
    }

    ~LockHolder()
    {
        {
            const std::lock_guard lock (mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    std::thread thread; // last: it starts once everything above exists
};
} // namespace

TEST_F (RenderNeverWaitsTest, ADevicesCommandsAndKeysReachTheRenderWithoutItWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    auto& midi = p->getMidiManager();
    const auto row = (uint16_t)KVGlobal::getMidiCommandIndex (masterVolumeCommand);
    midi.getMapping().setControllerMode (row, true);
    midi.getMapping().setControllerCC (row, 7);

    KVTest::AudioThread audio (*p, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }, 5000));

    // A device thread: the first zone's key (C of octave 3 plays key 0) between commands.
    int wrongVolume = 0;
    std::atomic<bool> done{ false };
    std::thread device (
        [&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                const auto value = i % 2 == 0 ? 127 : 0;
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, value));
                // The command has run when the call returns.
                wrongVolume += p->getSequencer().getMasterVolume() != (value == 127 ? 100 : 0) ? 1 : 0;
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 36, (uint8_t)100));
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 36));
            }
            done = true;
        });
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    device.join();
    audio.stop();

    EXPECT_EQ (wrongVolume, 0);
    EXPECT_EQ (audio.waits.load(), 0u) << "the render met a lock a device thread held";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

TEST_F (RenderNeverWaitsTest, ThePerformanceFlagsAreReadWhileEveryEngineLockIsHeld)
{
    auto& model = p->getEditorModel();
    model.saveSnapshot (3);
    model.setSnapshotLocked (5, true);
    p->getSequencer().setCueFlag (2, true);
    p->getSequencer().setSoloFlag (4, true);
    p->getMidiManager().setZoneOctaves ({ 1, 2, 7, 8 });

    KVEditorModel::PerformanceFlags f;
    std::array<bool, 7> cue{};
    size_t waits = 0;
    {
        const LockHolder held ({ &p->getCallbackLock(), &p->getSequencer().getLock(), &p->getMidiManager().getLock(),
                                 &p->getSequencer().getDice().getLock() });
        const KVTest::LockWaitCounter counter;
        f = model.getPerformanceFlags();
        cue = model.getCueFlags();
        waits = counter.count();
    }

    EXPECT_EQ (waits, 0u);
    EXPECT_TRUE (f.snapshots[3].valid && f.snapshots[3].user && !f.snapshots[3].locked);
    EXPECT_TRUE (!f.snapshots[5].valid && f.snapshots[5].locked);
    EXPECT_EQ (f.loadedSnapshot, 3);
    EXPECT_TRUE (f.cue[2] && !f.cue[1] && cue[2] && !cue[1]);
    EXPECT_TRUE (f.solo[4] && !f.solo[2]);
    EXPECT_EQ (f.zoneOctaves, (std::array<uint8_t, 4>{ 1, 2, 7, 8 }));
}

TEST_F (RenderNeverWaitsTest, UnitEditsWhilePlayingLandWithoutTheRenderWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    auto& model = p->getEditorModel();
    auto& track = *p->getSequencer().tracks[0];

    KVTest::AudioThread audio (*p, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }, 5000));

    // Every kind of edit that changes what a playing track plays: each captures the old sound.
    int wrong = 0;
    for (int round = 0; round < 40; ++round)
    {
        const auto slice = (uint8_t)(round % 4);
        model.setSlice (0, KVUnitType::rearrange, slice, 7 - round % 3);
        wrong += track.getRearrangeUnit().getSlice (slice) != 7 - round % 3 ? 1 : 0;
        model.setSlice (0, KVUnitType::reverse, slice, round % 2);
        wrong += track.getReverseUnit().getSlice (slice) != (round % 2 != 0) ? 1 : 0;
        model.setSlice (0, KVUnitType::density, slice, 1 + round % 3);
        model.setSlice (0, KVUnitType::volume, slice, 40 + round % 50);
        wrong += track.getVolumeUnit().getSlice (slice) != 40 + round % 50 ? 1 : 0;
        model.setSlice (0, KVUnitType::pitch, slice, round % 5 - 2);
        wrong += track.getPitchUnit().getSlice (slice) != round % 5 - 2 ? 1 : 0;
        model.swapSliceTargets (0, 0, 1);
        model.setOffset (0, (int16_t)(round % 3));
        model.resetTrackUnit (0, KVUnitType::density);
        model.resetUnit (KVUnitType::pitch);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.stop();

    EXPECT_EQ (wrong, 0) << "each edit has landed when its call returns";
    EXPECT_EQ (audio.waits.load(), 0u) << "the render met a lock an edit held";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

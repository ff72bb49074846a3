// The lock order under load: the message thread resets, undoes, redoes, throws the dice and
// stores, generates and recalls snapshots while the audio thread renders blocks whose loop ends
// run the dice (disintegration to its end, track infinity). A broken order shows up as a hang
// here (a watchdog turns it into a failure) and as a lock-order report under ThreadSanitizer.
#include "core/KVProcessor.h"
#include "shared/vek/WakeUp.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
/** Aborts the process when the test has not finished in time: a deadlock must not hang the run. */
class Watchdog
{
public:
    explicit Watchdog (std::chrono::seconds limit)
        : thread (
            [this, limit]
            {
                std::unique_lock lock (mutex);
                if (!done.wait_for (lock, limit, [this] { return finished; }))
                {
                    std::fputs ("lock-order stress test: no progress, deadlock suspected\n", stderr);
                    std::abort();
                }
            })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

/** Counts the disintegration switching itself off at a loop end: the notifications queued by the
    audio thread, delivered while the message thread makes no change of its own. */
struct DisintegrationEnds : KVDice::Listener
{
    void diceDisintegrationActiveChanged (bool on) override { count += (on || messageSide) ? 0 : 1; }
    bool messageSide = true;
    int count = 0;
};
} // namespace

TEST (KVLockOrderStress, ResetUndoAndRecallWhileTheAudioThreadRendersWithDiceRunning)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const int block = 256;

    KVProcessor processor;
    processor.prepareToPlay (44100.0, block);
    auto& model = processor.getManager();
    auto& actions = model.getActionManager();
    auto& dice = model.getDice();

    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    const auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 7);
    model.loadStateFromXml (state.get(), false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (processor); }));

    // Short loops: a loop end every few blocks.
    model.getPlayhead().setSyncToHost (false);
    model.getPlayhead().setTempo (480.0, true);
    model.getPlayhead().setQuantization (KVQuantization::thirtySecond);
    model.getPlayhead().setPlaying (true);

    DisintegrationEnds ends;
    dice.getListeners().add (&ends);

    const auto keepDiceRunning = [&]
    {
        dice.setSequenceInfinityActive (false); // disintegration then runs to its end
        dice.setDisintegrationFactor (1);       // ends at the next loop end
        dice.setDisintegrationActive (true);
        for (int t = 0; t < KVDice::numTracks; ++t)
            dice.track (t).setInfinityActive (true);
    };
    keepDiceRunning();

    // Only a deadlock reaches it: a loaded machine may take several times the usual 20 s.
    Watchdog watchdog (std::chrono::seconds (600));
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
            juce::MidiBuffer midi;

            while (!stop)
            {
                {
                    // As the plug-in wrapper calls the processor.
                    const juce::ScopedLock sl (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }
                ++blocks;
                std::this_thread::yield();
            }
        });

    // At least 200 rounds; on a loaded machine more, until the audio thread has rendered enough
    // blocks and a disintegration has ended there (the watchdog bounds the whole run).
    for (int i = 0; i < 200 || blocks.load() <= 400 || ends.count == 0; ++i)
    {
        actions.startAction();
        model.getSequencer().setTrackActiveOnStep ((uint8_t)(i % 6), (uint8_t)(i % 16), true);
        dice.track ((i + 1) % 6).setLocked (i % 2 == 0); // unlocking later runs the hook
        actions.endAction();

        if (i % 3 == 0)
        {
            // In mono mode the reset's unlocking of a dice-locked track runs the unlock hook,
            // which takes the sequencer's lock.
            actions.startAction();
            model.getSequencer().setPolyMode (false, false);
            dice.track (i % 6).setLocked (true);
            model.reset();
            actions.endAction();
        }

        actions.startAction();
        model.randomize (false);
        actions.endAction();

        actions.undo();
        actions.undo();
        actions.redo();

        actions.saveSnapshot ((uint8_t)(i % 24));
        actions.generateSnapshot ((uint8_t)((i + 5) % 24));
        actions.loadSnapshot ((uint8_t)((i * 7) % 24));

        // Deliver what the audio thread queued, as the message loop would between user actions,
        // with the dice running again meanwhile.
        keepDiceRunning();
        ends.messageSide = false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ends.messageSide = true;
    }

    stop = true;
    audio.join();
    ends.messageSide = false;
    vek::WakeUp::deliverPending(); // what the audio thread queued last
    dice.getListeners().remove (&ends);

    EXPECT_GT (blocks.load(), 200);
    EXPECT_GT (ends.count, 0) << "disintegration never reached its end on the audio thread";
}

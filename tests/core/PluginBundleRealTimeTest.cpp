// The built bundle through JUCE's VST3 hosting, played as a DAW plays it: each run of blocks on an
// audio thread of its own (a thread that has never entered the plug-in), the message loop running
// meanwhile, and every heap allocation, lock wait and system call inside processBlock counted, the
// first block after prepareToPlay included. The allocation and lock counters replace malloc and
// pthread_mutex_lock in this executable, so they also see what the dlopen'ed module and the dynamic
// loader do on its behalf (a module's thread-local block allocated at a thread's first touch, for
// one); the system calls (a file opened or read, a thread woken) are the kernel's count.
#include "shared/KVGlobal.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/MemoryMapCounter.h"
#include "tests/support/SystemCallCounter.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

struct Counts
{
    std::size_t allocations = 0, waits = 0;
    long long systemCalls = -1; // -1: not counted here (no tracefs or no root)
    int blocks = 0, soundingBlocks = 0;
};

/** A run's stopping point: called after each block with the counts so far. */
using Until = std::function<bool (const Counts&)>;

struct HostCase
{
    double rate;
    int block;
};

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

void expectClean (const Counts& c, const char* when)
{
    EXPECT_EQ (c.allocations, 0u) << when << ", over " << c.blocks << " blocks";
    EXPECT_EQ (c.waits, 0u) << when;
    // No file opened, read or written, no thread woken, no sleep: nothing enters the kernel.
    if (c.systemCalls >= 0)
        EXPECT_EQ (c.systemCalls, 0) << when << ": system calls inside processBlock";
}

class PluginBundleRealTime : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle(), rate(), block(), error);
        ASSERT_NE (plugin, nullptr) << error;
        head.rate = rate();
        head.tempo = 110.0;
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (rate(), block());
        KVPluginHost::settleHostBuffers (*plugin, rate(), block());

        const auto blob = KVDemoState::factoryPresetBlob (bundle(), KVGlobal::defaultPreset);
        ASSERT_GT (blob.getSize(), 0u) << "no default preset in " << bundle().getFullPathName();
        KVPluginHost::setOwnState (*plugin, blob);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    double rate() const { return GetParam().rate; }
    int block() const { return GetParam().block; }
    int blocksFor (double seconds) const { return (int)std::ceil (seconds * rate() / block()); }

    /** Message thread. Plays blocks on a fresh thread until `until` holds (or a bound of blocks
        passes), dispatching messages meanwhile, or running `meanwhile` on this thread if given (it
        must make `until` hold); the counts cover every processBlock. */
    Counts play (bool playing, const Until& until, const std::function<void()>& meanwhile = {})
    {
        head.playing = playing;
        Counts counts;
        std::atomic<bool> done{ false };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), block());
                juce::MidiBuffer midi;
                const KVTest::SystemCallCounter calls;
                if (calls.available())
                    counts.systemCalls = 0;
                const auto bound = blocksFor (120.0);
                while (counts.blocks < bound && !until (counts))
                {
                    buffer.clear();
                    {
                        const KVTest::LockWaitCounter waits;
                        const KVTest::AllocationCounter allocations;
                        const auto callsBefore = calls.read();
                        plugin->processBlock (buffer, midi);
                        const auto made = KVTest::SystemCallCounter::between (callsBefore, calls.read());
                        if (calls.available())
                            counts.systemCalls += made;
                        counts.allocations += allocations.count();
                        counts.waits += waits.count();
                    }
                    if (buffer.getMagnitude (0, 0, block()) > 0.0f)
                        ++counts.soundingBlocks;
                    ++counts.blocks;
                    head.advance (block());
                }
                done = true;
            });
        if (meanwhile)
            meanwhile();
        KVTest::runMessageLoopUntil ([&] { return done.load(); }, 600000);
        audio.join();
        return counts;
    }

    Until forSeconds (double seconds) const
    {
        const auto blocks = blocksFor (seconds);
        return [blocks] (const Counts& c) { return c.blocks >= blocks; };
    }

    KVTest::ScopedTempHome home;
    KVPluginHost::FixedPlayHead head;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_P (PluginBundleRealTime, NoAllocationOrLockWaitFromTheFirstBlockOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build's bundle keeps the default thread-local model, which "
                    "allocates at a thread's first touch";
#endif
    ASSERT_NE (plugin, nullptr);

    // The host plays while the preset's samples load: its first block meets the state's install.
    const auto soundedFor = blocksFor (1.0);
    const auto loading = play (true, [soundedFor] (const Counts& c) { return c.soundingBlocks >= soundedFor; });
    ASSERT_GE (loading.soundingBlocks, soundedFor) << "the preset never sounded";
    if (loading.systemCalls < 0)
        std::printf ("system calls not counted: the tracepoints need tracefs and root\n");
    expectClean (loading, "while loading");

    // A stop, then a start after stopped blocks.
    expectClean (play (false, forSeconds (0.5)), "stopped");
    const auto started = play (true, forSeconds (1.0));
    EXPECT_GT (started.soundingBlocks, 0);
    expectClean (started, "started");

    // The host prepares again while it plays (a new buffer size or device): the first block after,
    // then again while stopped: the stopped blocks after it, then the start.
    for (const auto playing : { true, false })
    {
        plugin->releaseResources();
        plugin->prepareToPlay (rate(), block());
        const auto prepared = play (playing, forSeconds (0.5));
        EXPECT_TRUE (!playing || prepared.soundingBlocks > 0);
        expectClean (prepared, playing ? "prepared while playing" : "prepared while stopped");
    }
    const auto restarted = play (true, forSeconds (0.5));
    EXPECT_GT (restarted.soundingBlocks, 0);
    expectClean (restarted, "started after the prepare");
}

// The instance's first prepare after its state was set comes while the host plays seconds into
// its timeline (an instrument switched on during playback), so no stopped block primed its tracks:
// its first blocks bring them in (those whose samples are in) over several blocks.
TEST_P (PluginBundleRealTime, NoAllocationOrLockWaitAfterAFirstPrepareWhilePlaying)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build's bundle keeps the default thread-local model, which "
                    "allocates at a thread's first touch";
#endif
    ASSERT_NE (plugin, nullptr);
    plugin->releaseResources();
    head.sample = (juce::int64) (3.3 * rate());
    plugin->prepareToPlay (rate(), block());
    const auto soundedFor = blocksFor (1.0);
    const auto first = play (true, [soundedFor] (const Counts& c) { return c.soundingBlocks >= soundedFor; });
    ASSERT_GE (first.soundingBlocks, soundedFor) << "the preset never sounded";
    expectClean (first, "after a first prepare while playing");
}

// While it plays, no thread of the process, the plug-in's timers and message thread included,
// hands memory back to the system or changes a mapping: each such call may flush the address
// translations of the audio thread's core in the middle of its block.
TEST_P (PluginBundleRealTime, NoThreadChangesTheMemoryMapWhilePlaying)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator maps and unmaps memory of its own";
#endif
    ASSERT_NE (plugin, nullptr);
    const auto soundedFor = blocksFor (1.0);
    ASSERT_GE (play (true, [soundedFor] (const Counts& c) { return c.soundingBlocks >= soundedFor; }).soundingBlocks,
               soundedFor)
        << "the preset never sounded";

    // The audio thread is started, and has played, before the count begins: starting a thread maps
    // its stack (the timers' thread too, started here first). The count covers every thread alive
    // then, this message thread too, while the message loop runs the timers due within half a second.
    ASSERT_TRUE (KVTest::runTimersDueWithin (1));
    std::unique_ptr<KVTest::MemoryMapCounter> counter;
    std::atomic<bool> counting{ false }, stop{ false };
    const auto played = play (
        true,
        [&] (const Counts& c)
        {
            if (c.blocks == blocksFor (0.1))
                counting = true;
            return stop.load();
        },
        [&]
        {
            KVTest::runMessageLoopUntil ([&] { return counting.load(); });
            counter = std::make_unique<KVTest::MemoryMapCounter>();
            if (counter->available())
                EXPECT_TRUE (KVTest::runTimersDueWithin (500));
            const auto total = counter->available() ? counter->count() : 0;
            EXPECT_EQ (total, 0) << counter->describe();
            stop = true;
        });
    EXPECT_GT (played.soundingBlocks, 0);
    if (!counter->available())
        GTEST_SKIP() << "the system-call tracepoints cannot be counted here (needs tracefs and root)";
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndBlocks, PluginBundleRealTime,
    ::testing::Values (HostCase{ 44100.0, 32 }, HostCase{ 48000.0, 64 }, HostCase{ 96000.0, 512 }),
    [] (const auto& info)
    { return juce::String ((int)info.param.rate).toStdString() + "Hz_" + std::to_string (info.param.block); });

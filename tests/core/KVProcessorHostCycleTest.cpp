// A host that reports its loop cycle: the processor hands the cycle to the engine in the host's
// samples, and the host's jump back at the cycle's end finds the tracks already playing its start.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

namespace
{
/** A host at 120 bpm whose position is counted in beats as well as samples, with a loop cycle. */
struct CyclingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (sample);
        info.setPpqPosition ((double)sample / samplesPerBeat);
        info.setIsLooping (looping);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints{ startBeat, endBeat });
        return info;
    }

    static constexpr double samplesPerBeat = 22050.0; // 120 bpm at 44.1 kHz
    juce::int64 sample = 0;
    double startBeat = 2.0, endBeat = 6.5;
    bool looping = true;
};

} // namespace

TEST (ProcessorHostCycle, TheHostsCycleReachesTheEngineAndItsJumpReseatsNothing)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    const FreshStorage storage;
    constexpr int n = 256;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    KVProcessor p;
    CyclingHost head;
    head.sample = 3 * 22050;
    p.setPlayHead (&head);
    loadDemoState (p, loops, n);
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            for (auto& t : p.getSequencer().getTracks())
                if (t->getAudioFile().isLoading())
                    return false;
            return true;
        }));

    const auto cycleStart = (juce::int64) (head.startBeat * head.samplesPerBeat);
    const auto cycleEnd = (juce::int64) (head.endBeat * head.samplesPerBeat);
    const auto resets = [&]
    {
        uint32_t r = 0;
        for (auto& t : p.getSequencer().getTracks())
            r += t->getStretcherResets();
        return r;
    };

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    juce::MidiBuffer midi;
    int jumpCount = 0;
    uint32_t jumpResets = 0;
    for (int b = 0; b < 2 * 44100 / n; ++b)
    {
        const auto jumps = head.sample >= cycleEnd;
        if (jumps) // a host jumps at its next block, carrying over what it played past the end
            head.sample = cycleStart + (head.sample - cycleEnd);

        const auto before = resets();
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }
        if (jumps)
        {
            jumpResets += resets() - before;
            ++jumpCount;
        }
        head.sample += n;
        EXPECT_EQ (p.getPlayhead().getHostCycleStart(), cycleStart);
        EXPECT_EQ (p.getPlayhead().getHostCycleEnd(), cycleEnd);
    }

    EXPECT_EQ (jumpCount, 1);
    EXPECT_EQ (jumpResets, 0u) << "the jump re-seated tracks";
    EXPECT_EQ (p.getPlayhead().getExpectedPosition(), head.sample) << "the engine lost the host's place";

    head.looping = false;
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (p.getPlayhead().getHostCycleEnd(), 0) << "a cycle the host no longer reports";

    p.releaseResources();
    p.setPlayHead (nullptr);
}

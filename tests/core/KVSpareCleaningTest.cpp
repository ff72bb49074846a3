// A track's spare stretcher pair is cleared in parts, over the blocks after it was last used, so
// that a loop end's staging (every track in one block) seats on pairs already clear. A host cycle
// whose jump drops a handover under way (the cycle's end a block after the loop's) left the spare
// pairs uncleared until the next handover's fade: the next loop end, in a host's tempo ramp as in
// plain playback, then reset six stretchers whole in one block (about 1 MB of memory at 48 kHz).
// The case is the bundle bench's: the default preset, a one-bar host cycle over its loop end,
// four jumps, then that loop's next end, in a tempo ramp (a new tempo every block) or plain.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "shared/KVGlobal.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A host's transport as the bench's: beats follow the tempo, a cycle jumps back to its start. */
struct BeatHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setIsPlaying (true);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double)sample / rate);
        info.setPpqPosition (beats);
        info.setPpqPositionOfLastBarStart (std::floor (beats / 4.0) * 4.0);
        info.setIsLooping (looping);
        if (looping)
            info.setLoopPoints (LoopPoints{ cycleStart, cycleEnd });
        return info;
    }

    void advance (int n)
    {
        sample += n;
        beats += n / rate * tempo / 60.0;
        if (looping && beats >= cycleEnd)
        {
            beats = cycleStart;
            sample = (juce::int64)std::llround (cycleStart * 60.0 / tempo * rate);
        }
    }

    double rate = 48000.0, tempo = 110.0, beats = 0.0, cycleStart = 0.0, cycleEnd = 0.0;
    bool looping = false;
    juce::int64 sample = 0;
};

struct HostCase
{
    const char* label;
    double rate;
    int block;
    bool ramp; // the loop end after the cycle in a host's tempo ramp, else in plain playback
};

class SparePairs : public ::testing::TestWithParam<HostCase>
{
};
} // namespace

TEST_P (SparePairs, AreClearBeforeTheLoopEndAfterAHostCycle)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto c = GetParam();
    const juce::File bundle (TAVORIN_VST3_BUNDLE);
    const auto state = KVDemoState::factoryPresetBlobInPlace (bundle, KVGlobal::defaultPreset);
    ASSERT_GT (state.getSize(), 0u);

    KVProcessor p;
    BeatHost host;
    host.rate = c.rate;
    ASSERT_TRUE (p.enableAllBuses());
    p.setPlayHead (&host);
    p.prepareToPlay (c.rate, c.block);
    p.setStateInformation (state.getData(), (int)state.getSize());
    auto& tracks = p.getSequencer().getTracks();
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&] {
            return std::none_of (tracks.begin(), tracks.end(), [] (auto& t) { return t->getAudioFile().isLoading(); });
        }));

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    const auto play = [&] (double seconds, const std::function<void (int, int)>& before)
    {
        const auto blocks = (int)std::ceil (seconds * c.rate / c.block);
        for (int b = 0; b < blocks; ++b)
        {
            if (before)
                before (b, blocks);
            buffer.clear();
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
            host.advance (c.block);
        }
        host.looping = false;
        host.tempo = 110.0;
    };

    // The default preset's loop is 8 beats at 110 bpm: the bar from beat 4 ends with it.
    play (2.25, {});
    std::array<uint32_t, 6> wholeBefore{}, seatsBefore{};
    for (size_t t = 0; t < 6; ++t)
        wholeBefore[t] = tracks[t]->getSpareResetsWhole();
    play (4 * 4 * 60.0 / 110.0 + 0.1,
          [&] (int b, int)
          {
              if (b > 0)
                  return;
              host.looping = true;
              host.cycleStart = std::floor (host.beats / 4.0) * 4.0;
              host.cycleEnd = host.cycleStart + 4.0;
          });
    play (0.05, {});
    for (size_t t = 0; t < 6; ++t)
        seatsBefore[t] = tracks[t]->getStretcherResets();
    play (4.0,
          [&] (int b, int blocks)
          {
              const auto phase = (double)b / blocks;
              if (c.ramp)
                  host.tempo = 110.0 * (1.0 + 0.1 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase));
          });
    p.releaseResources();
    p.setPlayHead (nullptr);

    for (size_t t = 0; t < 6; ++t)
    {
        EXPECT_GT (tracks[t]->getStretcherResets(), seatsBefore[t])
            << "track " << t + 1 << " seats for the loop end after the cycle";
        EXPECT_EQ (tracks[t]->getSpareResetsWhole(), wholeBefore[t])
            << "track " << t + 1 << " reset its spare stretcher whole in a seat's first block";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SparePairs,
    ::testing::Values (HostCase{ "ramp96k32", 96000.0, 32, true }, HostCase{ "ramp48k64", 48000.0, 64, true },
                       HostCase{ "ramp44k512", 44100.0, 512, true }, HostCase{ "plain96k32", 96000.0, 32, false },
                       HostCase{ "plain48k64", 48000.0, 64, false }, HostCase{ "plain44k512", 44100.0, 512, false }),
    [] (const auto& info) { return std::string (info.param.label); });

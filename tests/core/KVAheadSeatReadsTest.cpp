// A loop end's seats made ahead begin with their block's share of the seat's input, not a whole
// piece of it: a seat's first block reads into a cold ring from cold input, and a whole piece there
// made it the dearest block of quiet playback beside a busy machine. The case is the bundle
// bench's: the default preset, then the next factory preset set while the host plays (as a host
// restores one), played on over that preset's first loop end.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "shared/KVGlobal.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct HostCase
{
    const char* label;
    double rate;
    int block;
    int64_t namedBlock; // host sample of a seat's first read that the bench found dear; -1: none
};

bool loadsFinished (KVProcessor& p)
{
    for (auto& t : p.getSequencer().getTracks())
        if (t->getAudioFile().isLoading())
            return false;
    return true;
}

/** One seat made ahead: its first block's read, and the blocks it reads its input over. */
struct AheadSeat
{
    int64_t first = -1; // host sample of the block of its first read
    int64_t read = 0;   // input frames read in that block
    int64_t last = -1;  // host sample of the block of its last read
    int64_t input = 0;  // input frames read in all
};

class AheadSeatReads : public ::testing::TestWithParam<HostCase>
{
};
} // namespace

TEST_P (AheadSeatReads, BeginWithTheirBlocksShareOfTheSeat)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto c = GetParam();
    const juce::File bundle (TAVORIN_VST3_BUNDLE);
    const auto presets = KVDemoState::factoryPresets (bundle);
    int index = -1;
    for (int i = 0; i < presets.size(); ++i)
        if ("F" + presets[i].getFileNameWithoutExtension() == KVGlobal::defaultPreset)
            index = i;
    ASSERT_GE (index, 0) << "the default preset is a factory preset";
    const auto first = KVDemoState::factoryPresetBlobInPlace (bundle, KVGlobal::defaultPreset);
    const auto next = KVDemoState::factoryPresetBlobInPlace (
        bundle, "F" + presets[(index + 1) % presets.size()].getFileNameWithoutExtension());
    ASSERT_GT (first.getSize(), 0u);
    ASSERT_GT (next.getSize(), 0u);

    KVProcessor p;
    PlayingHost host; // at the default preset's tempo, which the next preset follows
    host.bpm = 110.0;
    host.rate = c.rate;
    ASSERT_TRUE (p.enableAllBuses());
    p.setPlayHead (&host);
    p.prepareToPlay (c.rate, c.block);
    p.setStateInformation (first.getData(), (int)first.getSize());
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));

    // The bench sets the next preset 9.2 s in and measures quiet playback from 12.2 s; that
    // preset's loop (16 eighths at 110 bpm) ends at 24 beats, 13.09 s, and its seats are made
    // over the 0.4 s before.
    const auto at = [&] (double seconds) { return (int64_t)(seconds * c.rate) / c.block * c.block; };
    const auto changeAt = at (9.24), from = at (12.6), to = at (24.0 * 60.0 / 110.0);
    auto& tracks = p.getSequencer().getTracks();
    // What the track's seat made ahead has read (seed and seek), once its window has begun.
    const auto readSoFar = [] (KVTrack& t)
    {
        const auto& st = t.getStretch();
        return st.ahead && st.aheadDone > 0 ? (int64_t)(st.seat.seeded + st.seat.sought) : (int64_t)0;
    };
    std::array<AheadSeat, 6> seats{};
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    while (host.sample < to)
    {
        if (host.sample == changeAt)
        {
            p.setStateInformation (next.getData(), (int)next.getSize());
            ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return loadsFinished (p); }));
        }
        const auto blockAt = host.sample;
        renderBlock (p, host, buffer, midi);
        for (size_t t = 0; t < 6; ++t)
        {
            auto& seat = seats[t];
            const auto read = readSoFar (*tracks[t]);
            if (blockAt < from || read <= 0 || (seat.first >= 0 && read <= seat.input))
                continue;
            if (seat.first < 0)
                seat = { blockAt, read, blockAt, read };
            seat.last = blockAt;
            seat.input = read;
        }
    }
    p.releaseResources();
    p.setPlayHead (nullptr);

    // A seat reads its input (a seed of the history before its first output and the input its
    // latency looks ahead) in pieces over its first blocks: its even share of a block is that input
    // over the blocks it reads in.
    int seated = 0;
    for (const auto& seat : seats)
    {
        if (seat.first < 0)
            continue;
        ++seated;
        const auto blocks = (seat.last - seat.first) / c.block + 1;
        const auto share = (double)seat.input / (double)blocks;
        EXPECT_LE ((double)seat.read, 2.0 * share)
            << "the seat begun at host sample " << seat.first << " read " << seat.read
            << " input frames in its first block; its share of a block is " << share << " (" << seat.input
            << " frames over " << blocks << " blocks)";
    }
    EXPECT_GE (seated, 3) << "the loop end's seats are made ahead";
    // Read whole, the seat there read its first piece in the named block; read by its share, a
    // few blocks before.
    if (c.namedBlock >= 0)
        EXPECT_TRUE (std::any_of (seats.begin(), seats.end(),
                                  [&] (auto& s)
                                  { return s.first <= c.namedBlock && s.first > c.namedBlock - 8 * c.block; }))
            << "a seat begins by host sample " << c.namedBlock;
}

INSTANTIATE_TEST_SUITE_P (Cases, AheadSeatReads,
                          ::testing::Values (HostCase{ "rate96k32", 96000.0, 32, 1227552 },
                                             HostCase{ "rate48k64", 48000.0, 64, -1 },
                                             HostCase{ "rate44k512", 44100.0, 512, -1 }),
                          [] (const auto& info) { return std::string (info.param.label); });

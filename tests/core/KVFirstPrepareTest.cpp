// An instance's first prepare while the host already plays (inserted or switched on during
// playback): its tracks were never seated, and the host's position is known only in the first
// block. In real time the seats are spread over the first blocks, counted here by their pieces of
// work per block; offline every track sounds from the first sample, seated at once.

#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/PoolGate.h"
#include "tests/support/SystemCallCounter.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

namespace
{
struct HostCase
{
    double rate;
    int block;
};

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

/** A host that plays (or stands) at 120 bpm from its timeline position `sample`, at `rate`. */
struct Host : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (playing);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double)sample / rate);
        return info;
    }

    double rate = 44100.0;
    juce::int64 sample = 0;
    bool playing = true;
};

/** Per block and track, the seat pieces run; and the main bus's audio. */
struct FirstBlocks
{
    std::vector<std::array<uint32_t, 6>> pieces;
    std::vector<float> peaks; // per block, the main bus's first channel's
    juce::AudioBuffer<float> audio;
    std::size_t allocations = 0, waits = 0;
    long long systemCalls = -1; // -1: not counted here (no tracefs or no root)
    int landed = -1;            // the first block after which every sample had been taken
};

/** A fresh processor with the demo state loaded before its first prepare, prepared while the host
    plays half a second into its timeline (a loop position no stopped block primed), then `seconds`
    of blocks from there. */
FirstBlocks playAfterFirstPrepare (const HostCase& c, bool offline, double seconds, int bypassFrom = -1,
                                   int bypassTo = -1)
{
    FirstBlocks out;
    KVProcessor p;
    Host head;
    head.rate = c.rate;
    head.sample = (juce::int64) (0.5 * c.rate);
    p.setPlayHead (&head);
    p.setNonRealtime (offline);
    const auto state = KVDemoState::build (KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)),
                                           KVDemoState::demoPattern(), 0);
    p.getManager().loadStateFromXml (state.get(), false);
    const auto loaded = KVTest::runMessageLoopUntil (
        [&]
        {
            for (auto& t : p.getSequencer().getTracks())
                if (t->getAudioFile().isLoading() || !t->getAudioFile().isLoaded())
                    return false;
            return true;
        });
    EXPECT_TRUE (loaded) << "the demo's samples never loaded";
    p.prepareToPlay (c.rate, c.block);

    const auto blocks = (int)std::ceil (seconds * c.rate / c.block);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    out.audio.setSize (2, blocks * c.block);
    out.pieces.reserve ((size_t)blocks);
    const auto& tracks = p.getSequencer().getTracks();
    const auto piecesNow = [&]
    {
        std::array<uint32_t, 6> n{};
        for (size_t t = 0; t < n.size(); ++t)
            n[t] = tracks[t]->getSeatPieces();
        return n;
    };
    const KVTest::SystemCallCounter calls;
    if (calls.available())
        out.systemCalls = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == bypassFrom || b == bypassTo)
            p.getBypassParameter()->setValue (b == bypassFrom ? 1.0f : 0.0f);
        const auto before = piecesNow();
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            const KVTest::LockWaitCounter waits;
            const KVTest::AllocationCounter allocations;
            const auto callsBefore = calls.read();
            p.processBlock (buffer, midi);
            const auto made = KVTest::SystemCallCounter::between (callsBefore, calls.read());
            out.allocations += allocations.count();
            out.waits += waits.count();
            if (calls.available())
                out.systemCalls += made;
        }
        head.sample += c.block;
        auto after = piecesNow();
        for (size_t t = 0; t < after.size(); ++t)
            after[t] -= before[t];
        out.pieces.push_back (after);
        for (int ch = 0; ch < 2; ++ch)
            out.audio.copyFrom (ch, b * c.block, buffer, ch, 0, c.block);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    return out;
}

/** Per block and track, the seat pieces run, from a fresh processor given the demo state and
    prepared at once, its samples still loading (a host inserting an instrument or opening a session
    calls processBlock right away), the host playing or standing half a second into its timeline.
    What the message thread has posted (the loaded samples' installs) runs between blocks, so each
    sample lands in whichever block follows its load; blocks go on until every track has taken its
    sample, then `seconds` more. The peak of those last blocks is kept in `audio` (one sample).
    `samples`: the state's loops, the demo's unless given (an empty file leaves its track empty). */
FirstBlocks playWhileLoading (const HostCase& c, bool playing, double seconds, std::array<juce::File, 6> samples = {})
{
    if (std::all_of (samples.begin(), samples.end(), [] (const juce::File& f) { return f == juce::File(); }))
        samples = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    FirstBlocks out;
    KVProcessor p;
    Host head;
    head.rate = c.rate;
    head.sample = (juce::int64) (0.5 * c.rate);
    head.playing = playing;
    p.setPlayHead (&head);
    {
        // Held past the state's call, which would take in a load finished within it: every sample
        // is still loading when the prepare begins.
        const KVTest::PoolGate gate (p.getManager().getPool());
        const auto state = KVDemoState::build (samples, KVDemoState::demoPattern(), 0);
        p.getManager().loadStateFromXml (state.get(), false);
    }
    p.prepareToPlay (c.rate, c.block);

    const auto& tracks = p.getSequencer().getTracks();
    const auto adopted = [&]
    {
        for (size_t t = 0; t < tracks.size(); ++t)
        {
            const auto& file = tracks[t]->getAudioFile();
            if (samples[t] != juce::File() && (file.isLoading() || !file.isLoaded() || !file.isPrepared()))
                return false;
        }
        return true;
    };
    const auto piecesNow = [&]
    {
        std::array<uint32_t, 6> n{};
        for (size_t t = 0; t < n.size(); ++t)
            n[t] = tracks[t]->getSeatPieces();
        return n;
    };
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    juce::MidiBuffer midi;
    out.audio.setSize (1, 1);
    out.audio.clear();
    const auto after = (int)std::ceil (seconds * c.rate / c.block);
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32)KVTest::generousTimeoutMs;
    for (int left = after; left > 0;)
    {
        const auto before = piecesNow();
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            const KVTest::LockWaitCounter waits;
            const KVTest::AllocationCounter allocations;
            p.processBlock (buffer, midi);
            out.allocations += allocations.count();
            out.waits += waits.count();
        }
        if (playing)
            head.sample += c.block;
        auto now = piecesNow();
        for (size_t t = 0; t < now.size(); ++t)
            now[t] -= before[t];
        out.pieces.push_back (now);
        out.peaks.push_back (buffer.getMagnitude (0, 0, c.block));
        if (adopted())
        {
            if (out.landed < 0)
                out.landed = (int)out.pieces.size() - 1;
            --left;
            out.audio.setSample (0, 0, juce::jmax (out.audio.getSample (0, 0), buffer.getMagnitude (0, c.block)));
        }
        else if (juce::Time::getMillisecondCounter() > giveUp)
        {
            ADD_FAILURE() << "the demo's samples never loaded";
            break;
        }
        else
            KVTest::flushMessages();
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    return out;
}

/** Every track seated, none whole in one block, and the seats following one another: at most two
    tracks (one ending, the next beginning) work on theirs in any one block. */
void expectSeatsSpread (const std::vector<std::array<uint32_t, 6>>& pieces)
{
    for (size_t t = 0; t < 6; ++t)
    {
        uint32_t total = 0, most = 0;
        for (const auto& block : pieces)
        {
            total += block[t];
            most = juce::jmax (most, block[t]);
        }
        EXPECT_GT (total, 0u) << "track " << t + 1 << " was never seated";
        EXPECT_LT (most, total) << "track " << t + 1 << " seated whole in one block";
    }
    for (size_t b = 0; b < pieces.size(); ++b)
    {
        const auto seating = std::count_if (pieces[b].begin(), pieces[b].end(), [] (uint32_t n) { return n > 0; });
        EXPECT_LE (seating, 2) << "block " << b;
    }
}

class KVFirstPrepareWhilePlaying : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
    }

    std::unique_ptr<FreshStorage> storage;
};
} // namespace

TEST_P (KVFirstPrepareWhilePlaying, SeatsNoTrackWholeInOneBlock)
{
    // Long enough for the last track to come in (at most 0.5 s at 44.1 kHz).
    const auto first = playAfterFirstPrepare (GetParam(), false, 0.7);
    ASSERT_FALSE (first.pieces.empty());
    expectSeatsSpread (first.pieces);

    EXPECT_GT (first.audio.getMagnitude (0, 0, first.audio.getNumSamples()), 0.01f) << "the tracks came in";
    EXPECT_EQ (first.allocations, 0u);
    EXPECT_EQ (first.waits, 0u);
    if (first.systemCalls >= 0)
        EXPECT_EQ (first.systemCalls, 0) << "system calls inside processBlock";
}

TEST_P (KVFirstPrepareWhilePlaying, OfflineEveryTrackSoundsFromTheFirstSample)
{
    // Nothing comes in late when rendering offline: every seat is made in the first block.
    const auto first = playAfterFirstPrepare (GetParam(), true, 0.1);
    ASSERT_FALSE (first.pieces.empty());
    for (size_t t = 0; t < 6; ++t)
    {
        EXPECT_GT (first.pieces.front()[t], 0u) << "track " << t + 1;
        for (size_t b = 1; b < first.pieces.size(); ++b)
            EXPECT_EQ (first.pieces[b][t], 0u) << "track " << t + 1 << ", block " << b;
    }
    EXPECT_GT (first.audio.getMagnitude (0, 0, GetParam().block), 0.0f) << "sounds in the first block";
}

// The hosts' common rates, with blocks from the smallest hosts use to the largest: 44.1, 48 and 96 kHz
// with 32, 64, 512 and 2048.
const auto hostGrid = ::testing::Values (HostCase{ 44100.0, 32 }, HostCase{ 44100.0, 64 }, HostCase{ 44100.0, 512 },
                                         HostCase{ 44100.0, 2048 }, HostCase{ 48000.0, 32 }, HostCase{ 48000.0, 64 },
                                         HostCase{ 48000.0, 512 }, HostCase{ 48000.0, 2048 }, HostCase{ 96000.0, 32 },
                                         HostCase{ 96000.0, 64 }, HostCase{ 96000.0, 512 }, HostCase{ 96000.0, 2048 });

std::string caseName (const ::testing::TestParamInfo<HostCase>& info)
{
    return juce::String ((int)info.param.rate).toStdString() + "Hz_" + std::to_string (info.param.block);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, KVFirstPrepareWhilePlaying, hostGrid, caseName);

// An instance prepared and played at once, its samples still loading: each sample lands in some
// block, stopped or playing, and the seat it brings is spread over blocks there as well.
class KVFirstPrepareWhileLoading : public KVFirstPrepareWhilePlaying
{
};

TEST_P (KVFirstPrepareWhileLoading, SeatsNoTrackWholeInOneBlock)
{
    for (const auto playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        const auto first = playWhileLoading (GetParam(), playing, 0.7);
        ASSERT_FALSE (first.pieces.empty());
        expectSeatsSpread (first.pieces);
        if (playing)
            EXPECT_GT (first.audio.getSample (0, 0), 0.01f) << "the tracks came in";
        EXPECT_EQ (first.allocations, 0u);
        EXPECT_EQ (first.waits, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, KVFirstPrepareWhileLoading, hostGrid, caseName);

// A sample landing alone waits for no other track's entry: the last track's loop, on its own,
// begins its seat as it lands (in the render's blocks, or, made off the audio thread, before it
// sounds from them), and sounds.
TEST (KVFirstPrepareLateEntries, ASampleLandingAloneComesInAtOnce)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    const FreshStorage storage;
    const HostCase c{ 44100.0, 32 };
    std::array<juce::File, 6> samples{};
    samples[5] = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE))[5];
    const auto first = playWhileLoading (c, true, 0.3, samples);
    ASSERT_GE (first.landed, 0);
    auto seatFrom = first.pieces.size();
    for (size_t b = 0; b < first.pieces.size() && seatFrom == first.pieces.size(); ++b)
        if (first.pieces[b][5] > 0 || first.peaks[b] > 0.0f)
            seatFrom = b;
    ASSERT_NE (seatFrom, first.pieces.size()) << "never seated";
    const auto waited = ((int)seatFrom - first.landed) * c.block;
    // Under one entry's reads: the booking of five tracks before it would be five windows.
    EXPECT_LT (waited, KVTrack::lateReadAtLeast) << "waited " << waited << " samples after landing";
    EXPECT_GT (first.audio.getSample (0, 0), 0.01f) << "never sounded";
}

// The late entries are paced by the host's position alone: the same audio at any host block size,
// up to the largest, whose blocks the entries' windows are made to outlast.
TEST (KVFirstPrepareLateEntries, SameAudioAtAnyBlockSize)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto small = playAfterFirstPrepare ({ rate, 32 }, false, 0.7);
        for (const auto block : { 512, 2048 })
        {
            const auto large = playAfterFirstPrepare ({ rate, block }, false, 0.7);
            const auto n = juce::jmin (small.audio.getNumSamples(), large.audio.getNumSamples());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (small.audio.getSample (c, i), large.audio.getSample (c, i))
                        << rate << " Hz, 32 against " << block << ": channel " << c << ", sample " << i;
        }
    }
}

// The first block after an instance's first prepare meets the whole render cold: it carries the
// start alone. No track reads its input in it (nor, at the smallest blocks, in the few after it),
// and the first entry's seat begins right after.
TEST (KVFirstPrepareLateEntries, TheFirstBlocksReadNoInput)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    constexpr int quietSamples = 128;
    for (const auto c : { HostCase{ 44100.0, 32 }, HostCase{ 48000.0, 64 }, HostCase{ 96000.0, 32 },
                          HostCase{ 96000.0, 64 }, HostCase{ 96000.0, 128 } })
    {
        SCOPED_TRACE (::testing::PrintToString (c));
        const auto first = playAfterFirstPrepare (c, false, 0.05);
        const auto quietBlocks = (size_t)(quietSamples / c.block);
        ASSERT_GT (first.pieces.size(), quietBlocks + 1);
        for (size_t b = 0; b < quietBlocks; ++b)
            for (size_t t = 0; t < 6; ++t)
                EXPECT_EQ (first.pieces[b][t], 0u) << "block " << b << ", track " << t + 1;
        const auto& next = first.pieces[quietBlocks];
        EXPECT_TRUE (std::any_of (next.begin(), next.end(), [] (uint32_t n) { return n > 0; }))
            << "the first entry's seat begins right after";
        EXPECT_EQ (first.allocations, 0u);
        EXPECT_EQ (first.waits, 0u);
    }
}

// A bypass while the tracks come in: the blocks it skips leave the late seats behind the host, so
// its end seats them at once, as it seats tracks that played: from there on the audio is what an
// offline render's (every track seated in the first block) gives.
TEST (KVFirstPrepareLateEntries, ABypassEndSeatsTheLateTracksAtOnce)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const HostCase c{ 48000.0, 64 };
    const auto from = (int)(0.02 * c.rate / c.block), to = (int)(0.1 * c.rate / c.block);
    const auto late = playAfterFirstPrepare (c, false, 0.5, from, to);
    const auto offline = playAfterFirstPrepare (c, true, 0.5, from, to);
    ASSERT_EQ (late.audio.getNumSamples(), offline.audio.getNumSamples());
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = to * c.block; i < late.audio.getNumSamples(); ++i)
        {
            peak = juce::jmax (peak, std::abs (offline.audio.getSample (ch, i)));
            ASSERT_EQ (late.audio.getSample (ch, i), offline.audio.getSample (ch, i))
                << "channel " << ch << ", sample " << i;
        }
    EXPECT_GT (peak, 0.01f) << "the tracks play after the bypass";
}

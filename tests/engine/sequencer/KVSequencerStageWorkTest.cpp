// Six tracks' stretchers each run their frames' stages as their own schedules come due; at small
// host blocks the sequencer spreads that work evenly over the blocks, without changing the sound.
// A hit's frame reads its input in those stages too, not whole in the block the hit falls in, and
// a host cycle's seats for its start are made before the cycle's last span, not in it.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace KVTest;

namespace
{
struct WorkCase
{
    const char* label;
    double rate;
    int block;
    double p99OverMedian; // the bound (2.5 and 1.8 without the levelling)
};

/** Six tracks of drums over vowels, their slices transposed: hits, scaled hits and tones. */
class StageWorkRig : public SequencerRenderTest
{
protected:
    /** Track `t`'s sample: drums over vowels, each track's hits a little apart from the others'. */
    juce::File drumSample (int t)
    {
        const auto length = (int)(2.0 * KVStretchTest::sampleRate);
        const auto material = KVStretchTest::stereoMaterial (length);
        juce::AudioBuffer<float> audio (2, length);
        const auto shift = t * length / 23;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, material[(size_t)c][(size_t)((i + shift) % length)]);
        return writeWav (temp.get().getChildFile ("drums" + juce::String (t) + ".wav"), audio,
                         KVStretchTest::sampleRate);
    }

    /** The six tracks' stage work (schedule units) in each of `blocks` blocks of `block` samples. */
    static std::vector<int64_t> workPerBlock (KVRenderHarness& h, int blocks, int block)
    {
        const auto total = [&]
        {
            int64_t sum = 0;
            for (int t = 0; t < 6; ++t)
                sum += h.track (t).stageWork();
            return sum;
        };
        std::vector<int64_t> work;
        Recording rec;
        for (int b = 0; b < blocks; ++b)
        {
            const auto before = total();
            record (h, rec, block, block);
            work.push_back (total() - before);
        }
        return work;
    }

    static int64_t quantile (std::vector<int64_t> v, double q)
    {
        std::sort (v.begin(), v.end());
        return v[(size_t)std::lround (q * (double)(v.size() - 1))];
    }

    /** A playing harness of the six tracks at `rate` in blocks of `block`; `synced`: following a
        host from its sample 0. */
    std::unique_ptr<KVRenderHarness> playingRig (double rate, int block, bool synced = false)
    {
        KVRenderHarness::Format format;
        format.sampleRate = rate;
        format.blockSize = block;
        for (int t = 0; t < 6; ++t)
            samples[(size_t)t] = drumSample (t);
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        if (synced)
        {
            h->getPlayhead().setSyncToHost (true);
            h->getPlayhead().setHostPosition (0);
        }
        h->setPlaying (true);
        return h;
    }
};

class SequencerStageWork : public StageWorkRig, public ::testing::WithParamInterface<WorkCase>
{
};

struct HostCase
{
    const char* label;
    double rate;
    int block;
};

class SequencerHitFrames : public StageWorkRig, public ::testing::WithParamInterface<HostCase>
{
};

class SequencerCycleSeats : public StageWorkRig, public ::testing::WithParamInterface<HostCase>
{
};
} // namespace

TEST_P (SequencerStageWork, SmallBlocksCarryAnEvenShareOfTheStageWork)
{
    const auto c = GetParam();
    auto h = playingRig (c.rate, c.block);
    const auto second = (int)(c.rate / c.block);
    workPerBlock (*h, second / 2, c.block); // past the seats of the start
    const auto work = workPerBlock (*h, 2 * second, c.block);
    const auto median = quantile (work, 0.5), p99 = quantile (work, 0.99);
    ASSERT_GT (median, 0) << "the tracks' frames run";
    EXPECT_LE ((double)p99, c.p99OverMedian * (double)median) << "median " << median << ", p99 " << p99;
}

INSTANTIATE_TEST_SUITE_P (Cases, SequencerStageWork,
                          ::testing::Values (WorkCase{ "rate96k32", 96000.0, 32, 1.75 },
                                             WorkCase{ "rate44k32", 44100.0, 32, 1.75 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_P (SequencerHitFrames, ReadTheirInputInTheirStages)
{
    // A hit's reset frame falls about a latency before the hit sounds. Read there, its input and
    // its hit's measure (cold frame-sized arrays per channel) landed whole in that one block, on
    // top of the block's share of the stages: the work a busy machine made dear there. In steady
    // play every frame's input is in the ring when it falls, so none is read outside its stages.
    const auto c = GetParam();
    auto h = playingRig (c.rate, c.block);
    const auto reads = [&]
    {
        int64_t sum = 0;
        for (int t = 0; t < 6; ++t)
            sum += h->track (t).framesReadAtCapture();
        return sum;
    };
    const auto second = (int)std::ceil (c.rate / c.block);
    Recording rec;
    for (int b = 0; b < second / 2; ++b) // past the seats of the start
        record (*h, rec, c.block, c.block);
    int blocksReading = 0, firstReading = -1;
    int64_t framesRead = 0;
    const auto hits = [&]
    {
        int64_t sum = 0;
        for (int t = 0; t < 6; ++t)
            for (const auto& pair : h->track (t).getStretch().pairs)
                sum += pair.mono.hitFrames() + pair.stereo.hitFrames();
        return sum;
    };
    const auto hitsBefore = hits();
    for (int b = 0; b < 2 * second; ++b)
    {
        const auto before = reads();
        record (*h, rec, c.block, c.block);
        if (reads() > before)
        {
            ++blocksReading;
            framesRead += reads() - before;
            if (firstReading < 0)
                firstReading = b;
        }
    }
    EXPECT_GT (hits() - hitsBefore, 12) << "the drums' hits fall";
    EXPECT_EQ (blocksReading, 0) << framesRead << " channel frames read where they fell, from block " << firstReading;
}

INSTANTIATE_TEST_SUITE_P (Cases, SequencerHitFrames,
                          ::testing::Values (HostCase{ "rate96k32", 96000.0, 32 }, HostCase{ "rate48k64", 48000.0, 64 },
                                             HostCase{ "rate44k512", 44100.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_P (SequencerCycleSeats, AreMadeBeforeTheCyclesLastSpan)
{
    // A host cycle from sample 0 whose end falls mid-block; the host jumps back at the next block
    // boundary, dropping what it played past the end, as the bundle bench's late cycle does. Six
    // tracks seating for the cycle's start within the one priming span before its end read their
    // input and ran every frame their first output needs in that span's blocks: three times the
    // stage work of plain play in each of them, which a busy machine made dear. Seated ahead, over
    // the spans before, that span's blocks read no seat's input and carry about a plain block's
    // stage work; the jump still re-seats nothing.
    const auto c = GetParam();
    auto h = playingRig (c.rate, c.block, true);
    auto& ph = h->getPlayhead();
    const auto end = (int64_t)((std::floor (1.2 * c.rate / c.block) + 0.5) * c.block);
    const auto lead = h->track (0).loopEndLead();
    ASSERT_GT (lead, 0);
    const auto sum = [&] (auto of)
    {
        int64_t n = 0;
        for (int t = 0; t < 6; ++t)
            n += (int64_t)of (h->track (t));
        return n;
    };
    const auto work = [&] { return sum ([] (KVTrack& t) { return t.stageWork(); }); };
    const auto pieces = [&] { return sum ([] (KVTrack& t) { return t.getSeatPieces(); }); };
    const auto resets = [&] { return sum ([] (KVTrack& t) { return t.getStretcherResets(); }); };

    std::vector<int64_t> plain, lastSpan;
    int64_t piecesInLastSpan = 0, resetsAtJumps = 0;
    int jumps = 0;
    Recording rec;
    while (jumps < 3)
    {
        const auto jumped = ph.getPosition() >= end;
        if (jumped)
        {
            ph.setHostPosition (0);
            ++jumps;
        }
        ph.setHostCycle (0, end);
        const auto at = ph.getPosition();
        const auto w = work(), p = pieces(), r = resets();
        record (*h, rec, c.block, c.block);
        if (jumped)
            resetsAtJumps += resets() - r;
        // From the second pass on: the first began from the start's own seats.
        const auto inLastSpan = at + c.block > end - lead && at < end;
        if (jumps >= 1 && inLastSpan)
        {
            lastSpan.push_back (work() - w);
            piecesInLastSpan += pieces() - p;
        }
        else if (jumps >= 1 && at > c.rate / 4 && at + c.block <= end - 20 * (int64_t)lead)
            plain.push_back (work() - w);
    }

    ASSERT_FALSE (plain.empty());
    ASSERT_FALSE (lastSpan.empty());
    const auto median = quantile (plain, 0.5), p99 = quantile (plain, 0.99);
    const auto worst = *std::max_element (lastSpan.begin(), lastSpan.end());
    double mean = 0.0;
    for (const auto w : lastSpan)
        mean += (double)w / (double)lastSpan.size();
    ASSERT_GT (median, 0) << "the tracks' frames run";
    EXPECT_EQ (resetsAtJumps, 0) << "the host's jump re-seated";
    EXPECT_EQ (piecesInLastSpan, 0) << "seat pieces read in the cycle's last span";
    EXPECT_LE (mean, 1.5 * (double)median) << "the last span's mean stage work per block; plain median " << median;
    EXPECT_LE (worst, 2 * p99) << "the last span's dearest block's stage work; plain p99 " << p99;
}

INSTANTIATE_TEST_SUITE_P (Cases, SequencerCycleSeats,
                          ::testing::Values (HostCase{ "rate96k32", 96000.0, 32 }, HostCase{ "rate48k64", 48000.0, 64 },
                                             HostCase{ "rate44k512", 44100.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

// A host's loop cycle: where the host reports it, the tracks prime for the cycle's start before the
// host jumps back, and the jump re-seats nothing. The jump plays what a jump seated at once plays,
// and the render is the same at any host block size. A stop that returns the host to its start
// re-seats nothing either.
#include "tests/engine/sequencer/SequencerRenderFixture.h"

#include <gtest/gtest.h>

using namespace KVTest;

namespace
{
constexpr int64_t cycleStart = 12 * 2048, cycleEnd = cycleStart + 40 * 2048; // host samples
constexpr int64_t firstPosition = cycleStart + 10 * 2048;
constexpr int total = 60 * 2048; // past one jump, by as much again

struct CycleCase
{
    const char* label;
    double rate;
    int block;
};

class SequencerCycleJump : public SequencerRenderTest, public ::testing::WithParamInterface<CycleCase>
{
protected:
    struct Render
    {
        Recording rec;
        uint32_t resetsAtJumps = 0; // stretcher re-seats made by the host's jump blocks
        int jumps = 0;
        int64_t offGrid = 0; // at the end: the loop position less the host's place in the loop
        uint32_t seats = 0;  // stretcher re-seats over the whole render
        int64_t late = 0;    // samples the host played past the cycle's end before it jumped
    };

    /** How the host jumps back at its next block past the cycle's end. */
    enum class Jump
    {
        cutAtEnd,      // it ended the block before on the cycle's end
        carriesOver,   // it lands as far past the cycle's start as it played past the end
        dropsOvershoot // it lands on the cycle's start: up to a block behind the loop
    };

    /** Six tracks with slice pitches, following a host that plays its cycle in blocks of at most
        `block`. `reported`: the host tells its cycle. `cutAtEnd`: the host ends a block on the
        cycle's end; otherwise it jumps at its next block, carrying the overshoot over. */
    Render render (double rate, int block, bool reported, bool cutAtEnd, Jump jump = Jump::carriesOver,
                   int64_t startOffset = 0)
    {
        if (cutAtEnd)
            jump = Jump::cutAtEnd;
        KVRenderHarness::Format format;
        format.sampleRate = rate;
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 7 + t) % 13 - 6));
        h->getPlayhead().setSyncToHost (true);
        h->getPlayhead().setHostPosition (firstPosition + startOffset);
        h->setPlaying (true);

        auto resets = [&]
        {
            uint32_t n = 0;
            for (int t = 0; t < 6; ++t)
                n += h->track (t).getStretcherResets();
            return n;
        };

        Render r;
        for (int done = 0; done < total;)
        {
            auto& ph = h->getPlayhead();
            const auto jumps = ph.getPosition() >= cycleEnd;
            if (jumps)
            {
                r.late = ph.getPosition() - cycleEnd;
                ph.setHostPosition (cycleStart + (jump == Jump::dropsOvershoot ? 0 : ph.getPosition() - cycleEnd));
                ++r.jumps;
            }
            ph.setHostCycle (reported ? cycleStart : 0, reported ? cycleEnd : 0);

            auto n = juce::jmin (block, total - done);
            if (jump == Jump::cutAtEnd && ph.getPosition() < cycleEnd)
                n = (int)juce::jmin ((int64_t)n, cycleEnd - ph.getPosition());
            const auto before = resets();
            record (*h, r.rec, n, block);
            if (jumps)
                r.resetsAtJumps += resets() - before;
            r.seats += resets() - before;
            done += n;
        }
        const auto& ph = h->getPlayhead();
        const auto length = ph.getRangeLength();
        const auto inLoop = ph.getRangeStart() + ((ph.getPosition() - ph.getRangeStart()) % length + length) % length;
        r.offGrid = ph.getLoopPosition() - inLoop;
        return r;
    }

    /** Every sample of every bus the same, but for the crossfade after `jumpAt` (when >= 0), whose
        gains the two ways compute in a different order: there within float rounding. */
    static void expectSame (const Recording& a, const Recording& b, const char* what, int64_t jumpAt = -1)
    {
        for (int t = -1; t < 6; ++t)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& x = t < 0 ? a.main[(size_t)ch] : a.bus (t, ch);
                const auto& y = t < 0 ? b.main[(size_t)ch] : b.bus (t, ch);
                ASSERT_EQ (x.size(), y.size());
                for (size_t i = 0; i < x.size(); ++i)
                {
                    const auto inFade =
                        jumpAt >= 0 && (int64_t)i >= jumpAt && (int64_t)i < jumpAt + KVTrack::crossfadeLength;
                    if (inFade ? std::abs (x[i] - y[i]) > 1.0e-5f : x[i] != y[i])
                    {
                        ADD_FAILURE() << what << ", bus " << t << " channel " << ch << ", first differs at " << i
                                      << ": " << x[i] << " against " << y[i];
                        break;
                    }
                }
            }
    }
};
} // namespace

TEST_P (SequencerCycleJump, APrimedJumpPlaysWhatAJumpSeatedAtOncePlays)
{
    const auto c = GetParam();
    const auto primed = render (c.rate, c.block, true, true);
    const auto atOnce = render (c.rate, c.block, false, true);

    ASSERT_EQ (primed.jumps, 1);
    EXPECT_EQ (atOnce.resetsAtJumps, 6u);
    EXPECT_EQ (primed.resetsAtJumps, 0u) << "the primed jump re-seated";
    expectSame (primed.rec, atOnce.rec, "primed against seated at once", cycleEnd - firstPosition);
}

TEST_P (SequencerCycleJump, AnyBlockSizeRendersTheSameAcrossTheJump)
{
    // The host jumps at its next block, wherever that falls: the loop wraps on the cycle's end.
    const auto c = GetParam();
    const auto reference = render (c.rate, 2048, true, true);
    const auto overshooting = render (c.rate, c.block, true, false);
    expectSame (overshooting.rec, reference.rec, "overshooting host blocks against cut ones");
}

TEST_P (SequencerCycleJump, AHostLandingHalfABlockLateReseatsNothingInItsBlockAndStepsBackOntoItsPlace)
{
    // The cycle's end half a block into a host block: the loop wraps there, and a host that jumps
    // at its next block without carrying over what it played past the end lands half a block
    // behind the loop. Where that is beyond the tolerance of a jump, the landing block once
    // re-seated every track at once; now the loop plays on and the tracks step back onto the
    // host's place primed, one seat each, by the end of the render.
    const auto c = GetParam();
    const auto late = render (c.rate, c.block, true, false, Jump::dropsOvershoot, c.block / 2);
    const auto cut = render (c.rate, c.block, true, true, Jump::cutAtEnd, c.block / 2);

    ASSERT_EQ (late.jumps, 1);
    EXPECT_EQ (late.resetsAtJumps, 0u) << "the landing block re-seated";
    EXPECT_EQ (cut.offGrid, 0);
    // Within the tolerance of a jump (small blocks) the loop plays on where it is, as before;
    // beyond it, the step back seats each track once more than the cycle's own staging did.
    const auto beyond = late.late > 64;
    if (beyond)
        EXPECT_EQ (late.offGrid, 0) << "the loop stayed off the host's place";
    else
        EXPECT_EQ (late.offGrid, late.late);
    EXPECT_EQ (late.seats, cut.seats + (beyond ? 6u : 0u));
}

INSTANTIATE_TEST_SUITE_P (Cycles, SequencerCycleJump,
                          ::testing::Values (CycleCase{ "at44k64", 44100.0, 64 }, CycleCase{ "at48k17", 48000.0, 17 },
                                             CycleCase{ "at96k512", 96000.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (SequencerRenderTest, AStopThatReturnsTheHostToItsStartReseatsNothing)
{
    // The stop block only fades out; the stopped blocks then prime for where the host stands.
    auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 });
    h->getPlayhead().setSyncToHost (true);
    h->getPlayhead().setHostPosition (firstPosition);
    h->setPlaying (true);
    Recording rec;
    record (*h, rec, 44100, 512);

    uint32_t before = 0;
    for (int t = 0; t < 6; ++t)
        before += h->track (t).getStretcherResets();
    h->setPlaying (false);
    h->getPlayhead().setHostPosition (cycleStart);
    record (*h, rec, 512, 512);

    uint32_t after = 0;
    for (int t = 0; t < 6; ++t)
        after += h->track (t).getStretcherResets();
    EXPECT_EQ (after, before);
}

// Following a host: its tempo automation moves the loop with the bar and retimes the stretchers
// without re-seating them; only a real jump of its position (a loop cycle) re-seats. The render is
// the same at any host block size.
#include "tests/engine/sequencer/SequencerRenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KVTest;

namespace
{
constexpr int every = 1024;           // samples between tempo changes
constexpr int edges = 300;            // about 7 s at 44.1 kHz, past a loop end
constexpr int cycleEdge = 170;        // the host jumps back to its cycle start here
constexpr int64_t cycleStart = 50000; // host samples

class SequencerHostSync : public SequencerRenderTest
{
protected:
    struct Render
    {
        Recording rec;
        std::array<uint32_t, 6> rampResets{}; // stretcher re-seats between the start and the jump
        std::array<uint32_t, 6> jumpResets{}; // from the jump on
    };

    /** Six tracks, each playing its whole file, following the host through a tempo ramp and one
        cycle jump; blocks of at most `block`, cut at every change. */
    Render render (int block)
    {
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 });
        for (int t = 0; t < 6; ++t)
        {
            playWholeFile (*h, t);
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        }
        h->getPlayhead().setSyncToHost (true);
        h->getPlayhead().setHostPosition (12345); // the host starts mid-loop
        h->setPlaying (true);

        Render r;
        std::array<uint32_t, 6> atStart{}, atJump{};
        for (int done = 0; done < edges * every;)
        {
            if (done % every == 0)
            {
                const auto edge = done / every;
                if (edge == 1)
                    for (int t = 0; t < 6; ++t)
                        atStart[(size_t)t] = h->track (t).getStretcherResets();
                if (edge == cycleEdge)
                {
                    for (int t = 0; t < 6; ++t)
                        atJump[(size_t)t] = h->track (t).getStretcherResets();
                    h->getPlayhead().setHostPosition (cycleStart);
                }
                // 120 to 132 bpm and back, as a host's automation reaches the processor.
                h->getPlayhead().setTempo (132.0 - std::abs (edge - 150) * 0.08, true);
            }
            const auto n = juce::jmin (block, every - done % every);
            record (*h, r.rec, n, block);
            done += n;
        }

        for (int t = 0; t < 6; ++t)
        {
            r.rampResets[(size_t)t] = atJump[(size_t)t] - atStart[(size_t)t];
            r.jumpResets[(size_t)t] = h->track (t).getStretcherResets() - atJump[(size_t)t];
        }
        return r;
    }
};
} // namespace

TEST_F (SequencerHostSync, TempoRampRetimesAndOnlyTheCycleJumpReseats)
{
    const auto r = render (512);
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (r.rampResets[(size_t)t], 0u) << "track " << t + 1 << " re-seated in the ramp";
        EXPECT_EQ (r.jumpResets[(size_t)t], 1u) << "track " << t + 1 << " at the cycle jump";
    }
}

TEST_F (SequencerHostSync, AnyBlockSizeRendersTheSameSamples)
{
    const auto reference = render (512).rec;
    for (int block : { 17, 64, 1024 })
    {
        const auto rec = render (block).rec;
        for (int t = -1; t < 6; ++t)
            for (int c = 0; c < 2; ++c)
            {
                const auto& a = t < 0 ? rec.main[(size_t)c] : rec.bus (t, c);
                const auto& b = t < 0 ? reference.main[(size_t)c] : reference.bus (t, c);
                ASSERT_EQ (a.size(), b.size());
                const auto differs = std::mismatch (a.begin(), a.end(), b.begin());
                EXPECT_TRUE (differs.first == a.end()) << "blocks of " << block << ", bus " << t << " channel " << c
                                                       << ", first differs at " << (differs.first - a.begin());
            }
    }
}

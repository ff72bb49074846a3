// The sequencer renders the same samples at any host block size, through step gates, loop ends,
// a range change and a host's tempo ramp.
#include "tests/engine/SequencerRenderFixture.h"

using namespace KVTest;

namespace
{
class SequencerBlockSizes : public SequencerRenderTest
{
protected:
    /** Renders `edges` times `every` samples in blocks of at most `block`, cut at each edge, where
        `atEdge` changes the transport; every track plays, with slice pitches and gates. */
    template<typename AtEdge>
    static Recording renderCut (KVRenderHarness& h, int block, int every, int edges, AtEdge atEdge)
    {
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h.track (t).pitchUnit.setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        for (size_t s = 0; s < h.sequencer->pattern.size(); ++s)
            (*h.sequencer->pattern[s])[s % 6] = false; // gates open and close
        h.setPlaying (true);
        Recording rec;
        for (int done = 0; done < edges * every;)
        {
            if (done % every == 0)
                atEdge (done / every);
            const auto n = juce::jmin (block, every - done % every);
            record (h, rec, n, block);
            done += n;
        }
        return rec;
    }
};

void expectSameSamples (const Recording& rec, const Recording& reference, int block, float tolerance = 0.0f)
{
    for (int t = -1; t < 6; ++t)
    {
        const auto& a = t < 0 ? rec.main[0] : rec.bus (t);
        const auto& b = t < 0 ? reference.main[0] : reference.bus (t);
        ASSERT_EQ (a.size(), b.size());
        size_t first = a.size();
        float worst = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto d = std::abs (a[i] - b[i]);
            if (d > 0.0f && first == a.size())
                first = i;
            worst = std::max (worst, d);
        }
        EXPECT_LE (worst, tolerance) << "blocks of " << block << ", bus " << t << ", first differs at " << first;
    }
}
} // namespace

TEST_F (SequencerBlockSizes, AnyBlockSizeRendersTheSameSamples)
{
    auto render = [&] (int block)
    {
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 });
        return renderCut (*h, block, 69632, 3,
                          [&] (int edge)
                          {
                              if (edge == 1)
                                  h->playhead.setRange (juce::Range<double> (0.25, 0.75), true);
                          });
    };

    const auto reference = render (512);
    for (int block : { 1, 17, 64, 1024 })
        expectSameSamples (render (block), reference, block);
}

TEST_F (SequencerBlockSizes, AnyBlockSizeRendersTheSameSamplesUnderATempoRamp)
{
    // A new tempo every 1024 samples, 120 to 135 bpm and back, past two loop ends. Every cut has a
    // block edge on each change, so every block size sees the same time map and must render it
    // sample for sample.
    auto render = [&] (int block)
    {
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 });
        return renderCut (*h, block, 1024, 400,
                          [&] (int edge) { h->playhead.setTempo (135.0 - std::abs (edge - 200) * 0.075, true); });
    };

    const auto reference = render (512);
    for (int block : { 1, 17, 64, 1024 })
        expectSameSamples (render (block), reference, block);
}

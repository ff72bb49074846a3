// The sequencer renders the same samples at any host block size, through step gates, loop ends
// and a range change.
#include "tests/engine/SequencerRenderFixture.h"

using namespace KVTest;

TEST_F (SequencerRenderTest, AnyBlockSizeRendersTheSameSamples)
{
    auto render = [&] (int block)
    {
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 });
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).pitchUnit.setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        for (size_t s = 0; s < h->sequencer->pattern.size(); ++s)
            (*h->sequencer->pattern[s])[s % 6] = false; // gates open and close
        h->setPlaying (true);
        Recording rec;
        const int change = 69632;
        for (int done = 0; done < 3 * change;)
        {
            if (done == change)
                h->playhead.setRange (juce::Range<double> (0.25, 0.75), true);
            const auto n = juce::jmin (block, change - done % change);
            record (*h, rec, n, block);
            done += n;
        }
        return rec;
    };

    const auto reference = render (512);
    for (int block : { 1, 17, 64, 1024 })
    {
        const auto rec = render (block);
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
            EXPECT_EQ (worst, 0.0f) << "blocks of " << block << ", bus " << t << ", first differs at " << first;
        }
    }
}

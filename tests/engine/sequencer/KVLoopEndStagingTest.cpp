// Loop ends that change a track's slices or segment: the new map is primed ahead and enters on the
// wrap, without a click, on time, the same at any block size and without allocating.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/TrackTestAccess.h"

#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <functional>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
constexpr double rate = 44100.0;

/** A quiet tone with short loud bursts at the given times (seconds). */
struct HitSample
{
    juce::AudioBuffer<float> audio;

    HitSample (double seconds, const std::vector<double>& hits) : audio (2, (int)(seconds * rate))
    {
        juce::Random r (5);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (double)i / rate;
            auto v = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t);
            for (auto h : hits)
                if (t >= h && t < h + 0.05)
                    v += 0.7 * std::exp (-(t - h) / 0.004) * (r.nextFloat() * 2.0f - 1.0f);
            audio.setSample (0, i, (float)v);
            audio.setSample (1, i, (float)v);
        }
    }

    juce::File write (const juce::File& file, int from, int frames) const
    {
        juce::AudioBuffer<float> part (2, frames);
        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, audio, c, from, frames);
        return KVTest::writeWav (file, part, rate);
    }

    /** The largest step of the material between the bursts: the tone's. */
    static float toneStep() { return (float)(0.1 * 2.0 * juce::MathConstants<double>::pi * 110.0 / rate); }
};

/** The first sample at or after `from` whose level marks a burst. */
int onset (const std::vector<float>& x, size_t from)
{
    for (auto i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > 0.3f)
            return (int)i;
    return -1;
}

float maxStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (auto i = juce::jmax ((size_t)1, from); i < juce::jmin (to, x.size()); ++i)
        step = juce::jmax (step, std::abs (x[i] - x[i - 1]));
    return step;
}

/** The largest difference between two recordings of one length. */
float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float diff = 0.0f;
    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
        diff = juce::jmax (diff, std::abs (a[i] - b[i]));
    return diff;
}

struct StagingCase
{
    const char* name;
    bool segments; // a loop half its file (the segment advances every loop), else slice dice every loop
};
} // namespace

class LoopEndStagingTest : public SequencerRenderTest, public ::testing::WithParamInterface<StagingCase>
{
protected:
    static constexpr int loop = 16 * stepLength;

    /** Track 1 plays `file` on every step; with dice, its rearrange dice rolls at every loop end. */
    std::unique_ptr<KVRenderHarness> harnessFor (const juce::File& file, int factor, bool dice)
    {
        auto h = makeHarness ({});
        EXPECT_TRUE (h->loadSample (0, file));
        h->getSequencer().setPolyMode (true, false);
        for (auto& row : KVSequencerModelTestAccess::pattern (h->getSequencer()))
            (*row)[0] = true;
        h->track (0).setTrackFactor (kvCode<KVTrackFactor> (factor));
        h->getSequencer().getDice().getRandom().setSeed (99);
        if (dice)
        {
            h->getSequencer().getDice().track (0).setActive (KVUnitType::rearrange, true);
            h->getSequencer().getDice().track (0).setInfinityActive (true);
        }
        return h;
    }
};

TEST_P (LoopEndStagingTest, TheNewMapEntersOnTheWrapWithoutAWorkBurst)
{
    const auto& c = GetParam();
    // Bursts off the slice grid, so that a rearrangement moves them.
    const HitSample source (c.segments ? 8.0 : 4.0, { 0.31, 1.13, 2.47, 3.29, 4.21, 5.52, 6.07, 7.71 });
    const auto whole = source.write (temp / "whole.wav", 0, source.audio.getNumSamples());

    const auto length = loop + 22050;
    std::array<Recording, 3> recs;
    std::array<int, 3> blocks{ 17, 64, 512 };
    std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices> newSlices{};
    uint32_t resetsAtTheWrap = 0;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto h = harnessFor (whole, c.segments ? 2 : 3, !c.segments);
        h->setPlaying (true);
        record (*h, recs[b], loop - 8192, blocks[b]);
        const auto before = h->track (0).getStretcherResets();
        const auto pair = h->track (0).getStretch().current;
        {
            KVTest::AllocationCounter counter;
            record (*h, recs[b], 16384, blocks[b]);
            EXPECT_EQ (counter.count(), 0u) << "block " << blocks[b];
        }
        resetsAtTheWrap = h->track (0).getStretcherResets() - before;
        EXPECT_NE (h->track (0).getStretch().current, pair) << "the spare pair took over";
        record (*h, recs[b], length - loop - 8192, blocks[b]);
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, c.segments ? 1 : 0);
        newSlices = h->getPlayhead().getMap (0).slices;
    }

    // The change was primed by the spare pair: one seat, no immediate re-seat.
    EXPECT_EQ (resetsAtTheWrap, 1u);

    const auto& a = recs[2].bus (0);
    for (size_t b = 0; b < 2; ++b)
    {
        ASSERT_EQ (recs[b].bus (0).size(), a.size());
        EXPECT_EQ (maxDifference (recs[b].bus (0), a), 0.0f) << "block " << blocks[b] << " against 512";
    }

    // No click: around the wrap, where the source holds no burst, no step exceeds twice the tone's.
    ASSERT_GT (onset (a, loop - 4096), loop + 4096);
    EXPECT_LE (maxStep (a, loop - 4096, loop + 4096), 2.0f * HitSample::toneStep());

    // The reference: the new map playing from the start.
    std::unique_ptr<KVRenderHarness> r;
    if (c.segments)
        r = harnessFor (
            source.write (temp / "second.wav", source.audio.getNumSamples() / 2, source.audio.getNumSamples() / 2), 3,
            false);
    else
    {
        r = harnessFor (whole, 3, false);
        r->track (0).restoreMap (newSlices);
    }
    Recording ref;
    r->setPlaying (true);
    record (*r, ref, 22050, 512);

    // The first burst of the new loop sounds where the new map puts it.
    const auto expected = onset (ref.bus (0), 256);
    const auto got = onset (a, (size_t)loop + 256);
    ASSERT_GE (expected, 0);
    ASSERT_GE (got, 0);
    EXPECT_LE (std::abs (got - loop - expected), 44) << "samples after the wrap: " << got - loop << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P (LoopEnds, LoopEndStagingTest,
                          ::testing::Values (StagingCase{ "Segments", true }, StagingCase{ "SliceDice", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Six tracks staged at one loop end: each reads its first input piece and turns from reading its
// input to running its frames at places of its own, so no block carries six first pieces or six
// turns, and each renders the same at any block size.

TEST_F (LoopEndStagingTest, SixTracksStagedTogetherTurnApart)
{
    const HitSample source (4.0, { 0.31, 1.13, 2.47, 3.29 });
    const auto whole = source.write (temp / "whole.wav", 0, source.audio.getNumSamples());
    std::array<Recording, 2> recs;
    const std::array<int, 2> blocks{ 17, 512 };
    std::array<int, 6> stageSpans{};
    std::array<int, 6> firstRead{ -1, -1, -1, -1, -1, -1 }; // the 17-sample block of each seat's first piece
    std::array<int, 6> readingBlocks{}, runBlocks{};        // 17-sample blocks that read input, ran the latency
    std::array<int, 6> lastRead{}, lastRun{};
    int span = 0;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto h = harnessFor (whole, 3, true);
        for (int t = 1; t < 6; ++t)
        {
            EXPECT_TRUE (h->loadSample (t, whole));
            for (auto& row : KVSequencerModelTestAccess::pattern (h->getSequencer()))
                (*row)[(size_t)t] = true;
            h->track (t).setTrackFactor (KVTrackFactor::x2);
            h->getSequencer().getDice().track (t).setActive (KVUnitType::rearrange, true);
            h->getSequencer().getDice().track (t).setInfinityActive (true);
        }
        h->setPlaying (true);
        record (*h, recs[b], loop - 8192, blocks[b]);
        span = h->track (0).loopEndLead();

        KVTest::AllocationCounter counter;
        bool allStaged = false;
        for (int done = 0; done < 16384; done += blocks[b])
        {
            record (*h, recs[b], juce::jmin (blocks[b], 16384 - done), blocks[b]);
            auto staged = true;
            for (int t = 0; t < 6; ++t)
                staged = staged && h->track (t).getStretch().primingLeft > 0;
            if (staged && !allStaged)
                for (int t = 0; t < 6; ++t)
                    stageSpans[(size_t)t] = h->track (t).getStretch().seat.stageSpan;
            allStaged = allStaged || staged;
            for (size_t t = 0; t < 6 && b == 0; ++t)
            {
                const auto& st = h->track ((int)t).getStretch();
                if (st.primingLeft <= 0)
                    continue;
                if (firstRead[t] < 0 && st.seat.seeded > 0)
                    firstRead[t] = done / blocks[b];
                const auto read = st.seat.seeded + st.seat.sought + st.seat.run;
                readingBlocks[t] += read != lastRead[t] ? 1 : 0;
                runBlocks[t] += st.seat.run != lastRun[t] ? 1 : 0;
                lastRead[t] = read;
                lastRun[t] = st.seat.run;
            }
        }
        EXPECT_EQ (counter.count(), 0u) << "block " << blocks[b];
        EXPECT_TRUE (allStaged) << "block " << blocks[b];
    }

    // Each turn is a 24th of the span from the next, and every seat reads its input first.
    std::sort (stageSpans.begin(), stageSpans.end());
    for (size_t t = 0; t < 6; ++t)
    {
        EXPECT_LT (stageSpans[t], span);
        if (t > 0)
            EXPECT_GE (stageSpans[t] - stageSpans[t - 1], span / 24 - 1);
    }

    // The first pieces, whose caches are cold, come in track order, each in a block of its own; the
    // latency run, dearer per frame than the history, is not crowded into a seat's last blocks.
    for (size_t t = 0; t < 6; ++t)
    {
        EXPECT_GE (firstRead[t], 0) << "track " << t + 1;
        if (t > 0)
            EXPECT_GT (firstRead[t], firstRead[t - 1]) << "track " << t + 1;
        EXPECT_GE (runBlocks[t] * 10, readingBlocks[t] * 3)
            << "track " << t + 1 << ": " << runBlocks[t] << " of " << readingBlocks[t];
    }

    for (int t = 0; t < 6; ++t)
    {
        ASSERT_EQ (recs[0].bus (t).size(), recs[1].bus (t).size());
        EXPECT_EQ (maxDifference (recs[0].bus (t), recs[1].bus (t)), 0.0f)
            << "track " << t + 1 << ", block 17 against 512";
    }
}

//==============================================================================
// A loop end that moves while the new map primes falls back to an immediate re-seat: the events
// still run once (two segments: twice would land back on the first), and the track stays on time.

struct MovedLoopEndCase
{
    const char* name;
    std::function<void (KVRenderHarness&)> move;
};

class MovedLoopEndTest : public LoopEndStagingTest
{
protected:
    /** A two-segment hit loop, playing, 8192 samples before the loop's end (its span ahead). */
    std::unique_ptr<KVRenderHarness> playingBeforeTheEnd (Recording& rec)
    {
        const HitSample source (8.0, { 0.31, 1.13, 2.47, 3.29, 4.21, 5.52, 6.07, 7.71 });
        auto h = harnessFor (source.write (temp / "whole.wav", 0, source.audio.getNumSamples()), 2, false);
        h->setPlaying (true);
        record (*h, rec, loop - 8192, 64);
        return h;
    }

    /** The running pair reads where the transport's loop position asks. */
    static void expectOnTheGrid (KVRenderHarness& h)
    {
        const auto& track = h.track (0);
        const auto& S = track.getStretch().active().forChannels (KVTrackTestAccess::channelCount (track));
        const auto running = (double)KVTrackTestAccess::readPosition (track) - S.heldInput();
        const auto wanted = (double)h.getPlayhead().getLoopPosition() / track.getStretchRatio();
        EXPECT_LT (std::abs (wanted - running), 4.0 + 2.0 / track.getStretchRatio()) << "on the grid";
    }
};

TEST_F (MovedLoopEndTest, AMovedLoopEndReseatsAtOnceAndRunsTheEventsOnce)
{
    const HitSample source (8.0, { 0.31, 1.13, 2.47, 3.29, 4.21, 5.52, 6.07, 7.71 });
    const auto whole = source.write (temp / "whole.wav", 0, source.audio.getNumSamples());
    const MovedLoopEndCase cases[] = {
        { "tempo", [] (KVRenderHarness& h) { h.getPlayhead().setTempo (126.0, true); } },
        { "range",
          [] (KVRenderHarness& h) {
              h.getPlayhead().setRange ({ 0.0, 0.75 }, false);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = harnessFor (whole, 2, false);
        Recording rec;
        h->setPlaying (true);
        record (*h, rec, loop - 512, 64); // inside the span
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 1) << "decided a span ahead";
        const auto resets = h->track (0).getStretcherResets();
        c.move (*h);
        const auto end = h->getPlayhead().getRangeEnd();
        record (*h, rec, 64, 64);
        EXPECT_GT (h->track (0).getStretcherResets(), resets) << "re-seated at once";

        while (h->getPlayhead().getLoopPosition() < end - 64 && h->getPlayhead().getLoopPosition() > 0)
            record (*h, rec, 64, 64);
        record (*h, rec, 4096, 64);
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 1) << "the events ran once";
        EXPECT_FALSE (h->track (0).getStretch().handingOver());
    }
}

TEST_F (MovedLoopEndTest, AHostTempoRampKeepsTheHandoverOnTheWrap)
{
    // A new tempo every block moves the loop end by a fraction of a sample per block: the staged
    // seat is retimed and still takes over, without a second seat, and the track stays on time.
    Recording rec;
    auto h = playingBeforeTheEnd (rec);
    const auto resets = h->track (0).getStretcherResets();
    const auto pair = h->track (0).getStretch().current;

    double tempo = 120.0;
    KVTest::AllocationCounter counter;
    for (int b = 0; b < 16384 / 64; ++b)
    {
        tempo += 0.002;
        h->getPlayhead().setTempo (tempo, true);
        record (*h, rec, 64, 64);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (h->getPlayhead().getMap (0).segment, 1);
    EXPECT_EQ (h->track (0).getStretcherResets(), resets + 1) << "one staged seat";
    EXPECT_NE (h->track (0).getStretch().current, pair) << "the spare pair took over";
    expectOnTheGrid (*h);
}

TEST_F (MovedLoopEndTest, ATempoChangeAfterAnEarlyHandoverRetimesTheNewPair)
{
    // A falling tempo moves the loop end later while the staged seat counts down, so the new pair
    // takes over a few samples before the wrap. The tempo changes of those samples (one-sample
    // blocks) must retime it as the loop's start, a loop ahead, not seat it again at once.
    Recording rec;
    auto h = playingBeforeTheEnd (rec);
    const auto resets = h->track (0).getStretcherResets();
    const auto pair = h->track (0).getStretch().current;

    // 64-sample blocks on a falling tempo up to the loop's last 64 samples, then one-sample blocks
    // at a steady tempo; once the new pair has taken over, short of the wrap, one more tempo change.
    double tempo = 120.0;
    auto tookOverEarly = false, changedAfter = false;
    const auto& ph = h->getPlayhead();
    for (int done = 0; done < 16384;)
    {
        const auto nearWrap = ph.getRangeEnd() - ph.getLoopPosition() <= 64 && 2 * ph.getLoopPosition() > ph.getRangeEnd();
        const auto early = nearWrap && h->track (0).getStretch().current != pair;
        tookOverEarly = tookOverEarly || early;
        if (!nearWrap || (early && !changedAfter))
        {
            tempo -= nearWrap ? 0.0001 : 0.006;
            h->getPlayhead().setTempo (tempo, true);
            changedAfter = early;
        }
        const auto n = nearWrap ? 1 : 64;
        record (*h, rec, n, n);
        done += n;
    }
    ASSERT_TRUE (tookOverEarly) << "the new pair took over before the wrap";
    EXPECT_EQ (h->getPlayhead().getMap (0).segment, 1);
    EXPECT_EQ (h->track (0).getStretcherResets(), resets + 1) << "one staged seat";
    expectOnTheGrid (*h);
}

TEST_F (MovedLoopEndTest, AStopInsideTheSpanAndAShortLoopFallBack)
{
    const HitSample source (8.0, { 0.31, 1.13, 2.47, 3.29, 4.21, 5.52, 6.07, 7.71 });
    const auto whole = source.write (temp / "whole.wav", 0, source.audio.getNumSamples());

    {
        SCOPED_TRACE ("stop inside the span");
        auto h = harnessFor (whole, 2, false);
        Recording rec;
        h->setPlaying (true);
        record (*h, rec, loop - 512, 64);
        h->setPlaying (false);
        record (*h, rec, 1024, 64);
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 0) << "a stopped transport is back on the first segment";
        h->setPlaying (true);
        record (*h, rec, loop + 4096, 64); // from where it stopped, over the next loop end
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 1);
        EXPECT_FALSE (h->track (0).getStretch().handingOver());
    }
    {
        SCOPED_TRACE ("a loop shorter than two spans");
        auto h = harnessFor (whole, 2, false);
        const auto lead = h->track (0).loopEndLead();
        h->getPlayhead().setRange ({ 0.0, 1.5 * lead / (double)loop }, false);
        ASSERT_LT (h->getPlayhead().getRangeEnd() - h->getPlayhead().getRangeStart(), 2 * lead);
        Recording rec;
        h->setPlaying (true);
        record (*h, rec, 64, 64);
        const auto resets = h->track (0).getStretcherResets();
        const auto length = (int)(h->getPlayhead().getRangeEnd() - h->getPlayhead().getRangeStart());
        record (*h, rec, 4 * length, 64);
        EXPECT_GE (h->track (0).getStretcherResets(), resets + 3) << "a re-seat at each loop end";
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 0) << "four loop ends over two segments";
    }
}

//==============================================================================
// A loop that plays part of its file (trimmed to its first loop, whole or through a range) jumps
// back in its input at every wrap: that track is primed ahead and hands over on the wrap, rather
// than re-seating in the wrap's block, and the loop's events leave its segment alone.

struct JumpingInputCase
{
    const char* name;
    juce::Range<double> range;
};

class JumpingInputTest : public LoopEndStagingTest
{
};

TEST_F (JumpingInputTest, ATrackWhoseInputJumpsBackAtTheWrapHandsOverThere)
{
    const HitSample source (8.0, { 0.31, 1.13, 2.47, 3.29, 4.21, 5.52, 6.07, 7.71 });
    const auto whole = source.write (temp / "whole.wav", 0, source.audio.getNumSamples());
    const JumpingInputCase cases[] = { { "the whole pattern", { 0.0, 1.0 } }, { "a range", { 0.25, 0.5 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = harnessFor (whole, 2, false);
        h->track (0).setTrimmed (true);
        h->getPlayhead().setRange (c.range, false);
        const auto length = (int)(h->getPlayhead().getRangeEnd() - h->getPlayhead().getRangeStart());
        Recording rec;
        h->setPlaying (true);
        record (*h, rec, length - 4096, 64);
        const auto resets = h->track (0).getStretcherResets();
        const auto pair = h->track (0).getStretch().current;

        KVTest::AllocationCounter counter;
        record (*h, rec, 8192, 64); // over the wrap
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (h->track (0).getStretcherResets(), resets + 1) << "one staged seat";
        EXPECT_NE (h->track (0).getStretch().current, pair) << "the spare pair took over";
        EXPECT_EQ (h->getPlayhead().getMap (0).segment, 0);
        EXPECT_FALSE (h->track (0).getStretch().handingOver());
    }
}

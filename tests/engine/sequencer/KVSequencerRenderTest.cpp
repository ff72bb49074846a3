/*
 * Renders the sequencer block by block through a harness and checks the samples on the main and
 * track buses, the meters, the transport state and the stretchers' reset counts. Many tests record
 * two harnesses that differ in one setting and divide one recording by the other, which leaves
 * just the gain that the setting applied. Settings are changed between blocks, and their effect is
 * looked for in the blocks rendered after that. Positions in a recording are sample indices from
 * its start, so ramps and step boundaries can be checked to the sample.
 */
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/TrackTestAccess.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/DiceTestAccess.h"
#include "tests/support/PlayheadTestAccess.h"

#include <cmath>
#include <set>
#include <thread>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

//==============================================================================
// Gate ramps: the ratio of a gated render to an ungated one is the gate itself.

struct RampCase
{
    uint8_t smooth;
    // Length in samples of the gate ramp that the smooth value must produce.
    int ramp;
};

class GateRampTest : public SequencerRenderTest, public ::testing::WithParamInterface<RampCase>
{
};

TEST_P (GateRampTest, RampsEndOnTheStepBoundary)
{
    const auto c = GetParam();
    auto open = makeHarness ({ 0 }, {}, c.smooth);
    // Same sample and same smooth value as the other harness. Only the pattern of this one is
    // changed, so the ratio of their buses is the gate alone.
    auto gated = makeHarness ({ 0 }, {}, c.smooth);
    for (int s = 0; s < 16; ++s)
        (*KVSequencerModelTestAccess::pattern (gated->getSequencer())[(size_t)s])[0] =
            (s % 2 == 0); // on, off, on, off...

    Recording a, b;
    open->setPlaying (true);
    gated->setPlaying (true);
    record (*open, a, 3 * stepLength);
    record (*gated, b, 3 * stepLength);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto g = ratio (b.bus (0, ch), a.bus (0, ch));
        const auto down = stepLength - c.ramp; // the first sample of the closing ramp
        // A ramp ends on the step boundary, so it starts its own length earlier: with a ramp of
        // 940, step 2 begins to open 940 samples before 2 * stepLength.
        const auto up = 2 * stepLength - c.ramp;

        auto expectGate = [&] (int i, float expected)
        {
            // A NaN ratio says nothing about the gate and is passed over. ASSERT_NEAR leaves only
            // this lambda, so the loops that call it go on after a failure.
            if (!std::isnan (g[(size_t)i]))
                ASSERT_NEAR (g[(size_t)i], expected, 2.0e-4f) << "sample " << i << " smooth " << (int)c.smooth;
        };

        // Starts after the 16-sample fade-in that each start of the transport applies.
        for (int i = 16; i < down; ++i)
            expectGate (i, 1.0f);
        // The first sample of the ramp is already one part down. With 64 samples the gate runs
        // 63/64, 62/64 and so on, and reaches 0 on the last sample before step 1.
        for (int k = 0; k < c.ramp; ++k)
            expectGate (down + k, 1.0f - (float)(k + 1) / (float)c.ramp);
        for (int i = stepLength; i < up; ++i)
            expectGate (i, 0.0f);
        // The mirror image: the gate rises from 1/64 and is fully open on the last sample before
        // step 2, so that step's attack is not cut.
        for (int k = 0; k < c.ramp; ++k)
            expectGate (up + k, (float)(k + 1) / (float)c.ramp);
        // Step 3 is off again, so the open stretch ends one ramp before it.
        for (int i = 2 * stepLength; i < 3 * stepLength - c.ramp; ++i)
            expectGate (i, 1.0f);
    }

    // Main bus and meters follow the same gate; master volume is 100 here.
    EXPECT_NEAR (peak (b.main[0], (size_t)stepLength, (size_t)(2 * stepLength - c.ramp)), 0.0f, 1.0e-6f);
}

// The four lengths fit 64 + 43.84 * smooth with the fraction cut off: smooth 20 gives 940.8 and so
// 940, smooth 100 gives 4448.
INSTANTIATE_TEST_SUITE_P (Smooth, GateRampTest,
                          ::testing::Values (RampCase{ 0, 64 }, RampCase{ 20, 940 }, RampCase{ 50, 2256 },
                                             RampCase{ 100, 4448 }));

TEST_F (SequencerRenderTest, ASmoothChangeWaitsForRunningRamps)
{
    auto open = makeHarness ({ 0 }, {}, 100);
    auto gated = makeHarness ({ 0 }, {}, 100);
    (*KVSequencerModelTestAccess::pattern (gated->getSequencer())[0])[0] = false;
    (*KVSequencerModelTestAccess::pattern (gated->getSequencer())[2])[0] = false;

    Recording a, b;
    // Both harnesses get the same change of smooth at the same sample, so it cancels out in the
    // ratio except for its effect on the gate.
    for (auto* h : { open.get(), gated.get() })
    {
        h->setPlaying (true);
        record (*h, h == open.get() ? a : b, stepLength - 1000, 1000); // inside step 1's opening ramp
        // At this point 3448 of the ramp's 4448 samples have been rendered. Taking over the new
        // length now would make the gate jump.
        h->getSequencer().setSmooth (0);
        record (*h, h == open.get() ? a : b, 3 * stepLength, 1000);
    }

    const auto g = ratio (b.bus (0), a.bus (0));
    auto expectGate = [&] (int i, float expected)
    {
        if (!std::isnan (g[(size_t)i]))
            ASSERT_NEAR (g[(size_t)i], expected, 2.0e-4f) << "sample " << i;
    };

    // The running ramp keeps its 4448 samples; the next one already has 64.
    for (int k = 0; k < 4448; ++k)
        expectGate (stepLength - 4448 + k, (float)(k + 1) / 4448.0f);
    for (int i = stepLength; i < 2 * stepLength - 64; ++i)
        expectGate (i, 1.0f);
    // Step 2 is off. Its closing ramp was not yet running at the change, so it takes the new
    // length and falls from 63/64 to 0.
    for (int k = 0; k < 64; ++k)
        expectGate (2 * stepLength - 64 + k, 1.0f - (float)(k + 1) / 64.0f);
    // Step 3 is on, so the silence ends 64 samples before it.
    for (int i = 2 * stepLength; i < 3 * stepLength - 64; ++i)
        expectGate (i, 0.0f);
}

//==============================================================================
TEST_F (SequencerRenderTest, MasterVolumeActsOnTheMainBusOnly)
{
    auto full = makeHarness();
    auto half = makeHarness();
    // Set while the transport is stopped, so the gain is at its target from the first sample and
    // no ramp disturbs the ratio.
    half->getSequencer().setMasterVolume (50);

    Recording a, b;
    full->setPlaying (true);
    half->setPlaying (true);
    record (*full, a, 8192);
    record (*half, b, 8192);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto mainRatio = ratio (b.main[(size_t)ch], a.main[(size_t)ch]);
        const auto busRatio = ratio (b.bus (0, ch), a.bus (0, ch));
        for (size_t i = 0; i < mainRatio.size(); ++i)
        {
            // Volume 50 stands for a gain of 0.2512. The track bus below must keep a ratio of 1,
            // since it is written without the master gain.
            if (!std::isnan (mainRatio[i]))
                ASSERT_NEAR (mainRatio[i], 0.2512f, 1.0e-3f) << i;
            if (!std::isnan (busRatio[i]))
                ASSERT_NEAR (busRatio[i], 1.0f, 1.0e-6f) << i;
        }
    }

    // Entries 0 to 5 of a meter row belong to the tracks and entry 6 to the main bus.
    EXPECT_NEAR (b.meters.back()[6] / a.meters.back()[6], 0.2512f, 1.0e-3f);
    EXPECT_FLOAT_EQ (b.meters.back()[0], a.meters.back()[0]);
}

TEST_F (SequencerRenderTest, EachTrackBusCarriesItsOwnTrack)
{
    auto both = makeHarness ({ 0, 3 });
    auto first = makeHarness ({ 0 });
    auto second = makeHarness ({ 3 });

    Recording ab, a, b;
    for (auto* h : { both.get(), first.get(), second.get() })
        h->setPlaying (true);
    record (*both, ab, 6000);
    record (*first, a, 6000);
    record (*second, b, 6000);

    // Exact equality is asked for here: a second sounding track must not change a single bit on
    // the first one's bus.
    EXPECT_EQ (ab.bus (0), a.bus (0));
    EXPECT_EQ (ab.bus (3), b.bus (3));
    EXPECT_GT (peak (ab.bus (0), 0, 6000), 0.01f);

    for (int t : { 1, 2, 4, 5 })
        EXPECT_EQ (peak (ab.bus (t), 0, 6000), 0.0f) << t;

    // The main bus is a sum of floats, so it gets a small tolerance where the single buses got
    // none.
    for (size_t i = 0; i < 6000; ++i)
        ASSERT_NEAR (ab.main[0][i], ab.bus (0)[i] + ab.bus (3)[i], 1.0e-6f) << i;
}

TEST_F (SequencerRenderTest, SixTracksSharingTheirInputEachRenderWhatTheyRenderAlone)
{
    // The six tracks read their stretchers' input through one buffer: each call fills it before it
    // reads, so nothing of one track's input reaches another's, mono or stereo, across a loop end.
    juce::AudioBuffer<float> mono (1, 66150);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, 0.3f * (float)std::sin (0.031 * i) + 0.1f * (float)std::sin (0.0047 * i));
    // The sample has to be replaced before the harnesses are made, so that track 2 is the mono one
    // in both renders.
    samples[2] = KVTest::writeWav (temp / "mono.wav", mono, 44100.0);

    auto all = makeHarness ({ 0, 1, 2, 3, 4, 5 });
    // Kept to compare addresses: the six tracks of one harness must all point to this buffer.
    const auto* shared = all->track (0).getStretch().input.get();
    ASSERT_NE (shared, nullptr);
    for (int t = 1; t < 6; ++t)
        EXPECT_EQ (all->track (t).getStretch().input.get(), shared) << t;

    constexpr int total = 3 * 44100; // past the loop's end
    Recording together;
    all->setPlaying (true);
    record (*all, together, total, 441);
    for (int t = 0; t < 6; ++t)
    {
        auto alone = makeHarness ({ t });
        // A harness has a buffer of its own. The first harness is still alive here, so the address
        // cannot have been used again and the comparison means something.
        EXPECT_NE (alone->track (t).getStretch().input.get(), shared);
        Recording one;
        alone->setPlaying (true);
        record (*alone, one, total, 441);
        EXPECT_GT (peak (together.bus (t), 0, total), 0.01f) << t;
        // Goes by the number of channels recorded for this track and compares each of them bit for
        // bit.
        for (size_t c = 0; c < together.tracks[(size_t)t].size(); ++c)
            EXPECT_EQ (together.bus (t, (int)c), one.bus (t, (int)c)) << t << " channel " << c;
    }
}

TEST_F (SequencerRenderTest, NarrowerBusesReceiveTheFold)
{
    KVRenderHarness::Format monoMain, monoBus;
    monoMain.mainChannels = 1;
    // One mono bus for track 0, stereo for the next four, and none for track 5, while the main bus
    // keeps its default width.
    monoBus.trackBusChannels = { 1, 2, 2, 2, 2, 0 };
    auto a = makeHarness ({ 0 }, monoMain);
    auto b = makeHarness ({ 0 }, monoBus);
    auto stereo = makeHarness ({ 0 });

    Recording ra, rb, reference;
    for (auto* h : { a.get(), b.get(), stereo.get() })
        h->setPlaying (true);
    record (*a, ra, 4096);
    record (*b, rb, 4096);
    record (*stereo, reference, 4096);

    for (size_t i = 0; i < 4096; ++i)
    {
        // Half of each side is summed, so 0.4 on the left and 0.2 on the right give 0.3, and a
        // signal equal on both sides keeps its level.
        const auto fold = 0.5f * reference.bus (0, 0)[i] + 0.5f * reference.bus (0, 1)[i];
        ASSERT_NEAR (ra.main[0][i], fold, 1.0e-6f) << "mono main, stereo track bus: " << i;
        // Folding for one destination must not alter the samples another destination receives, so
        // the wider bus is compared exactly.
        ASSERT_EQ (ra.bus (0, 1)[i], reference.bus (0, 1)[i]) << i;
        ASSERT_NEAR (rb.bus (0)[i], fold, 1.0e-6f) << "mono track bus, stereo main: " << i;
        ASSERT_EQ (rb.main[1][i], reference.main[1][i]) << i;
    }
}

//==============================================================================
// Transport edges

TEST_F (SequencerRenderTest, StartFadesIn)
{
    auto h = makeHarness ({ 0, 1 });
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 512);

    // Every bus starts from silence and stays under the 16-sample fade, sample i at i/16.
    const std::array<const std::vector<float>*, 4> buses{ &rec.main[0], &rec.main[1], &rec.bus (0), &rec.bus (1, 1) };
    for (const auto* bus : buses)
    {
        // The level is taken after the fade and serves as the bound for the samples inside it.
        const auto level = peak (*bus, 16, 512);
        EXPECT_GT (level, 0.01f);
        // Sample 0 must be silent and sample 8 may reach at most half the level.
        for (int i = 0; i < 16; ++i)
            EXPECT_LE (std::abs ((*bus)[(size_t)i]), level * (float)i / 16.0f + 1.0e-7f) << i;
    }
}

TEST_F (SequencerRenderTest, StopFadesOutOverTheBlockThenSilence)
{
    // Smooth 100: the closing gate ramp (4448 samples) outlasts the stop block.
    auto playing = makeHarness ({ 0 }, {}, 100);
    auto stopping = makeHarness ({ 0 }, {}, 100);
    Recording a, b;

    for (auto* h : { playing.get(), stopping.get() })
    {
        h->setPlaying (true);
        record (*h, h == playing.get() ? a : b, 5000, 500);
    }
    // Takes effect in the next block. The other harness plays on, so it supplies the samples the
    // stopping one would have played.
    stopping->setPlaying (false);
    record (*playing, a, 500, 500);
    record (*stopping, b, 500, 500); // rendered with every gate closing, faded over the block

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto g = ratio (b.bus (0, ch), a.bus (0, ch));
        const auto m = ratio (b.main[(size_t)ch], a.main[(size_t)ch]);
        for (int i = 0; i < 500; ++i)
        {
            // Two gains multiply: the closing gate, already one part down at its first sample, and
            // the fade over the block, which starts at 1. At i = 250 they are about 0.944 and 0.5,
            // which gives 0.472.
            const auto expected = (1.0f - (float)(i + 1) / 4448.0f) * (1.0f - (float)i / 500.0f);
            if (!std::isnan (g[(size_t)(5000 + i)]))
                ASSERT_NEAR (g[(size_t)(5000 + i)], expected, 2.0e-4f) << i;
            if (!std::isnan (m[(size_t)(5000 + i)]))
                ASSERT_NEAR (m[(size_t)(5000 + i)], expected, 2.0e-4f) << i;
        }
    }

    // The stop takes one block only. The gate ramp still has 3948 samples left, but the next block
    // must be exactly silent.
    record (*stopping, b, 500, 500);
    EXPECT_EQ (peak (b.bus (0), 5500, 6000), 0.0f);
    EXPECT_EQ (peak (b.main[0], 5500, 6000), 0.0f);
    EXPECT_EQ (stopping->getPlayhead().getCurrentStep(), KVPlayheadBase::stoppedStep);
}

TEST_F (SequencerRenderTest, StoppedBlocksLeaveTheBusesAlone)
{
    auto h = makeHarness();
    juce::AudioBuffer<float> main (2, 256);
    KVSequencer::Buses buses;
    buses[0].setSize (2, 256);
    main.clear();
    buses[0].clear();
    // Marker values that would vanish if a stopped sequencer cleared its buses or wrote to them.
    main.setSample (0, 10, 0.5f);
    buses[0].setSample (1, 20, 0.25f);

    // Calls the sequencer without the harness's render call, so nothing else can touch the two
    // marked buffers.
    h->getSequencer().getNextAudioBlock (&main, buses, 256);

    EXPECT_EQ (main.getSample (0, 10), 0.5f);
    EXPECT_EQ (buses[0].getSample (1, 20), 0.25f);
    EXPECT_EQ (h->getPlayhead().getCurrentStep(), KVPlayheadBase::stoppedStep);
}

TEST_F (SequencerRenderTest, MetersRiseAtOnceAndFallLinearly)
{
    auto h = makeHarness();
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 2048);

    // A peak shows at once; a lower one is approached along the fall ramp.
    EXPECT_GE (rec.meters.back()[0], peak (rec.bus (0), 1536, 2048) - 1.0e-6f);
    EXPECT_LE (rec.meters.back()[0], peak (rec.bus (0), 0, 2048) + 1.0e-6f);
    EXPECT_GE (rec.meters.back()[6], peak (rec.main[0], 1536, 2048) - 1.0e-6f);
    // Track 2 has no sound here, so its meter must not pick up any other track's peak.
    EXPECT_EQ (rec.meters.back()[2], 0.0f);

    h->setPlaying (false);
    record (*h, rec, 512);
    // Index of the first meter row that belongs to a block without any sound.
    const auto stopBlock = rec.meters.size();
    record (*h, rec, 512 * 50);

    // From the first silent block on, the meter heads for 0 along one ramp of 22050 samples.
    const auto start = rec.meters[stopBlock][0];
    EXPECT_GT (start, 0.01f);
    for (size_t b = stopBlock; b < rec.meters.size(); ++b)
    {
        // The first silent row still shows the starting value, so time counts from that row. Ten
        // blocks later 5120 of 22050 samples have passed and about 77 percent is left.
        const auto elapsed = (float)(512 * (b - stopBlock));
        const auto expected = juce::jmax (0.0f, start * (1.0f - elapsed / 22050.0f));
        ASSERT_NEAR (rec.meters[b][0], expected, 1.0e-4f) << b;
    }
    // Fifty blocks are 25600 samples, longer than the ramp, so the meter must end at exactly 0 and
    // not just near it.
    EXPECT_EQ (rec.meters.back()[0], 0.0f);
}

//==============================================================================
// Resynchronisation

struct ResyncCase
{
    int64_t jump;
    // Whether the loop takes its position from the host again; if not, it goes on counting by
    // itself.
    bool resyncs;
};

class ResyncTest : public SequencerRenderTest, public ::testing::WithParamInterface<ResyncCase>
{
};

TEST_P (ResyncTest, OnlyJumpsBeyondTheToleranceResync)
{
    const auto c = GetParam();
    auto h = makeHarness();
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 4096);

    // The loop position now follows the host position.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
    h->getPlayhead().advancePosition (c.jump);
    // The position the loop reaches after one more block if it ignores the jump.
    const auto ownCount = h->getPlayhead().getLoopPosition() + 512;
    record (*h, rec, 512);

    // The host position has already moved past the block, so 512 is taken off to find where the
    // block began. That start is folded into the range, and the block is added back.
    const auto fromHost = (h->getPlayhead().getPosition() - 512) % h->getPlayhead().getRangeLength() + 512;
    EXPECT_EQ (h->getPlayhead().getLoopPosition(), c.resyncs ? fromHost : ownCount);
}

// 64 and 65 samples lie on either side of the tolerance, and both are tried in both directions.
INSTANTIATE_TEST_SUITE_P (Jumps, ResyncTest,
                          ::testing::Values (ResyncCase{ 0, false }, ResyncCase{ 64, false }, ResyncCase{ -64, false },
                                             ResyncCase{ 65, true }, ResyncCase{ -65, true },
                                             ResyncCase{ 30000, true }));

TEST_F (SequencerRenderTest, RequestsResyncAndAreCleared)
{
    auto h = makeHarness();
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 4096);

    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
    h->getPlayhead().setHostPosition (100000);
    // No jump: only the request counts.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::expectedPosition) = 100000;
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::tempoResync) = true;
    record (*h, rec, 512);

    // The block began at host position 100000, so the loop continues from that position folded
    // into the range.
    EXPECT_EQ (h->getPlayhead().getLoopPosition(), 100000 % h->getPlayhead().getRangeLength() + 512);
    // The request must be used up by the block, or each later block would seat the loop again.
    EXPECT_FALSE (h->getPlayhead().wantsTempoResync());
    // The last sample rendered is number 511 of the block, and the step is the one that contains
    // it.
    EXPECT_EQ (h->getPlayhead().getCurrentStep(), (100000 + 511) / stepLength);
}

TEST_F (SequencerRenderTest, AResyncInsideTheLastRampDoesNotHoldTheStepForALoop)
{
    auto h = makeHarness ({ 0 }, {}, 20); // ramp 940
    for (int s = 0; s < 16; ++s)
        (*KVSequencerModelTestAccess::pattern (h->getSequencer())[(size_t)s])[0] = (s == 5);

    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 2048);

    // Land 100 samples before the end of step 3: inside its last ramp length.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
    h->getPlayhead().setHostPosition (4 * stepLength - 100);
    // Counts the samples recorded so far, so that the checks below can be placed relative to the
    // landing point.
    const auto from = rec.bus (0).size();
    record (*h, rec, 3 * stepLength);

    // Step 4 starts at once; step 5 sounds in this loop.
    const auto step5 = from + 100 + stepLength;
    EXPECT_GT (peak (rec.bus (0), step5 + 100, step5 + stepLength - 1000), 0.01f);
    // Step 4 is silent up to the point where the ramp into step 5 begins, 940 samples before it.
    // The first 2048 samples are left out of the check.
    EXPECT_EQ (peak (rec.bus (0), from + 2048, step5 - 940), 0.0f);
}

TEST_F (SequencerRenderTest, ARaisedSmoothInsideTheLastRampAdvancesAtOnce)
{
    auto h = makeHarness ({ 0 }, {}, 0);
    // Only step 2 sounds, so a step that came late or was passed over would show as missing or
    // misplaced sound.
    for (int s = 0; s < 16; ++s)
        (*KVSequencerModelTestAccess::pattern (h->getSequencer())[(size_t)s])[0] = (s == 2);

    Recording rec;
    h->setPlaying (true);
    record (*h, rec, stepLength - 1000, 1000); // 1000 before the end of step 0

    h->getSequencer().setSmooth (100); // ramp 4448: the advance point lies behind
    record (*h, rec, 3 * stepLength, 1000);

    // The recording ends 1000 samples before the end of step 3. That is inside the ramp of 4448,
    // so the clock has already moved on to step 4.
    EXPECT_EQ (h->getPlayhead().getCurrentStep(), 4);
    EXPECT_GT (peak (rec.bus (0), 2 * stepLength + 100, 3 * stepLength - 4448), 0.01f);
    // Step 1 is silent until the longer ramp into step 2 begins, 4448 samples ahead of it.
    EXPECT_EQ (peak (rec.bus (0), 11000, 2 * stepLength - 4448), 0.0f);
}

//==============================================================================
// Who sounds

struct SoundCase
{
    const char* name;
    // Flag 0 stands for all tracks and flag n for track n - 1, so 1 addresses the track under test
    // and 2 its neighbour.
    std::vector<int> cues, solos;
    bool mute, mixerSoloOther;
    bool patternOn;
    bool sounds;
};

class SoundingTest : public SequencerRenderTest, public ::testing::WithParamInterface<SoundCase>
{
};

TEST_P (SoundingTest, FlagsDecide)
{
    const auto c = GetParam();
    auto h = makeHarness ({ 0, 1 });
    auto& seq = h->getSequencer();
    for (auto& row : KVSequencerModelTestAccess::pattern (seq))
        (*row)[0] = c.patternOn;
    for (auto i : c.cues)
        seq.setCueFlag ((uint8_t)i, true);
    for (auto i : c.solos)
        seq.setSoloFlag ((uint8_t)i, true);
    // Mute and this solo belong to the mixer state in the playhead's map, which is separate from
    // the cue and solo flags above.
    h->getPlayhead().getMap (0).mute = c.mute;
    h->getPlayhead().getMap (1).solo = c.mixerSoloOther;

    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 4096);

    // Looks only at track 0's bus and starts after the 16-sample fade-in.
    EXPECT_EQ (peak (rec.bus (0), 16, 4096) > 0.01f, c.sounds) << c.name;
}

// The cases fix how the flags rank. A cue opens a track whose pattern is empty, but neither
// overrules its mute nor a mixer solo elsewhere. A cue on another track silences this one, unless
// the solo flag for all is set.
INSTANTIATE_TEST_SUITE_P (
    Rules, SoundingTest,
    ::testing::Values (SoundCase{ "pattern", {}, {}, false, false, true, true },
                       SoundCase{ "empty column", {}, {}, false, false, false, false },
                       SoundCase{ "cued plays through", { 1 }, {}, false, false, false, true },
                       SoundCase{ "cue all", { 0 }, {}, false, false, false, true },
                       SoundCase{ "cued but muted", { 1 }, {}, true, false, false, false },
                       SoundCase{ "another track cued", { 2 }, {}, false, false, true, false },
                       SoundCase{ "performance solo plays its pattern", {}, { 1 }, false, false, true, true },
                       SoundCase{ "another track soloed", {}, { 2 }, false, false, true, false },
                       SoundCase{ "solo all excludes none", { 2 }, { 0 }, false, false, true, true },
                       SoundCase{ "mixer solo elsewhere", {}, {}, false, true, true, false },
                       SoundCase{ "cued under mixer solo elsewhere", { 1 }, {}, false, true, false, false }));

//==============================================================================
TEST_F (SequencerRenderTest, BypassedBlocksOnlyMoveTheLoop)
{
    auto h = makeHarness();
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 1024);

    const auto before = h->getPlayhead().getLoopPosition();
    const auto step = h->getPlayhead().getCurrentStep();
    // The second argument renders the block as bypassed.
    h->renderBlock (512, true);

    EXPECT_EQ (h->getTrackOutput()[0].getMagnitude (0, 512), 0.0f) << "no bus is written";
    EXPECT_EQ (h->getPlayhead().getLoopPosition(), before + 512);
    // The step clock stands still during bypass although the loop position moves on.
    EXPECT_EQ (h->getPlayhead().getCurrentStep(), step);

    // Around the range end it wraps without loop-end work.
    h->getPlayhead().moveLoopTo (h->getPlayhead().getRangeEnd() - 100);
    // Moving the loop must not look like a host jump, so the expected position is set to the
    // current one.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::expectedPosition) =
        h->getPlayhead().getPosition();
    h->renderBlock (512, true);
    // 100 samples fit before the range end and the other 412 are counted from its start.
    EXPECT_EQ (h->getPlayhead().getLoopPosition(), h->getPlayhead().getRangeStart() + 412);
}

TEST_F (SequencerRenderTest, StepsAdvanceAndLoopsWrapOverAWholeLoop)
{
    auto h = makeHarness();
    int loopStarts = 0;
    h->getSequencer().setOnLoopStart ([&] { ++loopStarts; });

    Recording rec;
    h->setPlaying (true);
    std::vector<int> steps;
    // The ten extra blocks carry the recording 4500 to 5000 samples past the loop end, whatever
    // the division drops, so the wrap is certain to be included.
    for (int b = 0; b < 16 * stepLength / 500 + 10; ++b)
    {
        record (*h, rec, 500, 500);
        steps.push_back (h->getPlayhead().getCurrentStep());
    }

    EXPECT_EQ (*std::max_element (steps.begin(), steps.end()), 15);
    // Step 1 is allowed as well as step 0, because the clock moves to the next step one ramp
    // before its boundary.
    EXPECT_LT (steps.back(), 2); // wrapped into the next loop
    EXPECT_LT (h->getPlayhead().getLoopPosition(), stepLength);

    // The loop-start callbacks arrive through the message loop, so it has to run before they can
    // be counted.
    KVTest::runMessageLoopUntil ([&] { return loopStarts == 2; });
    EXPECT_EQ (loopStarts, 2); // the start and one loop end
}

//==============================================================================
TEST_F (SequencerRenderTest, TheRenderAllocatesNothing)
{
    auto h = makeHarness ({ 0, 1, 2 }, {}, 30);
    auto& seq = h->getSequencer();
    // Turns on work that happens at loop ends, so that the allocation count covers more than plain
    // playback.
    KVDiceTestAccess::settings (seq.getDice()).sequenceInfinityActive = true;
    KVDiceTestAccess::settings (seq.getDice()).sequenceInfinityFactor = 2;
    KVDiceTestAccess::settings (seq.getDice()).disintegrationActive = true;
    KVDiceTestAccess::settings (seq.getDice()).disintegrationFactor = 3;
    KVDiceTestAccess::settings (seq.getDice()).mode = KVDiceMode::remix;
    h->getPlayhead().getMap (1).trackFactor = KVTrackFactor::xQuarter;
    h->getPlayhead().getMap (1).segmentCount = 8;
    seq.setCueFlag (3, true);
    seq.getDice().track (0).setInfinityActive (true); // slice dice of track 1 at every loop end

    // Starts at a value that fails the check, in case the thread never stores a count.
    std::size_t allocations = 99;
    int loopsSeen = 0;

    // The audio thread is a thread of its own here, so notifications are queued as in a host.
    std::thread audio (
        [&]
        {
            h->renderBlock (512); // the first block after preparation may settle lazily built state
            KVTest::AllocationCounter counter;
            h->setPlaying (true);
            // The block sizes vary, so that steps and loop ends fall at different places within a
            // block.
            for (int b = 0; b < 6 * 16 * stepLength / 512; ++b)
            {
                h->renderBlock (b % 3 == 0 ? 512 : 300);
                // Counts blocks that end within the first 512 samples of the loop. One wrap can
                // give two of them, for example blocks ending at 150 and, 300 samples later, at
                // 450.
                if (h->getPlayhead().getLoopPosition() < 512)
                    ++loopsSeen;
            }
            // The block that fades out and a fully stopped one are part of the count too.
            h->setPlaying (false);
            h->renderBlock (512);
            h->renderBlock (512);
            allocations = counter.count();
        });
    // The thread must have ended before its results are read; the join also makes its writes
    // visible here.
    audio.join();

    EXPECT_GE (loopsSeen, 5);
    EXPECT_EQ (allocations, 0u);
    // Delivers the notifications that the audio thread left in the queue while the objects they
    // concern still exist.
    KVTest::deliverQueued();
}

TEST_F (SequencerRenderTest, ANewSampleStartsWithoutAllocatingOnTheAudioThread)
{
    // The stretchers a new sample needs are configured on the message thread before it is
    // installed; the first block that plays it allocates nothing. Also after the host released
    // its resources (the stretchers unconfigured) and for a file of another channel count.
    struct Case
    {
        const char* label;
        bool released;
        bool monoFile;
    };

    for (const auto& c :
         { Case{ "prepared", false, false }, Case{ "released", true, false }, Case{ "mono file", false, true } })
    {
        auto h = makeHarness ({ 0 });
        // Playback is already running when the sample is exchanged, so the new one has to start in
        // the middle of it.
        h->setPlaying (true);
        h->renderBlock (512);

        if (c.released) // as the processor's release leaves them
        {
            h->track (0).getStretch().prepared = false;
            h->track (0).getStretch().readyRate = 0.0;
        }

        auto next = KVTest::writeTestSample (temp.get(), juce::String ("next-") + c.label, 99, 2.0);
        if (c.monoFile)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (next));
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> mono (1, (int)reader->lengthInSamples);
            // Reads only the left channel, which gives a one-channel file of the same length.
            reader->read (&mono, 0, mono.getNumSamples(), 0, true, false);
            reader.reset();
            // Written under a new name beside the first file, which stays as it is.
            next = next.getSiblingFile ("mono-" + next.getFileName());
            juce::WavAudioFormat wav;
            // The writer takes over the stream. It is destroyed at the end of this block, which
            // completes the file before it is loaded below.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (next), 44100.0, 1, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (mono, 0, mono.getNumSamples());
        }
        ASSERT_TRUE (h->loadSample (0, next)) << c.label;

        std::size_t allocations = 99;
        float level = 0.0f;
        std::thread audio (
            [&]
            {
                KVTest::AllocationCounter counter;
                // Forty blocks are 20480 samples. The highest level over all of them is kept, so a
                // quiet beginning does not fail the check.
                for (int b = 0; b < 40; ++b)
                {
                    h->renderBlock (512);
                    level = juce::jmax (level, h->getTrackOutput()[0].getMagnitude (0, 512));
                }
                allocations = counter.count();
            });
        audio.join();

        EXPECT_EQ (allocations, 0u) << c.label;
        EXPECT_GT (level, 0.01f) << c.label << ": the new sample plays";
        KVTest::deliverQueued();
    }
}

//==============================================================================
TEST_F (SequencerRenderTest, ACuedTrackWithoutEffectsPlaysItsPlainLoop)
{
    auto h = makeHarness ({ 0 });
    auto& seq = h->getSequencer();
    auto& track = h->track (0);
    // With this off, a cued track is taken from its position unit and the units after that are
    // left out.
    seq.setApplyEffectsInCueMode (false);
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 512);
    EXPECT_TRUE (track.areEffectsEnabled());

    // Flag 1 is track 0. The block rendered next makes the switch, which is why the state is read
    // only after it.
    seq.setCueFlag (1, true);
    record (*h, rec, 512);
    EXPECT_FALSE (track.areEffectsEnabled());
    // The output pointer shows where the track's sound is taken from; the cast gives both sides
    // the same pointer type.
    EXPECT_EQ (KVTrackTestAccess::outputUnit (track), static_cast<KVBaseUnit*> (&track.getPositionUnit()));

    seq.setCueFlag (1, false);
    record (*h, rec, 512);
    EXPECT_TRUE (track.areEffectsEnabled());
    EXPECT_EQ (KVTrackTestAccess::outputUnit (track), static_cast<KVBaseUnit*> (&track.getVolumeUnit()));
}

TEST_F (SequencerRenderTest, StepAdvancesAndLoopEndsLetPendingEventsApply)
{
    // The engine's side of the interface: which step the render has reached at each call.
    struct StepEvents : KVPendingEvents
    {
        explicit StepEvents (KVPlayheadBase& p) : playhead (p) {}
        void applyPendingEvents (bool force) override
        {
            EXPECT_FALSE (force);
            // Keeps the step of the first 32 calls, while the count goes on beyond them. The fixed
            // array keeps this callback free of allocations during the render.
            if (count < (int)steps.size())
                steps[(size_t)count] = playhead.getCurrentStep();
            ++count;
        }
        KVPlayheadBase& playhead;
        std::array<int, 32> steps{};
        int count = 0;
    };

    auto h = makeHarness ({ 0 });
    StepEvents events (h->getPlayhead());
    h->getSequencer().setPerformanceManager (&events);

    Recording rec;
    h->setPlaying (true);
    record (*h, rec, stepLength - 1000);
    // The clock advances one ramp before the boundary, and 1000 samples before it that point is
    // not yet reached.
    EXPECT_EQ (events.count, 0) << "held until the step boundary";

    record (*h, rec, 1000);
    ASSERT_EQ (events.count, 1);
    // The step is already 1 inside the callback, so pending events are applied after the clock has
    // moved, not before.
    EXPECT_EQ (events.steps[0], 1) << "right after the advance";

    // Over a whole loop: sixteen advances (one into the first step before the end) and the loop end.
    record (*h, rec, (int)h->getPlayhead().getLoopLength());
    EXPECT_EQ (events.count, 18);
    // The events object is destroyed before the harness, so the sequencer must let go of its
    // pointer first.
    h->getSequencer().setPerformanceManager (nullptr);
}

TEST_F (SequencerRenderTest, LoopEndsRunTheLoopEvents)
{
    auto h = makeHarness ({ 0, 1 });
    auto& seq = h->getSequencer();
    h->track (1).setTrackFactor (KVTrackFactor::xQuarter); // eight loop-long segments
    // A factor of 2 spreads the removal of the hits over two loop ends.
    KVDiceTestAccess::settings (seq.getDice()).disintegrationFactor = 2;
    KVDiceTestAccess::settings (seq.getDice()).disintegrationActive = true;
    const auto loop = (int)h->getPlayhead().getLoopLength();

    // The segment advance is made a priming span (under 50 ms) ahead of the wrap, so that the
    // next segment is primed by then; before that span the track is still on the first.
    Recording rec;
    h->setPlaying (true);
    // At 44100 Hz, 50 ms are 2205 samples, so stopping 4096 samples before the wrap stays clear of
    // the early segment advance.
    record (*h, rec, loop - 4096);
    EXPECT_EQ (h->getPlayhead().getMap (1).segment, 0);

    // Ends 512 samples past the wrap, so the segment advance and the loop-end events have both
    // taken place.
    record (*h, rec, 4608);
    EXPECT_EQ (h->getPlayhead().getMap (1).segment, 1);
    EXPECT_EQ (hits (seq.copySteps()), 16) << "half of the 32 hits went at the first loop end";

    record (*h, rec, loop);
    EXPECT_EQ (h->getPlayhead().getMap (1).segment, 2);
    // The second loop end removes the other 16 hits, and with nothing left to remove the dice
    // switches itself off.
    EXPECT_EQ (hits (seq.copySteps()), 0);
    EXPECT_FALSE (seq.getDice().isDisintegrationActive());

    h->setPlaying (false);
    record (*h, rec, 2048);
    EXPECT_EQ (h->getPlayhead().getMap (1).segment, 0) << "a stopped transport goes back to the first segment";
}

TEST_F (SequencerRenderTest, AnEmptyRangeRendersSilenceWithoutHanging)
{
    auto h = makeHarness();
    Recording rec;
    h->setPlaying (true);
    record (*h, rec, 1024);

    // Start and end are made equal and the length set to 0 by hand. The render must neither divide
    // by that length nor wait for the position to reach an end it cannot pass.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::rangeEnd) = h->getPlayhead().getRangeStart();
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::rangeLength) = 0;
    record (*h, rec, 512);

    EXPECT_EQ (peak (rec.main[0], 1024, 1536), 0.0f);
}

TEST_F (SequencerRenderTest, APlaybackRangeLoopsOverItsOwnSteps)
{
    auto h = makeHarness ({ 0 }, {}, 20); // ramp 940
    for (int s = 0; s < 16; ++s)
        (*KVSequencerModelTestAccess::pattern (h->getSequencer())[(size_t)s])[0] = (s == 4);
    // The range is given in fractions of the loop: a quarter of sixteen steps is step 4, and one
    // half is the start of step 8, which is no longer played.
    h->getPlayhead().setRange ({ 0.25, 0.5 }, false); // steps 4 to 7
    ASSERT_EQ (h->getPlayhead().getRangeStart(), 4 * stepLength);
    ASSERT_EQ (h->getPlayhead().getRangeEnd(), 8 * stepLength);

    int loopStarts = 0;
    h->getSequencer().setOnLoopStart ([&] { ++loopStarts; });
    Recording rec;
    h->setPlaying (true);

    std::set<int> steps;
    // Runs over two passes of the four steps. Blocks of 700 samples need not end on a step
    // boundary.
    for (int b = 0; b < 2 * 4 * stepLength / 700; ++b)
    {
        record (*h, rec, 700, 700);
        steps.insert (h->getPlayhead().getCurrentStep());
        ASSERT_GE (h->getPlayhead().getLoopPosition(), h->getPlayhead().getRangeStart());
        ASSERT_LT (h->getPlayhead().getLoopPosition(), h->getPlayhead().getRangeEnd());
    }

    // Step 8 must not appear, although the clock runs one ramp ahead: at the range end it goes
    // straight on to step 4.
    EXPECT_EQ (steps, (std::set<int>{ 4, 5, 6, 7 }));

    // Step 4 opens each pass of the range and the rest of it is silent, except that the ramp
    // into the next pass's step 4 ends on the range end.
    const auto pass = (size_t)(4 * stepLength);
    for (size_t start : { (size_t)0, pass })
    {
        EXPECT_GT (peak (rec.bus (0), start + 100, start + stepLength - 1000), 0.01f) << start;
        EXPECT_EQ (peak (rec.bus (0), start + stepLength + 100, start + pass - 940), 0.0f) << start;
    }
    // The level of the open gate, taken well after the fade-in, is the measure for the two checks
    // around the wrap.
    const auto level = peak (rec.bus (0), 1000, 2000);
    // In the last 300 samples the gate rises from 641/940, about 0.68, to 1, so 0.3 of the level
    // leaves room for the signal's own changes.
    EXPECT_GT (peak (rec.bus (0), pass - 300, pass), 0.3f * level) << "rising before the wrap";
    EXPECT_GT (peak (rec.bus (0), pass, pass + 40), 0.5f * level) << "open from the first sample";

    KVTest::runMessageLoopUntil ([&] { return loopStarts == 3; });
    // The start counts as one, and the range is completed twice.
    EXPECT_EQ (loopStarts, 3);
}

TEST_F (SequencerRenderTest, ARangeEditedInsideTheLastRampKeepsTheStepClockRunning)
{
    // Range 0-0.5 (steps 0-7), ramp 940: the clock moves to step 0 ramp-length before the range
    // end. Editing the range inside that ramp must leave a clock that follows the position.
    struct Case
    {
        const char* label;
        juce::Range<double> edited;
    };

    const Case cases[] = { { "extended outward", { 0.0, 1.0 } },
                           { "end moved one step on", { 0.0, 0.5625 } },
                           { "start moved", { 0.125, 1.0 } },
                           { "unchanged end", { 0.0, 0.5 } } };

    for (const auto& c : cases)
    {
        auto h = makeHarness ({ 0 }, {}, 20);
        h->getPlayhead().setRange ({ 0.0, 0.5 }, false);
        h->setPlaying (true);

        Recording rec;
        const auto rangeEnd = 8 * stepLength;
        // Ends 500 samples before the range end. The clock has already moved to step 0 while the
        // position is still in step 7.
        record (*h, rec, rangeEnd - 500, 500); // inside the last ramp of 940
        ASSERT_EQ (h->getPlayhead().getCurrentStep(), 0)
            << c.label << ": the early advance into the range's first step";

        // The edit comes between two blocks, at the moment when clock and position name different
        // steps.
        h->getPlayhead().setRange (c.edited, false);

        // Four more steps, block by block: the step always matches the position, one ramp ahead.
        const auto ramp = 940;
        for (int b = 0; b < 4 * stepLength / 256; ++b)
        {
            record (*h, rec, 256, 256);
            // The position one ramp on is where the clock should already be. With the range
            // extended to the whole loop, the first block ends 244 samples before step 8 and the
            // clock is 696 samples into it.
            const auto ahead = (h->getPlayhead().getLoopPosition() + ramp) % h->getPlayhead().getLoopLength();
            auto expected = (int)(ahead / stepLength);
            // If that point lies outside the range, the render wraps before reaching it, so the
            // clock must show the first step of the range.
            if (ahead >= h->getPlayhead().getRangeEnd() || ahead < h->getPlayhead().getRangeStart())
                expected = (int)(h->getPlayhead().getRangeStart() / stepLength);
            ASSERT_EQ ((int)h->getPlayhead().getCurrentStep(), expected)
                << c.label << " at loop position " << h->getPlayhead().getLoopPosition();
        }
    }
}

TEST_F (SequencerRenderTest, StretchersKeepRunningWhereTheInputFollowsOn)
{
    // Loop wraps do not reset or prime the stretchers, and the tracks stay on the loop's grid. A
    // host jump, or a loop-end event that changes a track's slices, re-seats.
    auto h = makeHarness ({ 0, 1, 2 });
    h->track (1).setTrackFactor (KVTrackFactor::x2); // the two-second file fills the loop: ratio 2
    h->track (2).setTrackFactor (KVTrackFactor::x4); // twice over: ratio 1
    h->setPlaying (true);
    // The first block may seat the stretchers. The counts read after it are the baseline, and any
    // later increase is an extra seat.
    h->renderBlock (512);

    std::array<uint32_t, 3> resets{};
    for (int t = 0; t < 3; ++t)
        resets[(size_t)t] = h->track (t).getStretcherResets();

    const auto loop = (int)h->getPlayhead().getLoopLength();
    // Five loops in blocks of 300, so several loop ends are crossed.
    for (int b = 0; b < 5 * loop / 300; ++b)
        h->renderBlock (300);

    for (int t = 0; t < 3; ++t)
        EXPECT_EQ (h->track (t).getStretcherResets(), resets[(size_t)t]) << "track " << t + 1 << " across loop ends";

    // A tempo ramp (a new ratio every block) retimes the running stretchers instead of re-seating
    // them, and so does a step; back at a steady tempo, loop wraps follow on again.
    for (int b = 0; b < loop / 256; ++b)
    {
        // The tempo swings between 112 and 128 and differs from block to block, so the stretch
        // ratio never rests.
        h->getPlayhead().setTempo (120.0 + 8.0 * std::sin (b * 0.01), true);
        h->renderBlock (256);
    }
    // A single step to a fixed tempo after the swing, which must also go without a new seat.
    h->getPlayhead().setTempo (124.0, true);
    h->renderBlock (256);
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ (h->track (t).getStretcherResets(), resets[(size_t)t]) << "track " << t + 1 << " in a tempo ramp";
    for (int b = 0; b < 3 * loop / 300; ++b)
        h->renderBlock (300);
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ (h->track (t).getStretcherResets(), resets[(size_t)t]) << "track " << t + 1 << " after a tempo ramp";

    // Still on the grid: the track's input position matches the loop position.
    for (int t = 0; t < 3; ++t)
    {
        auto& track = h->track (t);
        const auto& S = track.getStretch().active().forChannels (KVTrackTestAccess::channelCount (track));
        // The stretcher holds input it has read but not yet played, so that amount is taken off
        // the read position to get the place being heard.
        const auto running = (double)KVTrackTestAccess::readPosition (track) - S.heldInput();
        const auto wanted = (double)h->getPlayhead().getLoopPosition() / track.getStretchRatio();
        // The input repeats after the longer of the file and its loop, so positions are compared
        // modulo this length.
        const auto wrap = (double)juce::jmax ((int64_t)track.getMap().fileLoopLength, track.getMap().fileLength);
        // Folds the difference into half a length either way. With a length of 1000, wanted 5 and
        // running 995 give 510 after the fmod and so 10, not -990. The added 1.5 lengths keep the
        // fmod's argument positive.
        auto difference = std::fmod (wanted - running + 1.5 * wrap, wrap) - 0.5 * wrap;
        // The allowance is in input samples and grows as the ratio falls: 5 at ratio 2 and 6 at
        // ratio 1.
        EXPECT_LT (std::abs (difference), 4.0 + 2.0 / track.getStretchRatio()) << "track " << t + 1;
    }

    // Slice dice on track 1's loop ends re-seats that track only.
    h->getSequencer().getDice().track (0).setActive (KVUnitType::rearrange, true);
    h->getSequencer().getDice().track (0).setInfinityActive (true);
    // Fresh baselines, so that only seats made after the dice was switched on are counted.
    const auto before0 = h->track (0).getStretcherResets(), before1 = h->track (1).getStretcherResets();
    for (int b = 0; b < 2 * loop / 300; ++b)
        h->renderBlock (300);
    EXPECT_GT (h->track (0).getStretcherResets(), before0);
    // Track 1 shares the loop end but its slices did not change, so its stretcher must run on.
    EXPECT_EQ (h->track (1).getStretcherResets(), before1);

    // A host jump re-seats.
    KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
    // 30000 samples are far beyond the tolerance of 64, so the next block takes its place from the
    // host and seats the tracks there.
    h->getPlayhead().advancePosition (30000);
    h->renderBlock (300);
    EXPECT_GT (h->track (1).getStretcherResets(), before1);
    KVTest::deliverQueued();
}

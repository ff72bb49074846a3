#include "tests/engine/units/EngineTestChain.h"
#include "tests/engine/units/UnitTestAccess.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using KVTest::TestChain;

namespace
{
/** Fraction of the way from a to b that x lies at. */
double fractionBetween (double x, double a, double b)
{
    return (x - a) / (b - a);
}
} // namespace

TEST (KVPositionUnit, AddsSegmentAndOffsetToTheReadPosition)
{
    TestChain chain (6250, 16);
    chain.source.length = 1000000;
    chain.map().fileLoopLength = 100000;
    chain.map().segment = 1;
    chain.map().offset = 2;
    const auto out = chain.render (chain.position, 500, 4);
    EXPECT_FLOAT_EQ (out[0], 113000.0f);
    EXPECT_FLOAT_EQ (out[3], 113003.0f);
}

TEST (KVPositionUnit, SetOffsetWrapsIntoTheOffsetRangeAndNotifiesOnChange)
{
    TestChain chain;
    chain.map().offsetRange = 32;
    KVTest::UnitListener listener;
    chain.position.getListeners().add (&listener);

    chain.position.setOffset (-1);
    EXPECT_EQ (chain.map().offset, 31);
    EXPECT_EQ (listener.updates, 1);

    chain.position.setOffset (31);
    EXPECT_EQ (listener.updates, 1);

    chain.position.setOffset (70);
    EXPECT_EQ (chain.map().offset, 6);

    chain.position.reset();
    EXPECT_EQ (chain.map().offset, 0);
    EXPECT_EQ (listener.updates, 3);
    chain.position.reset();
    EXPECT_EQ (listener.updates, 3);
    chain.position.getListeners().remove (&listener);
}

TEST (KVMorphingUnit, PlaysTheTimelineUnchangedInsideSlicesAndTracksTheCurrentSlice)
{
    TestChain chain;
    const auto out = chain.render (chain.morph, 3100, 800);

    for (int i = 0; i < 800; ++i)
        ASSERT_FLOAT_EQ (out[(size_t)i], 3100.0f + (float)i);

    EXPECT_EQ (chain.map().currentSlice, 3);
}

TEST (KVMorphingUnit, AChunkEndingAtTheLastSliceEndWrapsToSliceZero)
{
    TestChain chain;
    chain.render (chain.morph, 15900, 100);
    EXPECT_EQ (chain.map().currentSlice, 0);
}

TEST (KVUnitChain, ALoopOfNoWholeNumberOfSlicesPlaysTheSameSamplesHoweverItsReadsAreCut)
{
    // 15993 frames in 16 slices of 1000: the last slice is 993 long. The track reads the chain in
    // pieces whose sizes follow its stretcher, each from the read position wrapped at the loop;
    // across the wrap the new lap must be slice 0 (here slice 7's audio at full volume), never the
    // rest of slice 15 (at 40), whichever piece crosses it.
    constexpr int64_t loop = 15993;
    constexpr int from = 14000, total = 3000;
    auto render = [&] (int piece)
    {
        TestChain chain;
        chain.map().fileLoopLength = (uint64_t)loop;
        chain.map().fileLength = loop;
        chain.source.length = loop;
        chain.rearrange.setSlice (0, 7);
        chain.volume.setSlice (0, 100);
        chain.volume.setSlice (15, 40);
        std::vector<float> out;
        for (int64_t position = from; (int)out.size() < total;)
        {
            const auto n = std::min (piece, total - (int)out.size());
            const auto part = chain.render (chain.volume, position, n);
            out.insert (out.end(), part.begin(), part.end());
            position = (position + n) % loop;
        }
        return out;
    };

    const auto whole = render (total);
    const auto lap = (size_t)(loop - from); // where the new lap starts in the output
    EXPECT_NEAR (whole[lap - 65], 0.4f * (float)(loop - 65), 1e-2f) << "slice 15 before its fade";
    for (size_t k = 32; k < 100; ++k)
        ASSERT_FLOAT_EQ (whole[lap + k], 7000.0f + (float)k) << "slice 0 of the new lap, sample " << k;

    for (int piece : { 1, 7, 64, 100, 997 })
        EXPECT_EQ (render (piece), whole) << "reads of " << piece;
}

TEST (KVReverseUnit, AMirrorFromBeforeTheLoopStartWrapsFrameByFrame)
{
    // Four slices of 1001 frames in a file of two loops. Reversed slice 0 mirrors around frame 500,
    // so its last frame plays frame -1: the loop's last frame. The frames before it in the same
    // read are the loop's own first frames, not those past its end (the next segment's), however
    // the reads are cut.
    TestChain chain (1001, 4, 3);
    const auto loop = (int64_t)chain.map().fileLoopLength;
    chain.map().fileLength = 2 * loop;
    chain.source.length = 2 * loop;
    chain.reverse.setSlice (0, true);
    chain.map().currentSlice = 0;

    const auto whole = chain.render (chain.reverse, 995, 6);
    EXPECT_EQ (whole, (std::vector<float>{ 4.0f, 3.0f, 2.0f, 1.0f, 0.0f, (float)(loop - 1) }));

    std::vector<float> single;
    for (int64_t x = 995; x < 1001; ++x)
        single.push_back (chain.render (chain.reverse, x, 1)[0]);
    EXPECT_EQ (single, whole);
}

TEST (KVMorphingUnit, CrossfadesLinearlyOverTheLast64SamplesIntoARearrangedSlice)
{
    TestChain chain;
    chain.rearrange.setSlice (3, 7);
    const auto out = chain.render (chain.morph, 2900, 200);

    // Before the fade zone: slice 2 itself.
    for (int i = 0; i < 36; ++i)
        ASSERT_FLOAT_EQ (out[(size_t)i], 2900.0f + (float)i);

    // The 64 samples before the boundary fade from slice 2 into the audio leading into slice 7.
    for (int j = 0; j < 64; ++j)
    {
        const auto outgoing = 2936.0 + j, incoming = 6936.0 + j;
        EXPECT_NEAR (fractionBetween (out[(size_t)(36 + j)], outgoing, incoming), j / 64.0, 1e-3) << j;
    }

    // From the boundary on, slice 3 plays slice 7's audio.
    for (int i = 100; i < 200; ++i)
        ASSERT_FLOAT_EQ (out[(size_t)i], 7000.0f + (float)(i - 100));
}

TEST (KVMorphingUnit, AFadeSplitAcrossBlocksContinuesWhereItStopped)
{
    TestChain chain;
    chain.rearrange.setSlice (3, 7);
    const auto first = chain.render (chain.morph, 2936, 54);
    const auto second = chain.render (chain.morph, 2990, 30);

    for (int j = 0; j < 54; ++j)
        EXPECT_NEAR (fractionBetween (first[(size_t)j], 2936.0 + j, 6936.0 + j), j / 64.0, 1e-3);

    // A block that starts 10 samples before the slice end fades over 54/64 ... 63/64.
    for (int j = 0; j < 10; ++j)
        EXPECT_NEAR (fractionBetween (second[(size_t)j], 2990.0 + j, 6990.0 + j), (54 + j) / 64.0, 1e-3);

    for (int j = 10; j < 30; ++j)
        EXPECT_FLOAT_EQ (second[(size_t)j], 7000.0f + (float)(j - 10));
}

TEST (KVMorphingUnit, AnEditOfThePlayingSliceFadesFromTheOldSound)
{
    TestChain chain;
    chain.render (chain.morph, 3000, 100);
    chain.rearrange.setSlice (3, 7);
    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), 0);
    const auto out = chain.render (chain.morph, 3100, 128);

    for (int j = 0; j < 64; ++j)
        EXPECT_NEAR (fractionBetween (out[(size_t)j], 3100.0 + j, 7100.0 + j), j / 64.0, 1e-3) << j;

    for (int j = 64; j < 128; ++j)
        ASSERT_FLOAT_EQ (out[(size_t)j], 7100.0f + (float)j);

    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), KVMorphingUnit::fadeLength);
}

TEST (KVMorphingUnit, ASecondEditWithinTheFadeKeepsTheFirstPendingBlock)
{
    TestChain chain;
    chain.render (chain.morph, 3000, 100);
    chain.rearrange.setSlice (3, 7);
    chain.render (chain.morph, 3100, 20);
    chain.rearrange.setSlice (3, 9);
    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), 20);
    const auto out = chain.render (chain.morph, 3120, 44);

    // The fade carries on from the sound before the first edit.
    for (int j = 0; j < 44; ++j)
        EXPECT_NEAR (fractionBetween (out[(size_t)j], 3120.0 + j, 9120.0 + j), (20 + j) / 64.0, 1e-3) << j;
}

TEST (KVMorphingUnit, AnEditWhileStoppedCapturesNothing)
{
    TestChain chain;
    chain.playhead.setRenderPlaying (false);
    chain.render (chain.morph, 3000, 100);
    chain.rearrange.setSlice (3, 7);
    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), KVMorphingUnit::fadeLength);
    const auto out = chain.render (chain.morph, 3100, 10);
    EXPECT_FLOAT_EQ (out[0], 7100.0f);
}

TEST (KVMorphingUnit, AnEditOfAnotherSliceCapturesNothing)
{
    TestChain chain;
    chain.render (chain.morph, 3000, 100);
    chain.rearrange.setSlice (5, 7);
    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), KVMorphingUnit::fadeLength);
}

TEST (KVMorphingUnit, RendersSilenceWithoutLoopLengths)
{
    TestChain chain;
    chain.map().fileLoopLength = 0;
    chain.map().fileSliceLength = 0;
    const auto out = chain.render (chain.volume, 0, 64);

    for (auto v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (KVUnitChain, RendersWithoutAllocatingAfterPreparation)
{
    TestChain chain (1001, 16);
    chain.density.setSlice (2, 3);
    chain.reverse.setSlice (4, true);
    chain.rearrange.setSlice (5, 1);
    chain.volume.setSlice (6, 40);
    juce::AudioBuffer<float> buffer (2, 512);

    KVTest::AllocationCounter counter;

    for (int64_t pos = 0; pos < 20000; pos += 512)
    {
        if (pos == 4096)
            chain.rearrange.setSlice (chain.map().currentSlice, 9);

        chain.volume.setReadPosition (pos);
        chain.volume.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    }

    EXPECT_EQ (counter.count(), 0u);
}

// The sequencer renders the same samples at any host block size, through step gates, loop ends,
// a range change and a host's tempo ramp.
#include "tests/engine/sequencer/SequencerRenderFixture.h"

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
                h.track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        closeSomeGates (h);
        h.setPlaying (true);
        return playCut (h, block, every, edges, atEdge);
    }

    static void closeSomeGates (KVRenderHarness& h)
    {
        for (size_t s = 0; s < KVSequencerModelTestAccess::pattern (h.getSequencer()).size(); ++s)
            (*KVSequencerModelTestAccess::pattern (h.getSequencer())[s])[s % 6] = false; // gates open and close
    }

    /** Plays `edges` times `every` samples in blocks of at most `block`, cut at each edge, where
        `atEdge` changes the transport or the state. */
    template<typename AtEdge>
    static Recording playCut (KVRenderHarness& h, int block, int every, int edges, AtEdge atEdge)
    {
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
        for (int c = 0; c < 2; ++c)
        {
            const auto& a = t < 0 ? rec.main[(size_t)c] : rec.bus (t, c);
            const auto& b = t < 0 ? reference.main[(size_t)c] : reference.bus (t, c);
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
            EXPECT_LE (worst, tolerance) << "blocks of " << block << ", bus " << t << " channel " << c
                                         << ", first differs at " << first;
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
                                  h->getPlayhead().setRange (juce::Range<double> (0.25, 0.75), true);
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
                          [&] (int edge) { h->getPlayhead().setTempo (135.0 - std::abs (edge - 200) * 0.075, true); });
    };

    const auto reference = render (512);
    for (int block : { 1, 17, 64, 1024 })
        expectSameSamples (render (block), reference, block);
}

//==============================================================================
// The same identity with the slice units at work: their reads are cut wherever the stretcher's
// input requests end, which the host's block size moves. Most states play past the end of the
// whole pattern, where the running stretcher reads across the file loop's wrap; the test samples
// are 2 s long, which 16 and 64 slices do not divide (and 2 s + 1 frame, which 3 do not).
namespace
{
/** The slice units a state puts to work. */
enum Units : unsigned
{
    rearranged = 1,
    reversed = 2,
    dense = 4,
    levels = 8,
    pitched = 16,
    allUnits = 31
};

/** What happens while the state plays, besides its loop ends. */
enum class Motion
{
    steady,
    rangeChange, // at a third of the render the range jumps to the second quarter of the pattern
    tempoRamp,   // a new tempo every 1024 samples, between 108 and 132 bpm
    edits        // the playing slice edited at every edge
};

struct SliceState
{
    const char* name;
    unsigned units;
    KVSlicerMode slicerMode = KVSlicerMode::slices16;
    Motion motion = Motion::steady;
    double rate = 44100.0;
    double fileSeconds = 2.0;
    KVPitchMode pitchMode = KVPitchMode::pitchOnly;
    bool dice = false; // the slice dice of every track at every loop end, from a fixed seed
    juce::Range<double> range{ 0.0, 1.0 };
    double passes = 1.25; // of the range
    double tempo = 120.0; // set after loading, so the track factors are those of 120 bpm
    int trackFactor = -1; // KVGlobal::trackFactors index; -1 keeps the one chosen on loading
};

void PrintTo (const SliceState& c, std::ostream* os)
{
    *os << c.name;
}

constexpr std::array<int, 3> playingTracks{ 0, 2, 5 };

/** Track t's used slices get values of the chosen units that differ from slice to slice: slice 0
    plays the last slice's audio and another slice plays slice 0's; slice 0 and the last slice are
    reversed, thinned, levelled and pitched as well. */
void putSlices (KVTrack& track, unsigned units, int t)
{
    static constexpr unsigned char volumes[] = { 20, 100, 55, 65, 0, 37, 100 };
    const auto n = track.getMap().usedSlices();

    for (int i = 0; i < n; ++i)
    {
        const auto s = (uint8_t)i;
        if ((units & rearranged) != 0)
            track.getRearrangeUnit().setSlice (s, (unsigned char)((i * 5 + n - 1) % n));
        if ((units & reversed) != 0)
            track.getReverseUnit().setSlice (s, (i + t) % 3 != 1);
        if ((units & dense) != 0)
            track.getDensityUnit().setSlice (s, (unsigned char)((i + t + 1) % 6));
        if ((units & levels) != 0)
            track.getVolumeUnit().setSlice (s, volumes[(size_t)((i + t) % 7)]);
        if ((units & pitched) != 0)
            track.getPitchUnit().setSlice (s, (signed char)((i * 5 + t) % 13 - 6));
    }
}

/** Every unit's dice on, with ranges wide enough to change many slices at each roll. */
void armSliceDice (KVDiceTrack& d, int slices)
{
    for (const auto u : kvSliceUnits)
        d.setActive (u, true);
    d.setRange (KVUnitType::rearrange, { slices / 3, slices / 2 + 1 });
    d.setRange (KVUnitType::reverse, { slices / 4, slices / 2 });
    d.setRange (KVUnitType::volume, { 0, 100 });
    d.setDensitySlices ((uint8_t)juce::jmax (1, slices / 3));
    d.setInfinityFactor (1);
    d.setInfinityActive (true);
}

/** The playing slice of a track changes under the morphing unit's pending crossfade (or the
    volume unit's ramp), one unit after another. */
void editPlayingSlice (KVTrack& track, int edge)
{
    const auto s = track.getMap().currentSlice;
    const auto n = track.getMap().usedSlices();
    const auto& slice = track.getMap().slices[s];

    switch (edge % 4)
    {
        case 0:
            track.getRearrangeUnit().setSlice (s, (unsigned char)((slice.target + 3) % n));
            break;
        case 1:
            track.getReverseUnit().setSlice (s, !slice.reverse);
            break;
        case 2:
            track.getDensityUnit().setSlice (s, (unsigned char)((slice.density + 2) % 6));
            break;
        default:
            track.getVolumeUnit().setSlice (s, (unsigned char)((slice.volume + 45) % 101));
            break;
    }
}

double rms (const std::vector<float>& v)
{
    double sum = 0.0;
    for (auto x : v)
        sum += (double)x * x;
    return std::sqrt (sum / (double)juce::jmax ((size_t)1, v.size()));
}

class SliceUnitBlockSizes : public SequencerBlockSizes, public ::testing::WithParamInterface<SliceState>
{
protected:
    /** The state rendered in blocks of `block`; without `withUnits` its slices stay neutral and
        no dice roll. */
    Recording render (const SliceState& c, int block, bool withUnits)
    {
        KVRenderHarness::Format format;
        format.sampleRate = c.rate;
        format.blockSize = block;
        auto h = makeHarness ({}, format);
        auto& seq = h->getSequencer();
        seq.setPolyMode (true, false);
        seq.getDice().getRandom().setSeed (0x5eed1234);

        for (auto t : playingTracks)
        {
            EXPECT_TRUE (h->loadSample (t, sampleOf (t, c.fileSeconds)));
            auto& track = h->track (t);
            if (c.trackFactor >= 0)
                track.setTrackFactor (kvCode<KVTrackFactor> (c.trackFactor));
            track.setSlicerMode (c.slicerMode, true);
            track.setPitchMode (c.pitchMode);
            for (auto& row : KVSequencerModelTestAccess::pattern (seq))
                (*row)[(size_t)t] = true;
            if (withUnits)
                putSlices (track, c.units, t);
            if (withUnits && c.dice)
                armSliceDice (seq.getDice().track (t), track.getMap().usedSlices());
        }

        closeSomeGates (*h);
        h->getPlayhead().setTempo (c.tempo, true);
        h->getPlayhead().setRange (c.range, true);
        h->setPlaying (true);

        // Edges at which every block size has a block edge.
        const auto every = c.motion == Motion::tempoRamp ? 1024 : 8192;
        const auto edges = (int)std::ceil (c.passes * (double)h->getPlayhead().getRangeLength() / every);
        const auto before = h->getPlayhead().getMap (0).slices;
        auto rec = playCut (*h, block, every, edges,
                            [&] (int edge)
                            {
                                if (c.motion == Motion::rangeChange && edge == edges / 3)
                                    h->getPlayhead().setRange ({ 0.25, 0.5 }, true);
                                else if (c.motion == Motion::tempoRamp)
                                    h->getPlayhead().setTempo (120.0 + 12.0 * std::sin (0.04 * edge), true);
                                else if (c.motion == Motion::edits && edge > 0)
                                    for (auto t : playingTracks)
                                        editPlayingSlice (h->track (t), edge + t);
                            });
        if (withUnits && c.dice)
            EXPECT_NE (h->getPlayhead().getMap (0).slices, before) << "the dice rolled";
        return rec;
    }

    juce::File sampleOf (int t, double seconds)
    {
        const auto name = "track" + juce::String (t) + "-" + juce::String (seconds, 6);
        const auto file = temp.get().getChildFile (name + ".wav");
        return file.existsAsFile() ? file : writeTestSample (temp.get(), name, 17 + t, seconds);
    }
};
} // namespace

TEST_P (SliceUnitBlockSizes, AnyBlockSizeRendersTheSameSamples)
{
    const auto c = GetParam();
    const auto reference = render (c, 512, true);

    // The units are at work: the state sounds, and not as its neutral slices do.
    const auto neutral = render (c, 512, false);
    for (auto t : playingTracks)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto level = rms (reference.bus (t, ch));
            std::vector<float> difference (reference.bus (t, ch).size());
            for (size_t i = 0; i < difference.size(); ++i)
                difference[i] = reference.bus (t, ch)[i] - neutral.bus (t, ch)[i];
            EXPECT_GT (level, 0.01) << "track " << t << " plays";
            EXPECT_GT (rms (difference), 0.05 * rms (neutral.bus (t, ch))) << "track " << t << " changed by its units";
        }

    for (int block : { 1, 17, 64, 4096 })
        expectSameSamples (render (c, block, true), reference, block);
}

// A loop of 2 s + 1 frame at 44.1 kHz: three slices cannot be equally long.
constexpr double oddSeconds = 2.0 + 1.5 / 44100.0;

INSTANTIATE_TEST_SUITE_P (
    States, SliceUnitBlockSizes,
    ::testing::Values (
        SliceState{ .name = "Rearranged", .units = rearranged }, SliceState{ .name = "Reversed", .units = reversed },
        SliceState{ .name = "Thinned", .units = dense }, SliceState{ .name = "Levels", .units = levels },
        SliceState{ .name = "PitchWithFormants", .units = pitched, .pitchMode = KVPitchMode::pitchAndFormants },
        SliceState{ .name = "FormantsOnly", .units = pitched, .pitchMode = KVPitchMode::formantsOnly },
        SliceState{ .name = "AllUnitsOneSlice", .units = allUnits, .slicerMode = KVSlicerMode::slices1 },
        SliceState{ .name = "AllUnitsThreeSlices",
                    .units = allUnits,
                    .slicerMode = KVSlicerMode::slices3,
                    .fileSeconds = oddSeconds },
        SliceState{ .name = "AllUnits64Slices", .units = allUnits, .slicerMode = KVSlicerMode::slices64 },
        SliceState{ .name = "AllUnitsInTheLastQuarter", .units = allUnits, .range = { 0.75, 1.0 }, .passes = 3.0 },
        SliceState{ .name = "AllUnitsRangeChange", .units = allUnits, .motion = Motion::rangeChange },
        SliceState{ .name = "AllUnitsTempoRamp", .units = allUnits, .motion = Motion::tempoRamp },
        SliceState{ .name = "AllUnitsEdited", .units = allUnits, .motion = Motion::edits },
        SliceState{ .name = "AllUnitsInSegments", .units = allUnits, .fileSeconds = 5.0 },
        // A quarter of the file loops (the next quarter follows at the loop end) in four slices of
        // 5513 frames: the mirror of reversed slice 0 begins one frame before the loop start.
        SliceState{ .name = "ReversedInQuarterSegments",
                    .units = reversed,
                    .slicerMode = KVSlicerMode::slices4,
                    .trackFactor = 1 },
        SliceState{
            .name = "AllUnitsAt96k", .units = allUnits, .rate = 96000.0, .range = { 0.75, 1.0 }, .passes = 3.0 },
        SliceState{ .name = "DiceAtLoopEnds",
                    .units = allUnits,
                    .pitchMode = KVPitchMode::pitchAndFormants,
                    .dice = true,
                    .range = { 0.75, 1.0 },
                    .passes = 4.0 },
        SliceState{
            .name = "DiceAtWholePatternLoopEnds", .units = allUnits, .dice = true, .passes = 2.5, .tempo = 240.0 },
        SliceState{ .name = "DiceThreeSlicesAt96kTempoRamp",
                    .units = allUnits,
                    .slicerMode = KVSlicerMode::slices3,
                    .motion = Motion::tempoRamp,
                    .rate = 96000.0,
                    .fileSeconds = oddSeconds,
                    .pitchMode = KVPitchMode::pitchAndFormants,
                    .dice = true,
                    .range = { 0.75, 1.0 },
                    .passes = 3.0 }),
    [] (const ::testing::TestParamInfo<SliceState>& info) { return std::string (info.param.name); });

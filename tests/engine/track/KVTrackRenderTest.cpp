/*
 * Renders synthesised samples through a whole track and measures what comes out: level, pan,
 * timing, pitch, formants, repeatability, crossfades and memory allocation. A test builds a
 * Signal, writes it to a WAV in the fixture's temporary folder, loads it into a Rig, starts the
 * playhead and reads the rendered channels. Settings that must hold from the start are made before
 * it; edits during playback go through the callback that render calls with its progress. The
 * worked figures assume 44100 Hz, where the default pattern loop is 176400 samples long.
 */
#include "tests/engine/track/TrackTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TrackTestAccess.h"

#include <gtest/gtest.h>

using namespace KVTrackTest;

namespace
{
// The phase comes from the frame index alone, so both channels carry the same wave. It divides by
// the host rate, so the tone has the named frequency only in a file written at that rate; in a
// 48000 Hz file, 440 would come out at about 479 Hz.
Signal sine (double frequency, float level = 0.5f)
{
    return [=] (int64_t f, int) { return level * (float)std::sin (twoPi * frequency * (double)f / sampleRate); };
}

/** A quiet sine bed with a loud click (a short decaying burst) at each of `clicks`. */
Signal bedWithClicks (std::vector<int64_t> clicks)
{
    // The list is captured by value because the returned signal outlives the parameter.
    return [clicks] (int64_t f, int)
    {
        auto v = 0.01f * (float)std::sin (twoPi * 330.0 * (double)f / sampleRate);

        // A click holds its level for 64 frames and flips sign from frame to frame, so with the
        // bed beneath it the magnitude stays between 0.89 and 0.91. The threshold of 0.3 used by
        // the tests lies well clear of both that and the 0.01 bed. Clicks less than 64 frames
        // apart would add up.
        for (auto c : clicks)
            if (f >= c && f < c + 64)
                v += (f - c) % 2 == 0 ? 0.9f : -0.9f;

        return v;
    };
}

/** First sample of x at or after `from` whose magnitude reaches `threshold`. */
int64_t onset (const std::vector<float>& x, int64_t from, int64_t to, float threshold)
{
    // The range is half open, and `to` must not pass the end of x, since the index is not checked.
    // A result of -1 means nothing reached the threshold; callers must rule it out before
    // calculating with it, because a negative position slips through a less-than check.
    for (auto i = from; i < to; ++i)
        if (std::abs (x[(size_t)i]) >= threshold)
            return i;

    return -1;
}

struct TrackRender : ::testing::Test
{
    KVTest::TempFolder temp;

    juce::File file (const juce::String& name, int64_t frames, int channels, const Signal& s, double rate = sampleRate)
    {
        return writeWav (temp / name, frames, channels, s, rate);
    }
};
} // namespace

//==============================================================================
// Volume law: v x 0.24 - 24 dB, silence at 0.

struct VolumeCase
{
    uint8_t volume;
    // The law gives 0.24 dB per volume step, so 75 lies 25 x 0.24 = 6 dB below 100. Anything under
    // -200 marks silence, whose level in decibels would be minus infinity.
    double expectedDb; // relative to volume 100; -300 for silence
};

struct TrackVolume : TrackRender, ::testing::WithParamInterface<VolumeCase>
{
};

TEST_P (TrackVolume, LevelFollowsTheDecibelLaw)
{
    const auto source = file ("sine.wav", 88200, 2, sine (440.0));

    // A new rig per volume lets the reference and the tested level start from the same state. The
    // volume is set before the start, so no change of gain falls into the measured span, and
    // measuring from sample 8000 leaves the start of playback out.
    auto levelAt = [&] (uint8_t volume)
    {
        Rig rig;
        rig.track.setVolume (volume);
        EXPECT_TRUE (rig.load (source));
        rig.start();
        const auto out = rig.render (22050);
        return std::make_pair (rms (out[0], 8000, 22050), rms (out[1], 8000, 22050));
    };

    const auto reference = levelAt (100);
    const auto level = levelAt (GetParam().volume);
    // The levels below are divided by the reference, so a silent one has to be ruled out first.
    ASSERT_GT (reference.first, 0.05);

    // Silence must be exactly zero, not just very quiet. The test ends here because the logarithm
    // below has no finite value at 0.
    if (GetParam().expectedDb < -200.0)
    {
        EXPECT_EQ (level.first, 0.0);
        EXPECT_EQ (level.second, 0.0);
        return;
    }

    EXPECT_NEAR (20.0 * std::log10 (level.first / reference.first), GetParam().expectedDb, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (level.second / reference.second), GetParam().expectedDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Law, TrackVolume,
                          ::testing::Values (VolumeCase{ 50, -12.0 }, VolumeCase{ 90, -2.4 }, VolumeCase{ 75, -6.0 },
                                             VolumeCase{ 1, -23.76 }, VolumeCase{ 0, -300.0 }));

TEST_F (TrackRender, VolumeChangeWhilePlayingRampsOver32Samples)
{
    Rig rig;
    ASSERT_TRUE (rig.load (file ("dc.wav", 88200, 2, [] (int64_t, int) { return 0.5f; })));
    rig.track.setVolume (100);
    rig.start();
    juce::AudioBuffer<float> buffer (2, 256);

    // Forty blocks of a constant signal, 10240 samples, let the output settle, so the last sample
    // stands for the level at volume 100.
    for (int i = 0; i < 40; ++i)
        rig.renderInto (buffer, 256);

    const auto before = buffer.getSample (0, 255);
    ASSERT_GT (before, 0.3f);
    rig.track.setVolume (50);
    rig.renderInto (buffer, 256);

    // A linear ramp to the new gain over 32 samples, then steady.
    const auto target = before * KVTrack::volumeToGain (50);
    // Volume 100 is 0 dB, so the captured level times the gain for 50 (-12 dB, about 0.25) is the
    // target. Sample 15 is the sixteenth of the ramp and has covered 16/32 of the way, sample 31
    // ends the ramp, and sample 200 shows that the level stays there.
    EXPECT_NEAR (buffer.getSample (0, 15), before + (target - before) * 16.0f / 32.0f, 0.01f);
    EXPECT_NEAR (buffer.getSample (0, 31), target, 0.01f);
    EXPECT_NEAR (buffer.getSample (0, 200), target, 0.01f);
}

//==============================================================================
// Pan law: the near side keeps unity gain, the far side falls linearly to silence.

struct PanCase
{
    int8_t pan;
    // The far side gets 1 - |pan| / 50: pan 10 leaves the left at 0.8, pan -25 leaves the right at
    // 0.5.
    double left, right; // gains relative to the centre
};

struct TrackPan : TrackRender, ::testing::WithParamInterface<PanCase>
{
};

TEST_P (TrackPan, MonoFilePlaysOnBothSidesWithThePanLaw)
{
    const auto source = file ("mono.wav", 88200, 1, sine (440.0));

    auto render = [&] (int8_t pan)
    {
        Rig rig;
        rig.track.setPan (pan);
        EXPECT_TRUE (rig.load (source));
        rig.start();
        return rig.render (22050);
    };

    const auto centre = render (0);
    const auto panned = render (GetParam().pan);
    const auto reference = rms (centre[0], 8000, 22050);
    ASSERT_GT (reference, 0.05);
    // A centred mono file must give identical samples on both sides, not merely equal levels. That
    // is also why the left channel can serve as the reference for both sides below.
    EXPECT_EQ (centre[0], centre[1]);
    EXPECT_NEAR (rms (panned[0], 8000, 22050) / reference, GetParam().left, 1e-4);
    EXPECT_NEAR (rms (panned[1], 8000, 22050) / reference, GetParam().right, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Law, TrackPan,
                          ::testing::Values (PanCase{ 50, 0.0, 1.0 }, PanCase{ -50, 1.0, 0.0 },
                                             PanCase{ -25, 1.0, 0.5 }, PanCase{ 10, 0.8, 1.0 }));

//==============================================================================
// Timing: a click at file frame x is heard x times the stretch ratio into the loop.

struct TimingCase
{
    double tempo;
    KVTrackFactor factor;
    int64_t fileFrames;
};

struct TrackTiming : TrackRender, ::testing::WithParamInterface<TimingCase>
{
};

TEST_P (TrackTiming, ClickLandsAtItsStretchedPosition)
{
    const auto c = GetParam();
    const std::vector<int64_t> clicks{ 5000, 23000, 41000, 60500 };
    Rig rig (c.tempo);
    rig.track.setTrackFactor (c.factor);
    ASSERT_TRUE (rig.load (file ("clicks.wav", c.fileFrames, 2, bedWithClicks (clicks))));
    rig.start();

    // The file frames that one pattern loop spans: 100000 frames at x1 give 50000, so at tempo 90,
    // with a loop of 235200 samples, the ratio is 4.704. At x4 the span may exceed the file: 70000
    // frames give 280000, and at tempo 160 the ratio is 132300 / 280000 = 0.4725.
    const auto loopFrames = (double)c.fileFrames * KVGlobal::trackFactors[(size_t)kvIndex (c.factor)];
    const auto ratio = rig.playhead.getLoopLengthExact() / loopFrames;
    const auto out = rig.render (rig.playhead.getRangeEnd());
    // Ten milliseconds, or 441 samples. The search below reaches three times as far to either
    // side, so a click that is moderately early or late is reported with its distance instead of
    // as missing.
    const auto tolerance = (int64_t)(0.010 * sampleRate);
    int heard = 0;

    for (auto x : clicks)
    {
        // A click beyond the loop's share of the file is not heard in this loop: with a span of
        // 50000 frames the one at 60500 is skipped and three remain.
        if ((double)x >= loopFrames)
            continue;

        const auto expected = (int64_t)std::llround ((double)x * ratio);
        const auto at = onset (out[0], std::max<int64_t> (0, expected - 3 * tolerance), expected + 3 * tolerance, 0.3f);
        ASSERT_GE (at, 0) << "click at " << x;
        EXPECT_NEAR ((double)at, (double)expected, (double)tolerance) << "click at " << x << " ratio " << ratio;
        ++heard;
    }

    // Without this a case whose clicks were all skipped would pass with nothing checked.
    EXPECT_GE (heard, 2);
}

INSTANTIATE_TEST_SUITE_P (Ratios, TrackTiming,
                          ::testing::Values (TimingCase{ 120.0, KVTrackFactor::x2, 88200 },   // ratio 2
                                             TimingCase{ 137.0, KVTrackFactor::x2, 120000 },  // about 1.07
                                             TimingCase{ 90.0, KVTrackFactor::x1, 100000 },   // about 4.7
                                             TimingCase{ 160.0, KVTrackFactor::x4, 70000 })); // about 0.47

//==============================================================================
// Pitch

TEST_F (TrackRender, TrackPitchOctaveDoublesTheFundamental)
{
    Rig rig (137.0);
    // Twelve semitones double 220 Hz to 440 Hz. The loop also has to be stretched by about 3.1
    // here, so the 2 cent limit holds transposition and time stretching together, not
    // transposition alone.
    rig.track.setPitchSemitones (12, true);
    ASSERT_TRUE (rig.load (file ("sine.wav", 100000, 2, sine (220.0))));
    rig.start();
    const auto out = rig.render (44100);
    const auto f = measureFrequency (out[0], 10000, 8192, 4410, 440.0);
    EXPECT_NEAR (cents (f, 440.0), 0.0, 2.0);
}

TEST_F (TrackRender, FileAtAnotherRateKeepsItsPitch)
{
    Rig rig;
    // The wave is built for 48000 Hz here because sine() divides by the host rate. If the file's
    // rate were ignored, the tone would come out at 440 x 44100 / 48000, about 404 Hz, which is
    // far outside the 2 cent limit.
    ASSERT_TRUE (rig.load (file (
        "sine48k.wav", 96000, 2,
        [] (int64_t f, int) { return 0.5f * (float)std::sin (twoPi * 440.0 * (double)f / 48000.0); }, 48000.0)));
    rig.start();
    const auto out = rig.render (44100);
    EXPECT_NEAR (cents (measureFrequency (out[0], 10000, 8192, 4410, 440.0), 440.0), 0.0, 2.0);
}

//==============================================================================
// Formants per pitch mode, with every slice at +12

namespace
{
/** A voiced sound: harmonics of f0 shaped by one resonance around 800 Hz. */
Signal vowel (double f0)
{
    // The resonance is a bell on a logarithmic frequency axis: a harmonic at 800 Hz gets full
    // weight, one at 1600 Hz about 0.36. It is fixed in hertz whatever f0 is, which lets a test
    // tell moved formants from a moved pitch. Adding h to the phase keeps the harmonics from
    // lining up into one tall peak.
    return [f0] (int64_t f, int)
    {
        double v = 0.0;

        for (int h = 1; h * f0 < 6000.0; ++h)
        {
            const auto fh = h * f0;
            const auto env = std::exp (-0.5 * std::pow (std::log2 (fh / 800.0) / 0.7, 2.0));
            v += 0.15 * env * std::sin (twoPi * fh * (double)f / sampleRate + h);
        }

        return (float)v;
    };
}

/** Power-weighted mean frequency of the harmonics of `f0` present in x. */
double harmonicCentroid (const std::vector<float>& x, double f0)
{
    // Only multiples of f0 are looked at, so f0 must be the fundamental actually heard, not the
    // one the file was written with. A silent x gives 0 / 0; the resulting NaN compares false and
    // so fails both bounds in the test.
    double weighted = 0.0, total = 0.0;

    for (int h = 1; h * f0 < 15000.0; ++h)
    {
        const auto a = sineAmplitude (x, 20000, 8192, h * f0);
        weighted += a * a * h * f0;
        total += a * a;
    }

    return weighted / total;
}
} // namespace

struct FormantCase
{
    KVPitchMode mode;
    bool effects;
    double f0;                        // fundamental heard: 200 or 400 Hz
    // Near 1 the formants stayed where they were; near 2 they moved up by the octave.
    double centroidLow, centroidHigh; // centroid against the unshifted render
};

struct TrackFormant : TrackRender, ::testing::WithParamInterface<FormantCase>
{
};

TEST_P (TrackFormant, SlicePitchMovesPitchAndFormantsByMode)
{
    const auto source = file ("vowel.wav", 100000, 1, vowel (200.0));

    // All 64 slice slots get the same pitch, whatever number of them the slicer mode plays, so the
    // measured window cannot straddle two transposes.
    auto render = [&] (int8_t slicePitch)
    {
        Rig rig;
        rig.track.setPitchMode (GetParam().mode);
        rig.track.setEffectsEnabled (GetParam().effects);

        for (uint8_t i = 0; i < 64; ++i)
            rig.track.getPitchUnit().setSlice (i, slicePitch);

        EXPECT_TRUE (rig.load (source));
        rig.start();
        return rig.render (40000);
    };

    const auto plain = render (0);
    const auto shifted = render (12);
    const auto c = GetParam();

    // Odd multiples of 200 Hz exist only while the fundamental is 200 Hz.
    double odd = 0.0, even = 0.0;

    // The odd sum takes 600, 1000, 1400 and 1800 Hz, the even one 800, 1200, 1600 and 2000 Hz,
    // which are multiples of 400 as well. An octave shift empties the odd sum, whereas moving the
    // formants alone merely reweights both.
    for (int h = 3; h <= 10; ++h)
        (h % 2 == 0 ? even : odd) += sineAmplitude (shifted[0], 20000, 8192, 200.0 * h);

    if (c.f0 > 300.0)
        EXPECT_LT (odd, 0.05 * even);
    else
        EXPECT_GT (odd, 0.3 * even);

    // The shifted sound is read at the fundamental it now has, the plain one at the 200 Hz it was
    // written with. In the formants-only case both are 200, so the rise in the ratio comes from
    // the envelope alone.
    const auto ratio = harmonicCentroid (shifted[0], c.f0) / harmonicCentroid (plain[0], 200.0);
    EXPECT_GE (ratio, c.centroidLow);
    EXPECT_LE (ratio, c.centroidHigh);
}

INSTANTIATE_TEST_SUITE_P (
    Modes, TrackFormant,
    ::testing::Values (FormantCase{ KVPitchMode::pitchOnly, true, 400.0, 0.85, 1.15 },           // pitch only
                       FormantCase{ KVPitchMode::pitchAndFormants, true, 400.0, 1.5, 2.4 },      // pitch and formants
                       FormantCase{ KVPitchMode::formantsOnly, true, 200.0, 1.4, 2.4 },          // formants only
                       FormantCase{ KVPitchMode::pitchAndFormants, false, 200.0, 0.95, 1.05 })); // effects off: nothing

//==============================================================================
// Periodicity: with the loop end re-seating the render, every loop sounds the same.

struct PeriodCase
{
    double tempo;
    KVTrackFactor factor;
};

struct TrackPeriod : TrackRender, ::testing::WithParamInterface<PeriodCase>
{
};

TEST_P (TrackPeriod, OutputRepeatsWithTheLoopLength)
{
    Rig rig (GetParam().tempo, KVQuantization::sixteenth); // 1/16 steps keep the loops short
    rig.track.setTrackFactor (GetParam().factor);
    ASSERT_TRUE (rig.load (file ("clicks.wav", 60000, 2, bedWithClicks ({ 0, 9000, 20000, 41000 }))));
    rig.start();

    const auto loop = rig.playhead.getRangeEnd() - rig.playhead.getRangeStart();
    ASSERT_GT (loop, 10000);
    // The first loop is not compared, as no loop end precedes it. The second is the reference, and
    // the third and fourth are held against it.
    const auto out = rig.render (4 * loop);

    for (int c = 0; c < 2; ++c)
    {
        // This has to come before the onset check: in a loop without a click, onset returns -1,
        // the difference turns negative and the less-than check would pass.
        ASSERT_GT (peak (out[(size_t)c], loop, 2 * loop), 0.3);

        // The loop starts with the file's first click, every time.
        EXPECT_LT (onset (out[(size_t)c], loop, 2 * loop, 0.3f) - loop, (int64_t)(0.01 * sampleRate));

        // Equal to within -60 dB of the loop's peak: a loop that drifted would differ at full level.
        const auto level = peak (out[(size_t)c], loop, 2 * loop);
        double worst = 0.0;

        for (int64_t i = 0; i < loop; ++i)
            for (int k = 2; k < 4; ++k)
                worst = std::max (worst, (double)std::abs (out[(size_t)c][(size_t)(k * loop + i)]
                                                           - out[(size_t)c][(size_t)(loop + i)]));

        EXPECT_LT (worst, 1e-3 * level) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (
    TempoAndFactor, TrackPeriod,
    ::testing::Values (PeriodCase{ 96.0, KVTrackFactor::x1 }, PeriodCase{ 96.0, KVTrackFactor::x2 },
                       PeriodCase{ 96.0, KVTrackFactor::x4 }, PeriodCase{ 123.0, KVTrackFactor::x1 },
                       PeriodCase{ 123.0, KVTrackFactor::x2 }, PeriodCase{ 123.0, KVTrackFactor::x4 },
                       PeriodCase{ 151.0, KVTrackFactor::x1 }, PeriodCase{ 151.0, KVTrackFactor::x2 },
                       PeriodCase{ 151.0, KVTrackFactor::x4 }));

//==============================================================================
// Clicks: jumps of every kind are crossfaded.

struct EditCase
{
    const char* name;
    std::function<void (Rig&)> edit;
    bool clicks = false; // a control case that jumps without a crossfade
};

struct TrackEdits : TrackRender, ::testing::WithParamInterface<EditCase>
{
};

TEST_P (TrackEdits, EditWhilePlayingLeavesNoClick)
{
    Rig rig;
    ASSERT_TRUE (rig.load (file ("sine.wav", 100000, 2, sine (440.0))));

    // Alternate slice pitches make the stretcher jump between transposes at every slice edge.
    for (uint8_t i = 0; i < 16; ++i)
        rig.track.getPitchUnit().setSlice (i, (signed char)(i % 2 == 0 ? 0 : 5));

    rig.start();
    // The edit is made once, at the first progress callback at or past 1.3 seconds, which leaves
    // more than a second of sound after it to be examined.
    bool edited = false;
    const auto editAt = (int64_t)(1.3 * sampleRate);
    const auto out = rig.render (3 * (int64_t)sampleRate, 512,
                                 [&] (int64_t done)
                                 {
                                     if (!edited && done >= editAt)
                                     {
                                         GetParam().edit (rig);
                                         edited = true;
                                     }
                                 });
    // If the callback never reached the edit, the render would be an unedited one and most cases
    // would pass for the wrong reason.
    ASSERT_TRUE (edited);

    for (int c = 0; c < 2; ++c)
    {
        ASSERT_GT (rms (out[(size_t)c], 0, out[0].size()), 0.05);
        int64_t where = -1;
        const auto worst = worstClickRatioDb (out[(size_t)c], 4096, (int64_t)out[0].size(), 256, &where);

        // The control case turns the check around and must exceed the same limit. It shows that
        // the measure does notice a jump without a crossfade; a measure blind to jumps would let
        // the other cases pass.
        if (GetParam().clicks)
            EXPECT_GT (worst, -30.0) << GetParam().name << " channel " << c;
        else
            EXPECT_LT (worst, -30.0) << GetParam().name << " channel " << c << " at " << where;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, TrackEdits,
    ::testing::Values (EditCase{ "slice edges only", [] (Rig&) {} },
                       EditCase{ "track factor", [] (Rig& r) { r.track.setTrackFactor (KVTrackFactor::x2); } },
                       EditCase{ "slicer mode", [] (Rig& r) { r.track.setSlicerMode (KVSlicerMode::slices8, true); } },
                       EditCase{ "re-arrange",
                                 [] (Rig& r)
                                 {
                                     r.track.getRearrangeUnit().setSlice (8, 3);
                                     r.track.getRearrangeUnit().setSlice (9, 14);
                                 } },
                       EditCase{ "effects off",
                                 [] (Rig& r)
                                 {
                                     r.track.resetEngine (true, false);
                                     r.track.setEffectsEnabled (false);
                                 } },
                       EditCase{ "volume and pan",
                                 [] (Rig& r)
                                 {
                                     r.track.setVolume (40);
                                     r.track.setPan (-30);
                                 } },
                       EditCase{ "track pitch", [] (Rig& r) { r.track.setPitchSemitones (-7, true); } },
                       EditCase{ "unload", [] (Rig& r) { r.track.clear(); } },
                       EditCase{ "control jump without tail",
                                 [] (Rig& r)
                                 {
                                     // Half a cycle of the sine away, so the jump cannot be seamless.
                                     r.playhead.advanceLoop (3050);
                                     r.track.resetEngine (false, true);
                                 },
                                 true }),
    [] (const auto& info)
    {
        // GoogleTest accepts letters, digits and underscores in test names, so spaces and hyphens
        // are dropped: "re-arrange" becomes "rearrange". The names must still differ after this.
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz");
        return name.toStdString();
    });

// The slice dice over many outcomes: re-arranged, reversed and repeated slices meet at edges whose
// crossfades must hide every jump, a slice that plays from the loop start among them.
TEST_F (TrackRender, SliceDiceWhilePlayingLeavesNoClickForAnyOutcome)
{
    Rig rig;
    ASSERT_TRUE (rig.load (file ("sine.wav", 100000, 2, sine (440.0))));
    // The edit falls at about sample 13230, inside slice 1, and three seconds hold 132300 samples,
    // or twelve slices. Slices 2 to 11 thus start after the edit. The loop further down includes
    // both ends of the range, unlike the usual reading of a juce::Range.
    const auto editAt = (int64_t)(0.3 * sampleRate), length = 3 * (int64_t)sampleRate;
    const auto slicesPlayedAfterTheEdit = juce::Range<int> (2, 11); // 11025 samples each
    int fromTheLoopStart = 0;

    for (int k = 0; k < 100; ++k)
    {
        // Seeds spread over the generator's state; the first is one that once clicked.
        const auto seed =
            k == 0 ? (juce::int64)0x7a5 : (juce::int64) ((0x9e3779b97f4a7c15ull * (uint64_t)(k + 1)) >> 8);
        // One rig serves the hundred outcomes, so it is stopped, reset and given its alternating
        // pitches again before each of them. Otherwise an outcome would build on the one before
        // it.
        rig.playhead.setRenderPlaying (false);
        rig.track.reset (false);
        for (uint8_t i = 0; i < 16; ++i)
            rig.track.getPitchUnit().setSlice (i, (signed char)(i % 2 == 0 ? 0 : 5));
        rig.start();

        bool edited = false;
        const auto out = rig.render (length, 512,
                                     [&] (int64_t done)
                                     {
                                         if (edited || done < editAt)
                                             return;
                                         // Seeding directly before the dice ties the outcome to
                                         // the seed printed on failure, so a failing one can be
                                         // repeated.
                                         rig.track.getDice().getRandom().setSeed (seed);
                                         rig.track.randomize (nullptr);
                                         edited = true;
                                     });
        ASSERT_TRUE (edited);

        // A target of 0 means the slice plays from the loop start. The map still holds the outcome
        // after the render, and the total is checked at the end so that the sweep cannot pass
        // without having met this case.
        for (int i = slicesPlayedAfterTheEdit.getStart(); i <= slicesPlayedAfterTheEdit.getEnd(); ++i)
            fromTheLoopStart += rig.track.getMap().slices[(size_t)i].target == 0 ? 1 : 0;

        for (int c = 0; c < 2; ++c)
        {
            int64_t where = -1;
            const auto worst = worstClickRatioDb (out[(size_t)c], 4096, length, 256, &where);
            EXPECT_LT (worst, -30.0) << "seed " << seed << " channel " << c << " at " << where;
        }
    }

    EXPECT_GE (fromTheLoopStart, 2) << "the outcomes include slices re-arranged to play from the loop start";
}

//==============================================================================

TEST_F (TrackRender, CrossfadeSpreadsOverSmallBlocks)
{
    Rig rig;
    ASSERT_TRUE (rig.load (file ("dc.wav", 88200, 2, [] (int64_t, int) { return 0.5f; })));
    rig.track.setVolume (100);
    rig.start();
    juce::AudioBuffer<float> buffer (2, 512);

    for (int i = 0; i < 30; ++i)
        rig.renderInto (buffer, 512);

    // A steady level into silence: the tail fades out in four blocks of 16.
    rig.track.renderCrossfadeTail();
    // The buffer holds the tail before any fade, so its first sample tells the steady level. It
    // must be well above zero, or the comparisons below would be zero against zero.
    const auto level = KVTrackTestAccess::crossfadeBuffer (rig.track).getSample (0, 0);
    ASSERT_GT (level, 0.3f);
    rig.track.clear();
    rig.playhead.setRenderPlaying (false);

    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        rig.track.getNextAudioBlock (buffer, 16);

        for (int i = 0; i < 16; ++i)
        {
            // The fade counts on across block edges: block 1 starts at 1 - 16/64 = 0.75 and block
            // 3 ends at 1 - 63/64, about 0.016. A fade that restarted with the block would be back
            // at 1 each time.
            const auto expected = (1.0f - (float)(16 * b + i) / 64.0f)
                                  * KVTrackTestAccess::crossfadeBuffer (rig.track).getSample (0, 16 * b + i);
            EXPECT_NEAR (buffer.getSample (0, i), expected, 1e-5f) << b << " " << i;
        }
    }

    // JUCE drops the cleared flag on write access, so a flag still set shows that the track leaves
    // the buffer untouched once the 64 samples are used up.
    buffer.clear();
    rig.track.getNextAudioBlock (buffer, 16);
    EXPECT_TRUE (buffer.hasBeenCleared());
}

TEST_F (TrackRender, RatioOutOfBoundsRendersSilence)
{
    Rig rig;
    // Eight frames per loop against a pattern loop of 176400 samples: a ratio above 10000.
    ASSERT_TRUE (rig.load (file ("tiny.wav", 16, 2, [] (int64_t, int) { return 0.5f; })));
    rig.start();
    juce::AudioBuffer<float> buffer (2, 512);
    rig.renderInto (buffer, 512);
    // Both checks are needed: the dropped flag shows that the buffer was written to, and the
    // magnitude shows that what it holds is silence.
    EXPECT_FALSE (buffer.hasBeenCleared());
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (TrackRender, NothingLoadedLeavesTheBufferAlone)
{
    Rig rig;
    // Nothing is loaded here, so the engine is prepared by hand. The block is then requested
    // straight from the track, so the flag reflects the track's own access to the buffer.
    rig.track.prepareEngine();
    rig.start();
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    rig.track.getNextAudioBlock (buffer, 256);
    EXPECT_TRUE (buffer.hasBeenCleared());
}

TEST_F (TrackRender, RenderAllocatesNothingAfterPreparation)
{
    Rig rig (128.0, KVQuantization::sixteenth);
    ASSERT_TRUE (rig.load (file ("clicks.wav", 70000, 2, bedWithClicks ({ 100, 30000 }))));

    // The pitches cycle through -12, -7, -2, 3 and 8, so neighbouring slices differ and the
    // transpose keeps changing during the count.
    for (uint8_t i = 0; i < 16; ++i)
        rig.track.getPitchUnit().setSlice (i, (signed char)((i * 5) % 25 - 12));

    rig.track.setPitchMode (KVPitchMode::pitchAndFormants);
    rig.start();
    juce::AudioBuffer<float> buffer (2, 512);
    rig.renderInto (buffer, 512); // first use of every path

    // Counting starts here, after loading and the first block. The loop below renders 86 blocks of
    // 17 samples and 514 of 512, 264630 samples in total, which is a little over three loops of
    // about 82700.
    KVTest::AllocationCounter counter;

    // Several loop ends (each renders a tail and resets the stretcher), small and odd blocks.
    for (int i = 0; i < 600; ++i)
        rig.renderInto (buffer, i % 7 == 0 ? 17 : 512);

    rig.track.resetEngine (true, true);
    rig.renderInto (buffer, 512);
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (TrackRender, SwitchingFromMonoToStereoFileUsesTheStereoStretcher)
{
    Rig rig;
    ASSERT_TRUE (rig.load (file ("mono.wav", 88200, 1, sine (440.0))));
    rig.start();
    const auto mono = rig.render (20000);
    EXPECT_EQ (mono[0], mono[1]);

    // The playhead keeps running across this load. The sides carry tones about 702 cents apart, so
    // a render that played one side on both would miss the 2 cent limit by far on the other.
    ASSERT_TRUE (rig.load (file ("stereo.wav", 88200, 2,
                                 [] (int64_t f, int c)
                                 {
                                     const auto hz = c == 0 ? 440.0 : 660.0;
                                     return 0.5f * (float)std::sin (twoPi * hz * (double)f / sampleRate);
                                 })));
    ASSERT_EQ (KVTrackTestAccess::channelCount (rig.track), 2);
    const auto stereo = rig.render (30000);
    EXPECT_NEAR (cents (measureFrequency (stereo[0], 8000, 8192, 4410, 440.0), 440.0), 0.0, 2.0);
    EXPECT_NEAR (cents (measureFrequency (stereo[1], 8000, 8192, 4410, 660.0), 660.0), 0.0, 2.0);
}

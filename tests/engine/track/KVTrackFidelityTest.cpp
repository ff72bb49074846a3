// What a musician hears from a track: transposing keeps the level, a file sounds the same at every
// host rate, and the same state renders the same samples at any host block size.
#include "tests/engine/track/TrackTestRig.h"
#include "tests/support/PlayheadTestAccess.h"

#include <gtest/gtest.h>

using namespace KVTrackTest;

namespace
{
struct TrackFidelity : ::testing::Test
{
    KVTest::TempFolder temp;
};

/** Hann-windowed amplitude and phase of `frequency` Hz over [start, start + length) at `rate`. */
std::complex<double> dftAt (const std::vector<float>& x, int64_t start, int length, double frequency, double rate)
{
    std::complex<double> sum;
    double weight = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto n = start + i;
        const auto w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / length);
        sum += w * (double)x[(size_t)n] * std::polar (1.0, -twoPi * frequency * (double)n / rate);
        weight += w;
    }
    return 2.0 * sum / weight;
}

/** Frequency near `nominal` from the phase advance over `gap` frames (the gap a whole number of
    nominal periods apart would be ambiguous only beyond half a period of drift). */
double frequencyAt (const std::vector<float>& x, int64_t start, int length, int gap, double nominal, double rate)
{
    const auto a = dftAt (x, start, length, nominal, rate), b = dftAt (x, start + gap, length, nominal, rate);
    return nominal + std::arg (b / a) / (twoPi * gap) * rate;
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-12));
}

Signal sines (std::vector<double> frequencies, float level)
{
    return [=] (int64_t f, int)
    {
        double v = 0.0;
        for (auto frequency : frequencies)
            v += level * std::sin (twoPi * frequency * (double)f / sampleRate);
        return (float)v;
    };
}

/** A voiced sound with three resonances (700, 1220, 2600 Hz) on harmonics of f0 up to 9 kHz. */
double vowelGain (double f)
{
    double g = 0.0;
    for (auto [centre, width] : { std::pair{ 700.0, 110.0 }, std::pair{ 1220.0, 130.0 }, std::pair{ 2600.0, 220.0 } })
        g += 1.0 / (1.0 + std::pow ((f - centre) / width, 2.0));
    return g + 0.02;
}

Signal vowel (double f0)
{
    return [f0] (int64_t f, int)
    {
        double v = 0.0;
        for (int h = 1; h * f0 < 9000.0; ++h)
            v += 0.1 * vowelGain (h * f0) * std::sin (twoPi * h * f0 * (double)f / sampleRate + 0.7 * h * h);
        return (float)v;
    };
}
} // namespace

//==============================================================================
// Level: a sine keeps its level under the track pitch and the slice pitch in every pitch mode.

struct LevelCase
{
    double frequency;
    int8_t semitones;
    bool slice; // through the slice pitch (else the track pitch)
};

struct TrackLevel : TrackFidelity, ::testing::WithParamInterface<LevelCase>
{
};

TEST_P (TrackLevel, TransposedSineKeepsItsLevel)
{
    const auto c = GetParam();
    Rig probe;
    const auto frames = (int64_t)std::llround (probe.playhead.getLoopLengthExact());
    const auto source = writeWav (temp / "sine.wav", frames, 1, sines ({ c.frequency }, 0.35f));

    auto level = [&] (KVPitchMode mode, int8_t semitones)
    {
        Rig rig;
        rig.track.setTrackFactor (KVTrackFactor::x2); // the whole file fills the loop: ratio 1
        rig.track.setPitchMode (mode);
        if (c.slice)
            for (uint8_t i = 0; i < 64; ++i)
                rig.track.getPitchUnit().setSlice (i, (unsigned char)semitones);
        else
            rig.track.setPitchSemitones (semitones, false);
        EXPECT_TRUE (rig.load (source));
        rig.start();
        EXPECT_NEAR (rig.track.getStretchRatio(), 1.0, 1e-6);
        const auto out = rig.render ((int64_t)(1.5 * sampleRate));
        return rms (out[0], (int64_t)(0.3 * sampleRate), (int64_t)(1.5 * sampleRate));
    };

    const auto reference = level (KVPitchMode::pitchOnly, 0);
    for (KVPitchMode mode : { KVPitchMode::pitchOnly, KVPitchMode::pitchAndFormants, KVPitchMode::formantsOnly })
    {
        const auto change = decibels (level (mode, c.semitones) / reference);
        EXPECT_LE (std::abs (change), 1.0) << "mode " << (int)mode << ": " << change << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Pitches, TrackLevel,
                          ::testing::Values (LevelCase{ 440.0, 12, false }, LevelCase{ 440.0, -12, false },
                                             LevelCase{ 440.0, 7, false }, LevelCase{ 55.0, 24, false },
                                             LevelCase{ 3000.0, -24, false }, LevelCase{ 1102.5, 12, true },
                                             LevelCase{ 440.0, -12, true }, LevelCase{ 110.0, 7, true }));

//==============================================================================
// Host rates: a 44.1 kHz file sounds the same (pitch, level, spectral envelope) at every host rate.

struct TrackRates : TrackFidelity, ::testing::WithParamInterface<double>
{
};

TEST_P (TrackRates, FileSoundsTheSameAtEveryHostRate)
{
    const auto rate = GetParam();
    Rig probe;
    const auto frames = (int64_t)std::llround (probe.playhead.getLoopLengthExact());
    const auto tones = writeWav (temp / "tones.wav", frames, 1, sines ({ 440.0, 1102.5 }, 0.3f));
    const auto voice = writeWav (temp / "vowel.wav", frames, 1, vowel (150.0));

    auto render = [&] (const juce::File& file, double hostRate)
    {
        Rig rig;
        rig.track.setTrackFactor (KVTrackFactor::x2);
        KVPlayheadTestAccess::field (rig.playhead, &KVPlayheadTestAccess::sampleRate) = hostRate;
        rig.playhead.updateLengths();
        EXPECT_TRUE (rig.load (file));
        rig.start();
        return rig.render ((int64_t)(1.6 * hostRate))[0];
    };
    // Measured over the same stretch of the file: 0.5 s to 1.5 s of the host's time.
    const auto at = [] (double r) { return (int64_t)(0.5 * r); };
    const auto length = [] (double r) { return (int)(0.75 * r); };

    const auto own = render (tones, sampleRate), other = render (tones, rate);
    for (double f : { 440.0, 1102.5 })
    {
        const auto heard = frequencyAt (other, at (rate), length (rate) / 2, length (rate) / 2, f, rate);
        EXPECT_NEAR (cents (heard, f), 0.0, 0.5) << f << " Hz";
        const auto change = decibels (std::abs (dftAt (other, at (rate), length (rate), f, rate))
                                      / std::abs (dftAt (own, at (sampleRate), length (sampleRate), f, sampleRate)));
        EXPECT_LE (std::abs (change), 0.5) << f << " Hz: " << change << " dB";
    }

    const auto ownVowel = render (voice, sampleRate), otherVowel = render (voice, rate);
    double error = 0.0;
    int count = 0;
    for (int h = 1; h * 150.0 <= 9000.0; ++h)
    {
        const auto f = h * 150.0;
        if (f < 100.0 || f > 10000.0)
            continue;
        const auto a = std::abs (dftAt (otherVowel, at (rate), length (rate), f, rate));
        const auto b = std::abs (dftAt (ownVowel, at (sampleRate), length (sampleRate), f, sampleRate));
        error += std::abs (decibels (a / b));
        ++count;
    }
    error /= count;
    std::printf ("host rate %.0f: mean envelope difference %.2f dB\n", rate, error);
    EXPECT_LE (error, 1.0);
}

INSTANTIATE_TEST_SUITE_P (HostRates, TrackRates, ::testing::Values (48000.0, 88200.0, 96000.0));

//==============================================================================
// Block sizes: the same state renders the same samples in any host blocks, across slice pitches,
// a loop end and a range change.

TEST_F (TrackFidelity, AnyHostBlockSizeRendersTheSameSamples)
{
    Rig probe (137.0);
    const auto frames = (int64_t)(probe.playhead.getLoopLengthExact() * 0.8);
    const auto source = writeWav (temp / "mix.wav", frames, 2,
                                  [] (int64_t f, int c)
                                  {
                                      const auto t = (double)f / sampleRate;
                                      auto v = 0.2 * std::sin (twoPi * 110.0 * t) + 0.1 * std::sin (twoPi * 523.0 * t);
                                      if (f % 11025 < 400)
                                          v += 0.5 * std::exp (-(double)(f % 11025) / 60.0) * (c == 0 ? 1.0 : -0.8);
                                      return (float)v;
                                  });

    auto render = [&] (int block)
    {
        Rig rig (137.0);
        rig.track.setPitchMode (KVPitchMode::pitchOnly);
        for (uint8_t i = 0; i < 64; ++i)
            rig.track.getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5) % 13 - 6));
        EXPECT_TRUE (rig.load (source));
        rig.start();
        const auto total = rig.playhead.getLoopLength() + (int64_t)(1.0 * sampleRate);
        return rig.render (
            total, block,
            [&] (int64_t done)
            {
                // A range change on a frame every block size meets.
                if (done == 69632)
                {
                    KVPlayheadTestAccess::field (rig.playhead, &KVPlayheadTestAccess::range) = { 0.25, 0.75 };
                    rig.playhead.updateLengths();
                    rig.track.resetEngine (true, false);
                }
            });
    };

    const auto reference = render (512);
    for (int block : { 1, 17, 64, 4096 })
    {
        const auto out = render (block);
        float worst = 0.0f;
        for (size_t c = 0; c < out.size(); ++c)
            for (size_t i = 0; i < out[c].size(); ++i)
                worst = std::max (worst, std::abs (out[c][i] - reference[c][i]));
        EXPECT_EQ (worst, 0.0f) << "blocks of " << block;
    }
}

//==============================================================================
// Formants: a vowel an octave up or down in pitch mode 0, through the slice or the track pitch, keeps
// its formants.

struct OctaveCase
{
    int8_t semitones;
    bool slice; // through the slice pitch (else the track pitch)
};

struct TrackFormants : TrackFidelity, ::testing::WithParamInterface<OctaveCase>
{
};

TEST_P (TrackFormants, OctaveKeepsTheVowelsFormants)
{
    const auto c = GetParam();
    Rig probe;
    const auto frames = (int64_t)std::llround (probe.playhead.getLoopLengthExact());
    const auto source = writeWav (temp / "vowel125.wav", frames, 1, vowel (125.0));

    auto render = [&] (int8_t semitones)
    {
        Rig rig;
        rig.track.setTrackFactor (KVTrackFactor::x2);
        rig.track.setPitchMode (KVPitchMode::pitchOnly);
        if (c.slice)
            for (uint8_t i = 0; i < 64; ++i)
                rig.track.getPitchUnit().setSlice (i, (unsigned char)semitones);
        else
            rig.track.setPitchSemitones (semitones, false);
        EXPECT_TRUE (rig.load (source));
        rig.start();
        return rig.render ((int64_t)(1.5 * sampleRate))[0];
    };
    // Power-weighted mean frequency of the harmonics of f0.
    auto centroid = [] (const std::vector<float>& x, double f0)
    {
        double weighted = 0.0, total = 0.0;
        for (int h = 1; h * f0 < 9000.0; ++h)
        {
            const auto a = std::abs (dftAt (x, (int64_t)(0.4 * sampleRate), 16384, h * f0, sampleRate));
            weighted += a * a * h * f0;
            total += a * a;
        }
        return weighted / total;
    };

    const auto ratio =
        centroid (render (c.semitones), 125.0 * std::exp2 (c.semitones / 12.0)) / centroid (render (0), 125.0);
    std::printf ("%s pitch %+d, mode 0: centroid %.3f of the input's\n", c.slice ? "slice" : "track", c.semitones,
                 ratio);
    EXPECT_NEAR (ratio, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Octaves, TrackFormants,
                          ::testing::Values (OctaveCase{ 12, true }, OctaveCase{ -12, true },
                                             OctaveCase{ -12, false }));

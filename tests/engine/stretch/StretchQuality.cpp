#include "tests/engine/stretch/StretchQuality.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace KVStretchTest
{
namespace
{
    constexpr int spectrumLength = 32768; // 1.35 Hz bins: a hop-rate sideband (43 Hz) lies 32 bins out

    double db (double powerRatio)
    {
        return 10.0 * std::log10 (std::max (powerRatio, 1.0e-30));
    }

    Spurs spursAround (const std::vector<double>& power, double frequency)
    {
        const int centre = (int)std::lround (frequency * spectrumLength / sampleRate);
        double tone = 0.0, rest = 0.0, largest = 0.0;
        // Below 20 Hz lies only the spectrum of the window's edge.
        const int lowest = (int)(20.0 * spectrumLength / sampleRate);
        for (int k = lowest; k < (int)power.size(); ++k)
        {
            if (std::abs (k - centre) <= 5)
                tone += power[(size_t)k];
            else
            {
                rest += power[(size_t)k];
                largest = std::max (largest, power[(size_t)k]);
            }
        }
        // The tone's level as one bin would show it: its peak bin.
        double peak = 0.0;
        for (int k = centre - 5; k <= centre + 5; ++k)
            peak = std::max (peak, power[(size_t)k]);
        return { db (largest / peak), db (rest / tone) };
    }
} // namespace

std::vector<ToneCase> transposedTones()
{
    std::vector<ToneCase> cases;
    // Down to 0.5: a loop played twice as fast (a 90 bpm loop in a 180 bpm session).
    for (double ratio : { 1.0, 0.75, 1.37, 2.0, 0.5, 0.6, 0.65 })
        for (int semitones : { -12, -7, -5, -2, -1, 1, 2, 5, 7, 12 })
            for (bool keep : { true, false })
                cases.push_back ({ ratio, semitones, keep });
    return cases;
}

Spurs toneSpurs (const RenderFunction& stretch, const ToneCase& c)
{
    const double t = std::exp2 (c.semitones / 12.0), frequency = 440.0;
    const int frames = (int)(0.4 * sampleRate) + spectrumLength;
    const int length = (int)(frames / c.ratio) + 8192;
    std::vector<float> input ((size_t)length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * frequency * i / sampleRate);
    const auto output = renderMono (stretch, input, c.ratio, frames, (float)t, c.keepFormants ? 1.0f : (float)t);
    return spursAround (powerSpectrum (output, frames - spectrumLength, spectrumLength, true), frequency * t);
}

std::vector<RatioCase> vowelFifths()
{
    return { { 1.0, 1.4983071f }, { 1.0, 0.66741993f }, { 1.37, 1.4983071f }, { 1.37, 0.66741993f },
             { 0.5, 1.4983071f }, { 0.5, 0.66741993f }, { 0.6, 1.4983071f },  { 0.6, 0.66741993f } };
}

double vowelBetweenHarmonics (const RenderFunction& stretch, const RatioCase& c)
{
    const auto [ratio, transpose] = c;
    const double f0 = 160.0, shifted = f0 * transpose;
    const int frames = (int)(0.4 * sampleRate) + spectrumLength;
    const auto input = vowel ((int)(frames / ratio) + 8192, f0, 1.0, 5000.0);
    const auto output = renderMono (stretch, input, ratio, frames, transpose, 1.0f);
    const auto power = powerSpectrum (output, frames - spectrumLength, spectrumLength, true);

    double harmonics = 0.0, between = 0.0;
    const double binHz = sampleRate / spectrumLength;
    for (int k = (int)(0.5 * shifted / binHz); k < (int)power.size(); ++k)
    {
        const double f = k * binHz;
        const double offset = std::abs (f - shifted * std::round (f / shifted));
        (offset <= 10.0 ? harmonics : between) += power[(size_t)k];
    }
    return db (between / harmonics);
}

std::vector<DipCase> ratiosByTransposes()
{
    std::vector<DipCase> cases;
    for (double ratio : { 0.75, 1.0, 1.37, 2.0 })
        for (int semitones : { 0, 5, -7, 12 })
            cases.push_back ({ ratio, semitones });
    return cases;
}

int Dips::below (double level) const
{
    return (int)std::count_if (partials.begin(), partials.end(),
                               [level] (const Partial& p) { return p.lowest < level; });
}

double Dips::worst() const
{
    double w = 0.0;
    for (const auto& p : partials)
        w = std::min (w, p.lowest);
    return w;
}

namespace
{
    constexpr double hitSpacing = 0.25; // seconds
    constexpr double hitDecay = 0.025;  // seconds
    // Spaced so that a 20 ms measuring window separates them even an octave down.
    const std::vector<double> tones{ 300.0, 700.0, 1200.0, 1900.0, 2800.0 };
    // Far enough apart that a 5 ms window tells them apart even a fifth down.
    const std::vector<double> spreadTones{ 500.0, 1400.0, 2500.0, 3700.0, 5000.0 };

    /** `partials` (each at 0.08) under a burst of white noise (peak 0.6, 1 ms rise, exponential decay)
        at `first` and every `hitSpacing` seconds after; the noise comes from a generator seeded `seed`. */
    std::vector<float> tonesUnderHits (int length, int first, const std::vector<double>& partials = tones,
                                       uint32_t seed = 4242u)
    {
        std::vector<float> x ((size_t)length);
        const int step = (int)(hitSpacing * sampleRate);
        for (int i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (double f : partials)
                v += 0.08 * std::sin (2.0 * M_PI * f * i / sampleRate);
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
            if (i >= first)
            {
                const double t = (double)((i - first) % step) / sampleRate;
                v += 0.6 * std::min (1.0, t / 0.001) * std::exp (-t / hitDecay) * noise;
            }
            x[(size_t)i] = (float)v;
        }
        return x;
    }

    /** Each partial's lowest level in `window`-second windows starting `after` seconds past each hit,
        against its level in the window starting 25 ms ahead of the hit (clear of the cut windows'
        guards). A level is the power mean over `renders`, which differ only in their bursts' noise. */
    Dips dipsAfterHits (const std::vector<std::vector<float>>& renders, double ratio, double transpose, int first,
                        int length, const std::vector<double>& partials, double window,
                        const std::vector<double>& after)
    {
        const int frames = (int)renders.front().size(), span = (int)(window * sampleRate);
        const auto level = [&] (int at, double f)
        {
            double power = 0.0;
            for (const auto& output : renders)
                power += std::pow (sineAmplitude (output, at, span, f), 2.0);
            return 10.0 * std::log10 (power / (double)renders.size() + 1e-18);
        };
        Dips d;
        for (int hit = first; hit < length; hit += (int)(hitSpacing * sampleRate))
        {
            const int at = (int)std::lround (hit * ratio);
            if (at + (int)(0.05 * sampleRate) > frames - (int)(0.1 * sampleRate))
                break;
            ++d.hits;
            for (double f : partials)
            {
                const double before = level (at - (int)(0.025 * sampleRate), f * transpose);
                double lowest = 0.0;
                for (double a : after)
                    lowest = std::min (lowest, level (at + (int)(a * sampleRate), f * transpose) - before);
                d.partials.push_back ({ f, hit, lowest });
            }
        }
        return d;
    }
} // namespace

Dips hitDips (const RenderFunction& stretch, const DipCase& c)
{
    const double t = std::exp2 (c.semitones / 12.0);
    const int length = (int)(2.4 * sampleRate), first = (int)(0.4 * sampleRate);
    const auto input = tonesUnderHits (length, first);
    const auto output = renderMono (stretch, input, c.ratio, (int)(length * c.ratio), (float)t, 1.0f);
    return dipsAfterHits ({ output }, c.ratio, t, first, length, tones, 0.02, { 0.01 });
}

// In 5 ms a burst's noise is as loud as a partial in its bin, and in one render it cancels the
// partial as often as the stretcher might: the unstretched input alone dips in 12 of 170 partials,
// by up to 13.4 dB. So each case is rendered from 16 inputs whose bursts differ only in their
// noise, and a partial's level is the mean of its power over them. The noise then only adds power,
// and what stays is the stretcher's: the input's worst dip measures -1.55 dB (-1.75 dB from 8,
// -0.67 dB from 32), while a tone notched for 7 ms at 15 ms after each hit reads -12.9 dB, and
// notched by 12 dB reads -10.9 dB.
Dips shortDips (const RenderFunction& stretch, const DipCase& c)
{
    const double t = std::exp2 (c.semitones / 12.0);
    const int step = (int)(hitSpacing * sampleRate), first = (int)(0.4 * sampleRate);
    const int length = first + 34 * step;
    std::vector<std::vector<float>> renders;
    for (uint32_t k = 0; k < 16; ++k)
        renders.push_back (renderMono (stretch, tonesUnderHits (length, first, spreadTones, 4242u + 7919u * k), c.ratio,
                                       (int)(length * c.ratio), (float)t, 1.0f));
    std::vector<double> after;
    for (double a = 0.010; a < 0.0301 - 0.005; a += 0.0025)
        after.push_back (a);
    return dipsAfterHits (renders, c.ratio, t, first, length, spreadTones, 0.005, after);
}

namespace
{
    constexpr double chordHitSpacing = 0.5; // seconds

    /** Ten partials from 250 Hz, each 1.36 times the last (each at 0.08). */
    std::vector<double> chord()
    {
        std::vector<double> f;
        for (int i = 0; i < 10; ++i)
            f.push_back (250.0 * std::pow (1.36, i));
        return f;
    }

    /** The chord under a burst of white noise (peak 0.6, 1 ms rise, 25 ms decay) at `first` and every
        `chordHitSpacing` seconds after. */
    std::vector<float> chordUnderHits (int length, int first)
    {
        std::vector<float> x ((size_t)length);
        uint32_t seed = 977u;
        const int step = (int)(chordHitSpacing * sampleRate);
        const auto partials = chord();
        for (int i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (size_t p = 0; p < partials.size(); ++p)
                v += 0.08 * std::sin (2.0 * M_PI * partials[p] * i / sampleRate + 0.9 * (double)(p * p));
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
            if (i >= first)
            {
                const double t = (double)((i - first) % step) / sampleRate;
                v += 0.6 * std::min (1.0, t / 0.001) * std::exp (-t / 0.025) * noise;
            }
            x[(size_t)i] = (float)v;
        }
        return x;
    }

    /** The phase of the sine of `frequency` Hz over a Hann-windowed span, referred to its centre. */
    double phaseAt (const std::vector<float>& x, int start, int length, double frequency)
    {
        std::complex<double> sum;
        const double w = 2.0 * M_PI * frequency / sampleRate;
        for (int i = 0; i < length; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length);
            sum += hann * (double)x[(size_t)(start + i)] * std::polar (1.0, -w * (i - 0.5 * length));
        }
        return std::arg (sum);
    }
} // namespace

std::vector<RatioCase> hitPhaseCases()
{
    return { { 1.37, 1.0f }, { 1.37, 1.3348399f }, { 1.37, 0.66741993f }, { 0.75, 1.0f } };
}

Turns phaseThroughHits (const RenderFunction& stretch, const RatioCase& c)
{
    const auto [ratio, transpose] = c;
    const int step = (int)(chordHitSpacing * sampleRate), first = (int)(0.6 * sampleRate);
    const int length = first + 9 * step;
    const auto input = chordUnderHits (length, first);
    const int frames = (int)(length * ratio);
    const auto output = renderMono (stretch, input, ratio, frames, transpose, 1.0f);

    const int window = (int)(0.06 * sampleRate);
    Turns t;
    double turns = 0.0;
    for (int hit = first; hit < length; hit += step)
    {
        const int at = (int)std::lround (hit * ratio);
        // Before: the 60 ms ending 50 ms ahead of the hit, where no frame reaches it yet; after:
        // from 60 ms on, past the frames cut around it.
        const int before = at - (int)(0.11 * sampleRate), after = at + (int)(0.06 * sampleRate);
        if (after + window > frames - (int)(0.1 * sampleRate))
            break;
        for (double f : chord())
        {
            const double out = f * transpose;
            const double w = 2.0 * M_PI * out / sampleRate;
            const double expected = phaseAt (output, before, window, out) + w * (after - before);
            const double turn = std::abs (std::remainder (phaseAt (output, after, window, out) - expected, 2.0 * M_PI));
            t.turned += turn > 0.5 * M_PI ? 1 : 0;
            turns += turn;
            ++t.measured;
        }
    }
    t.meanDegrees = turns / std::max (1, t.measured) * 180.0 / M_PI;
    return t;
}

std::vector<RatioCase> pitchCases()
{
    return { { 0.5, 2.0f }, { 1.0, 2.0f }, { 1.37, 2.0f }, { 2.0, 2.0f },
             { 0.5, 0.5f }, { 1.0, 0.5f }, { 1.37, 0.5f }, { 2.0, 0.5f } };
}

Pitch transposedSine (const RenderFunction& stretch, const RatioCase& c)
{
    const auto [ratio, transpose] = c;
    const int outputFrames = (int)(1.5 * sampleRate);
    std::vector<float> input ((size_t)(outputFrames / ratio) + 8192);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float)std::sin (2.0 * M_PI * 440.0 * (double)i / sampleRate);
    const auto output = renderMono (stretch, input, ratio, outputFrames, transpose, transpose);
    const double expected = 440.0 * transpose;
    const double measured = measureFrequency (output, 8192, outputFrames - 16384, expected);
    return { cents (measured, expected), 20.0 * std::log10 (sineAmplitude (output, 8192, 16384, expected) / 0.5) };
}

std::vector<RatioCase> timingCases()
{
    std::vector<RatioCase> cases;
    for (double r : { 0.5, 1.0, 1.37, 2.0 })
        for (float t : { 0.5f, 1.0f, 2.0f })
            cases.push_back ({ r, t });
    return cases;
}

Timing impulseTiming (const RenderFunction& stretch, double ratio, double spacing, float transpose, double first)
{
    const int inputFrames = (int)(1.2 * sampleRate);
    std::vector<float> input ((size_t)inputFrames);
    std::vector<int> positions;
    for (double t = first; t * sampleRate < (double)input.size() - 1; t += spacing)
    {
        const int i = (int)std::lround (t * sampleRate);
        input[(size_t)i] = 1.0f;
        positions.push_back (i);
    }
    const int outputFrames = (int)(inputFrames * ratio);
    const auto output = renderMono (stretch, input, ratio, outputFrames, transpose, transpose);

    Timing result;
    const int search = (int)(0.4 * spacing * ratio * sampleRate);
    for (int p : positions)
    {
        const double expected = p * ratio;
        if (expected + search >= outputFrames)
            break;
        const int from = (int)expected - search, to = (int)expected + search;
        result.worstError = std::max (result.worstError, std::abs (peakPosition (output, from, to) - expected));
        result.weakestPeak = std::min (result.weakestPeak, peakLevel (output, from, to));
    }
    return result;
}
} // namespace KVStretchTest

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

void PrintTo (HitChord chord, std::ostream* os)
{
    *os << (chord == HitChord::spaced ? "spaced partials" : "close triad");
}

namespace
{
    constexpr double hitSpacing = 0.25; // seconds
    // Spaced so that a 20 ms measuring window separates them even an octave down.
    const std::vector<double> tones{ 300.0, 700.0, 1200.0, 1900.0, 2800.0 };
    // Far enough apart that a 5 ms window tells them apart even a fifth down.
    const std::vector<double> spreadTones{ 500.0, 1400.0, 2500.0, 3700.0, 5000.0 };

    /** Partials held under a burst of white noise (1 ms rise, exponential decay) at an onset and
        every `spacing` seconds after. */
    struct UnderHits
    {
        std::vector<double> partials; // Hz
        double level = 0.08;          // each partial's amplitude
        double burstPeak = 0.6, burstDecay = 0.025, spacing = hitSpacing;
        double phaseStep = 0.0; // partial p starts at phase phaseStep * p^2
        uint32_t seed = 4242u;  // the noise generator's
    };

    UnderHits underHits (const std::vector<double>& partials)
    {
        UnderHits s;
        s.partials = partials;
        return s;
    }

    /** A major triad on middle C: its notes 4 and 3 semitones apart, the fifth under 400 Hz. Its
        bursts are short and loud: over the 50 ms after an onset they carry 6.4 dB more energy
        than the triad (burstOverChord), and 10 ms after it they have decayed by 22 dB, where a
        5 ms window still tells the partials' levels from the noise's (see shortDips). */
    UnderHits closeTriad()
    {
        UnderHits s;
        for (int note : { 60, 64, 67 })
            s.partials.push_back (440.0 * std::exp2 ((note - 69) / 12.0));
        s.level = 0.04;
        s.burstPeak = 1.0;
        s.burstDecay = 0.004;
        return s;
    }

    /** `s` from frame 0, its first burst at `first`; with `partials` or `bursts` false, without them. */
    std::vector<float> play (const UnderHits& s, int length, int first, bool partials = true, bool bursts = true)
    {
        std::vector<float> x ((size_t)length);
        uint32_t seed = s.seed;
        const int step = (int)(s.spacing * sampleRate);
        for (int i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (size_t p = 0; p < s.partials.size() && partials; ++p)
                v += s.level * std::sin (2.0 * M_PI * s.partials[p] * i / sampleRate + s.phaseStep * (double)(p * p));
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
            if (i >= first && bursts)
            {
                const double t = (double)((i - first) % step) / sampleRate;
                v += s.burstPeak * std::min (1.0, t / 0.001) * std::exp (-t / s.burstDecay) * noise;
            }
            x[(size_t)i] = (float)v;
        }
        return x;
    }

    /** The amplitudes of sines of `frequencies` Hz over a Hann-windowed span, fitted together by
        weighted least squares: a partial a few tens of hertz from another, which a 5 ms window's
        single bin would read through, is told apart from it. Partials far apart read as their
        single bins do. */
    std::vector<double> partialAmplitudes (const std::vector<float>& x, int start, int length,
                                           const std::vector<double>& frequencies)
    {
        const int n = 2 * (int)frequencies.size();
        std::vector<double> a ((size_t)(n * n)), b ((size_t)n), basis ((size_t)n);
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length);
            for (size_t p = 0; p < frequencies.size(); ++p)
            {
                const double phase = 2.0 * M_PI * frequencies[p] * (start + i) / sampleRate;
                basis[2 * p] = std::cos (phase);
                basis[2 * p + 1] = std::sin (phase);
            }
            for (int r = 0; r < n; ++r)
            {
                b[(size_t)r] += w * basis[(size_t)r] * (double)x[(size_t)(start + i)];
                for (int c = 0; c < n; ++c)
                    a[(size_t)(r * n + c)] += w * basis[(size_t)r] * basis[(size_t)c];
            }
        }
        // Gauss-Jordan with partial pivoting: a is symmetric positive definite, at most 10 x 10.
        for (int c = 0; c < n; ++c)
        {
            int pivot = c;
            for (int r = c + 1; r < n; ++r)
                if (std::abs (a[(size_t)(r * n + c)]) > std::abs (a[(size_t)(pivot * n + c)]))
                    pivot = r;
            for (int k = 0; k < n; ++k)
                std::swap (a[(size_t)(c * n + k)], a[(size_t)(pivot * n + k)]);
            std::swap (b[(size_t)c], b[(size_t)pivot]);
            for (int r = 0; r < n; ++r)
            {
                if (r == c)
                    continue;
                const double f = a[(size_t)(r * n + c)] / a[(size_t)(c * n + c)];
                for (int k = c; k < n; ++k)
                    a[(size_t)(r * n + k)] -= f * a[(size_t)(c * n + k)];
                b[(size_t)r] -= f * b[(size_t)c];
            }
        }
        std::vector<double> amplitudes (frequencies.size());
        for (size_t p = 0; p < frequencies.size(); ++p)
            amplitudes[p] = std::hypot (b[2 * p] / a[2 * p * (size_t)n + 2 * p],
                                        b[2 * p + 1] / a[(2 * p + 1) * (size_t)n + 2 * p + 1]);
        return amplitudes;
    }

    /** Each partial's lowest level in `window`-second windows starting `after` seconds past each hit,
        against its level in the window starting 25 ms ahead of the hit (clear of the cut windows'
        guards). A level is the power mean over `renders`, which differ only in their bursts' noise;
        `partials` are the renders' own frequencies, reported as those of the source over `transpose`. */
    Dips dipsAfterHits (const std::vector<std::vector<float>>& renders, double ratio, double transpose, int first,
                        int length, double spacing, const std::vector<double>& partials, double window,
                        const std::vector<double>& after)
    {
        const int frames = (int)renders.front().size(), span = (int)(window * sampleRate);
        const auto levels = [&] (int at)
        {
            std::vector<double> power (partials.size());
            for (const auto& output : renders)
            {
                const auto amplitudes = partialAmplitudes (output, at, span, partials);
                for (size_t p = 0; p < partials.size(); ++p)
                    power[p] += amplitudes[p] * amplitudes[p];
            }
            for (double& p : power)
                p = 10.0 * std::log10 (p / (double)renders.size() + 1e-18);
            return power;
        };
        Dips d;
        for (int hit = first; hit < length; hit += (int)(spacing * sampleRate))
        {
            const int at = (int)std::lround (hit * ratio);
            if (at + (int)(0.05 * sampleRate) > frames - (int)(0.1 * sampleRate))
                break;
            ++d.hits;
            const auto before = levels (at - (int)(0.025 * sampleRate));
            std::vector<double> lowest (partials.size());
            for (double a : after)
            {
                const auto l = levels (at + (int)(a * sampleRate));
                for (size_t p = 0; p < partials.size(); ++p)
                    lowest[p] = std::min (lowest[p], l[p] - before[p]);
            }
            for (size_t p = 0; p < partials.size(); ++p)
                d.partials.push_back ({ partials[p] / transpose, hit, lowest[p] });
        }
        return d;
    }

    std::vector<double> scaled (std::vector<double> partials, double factor)
    {
        for (double& f : partials)
            f *= factor;
        return partials;
    }
} // namespace

Dips hitDips (const RenderFunction& stretch, const DipCase& c)
{
    const double t = std::exp2 (c.semitones / 12.0);
    const int length = (int)(2.4 * sampleRate), first = (int)(0.4 * sampleRate);
    const auto s = underHits (tones);
    const auto output = renderMono (stretch, play (s, length, first), c.ratio, (int)(length * c.ratio), (float)t, 1.0f);
    return dipsAfterHits ({ output }, c.ratio, t, first, length, s.spacing, scaled (tones, t), 0.02, { 0.01 });
}

namespace
{
    UnderHits shortDipChord (HitChord chord)
    {
        return chord == HitChord::spaced ? underHits (spreadTones) : closeTriad();
    }

    /** The 5 ms dips of the 16 renders `renderOne` makes of the chord's inputs (numbered), whose
        partials then lie at `frequencies`. */
    template<typename Render>
    Dips shortDipsOf (const UnderHits& chord, double ratio, double transpose, const std::vector<double>& frequencies,
                      Render&& renderOne)
    {
        const int step = (int)(chord.spacing * sampleRate), first = (int)(0.4 * sampleRate);
        const int length = first + 34 * step;
        std::vector<std::vector<float>> renders;
        for (uint32_t k = 0; k < 16; ++k)
        {
            auto input = chord;
            input.seed = 4242u + 7919u * k;
            renders.push_back (renderOne (play (input, length, first)));
        }
        std::vector<double> after;
        for (double a = 0.010; a < 0.0301 - 0.005; a += 0.0025)
            after.push_back (a);
        return dipsAfterHits (renders, ratio, transpose, first, length, chord.spacing, frequencies, 0.005, after);
    }
} // namespace

// In 5 ms a burst's noise is as loud as a partial in its bin, and in one render it cancels the
// partial as often as the stretcher might: the unstretched input alone dips in 12 of 170 partials,
// by up to 13.4 dB. So each case is rendered from 16 inputs whose bursts differ only in their
// noise, and a partial's level is the mean of its power over them. The noise then only adds power,
// and what stays is the stretcher's: the input's worst dip measures -1.55 dB (-1.75 dB from 8,
// -0.67 dB from 32), while a tone notched for 7 ms at 15 ms after each hit reads -12.9 dB, and
// notched by 12 dB reads -10.9 dB. The close triad's partials lie 60-70 Hz apart, far inside a
// 5 ms window's resolution: they are fitted together (partialAmplitudes), and the bursts over
// them decay quickly, since noise left in the window adds to a fitted level more than to a single
// bin's. The triad's input measures -1.0 dB at worst; notched by 12 dB for 7 ms at 15 ms, it reads
// -13 to -23 dB, and -10 dB a fifth down, where its partials lie closest.
Dips shortDips (const RenderFunction& stretch, const DipCase& c, HitChord chord)
{
    const double t = std::exp2 (c.semitones / 12.0);
    const auto s = shortDipChord (chord);
    return shortDipsOf (s, c.ratio, t, scaled (s.partials, t),
                        [&] (const std::vector<float>& input) {
                            return renderMono (stretch, input, c.ratio, (int)(input.size() * c.ratio), (float)t, 1.0f);
                        });
}

Dips inputShortDips (const DipCase& c, HitChord chord)
{
    const double t = std::exp2 (c.semitones / 12.0);
    auto s = shortDipChord (chord);
    s.partials = scaled (s.partials, t);
    return shortDipsOf (s, 1.0, 1.0, s.partials, [] (std::vector<float> input) { return input; });
}

namespace
{
    constexpr double chordHitSpacing = 0.5; // seconds

    /** Ten partials from 250 Hz, each 1.36 times the last (each at 0.08), under a burst every
        `chordHitSpacing` seconds, each partial starting at its own phase. */
    UnderHits spacedChord()
    {
        UnderHits s;
        for (int i = 0; i < 10; ++i)
            s.partials.push_back (250.0 * std::pow (1.36, i));
        s.spacing = chordHitSpacing;
        s.phaseStep = 0.9;
        s.seed = 977u;
        return s;
    }

    /** The chord under hits of a phase case, and the onsets it plays after its first. */
    std::pair<UnderHits, int> phaseChord (HitChord chord)
    {
        return chord == HitChord::spaced ? std::pair{ spacedChord(), 9 } : std::pair{ closeTriad(), 34 };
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

std::vector<HitPhaseCase> hitPhaseCases()
{
    return { { { 1.37, 1.0f }, HitChord::spaced },        { { 1.37, 1.3348399f }, HitChord::spaced },
             { { 1.37, 0.66741993f }, HitChord::spaced }, { { 0.75, 1.0f }, HitChord::spaced },
             { { 1.37, 1.0f }, HitChord::closeTriad },    { { 0.75, 1.0f }, HitChord::closeTriad } };
}

double burstOverChord (HitChord chord)
{
    const auto s = phaseChord (chord).first;
    const int step = (int)(s.spacing * sampleRate), first = (int)(0.4 * sampleRate), length = first + 8 * step;
    const auto partials = play (s, length, first, true, false), bursts = play (s, length, first, false, true);
    double partialEnergy = 0.0, burstEnergy = 0.0;
    for (int hit = first; hit < length; hit += step)
    {
        partialEnergy += energy (partials, hit, hit + (int)(0.05 * sampleRate));
        burstEnergy += energy (bursts, hit, hit + (int)(0.05 * sampleRate));
    }
    return 10.0 * std::log10 (burstEnergy / partialEnergy);
}

Turns phaseThroughHits (const RenderFunction& stretch, const HitPhaseCase& c)
{
    const auto [ratio, transpose] = c.rate;
    const auto [s, onsets] = phaseChord (c.chord);
    const int step = (int)(s.spacing * sampleRate), first = (int)(0.6 * sampleRate);
    const int length = first + onsets * step;
    const auto input = play (s, length, first);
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
        for (double f : s.partials)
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

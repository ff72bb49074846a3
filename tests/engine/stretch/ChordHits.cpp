/*
 * Builds test signals of three steady notes under decaying noise bursts and measures what a time
 * stretcher leaves of those notes. The central step is a joint least-squares fit that turns a span
 * of output into one complex amplitude per note; hit readings compare fits before and after each
 * burst, and the steadiness measure slides the same fit along the output. Readings from several
 * noise seeds are then pooled into one set of figures. Hit positions come from one function for
 * both synthesis and measurement, so the two stay in step.
 */
#include "tests/engine/stretch/ChordHits.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <stdexcept>

namespace KVStretchTest
{
namespace
{
    constexpr int rate = 44100;

    /** Frames in `ms` milliseconds, truncated. */
    int ms (int milliseconds)
    {
        // Multiplies before dividing, so only the final fraction is lost: 65 ms gives 2866 frames,
        // not 2866.5. The product overflows an int above about 48 seconds.
        return milliseconds * rate / 1000;
    }

    /** Gaussian deviates from a 64-bit generator of our own (splitmix64 and Box-Muller), so that
        every platform draws the same noise. */
    class Noise
    {
    public:
        explicit Noise (uint64_t seed) : state (seed) {}
        double next()
        {
            // Each pair of uniform draws yields two deviates; the second waits here for the next
            // call, so the order of calls decides the sequence.
            if (spare)
            {
                spare = false;
                return kept;
            }
            // The top 53 bits fill a double's mantissa. Adding one moves the range to (0, 1],
            // which keeps zero out of the logarithm below.
            const double u = (double)((draw() >> 11) + 1) * 0x1.0p-53;
            const double v = (double)(draw() >> 11) * 0x1.0p-53;
            const double r = std::sqrt (-2.0 * std::log (u));
            kept = r * std::sin (2.0 * M_PI * v);
            spare = true;
            return r * std::cos (2.0 * M_PI * v);
        }

    private:
        uint64_t draw()
        {
            uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }
        uint64_t state;
        double kept = 0.0;
        bool spare = false;
    };

    /** Solves the 6x6 system a c = b in place (partial pivoting). */
    void solve (std::array<std::array<double, 6>, 6>& a, std::array<double, 6>& b)
    {
        for (int col = 0; col < 6; ++col)
        {
            // Taking the largest remaining entry as pivot keeps the factors at or below one in
            // size, which limits rounding growth when close frequencies make the rows nearly
            // dependent.
            int pivot = col;
            for (int r = col + 1; r < 6; ++r)
                if (std::abs (a[(size_t)r][(size_t)col]) > std::abs (a[(size_t)pivot][(size_t)col]))
                    pivot = r;
            std::swap (a[(size_t)col], a[(size_t)pivot]);
            std::swap (b[(size_t)col], b[(size_t)pivot]);
            const double d = a[(size_t)col][(size_t)col];
            // A column with no usable pivot is passed over; back substitution then sets its
            // unknown to zero instead of dividing by zero.
            if (d == 0.0)
                continue;
            for (int r = col + 1; r < 6; ++r)
            {
                const double f = a[(size_t)r][(size_t)col] / d;
                for (int k = col; k < 6; ++k)
                    a[(size_t)r][(size_t)k] -= f * a[(size_t)col][(size_t)k];
                b[(size_t)r] -= f * b[(size_t)col];
            }
        }
        for (int r = 5; r >= 0; --r)
        {
            double s = b[(size_t)r];
            for (int k = r + 1; k < 6; ++k)
                s -= a[(size_t)r][(size_t)k] * b[(size_t)k];
            b[(size_t)r] = a[(size_t)r][(size_t)r] != 0.0 ? s / a[(size_t)r][(size_t)r] : 0.0;
        }
    }

    /** The three notes' complex amplitudes over [a, b): least squares of cos and sin at each
        frequency, every row weighed by a Hann window over the span. */
    std::array<std::complex<double>, 3> fit (const std::vector<float>& x, int a, int b,
                                             const std::array<double, 3>& frequencies)
    {
        std::array<std::array<double, 6>, 6> normal{};
        std::array<double, 6> right{};
        const int length = b - a;
        std::array<double, 6> row{};
        for (int n = a; n < b; ++n)
        {
            // The window falls to zero at both ends of the span, so it must hold at least two
            // frames. Weighing each row by w puts w squared into the normal equations.
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (n - a) / (length - 1));
            const double w2 = w * w;
            for (size_t f = 0; f < 3; ++f)
            {
                // Phase is counted from frame 0 of the signal, not from the start of the span.
                // Fits over different spans therefore share one reference, and a note that runs on
                // undisturbed gives the same angle in each.
                const double phase = 2.0 * M_PI * frequencies[f] * n / rate;
                row[2 * f] = std::cos (phase);
                row[2 * f + 1] = std::sin (phase);
            }
            for (size_t i = 0; i < 6; ++i)
            {
                for (size_t j = i; j < 6; ++j)
                    normal[i][j] += w2 * row[i] * row[j];
                right[i] += w2 * row[i] * (double)x[(size_t)n];
            }
        }
        // Only the upper triangle was summed; the elimination reads the whole matrix, so it is
        // mirrored first.
        for (size_t i = 0; i < 6; ++i)
            for (size_t j = 0; j < i; ++j)
                normal[i][j] = normal[j][i];
        solve (normal, right);
        // c cos + s sin is the real part of (c - is) times the rotating exponential, hence the
        // minus signs. A pure sine of level 0.2 gives -0.2i: magnitude 0.2, angle -90 degrees.
        return { std::complex<double> (right[0], -right[1]), std::complex<double> (right[2], -right[3]),
                 std::complex<double> (right[4], -right[5]) };
    }

    std::array<double, 3> transposed (const ReferenceChord& chord, double semitones)
    {
        auto f = chord.frequencies;
        for (auto& v : f)
            v *= std::pow (2.0, semitones / 12.0);
        return f;
    }

    double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        const size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }
} // namespace

const std::vector<ReferenceChord>& referenceChords()
{
    // Built once on first use and kept for the program's life, so references handed out stay
    // valid.
    static const std::vector<ReferenceChord> chords = []
    {
        const std::pair<const char*, double> roots[] = {
            { "a2", 110.0 }, { "d3", 146.83 }, { "a3", 220.0 }, { "c4", 261.63 }
        };
        const std::pair<const char*, std::array<int, 3>> qualities[] = { { "maj", { 0, 4, 7 } },
                                                                         { "min", { 0, 3, 7 } } };
        const std::pair<const char*, double> levels[] = { { "loud", 0.2 }, { "soft", 0.08 } };
        std::vector<ReferenceChord> all;
        for (const auto& [root, f0] : roots)
            for (const auto& [quality, steps] : qualities)
                for (const auto& [loudness, level] : levels)
                {
                    ReferenceChord c{ std::string (root) + quality + "_" + loudness, {}, level };
                    for (size_t i = 0; i < 3; ++i)
                        c.frequencies[i] = f0 * std::pow (2.0, steps[i] / 12.0);
                    all.push_back (c);
                }
        return all;
    }();
    return chords;
}

const ReferenceChord& referenceChord (const std::string& name)
{
    for (const auto& c : referenceChords())
        if (c.name == name)
            return c;
    throw std::invalid_argument ("no reference chord " + name);
}

std::vector<int> chordHitFrames (int length)
{
    std::vector<int> hits;
    // For the 352800 frames of chordLength, hits run from 22050 in steps of 11025 up to 330750,
    // which makes 29.
    for (int p = rate / 2; p < length - (int)(0.3 * rate); p += rate / 4)
        hits.push_back (p);
    return hits;
}

std::vector<float> chordTones (const ReferenceChord& chord, int length, double ratio)
{
    std::vector<float> x ((size_t)length);
    for (int n = 0; n < length; ++n)
    {
        double s = 0.0;
        for (double f : chord.frequencies)
            s += chord.level * std::sin (2.0 * M_PI * f * ratio * n / rate);
        x[(size_t)n] = (float)s;
    }
    return x;
}

std::vector<float> chordInput (const ReferenceChord& chord, int seed, bool hits)
{
    auto x = chordTones (chord, chordLength);
    if (!hits)
        return x;
    // One generator runs through all the hits, so bursts within a signal differ while the same
    // seed repeats the whole signal.
    Noise noise (1000 + (uint64_t)seed);
    const int burst = ms (30);
    for (int p : chordHitFrames (chordLength))
        for (int i = 0; i < burst; ++i)
            x[(size_t)(p + i)] += (float)(0.8 * noise.next() * std::exp (-(double)i / rate / 0.006));
    return x;
}

ChordHitReadings readChordHits (const std::vector<float>& output, const ReferenceChord& chord, int inputLength,
                                double stretchRate, double semitones)
{
    const auto f = transposed (chord, semitones);
    const int length = (int)output.size();
    ChordHitReadings r;
    for (int p : chordHitFrames (inputLength))
    {
        const int q = (int)std::nearbyint (p * stretchRate);
        // Skips hits whose fit windows would start in the first half second or run past the end.
        // At rate 0.75 the first two hits land at 16538 and 24806, and both drop out because 120
        // ms is 5292 frames.
        if (q - ms (120) < rate / 2 || q + ms (65) >= length)
            continue;
        const auto phaseBefore = fit (output, q - ms (45), q - ms (5), f);
        const auto phaseAfter = fit (output, q + ms (25), q + ms (65), f);
        const auto levelBefore = fit (output, q - ms (120), q - ms (40), f);
        const auto levelAfter = fit (output, q + ms (10), q + ms (40), f);
        for (size_t i = 0; i < 3; ++i)
        {
            // The quotient's angle is the phase difference wrapped to half a turn either way, so
            // readings lie between 0 and 180 degrees: from 170 to -170 counts as 20.
            r.turns.push_back (std::abs (std::arg (phaseAfter[i] / phaseBefore[i])) * 180.0 / M_PI);
            r.before.push_back (std::norm (levelBefore[i]));
            r.after.push_back (std::norm (levelAfter[i]));
        }
    }
    return r;
}

ChordHitFigures judgeChordHits (const std::vector<ChordHitReadings>& seeds)
{
    ChordHitFigures j;
    std::vector<double> turns;
    for (const auto& s : seeds)
        turns.insert (turns.end(), s.turns.begin(), s.turns.end());
    j.turns = (int)turns.size();
    j.turned = (int)std::count_if (turns.begin(), turns.end(), [] (double t) { return t > 90.0; });
    j.medianTurn = median (turns);
    if (seeds.empty())
        return j;
    // Readings are matched by index, so each seed must hold as many as the first, with the same
    // notes and hits in the same order.
    j.levels = (int)seeds[0].before.size();
    for (size_t i = 0; i < (size_t)j.levels; ++i)
    {
        // Powers are summed over the seeds before the ratio is taken, so one unlucky burst does
        // not count as a dip. With 1 and 1 before and 0.1 and 0.7 after, the result is about -4
        // dB, although the first seed alone reads -10.
        double before = 0.0, after = 0.0;
        for (const auto& s : seeds)
        {
            before += s.before[i];
            after += s.after[i];
        }
        const double db = 10.0 * std::log10 (after / before);
        // The first level replaces the initial 0.0, which would otherwise hide a result where each
        // level rose.
        j.worst = i == 0 ? db : std::min (j.worst, db);
        j.dips += db < -6.0;
    }
    return j;
}

std::vector<ChordCase> chordDipCases()
{
    std::vector<ChordCase> cases;
    for (double r : { 0.75, 1.0, 1.37, 2.0 })
        for (int t : { 0, 5, -7, 12 })
            cases.push_back ({ r, t });
    return cases;
}

std::vector<ChordCase> chordPhaseCases()
{
    return { { 0.75, 0 }, { 1.37, 0 } };
}

ChordHitFigures chordHitFigures (const RenderFunction& stretch, const ReferenceChord& chord, const ChordCase& c)
{
    // The seeds share one rate and output length, so the same hits are kept for each and their
    // readings line up.
    std::vector<ChordHitReadings> seeds;
    const float t = (float)std::pow (2.0, c.semitones / 12.0);
    for (int s = 1; s <= chordSeeds; ++s)
    {
        const auto output = renderMono (stretch, chordInput (chord, s), c.rate, (int)(chordLength * c.rate), t, 1.0f);
        seeds.push_back (readChordHits (output, chord, chordLength, c.rate, c.semitones));
    }
    return judgeChordHits (seeds);
}

double shareUnderMedian (const std::vector<float>& output, const ReferenceChord& chord, double semitones)
{
    const auto f = transposed (chord, semitones);
    const int window = ms (50), step = ms (5);
    std::array<std::vector<double>, 3> levels;
    for (int a = rate / 2; a + window <= (int)output.size() - rate / 2; a += step)
    {
        const auto c = fit (output, a, a + window, f);
        // The small floor makes a silent note read -200 dB instead of minus infinity.
        for (size_t i = 0; i < 3; ++i)
            levels[i].push_back (10.0 * std::log10 (std::norm (c[i]) + 1e-20));
    }
    double worst = 0.0;
    for (const auto& l : levels)
    {
        // Output too short for a single window, a little over a second, leaves nothing to judge
        // and gives a share of 0.
        if (l.empty())
            continue;
        const double m = median (l);
        const auto under = std::count_if (l.begin(), l.end(), [m] (double v) { return v < m - 3.0; });
        // Keeps the worst note's share instead of an average, so one unsteady note is not masked
        // by two steady ones: shares of 0.1, 0.02 and 0 return 0.1.
        worst = std::max (worst, (double)under / (double)l.size());
    }
    return worst;
}
} // namespace KVStretchTest

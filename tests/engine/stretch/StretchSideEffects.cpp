/*
 * Renders drum loops and held chords through a stretcher and reduces each render to a few dB
 * figures. Apart from the factory loops, which measureHits handles, the measures build an input,
 * render it with renderMono, carry the input's hit frames to output time by multiplying them by
 * the ratio, and measure around them. The chord figures both go through betweenHits, which sums
 * the powers fitNotes returns for each span; the sums become dB only at the end. Nothing is kept
 * between calls.
 */
#include "tests/engine/stretch/StretchSideEffects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace KVStretchTest
{
namespace
{
    constexpr int drumLength = (int)(2.0 * sampleRate);

    /** Frames in `seconds`, rounded. */
    int frames (double seconds)
    {
        return (int)std::lround (seconds * sampleRate);
    }

    /** Solves a c = b in place (partial pivoting); a singular column leaves its unknown at 0. */
    template<size_t n>
    void solve (std::array<std::array<double, n>, n>& a, std::array<double, n>& b)
    {
        // Gauss-Jordan elimination: each column is cleared from the rows above the pivot as well
        // as below it. Where no column is singular, a ends up diagonal and each unknown takes one
        // division, without back substitution.
        for (size_t col = 0; col < n; ++col)
        {
            size_t pivot = col;
            for (size_t r = col + 1; r < n; ++r)
                if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                    pivot = r;
            // The right-hand side must move with its row, or the equations would no longer match
            // their values.
            std::swap (a[col], a[pivot]);
            std::swap (b[col], b[pivot]);
            // Dividing by a vanishing pivot would spread infinities or NaN through the other rows.
            if (std::abs (a[col][col]) < 1e-30)
                continue;
            for (size_t r = 0; r < n; ++r)
                if (r != col)
                {
                    const double k = a[r][col] / a[col][col];
                    for (size_t c = col; c < n; ++c)
                        a[r][c] -= k * a[col][c];
                    b[r] -= k * b[col];
                }
        }
        for (size_t r = 0; r < n; ++r)
            b[r] = std::abs (a[r][r]) < 1e-30 ? 0.0 : b[r] / a[r][r];
    }

    struct SpanPower
    {
        double notes = 0.0, residual = 0.0;
    };

    /** Hann-weighted least squares of cos/sin at the three frequencies over [from, to): the
        weighted power the fit carries and what it leaves; with `parts`, what it leaves in each of
        its equal parts is added there too. */
    SpanPower fitNotes (const std::vector<float>& x, int from, int to, const std::array<double, 3>& f,
                        std::vector<double>* parts = nullptr)
    {
        // A cosine and a sine for each of the three notes, so any phase is covered by two linear
        // amplitudes and needs no search.
        constexpr size_t n = 6;
        std::array<std::array<double, n>, n> a{};
        std::array<double, n> b{};
        const int length = to - from;
        const auto basis = [&] (int i, std::array<double, n>& v)
        {
            const double t = (double)(from + i) / sampleRate;
            for (size_t k = 0; k < 3; ++k)
            {
                v[2 * k] = std::cos (2.0 * M_PI * f[k] * t);
                v[2 * k + 1] = std::sin (2.0 * M_PI * f[k] * t);
            }
        };
        // The half-frame offset makes the weight symmetric over the span and keeps it above zero
        // at both ends.
        const auto weight = [length] (int i) { return 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length); };
        std::array<double, n> v{};
        for (int i = 0; i < length; ++i)
        {
            basis (i, v);
            const double w = weight (i), s = x[(size_t)(from + i)];
            for (size_t r = 0; r < n; ++r)
            {
                b[r] += w * v[r] * s;
                for (size_t c = 0; c < n; ++c)
                    a[r][c] += w * v[r] * v[c];
            }
        }
        // The six amplitudes are solved jointly because sines are not orthogonal over a finite
        // span: fitted one by one, each note would take in some of its neighbours. Afterwards b
        // holds the amplitudes.
        solve (a, b);
        SpanPower p;
        for (int i = 0; i < length; ++i)
        {
            basis (i, v);
            double model = 0.0;
            for (size_t r = 0; r < n; ++r)
                model += b[r] * v[r];
            const double w = weight (i), e = x[(size_t)(from + i)] - model;
            p.notes += w * model * model;
            p.residual += w * e * e;
            // With 4 parts and 1000 frames, frame 249 falls in part 0, frame 250 in part 1 and
            // frame 999 in part 3. The value is added, so the caller's vector must start at zero
            // and can gather many spans.
            if (parts != nullptr)
                (*parts)[parts->size() * (size_t)i / (size_t)length] += w * e * e;
        }
        return p;
    }
} // namespace

std::vector<RatioCase> preEchoCases()
{
    std::vector<RatioCase> cases;
    // Semitones become a frequency factor: +5 gives about 1.335, -5 about 0.749.
    for (double ratio : { 0.75, 1.37, 2.0 })
        for (int semitones : { -5, 0, 5 })
            cases.push_back ({ ratio, (float)std::exp2 (semitones / 12.0) });
    return cases;
}

double preEcho (const std::vector<float>& x, const std::vector<int>& onsets, double ratio)
{
    const int span = (int)(0.015 * sampleRate);
    double sum = 0.0;
    int count = 0;
    for (int onset : onsets)
    {
        // At ratio 1.37 a hit 0.25 s into the source is looked for at 0.3425 s.
        const int at = (int)std::lround (onset * ratio);
        // Hits too close to either end are left out, among them one at frame 0, which has nothing
        // ahead of it.
        if (at < span || at + (int)(0.05 * sampleRate) > (int)x.size())
            continue;
        // The small terms keep the logarithm finite over digital silence. Averaging dB values lets
        // a quiet hit count as much as a loud one.
        sum += 10.0 * std::log10 ((energy (x, at - span, at) + 1e-20) / (energy (x, at, at + span) + 1e-20));
        ++count;
    }
    return sum / count;
}

double drumPreEcho (const RenderFunction& stretch, const RatioCase& c)
{
    std::vector<int> onsets;
    const auto input = drumLoop (drumLength, onsets);
    const auto output = renderMono (stretch, input, c.ratio, (int)(input.size() * c.ratio), c.transpose, 1.0f);
    return preEcho (output, onsets, c.ratio);
}

double inputPreEcho()
{
    std::vector<int> onsets;
    return preEcho (drumLoop (drumLength, onsets), onsets, 1.0);
}

DrumHitLevels drumHitLevels (const RenderFunction& stretch, const RatioCase& c, bool overVowel)
{
    std::vector<int> onsets;
    auto input = drumLoop (drumLength, onsets);
    // drumLoop starts its noise from a fixed seed and places hits by length alone, so the loop
    // mixed in here has its hits at the onsets already gathered.
    if (overVowel)
        input = stereoMaterial (drumLength)[0];
    const auto output = renderMono (stretch, input, c.ratio, (int)(input.size() * c.ratio), c.transpose, 1.0f);
    DrumHitLevels levels;
    int count = 0;
    for (int onset : onsets)
    {
        const int at = (int)std::lround (onset * c.ratio);
        if (onset < frames (0.02) || at + frames (0.05) > (int)output.size())
            continue;
        // Levels are RMS amplitudes, hence the factor 20: a hit twice as loud as its source reads
        // about 6 dB.
        const double level = 20.0 * std::log10 (measureHit (output, at).level / measureHit (input, onset).level);
        levels.highest = std::max (levels.highest, level);
        levels.mean += level;
        ++count;
    }
    // If no hit was counted, the mean stays 0 and highest stays at its starting -100.
    levels.mean /= std::max (1, count);
    return levels;
}

std::vector<LoopCase> untransposedDrumTracks()
{
    std::vector<LoopCase> cases;
    // A reverse search limited to position 0 can match only there, which makes it a prefix test.
    for (const auto& c : factoryRhythmTracks())
        if (c.semitones == 0 && c.loop.rfind ("Drums/", 0) == 0)
            cases.push_back (c);
    return cases;
}

double highestHitLevel (const RenderFunction& stretch, const LoopCase& c)
{
    double highest = -100.0;
    for (const auto& h : measureHits (stretch, c))
        highest = std::max (highest, h.level);
    return highest;
}

std::vector<BetweenHitsCase> betweenHitsCases (const std::string& chord)
{
    std::vector<BetweenHitsCase> cases;
    for (const auto& c : chordDipCases())
        if (c.semitones != 0)
            cases.push_back ({ chord, c });
    return cases;
}

namespace
{
    /** chordBetweenHits' sums, and with `parts` where in the spans the residual lies. */
    SpanPower betweenHits (const RenderFunction& stretch, const BetweenHitsCase& c, int seeds, bool hits,
                           std::vector<double>* parts)
    {
        const auto& chord = referenceChord (c.chord);
        // A copy, so that transposing the notes leaves the shared reference chord as it is. At +12
        // semitones each frequency doubles.
        auto f = chord.frequencies;
        for (auto& v : f)
            v *= std::exp2 (c.rate.semitones / 12.0);
        SpanPower total;
        for (int seed = 1; seed <= seeds; ++seed)
        {
            const auto output =
                renderMono (stretch, chordInput (chord, seed, hits), c.rate.rate, (int)(chordLength * c.rate.rate),
                            (float)std::exp2 (c.rate.semitones / 12.0), 1.0f);
            // From here on the name means the hit frames and hides the flag, which the render
            // above still had to see. The spans are therefore the same whether or not the hits
            // sound.
            const auto hits = chordHitFrames (chordLength);
            for (size_t h = 0; h + 1 < hits.size(); ++h)
            {
                // Hits at 1 s and 1.5 s at rate 2 give the span from 2.06 s to 2.98 s: the margins
                // are output time and do not stretch with the rate.
                const int from = frames (hits[h] * c.rate.rate / sampleRate + 0.06);
                const int to = frames (hits[h + 1] * c.rate.rate / sampleRate - 0.02);
                if (to > (int)output.size())
                    break;
                const auto p = fitNotes (output, from, to, f, parts);
                total.notes += p.notes;
                total.residual += p.residual;
            }
        }
        return total;
    }
} // namespace

double chordBetweenHits (const RenderFunction& stretch, const BetweenHitsCase& c, int seeds, bool hits)
{
    // Powers are summed over spans and seeds before the ratio is taken, so longer or louder spans
    // weigh more.
    const auto total = betweenHits (stretch, c, seeds, hits, nullptr);
    return 10.0 * std::log10 ((total.residual + 1e-30) / (total.notes + 1e-30));
}

std::vector<double> chordBetweenHitsParts (const RenderFunction& stretch, const BetweenHitsCase& c, int seeds,
                                           int parts)
{
    std::vector<double> residual ((size_t)parts);
    const auto total = betweenHits (stretch, c, seeds, true, &residual);
    // Scaling by the number of parts compares each part with its equal share of the notes' power.
    // With 4 parts and an evenly spread residual, each holds a quarter, and 4 times that reads the
    // same as the whole figure.
    for (auto& r : residual)
        r = 10.0 * std::log10 ((r * parts + 1e-30) / (total.notes + 1e-30));
    return residual;
}
} // namespace KVStretchTest

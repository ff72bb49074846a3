#include "engine/stretch/KVSignalStretch.h"

#include "engine/base/KVResidentMemory.h"
#include "engine/stretch/KVFastMath.h"
#include "engine/stretch/KVSpectralEnvelope.h"
#include "engine/stretch/KVStretchPlans.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double twoPi = 2.0 * M_PI;
constexpr int maxNeed = 65536;         // the largest single input request the ring must hold
constexpr int preGuard = 64;           // frames before a hit that earlier frames leave out
constexpr int postGuard = 512;         // frames after a hit that later frames leave out
constexpr float hitRise = 2.0f;        // level rise (3 dB) after an onset marking a bin as the hit's: it dominates
constexpr float endFall = 16.0f;       // level fall (12 dB) after an onset marking a bin as a sound the hit ends
constexpr float throughBand = 1.26f;   // level change (1 dB) across a hit within which a sound goes on through it
constexpr float estimateRise = 100.0f; // rise (20 dB) beyond which the phase-based frequency is unusable
// +-30 dB: an octave down has to lift what lay an octave above a formant (a voice's floor) to it.
constexpr float maxFormantGain = 32.0f;

// What makes a peak a steady partial (see markSteadyPeaks).
constexpr float steadyChange = 1.5f;       // power change (1.8 dB) from the previous frame it stays within
constexpr double steadyOffset = 0.5;       // bins its phase advance and its magnitude peak agree within
constexpr int steadySide = 3;              // bins beside it where its main lobe has ended
constexpr float steadyProminence = 100.0f; // how far (20 dB) it stands above one of those sides
constexpr int steadyFrames = 3;            // frames in a row it must pass to count
constexpr int steadyMemory = 5;            // longest run kept: one frame that changes drops it below steadyFrames

// What a reset frame's split at its onset makes of a bin (see markHitBins).
constexpr unsigned char hitBin = 1;    // rises with the hit: scaled, or moved with the phases it was analysed with
constexpr unsigned char endingBin = 2; // a sound that stops where the hit starts: keeps its analysed phases too

/** The phase moved into [-pi, pi) by whole turns, for a double or a Double2 of them. The turns
    are floored as std::floor does, by rounding to an integer (adding and taking away 1.5 * 2^52,
    exact for the few thousand turns a frame's phase spans) and stepping down where that rounded
    up: no call and no branch, so two peaks' phases are moved at once. */
template<typename T>
T principal (T phase)
{
    constexpr double roundingShift = 6755399441055744.0;
    const T turns = (phase + M_PI) / twoPi;
    const T nearest = (turns + roundingShift) - roundingShift;
    return phase - twoPi * (nearest > turns ? nearest - 1.0 : nearest);
}

/** A peak's frequency in radians per sample from its bin and the phase advance the product of its
    spectrum and the last frame's conjugate gives (re, im) over the analysis hop, the centres
    `centreSteps` apart: the bin's frequency and the advance beyond the bin's own, within half a
    turn. For a double or a Double2 of them, with the same result for each, to the bit. */
template<typename T>
T advanceFrequency (T bin, T re, T im, int frameSize, double centreSteps, double hopLength)
{
    const T binFrequency = twoPi * bin / (double)frameSize;
    return binFrequency + principal (KVFastMath::atan2 (im, re) - binFrequency * centreSteps) / hopLength;
}

/** (cos a, sin a) rounded to float: what the library's sincos gives a peak's phase turn, for about
    half its cost. The angle is reduced by the nearest multiple of pi/2 against pi/2 split in three
    parts (exact products up to |a| = 2^20 pi/2) and the classic double-precision kernel
    polynomials take it from there: within an ulp of the double result, far below the float's, so
    the floats are the library's (none of 10^8 random angles up to 10^5 differs). Plain double
    arithmetic: the same everywhere. Larger or non-finite angles, which a frame never turns by, go
    to the library. */
std::complex<float> unitTurn (double a)
{
    if (!(std::abs (a) < 1.0e6))
        return { (float)std::cos (a), (float)std::sin (a) };
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double halfPi1 = 1.57079632673412561417e+00, halfPi2 = 6.07710050630396597660e-11,
                     halfPi3 = 2.02226624871116645580e-21;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double quadrant = (a * twoOverPi + roundingShift) - roundingShift;
    const double r = ((a - quadrant * halfPi1) - quadrant * halfPi2) - quadrant * halfPi3;
    const double z = r * r;
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03, c3 = 2.48015872894767294178e-05,
                     c4 = -2.75573143513906633035e-07, c5 = 2.08757232129817482790e-09,
                     c6 = -1.13596475577881948265e-11;
    const double sine = r + r * z * (s1 + z * (s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)))));
    const double half = 0.5 * z, w = 1.0 - half;
    const double cosine = w + (((1.0 - w) - half) + z * z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6))))));
    // sin and cos of a = r + n pi/2 from those of r, by n mod 4.
    const int n = (int)(int64_t)quadrant & 3;
    const double s = (n & 1) != 0 ? cosine : sine, c = (n & 1) != 0 ? sine : cosine;
    return { (float)((n + 1) & 2 ? -c : c), (float)(n & 2 ? -s : s) };
}

/** Calls body (from, to, at) for the runs of frame indices [from, to) of an n-frame frame that are
    contiguous both in a ring of `size` (a power of two) frames, where index i sits at ring
    position start + i, and in the frame rotated by n/2: the run starts at ring index `at`. */
template<typename Body>
void forRuns (int64_t start, int64_t size, int n, Body&& body, int from = 0)
{
    const int half = n / 2;
    for (int i = from; i < n;)
    {
        const auto at = (size_t)((start + i) & (size - 1));
        int to = (int)std::min<int64_t> (n, i + size - (int64_t)at);
        if (i < half)
            to = std::min (to, half);
        body (i, to, at);
        i = to;
    }
}

/** The sum of x[i] (squared with `squares`) over n floats, in double, in four partial sums so
    that the additions need not wait for each other: a frame's power, where the order of the
    additions changes nothing a float can show. */
template<bool squares>
double sumOf (const float* x, int n)
{
    double part[4] = {};
    int i = 0;
#if defined(__SSE2__)
    // Partial sums 0, 1 and 2, 3 as two vectors, eight floats a turn, each lane adding what the
    // loop below adds in the same order: the compiled loop spent as much on its bookkeeping as
    // on the sums.
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    const auto add = [&] (__m128 v)
    {
        const __m128d a = _mm_cvtps_pd (v), b = _mm_cvtps_pd (_mm_movehl_ps (v, v));
        low = _mm_add_pd (low, squares ? _mm_mul_pd (a, a) : a);
        high = _mm_add_pd (high, squares ? _mm_mul_pd (b, b) : b);
    };
    for (; i + 8 <= n; i += 8)
    {
        add (_mm_loadu_ps (x + i));
        add (_mm_loadu_ps (x + i + 4));
    }
    _mm_storeu_pd (part, low);
    _mm_storeu_pd (part + 2, high);
#endif
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l)
            part[l] += squares ? (double)x[i + l] * x[i + l] : (double)x[i + l];
    for (; i < n; ++i)
        part[0] += squares ? (double)x[i] * x[i] : (double)x[i];
    return (part[0] + part[1]) + (part[2] + part[3]);
}

/** out = ring * gain over n frames of an output ring, which is cleared: unaliased parameters, so
    that the compiler vectorises it. */
void takeScaled (float* __restrict ring, const float* __restrict gain, float* __restrict out, int n)
{
    for (int i = 0; i < n; ++i)
    {
        out[i] = ring[i] * gain[i];
        ring[i] = 0.0f;
    }
}

/** gain = 1 / max (norm, floor) over n frames of the normalising ring, which is cleared, in one
    pass (the sums are never NaN, where the maximum's operand order would tell): the compiler
    keeps a branch in that loop, so the vector part is written out. */
void takeGains (float* __restrict norm, float* __restrict gain, float floor, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 floors = _mm_set1_ps (floor), ones = _mm_set1_ps (1.0f);
    for (; i + 4 <= n; i += 4)
    {
        _mm_storeu_ps (gain + i, _mm_div_ps (ones, _mm_max_ps (_mm_loadu_ps (norm + i), floors)));
        _mm_storeu_ps (norm + i, _mm_setzero_ps());
    }
#endif
    for (; i < n; ++i)
    {
        gain[i] = 1.0f / std::max (norm[i], floor);
        norm[i] = 0.0f;
    }
}

/** takeGains, then takeScaled for both channels of a stereo pair, in one pass: the gains are not
    stored and read back. */
void takeStereo (float* __restrict norm, float floor, float* __restrict left, float* __restrict right,
                 float* __restrict outLeft, float* __restrict outRight, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 floors = _mm_set1_ps (floor), ones = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 gain = _mm_div_ps (ones, _mm_max_ps (_mm_loadu_ps (norm + i), floors));
        _mm_storeu_ps (norm + i, zero);
        _mm_storeu_ps (outLeft + i, _mm_mul_ps (_mm_loadu_ps (left + i), gain));
        _mm_storeu_ps (left + i, zero);
        _mm_storeu_ps (outRight + i, _mm_mul_ps (_mm_loadu_ps (right + i), gain));
        _mm_storeu_ps (right + i, zero);
    }
#endif
    for (; i < n; ++i)
    {
        const float gain = 1.0f / std::max (norm[i], floor);
        norm[i] = 0.0f;
        outLeft[i] = left[i] * gain;
        left[i] = 0.0f;
        outRight[i] = right[i] * gain;
        right[i] = 0.0f;
    }
}

/** x *= scale over n floats: a plain loop, which the compiler vectorises with less bookkeeping
    than the library's in-place multiply. */
void scaleInPlace (float* x, float scale, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] *= scale;
}

/** A smoothed ln-power envelope as the amplitudes it stands for, e^(x/2), in place: the formant
    gains are then ratios of two of them, with no exponential per bin. Held inside the exponential's
    range, so that a damaged envelope can never give 0 or garbage to divide by. Two plain loops: the
    compiler vectorises each, but not the clamp and the exponential in one. */
void toAmplitude (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = std::clamp (0.5f * x[i], -80.0f, 80.0f);
    for (int i = 0; i < n; ++i)
        x[i] = KVFastMath::exp (x[i]);
}

#if defined(__SSE2__)
/** Two floats as the low half of a vector, `high` its upper half: the address need not be aligned
    for a double, so the bytes are copied (one unaligned move) rather than read through a double
    pointer. */
inline __m128 loadTwo (const float* p, __m128 high = _mm_setzero_ps())
{
    double two;
    std::memcpy (&two, p, sizeof two);
    return _mm_movelh_ps (_mm_castpd_ps (_mm_set_sd (two)), high);
}

/** Writes the low half of v to two floats (see loadTwo). */
inline void storeTwo (float* p, __m128 v)
{
    const double two = _mm_cvtsd_f64 (_mm_castps_pd (v));
    std::memcpy (p, &two, sizeof two);
}
#endif

/** gains[j] = gain * (moved[j] / at[j]) within the formant gains' bounds, over [from, to): the
    formant gains of a region when the formants follow the source, where the envelope is read at
    whole bins (what reading it between bins gives there, to the bit). Regions are a few bins
    wide, where a compiled loop spends most of its time entering and leaving its vector part: four
    and then two bins a vector, with std::clamp's result for every value (max (lo, q) and min (hi,
    q) give q where it is NaN, as the comparisons of std::clamp do). */
void wholeBinGains (const float* __restrict moved, const float* __restrict at, float* __restrict gains, int from,
                    int to, float gain)
{
    int j = from;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps (1.0f / maxFormantGain), high = _mm_set1_ps (maxFormantGain);
    const __m128 g = _mm_set1_ps (gain), ones = _mm_set1_ps (1.0f);
    const auto gains4 = [&] (__m128 m, __m128 a)
    { return _mm_mul_ps (g, _mm_min_ps (high, _mm_max_ps (low, _mm_div_ps (m, a)))); };
    for (; j + 4 <= to; j += 4)
        _mm_storeu_ps (gains + j, gains4 (_mm_loadu_ps (moved + j), _mm_loadu_ps (at + j)));
    if (j + 2 <= to)
    {
        storeTwo (gains + j, gains4 (loadTwo (moved + j, ones), loadTwo (at + j, ones)));
        j += 2;
    }
#endif
    for (; j < to; ++j)
        gains[j] = gain * std::clamp (moved[j] / at[j], 1.0f / maxFormantGain, maxFormantGain);
}

/** std::lround for the values a frame rounds (well inside the range of an int), inline: the
    library call costs more than the rounding. Halves round away from zero; x - trunc(x) is exact,
    so the result is the same as the library's for every such x. */
inline int roundHalfAway (double x)
{
    const auto whole = (int64_t)x;
    const double rest = x - (double)whole;
    return (int)(whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
}

using ComplexF = std::complex<float>;

/** out[j] += in[j] * r * g for j in [from, to), g = gains[j] with `perBin`, else `gain`, as
    std::complex computes the product for finite values (without its check for NaN); `out` is
    already offset by the bins' shift. Each output bin takes one term, so no sum changes order. From
    `fresh` on the bins were not cleared: each takes its term added to zero, which is what the
    cleared sum held (the addition turns a -0 term into +0, as adding it to a cleared bin did). */
template<bool perBin>
[[gnu::always_inline]] inline void addRotated (const fftwf_complex* __restrict in, fftwf_complex* __restrict out,
                                               int from, int fresh, int to, ComplexF r, const float* __restrict gains,
                                               float gain)
{
    const float re = r.real(), im = r.imag();
#if defined(__SSE2__)
    // Two bins a vector, each lane doing what the scalar loop below does in the same order: the
    // real part's difference is the sum with the negated product (IEEE defines them alike), the
    // imaginary part's sum takes its two products the other way round (addition commutes exactly).
    // Regions are a few bins wide: a compiled loop spends most of its time entering and leaving
    // its vector part, and an odd last bin runs in half a vector.
    const __m128 reals = _mm_set1_ps (re), imags = _mm_set1_ps (im);
    const __m128 negateReals = _mm_castsi128_ps (_mm_set_epi32 (0, INT32_MIN, 0, INT32_MIN));
    const auto term = [&] (__m128 x, __m128 g)
    {
        const __m128 swapped = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 turned = _mm_add_ps (_mm_mul_ps (x, reals), _mm_xor_ps (_mm_mul_ps (swapped, imags), negateReals));
        return _mm_mul_ps (turned, g);
    };
    const auto run = [&] (auto first, int begin, int end)
    {
        int j = begin;
        for (; j + 2 <= end; j += 2)
        {
            __m128 g = _mm_set1_ps (gain);
            if constexpr (perBin)
            {
                const __m128 pair = loadTwo (gains + j);
                g = _mm_unpacklo_ps (pair, pair);
            }
            const __m128 sum = first ? _mm_setzero_ps() : _mm_loadu_ps (&out[j][0]);
            _mm_storeu_ps (&out[j][0], _mm_add_ps (sum, term (_mm_loadu_ps (&in[j][0]), g)));
        }
        if (j < end)
        {
            const __m128 sum = first ? _mm_setzero_ps() : loadTwo (&out[j][0]);
            storeTwo (&out[j][0], _mm_add_ps (sum, term (loadTwo (&in[j][0]), _mm_set1_ps (perBin ? gains[j] : gain))));
        }
    };
#else
    const auto run = [&] (auto first, int begin, int end)
    {
        for (int j = begin; j < end; ++j)
        {
            const float g = perBin ? gains[j] : gain;
            out[j][0] = (first ? 0.0f : out[j][0]) + (in[j][0] * re - in[j][1] * im) * g;
            out[j][1] = (first ? 0.0f : out[j][1]) + (in[j][0] * im + in[j][1] * re) * g;
        }
    };
#endif
    run (std::false_type{}, from, fresh);
    run (std::true_type{}, fresh, to);
}

#if defined(__SSE2__)
/** The phase step of one peak in both channels of a stereo frame (see synthesise), a channel to a
    vector's half: each lane does the scalar loop's float operations in their order, products as
    std::complex forms them for finite values (a difference is the sum with the negated product,
    and a sum of two products commutes exactly). `from` holds the phasors turned (the previous
    ones, or none for the unit values). */
[[gnu::always_inline]] inline void stepPhasorPair (const fftwf_complex& x0, const fftwf_complex& x1,
                                                   const ComplexF* from, ComplexF turn, ComplexF* rotation,
                                                   ComplexF* next)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set_ps (0.0f, 1.0f, 0.0f, 1.0f);
    const __m128 negateReals = _mm_castsi128_ps (_mm_set_epi32 (0, INT32_MIN, 0, INT32_MIN));
    const __m128 negateAll = _mm_castsi128_ps (_mm_set1_epi32 (INT32_MIN));
    const auto swapped = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)); };
    // v / |v| per channel, or 1 where |v| is 0.
    const auto normalised = [&] (__m128 v)
    {
        const __m128 squares = _mm_mul_ps (v, v);
        const __m128 size = _mm_sqrt_ps (_mm_add_ps (squares, swapped (squares)));
        const __m128 positive = _mm_cmpgt_ps (size, zero);
        return _mm_or_ps (_mm_and_ps (positive, _mm_div_ps (v, size)), _mm_andnot_ps (positive, one));
    };
    // a * b per channel, b's real and imaginary parts given in both lanes of its channel.
    const auto times = [&] (__m128 a, __m128 bReal, __m128 bImag)
    { return _mm_add_ps (_mm_mul_ps (a, bReal), _mm_xor_ps (_mm_mul_ps (swapped (a), bImag), negateReals)); };

    const __m128 unit = normalised (_mm_set_ps (x1[1], x1[0], x0[1], x0[0]));
    const __m128 base =
        from != nullptr ? _mm_set_ps (from[1].imag(), from[1].real(), from[0].imag(), from[0].real()) : unit;
    const __m128 turned = normalised (times (base, _mm_set1_ps (turn.real()), _mm_set1_ps (turn.imag())));
    const __m128 unitReal = _mm_shuffle_ps (unit, unit, _MM_SHUFFLE (2, 2, 0, 0));
    const __m128 unitImag = _mm_xor_ps (_mm_shuffle_ps (unit, unit, _MM_SHUFFLE (3, 3, 1, 1)), negateAll);
    const __m128 rotated = times (turned, unitReal, unitImag);
    // Two complex floats are four floats in a row (std::complex's layout is an array of two).
    _mm_storeu_ps (reinterpret_cast<float*> (rotation), rotated);
    _mm_storeu_ps (reinterpret_cast<float*> (next), turned);
}
#endif

/** The phase step of one peak in every channel: `next` is the phasor turned by `turn` (the
    previous one from `from`, or the peak's own analysed phase without it), `rotation` what turns
    the peak's bin x to it. */
[[gnu::always_inline]] inline void stepPhasors (const fftwf_complex* const* x, int channels, const ComplexF* from,
                                                ComplexF turn, ComplexF* rotation, ComplexF* next)
{
#if defined(__SSE2__)
    if (channels == 2)
    {
        stepPhasorPair (*x[0], *x[1], from, turn, rotation, next);
        return;
    }
#endif
    for (int ch = 0; ch < channels; ++ch)
    {
        const ComplexF value ((*x[ch])[0], (*x[ch])[1]);
        const float magnitude = std::sqrt (std::norm (value));
        const ComplexF unit = magnitude > 0.0f ? value / magnitude : ComplexF (1.0f, 0.0f);
        ComplexF turned = from != nullptr ? from[ch] * turn : unit * turn;
        const float size = std::sqrt (std::norm (turned));
        turned = size > 0.0f ? turned / size : ComplexF (1.0f, 0.0f);
        rotation[ch] = turned * std::conj (unit);
        next[ch] = turned;
    }
}

/** As addRotated with one gain, to bin -(j + shift): the part of a region moved below 0 Hz,
    folded back as its mirror image (the conjugate). */
void addMirrored (const fftwf_complex* __restrict in, fftwf_complex* __restrict out, int from, int to, int shift,
                  ComplexF r, float gain)
{
    const float re = r.real(), im = r.imag();
    for (int j = from; j < to; ++j)
    {
        auto& sum = out[-(j + shift)];
        sum[0] += (in[j][0] * re - in[j][1] * im) * gain;
        sum[1] += -((in[j][0] * im + in[j][1] * re) * gain);
    }
}

/** owner[j] = peak over [from, to): a region is a few bins wide, where a compiled fill loop spends
    most of its time entering and leaving its vector part. */
inline void fillOwner (int16_t* owner, int from, int to, int16_t peak)
{
    int j = from;
#if defined(__SSE2__)
    const __m128i value = _mm_set1_epi16 (peak);
    for (; j + 8 <= to; j += 8)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (owner + j), value);
#endif
    for (; j < to; ++j)
        owner[j] = peak;
}

/** Zeroes bins [from, end) of a synthesis sum of `bins` bins whose bins from `from` on are stale:
    the gap a region leaves before the next is a bin or two, which four stores clear (and up to
    seven stale bins more, which changes nothing) for less than a call to memset costs. */
inline void zeroBins (fftwf_complex* x, int from, int end, int bins)
{
#if defined(__SSE2__)
    if (end - from <= 8 && from + 8 <= bins)
    {
        const __m128 zero = _mm_setzero_ps();
        float* p = &x[from][0];
        _mm_storeu_ps (p, zero);
        _mm_storeu_ps (p + 4, zero);
        _mm_storeu_ps (p + 8, zero);
        _mm_storeu_ps (p + 12, zero);
        return;
    }
#endif
    std::memset (static_cast<void*> (x + from), 0, sizeof (fftwf_complex) * (size_t)(end - from));
}

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}
} // namespace

template<typename T>
void KVSignalStretch::FftwArray<T>::allocate (size_t count)
{
    release();
    // Zeroed with every page resident: a page first touched on the audio thread faults there, and a
    // playing instance's resident size would creep up as its frames reach new buffers.
    data = static_cast<T*> (KVResidentMemory::allocate (sizeof (T) * count));
}

template<typename T>
void KVSignalStretch::FftwArray<T>::release()
{
    KVResidentMemory::release (data);
    data = nullptr;
}

KVSignalStretch::KVSignalStretch() = default;

KVSignalStretch::~KVSignalStretch()
{
    releaseAll();
}

void KVSignalStretch::releaseAll()
{
    {
        std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        forwardPlan = inversePlan = nullptr;
        auto& t = envelopeTransforms;
        for (auto* plan : { &t.half, &t.halfInverse, &t.quarterInverse })
        {
            if (*plan != nullptr)
                fftwf_destroy_plan (*plan);
            *plan = nullptr;
        }
    }
    for (auto* list : { &inputRing, &outputRing })
    {
        for (auto& a : *list)
            a.release();
        list->clear();
    }
    for (auto* list : { &spectrum, &previousSpectrum, &synthesis, &beforeSpectrum, &beforeSynthesis, &hitSynthesis,
                        &hitBeforeSynthesis, &narrowSpectrum, &narrowBefore })
    {
        for (auto& a : *list)
            a.release();
        list->clear();
    }
    phasor.release();
    previousPhasor.release();
    for (auto& job : jobs)
    {
        job.cutWindow.release();
        for (auto* list : { &job.time, &job.narrow })
        {
            for (auto& a : *list)
                a.release();
            list->clear();
        }
    }
    jobCount = 0;
    for (auto& a : hitTime)
        a.release();
    hitTime.clear();
    for (auto* a : { &hitFade, &lifter, &timeBuffer, &gainScratch, &hitCorrection, &narrowWindow, &normRing, &power,
                     &previousPower, &envelope, &fullEnvelope, &afterPower, &beforePower })
        a->release();
    envelopeSpectrum.release();
    tables.reset();
    owner.release();
    previousOwner.release();
    peakBins.release();
    peakOmega.release();
    peakSteady.release();
    peakLevel.release();
    peakStandsOut.release();
    peakFlags.release();
    steadyRun.release();
    previousSteadyRun.release();
    hitBins.release();
    peakCarriesHit.release();
    regionStart.release();
    binGains.release();
    KVResidentMemory::releaseArena (this);
    channelCount = 0;
}

void KVSignalStretch::configure (int channels, int block, int /*interval*/)
{
    releaseAll();
    const KVResidentMemory::Scope arena (KVResidentMemory::arenaOf (this)); // a few regions, not a mapping per array
    channelCount = std::clamp (channels, 1, maxChannels);
    frameSize = 256;
    while (frameSize * 2 <= std::min (block, maxFrameSize))
        frameSize *= 2;
    hop = frameSize / 4;
    bins = frameSize / 2 + 1;
    ringSize = nextPowerOfTwo (2 * frameSize + maxNeed);
    gridOffset = std::clamp ((int)std::lround (gridFraction * hop), 0, hop - 1);
    outputRingSize = 2 * frameSize;

    const auto n = (size_t)frameSize, k = (size_t)bins;
    hitFade.allocate (n);
    gainScratch.allocate (n);
    hitCorrection.allocate (n);
    narrowWindow.allocate (n);
    lifter.allocate (k);
    timeBuffer.allocate (n);
    envelopeSpectrum.allocate (k);
    tables = Tables::share (frameSize);
    window.data = tables->window.data();
    gate.data = tables->gate.data();
    offsetGains.data = tables->offsetGains.data();
    normWeight.data = tables->normWeight.data();
    gateScaled.data = tables->gateScaled.data();
    cutFall.data = tables->cutFall.data();
    cutRise.data = tables->cutRise.data();
    envelopeTransforms.twiddles = reinterpret_cast<const fftwf_complex*> (tables->twiddles.data());
    normRing.allocate ((size_t)outputRingSize);
    power.allocate (k);
    previousPower.allocate (k);
    envelope.allocate (k);
    fullEnvelope.allocate (k);
    std::fill (envelope.data, envelope.data + k, 1.0f);
    std::fill (fullEnvelope.data, fullEnvelope.data + k, 1.0f);
    owner.allocate (k);
    previousOwner.allocate (k);
    peakBins.allocate (k);
    peakOmega.allocate (k);
    peakSteady.allocate (k);
    peakLevel.allocate (k);
    peakStandsOut.allocate (k);
    peakFlags.allocate (k);
    steadyRun.allocate (k);
    previousSteadyRun.allocate (k);
    hitBins.allocate (k);
    peakCarriesHit.allocate (k);
    afterPower.allocate (k);
    beforePower.allocate (k);
    regionStart.allocate (k);
    binGains.allocate (k);

    const auto c = (size_t)channelCount;
    inputRing.resize (c);
    outputRing.resize (c);
    spectrum.resize (c);
    previousSpectrum.resize (c);
    synthesis.resize (c);
    beforeSpectrum.resize (c);
    beforeSynthesis.resize (c);
    hitSynthesis.resize (c);
    hitBeforeSynthesis.resize (c);
    narrowSpectrum.resize (c);
    narrowBefore.resize (c);
    hitTime.resize (c);
    phasor.allocate (k * c);
    previousPhasor.allocate (k * c);
    for (size_t ch = 0; ch < c; ++ch)
    {
        inputRing[ch].allocate ((size_t)ringSize);
        outputRing[ch].allocate ((size_t)outputRingSize);
        spectrum[ch].allocate (k);
        previousSpectrum[ch].allocate (k);
        synthesis[ch].allocate (k);
        beforeSpectrum[ch].allocate (k);
        beforeSynthesis[ch].allocate (k);
        hitSynthesis[ch].allocate (k);
        hitBeforeSynthesis[ch].allocate (k);
        narrowSpectrum[ch].allocate (k);
        narrowBefore[ch].allocate (k);
        hitTime[ch].allocate (n);
    }
    for (auto& job : jobs)
    {
        job.cutWindow.allocate (n);
        for (auto* list : { &job.time, &job.narrow })
        {
            list->resize (c);
            for (auto& a : *list)
                a.allocate (n);
        }
    }

    {
        // The same plans in every process, so the output is reproducible.
        std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
        KVStretchPlans::make (frameSize, timeBuffer.data, envelopeSpectrum.data, KVStretchPlans::prepare(), forwardPlan,
                              inversePlan, envelopeTransforms);
    }

    // The block is a tenth of a second: a hundredth of it is the 10 ms refractory time.
    detector.configure (std::max (1, block / 10));
    setFormantBase ((float)formantBase);
    reset();
}

void KVSignalStretch::setFormantBase (float baseFraction)
{
    if (!std::isfinite (baseFraction) || baseFraction <= 0.0f)
        return;
    formantBase = baseFraction;
    if (lifter.data != nullptr)
        lifterKept = KVSpectralEnvelope::makeLifter (lifter.data, frameSize, 0.75 / formantBase);
}

void KVSignalStretch::setTransposeFactor (float factor)
{
    if (std::isfinite (factor) && factor > 0.0f)
        transpose = std::clamp (factor, 1.0f / 64.0f, 64.0f);
}

void KVSignalStretch::setFormantFactor (float factor)
{
    if (std::isfinite (factor) && factor > 0.0f)
        formant = std::clamp (factor, 1.0f / 64.0f, 64.0f);
}

void KVSignalStretch::setGridOffset (double fraction)
{
    if (!std::isfinite (fraction))
        return;
    gridFraction = std::clamp (fraction, 0.0, 1.0);
    if (hop > 0)
        gridOffset = std::clamp ((int)std::lround (gridFraction * hop), 0, hop - 1);
}

void KVSignalStretch::reset()
{
    startReset();
    continueReset (std::numeric_limits<int>::max());
}

void KVSignalStretch::startReset() noexcept
{
    resetPart = 0;
    resetOffset = 0;
}

int KVSignalStretch::resetPartLength (int part) const
{
    // The clearing in parts: each channel's input history, each channel's output ring, the
    // normalisation ring, the bins' owners and steady runs, then the counters (one element).
    const int channels = channelCount;
    if (part < channels)
        return std::min (ringSize, 2 * frameSize);
    if (part < 2 * channels + 1)
        return outputRingSize;
    if (part < 2 * channels + 4)
        return bins;
    return part == 2 * channels + 4 ? 1 : 0;
}

void KVSignalStretch::clearResetPart (int part, int from, int to)
{
    // Frames read at most N/2 + one hop before input frame 0, which must read as silence; every
    // later ring frame is written before any frame reads it, so the rest of the ring may keep
    // stale input. Frames not yet run are dropped, and their partial sums with the output.
    const int channels = channelCount;
    if (part < channels)
    {
        float* history = inputRing[(size_t)part].data + ringSize - resetPartLength (part);
        std::fill (history + from, history + to, 0.0f);
    }
    else if (part < 2 * channels)
        std::fill (outputRing[(size_t)(part - channels)].data + from, outputRing[(size_t)(part - channels)].data + to,
                   0.0f);
    else if (part == 2 * channels)
        std::fill (normRing.data + from, normRing.data + to, 0.0f);
    else if (part == 2 * channels + 1)
        std::fill (owner.data + from, owner.data + to, int16_t (-1));
    else if (part == 2 * channels + 2)
        std::fill (previousOwner.data + from, previousOwner.data + to, int16_t (-1));
    else if (part == 2 * channels + 3)
        std::fill (previousSteadyRun.data + from, previousSteadyRun.data + to, (unsigned char)0);
    else
        resetCounters();
}

void KVSignalStretch::resetCounters()
{
    firstJob = jobCount = creditCount = 0;
    warmSlot = -1;
    nextStageCheck = 0;
    inputCount = outputCount = 0;
    mapOut = mapIn = 0;
    mapFraction = mapRate = 0.0;
    visibleLimit = 0;
    previousCentre = 0;
    previousCentroid = 0.0;
    previousTranspose = transpose;
    havePrevious = false;
    steadyEnvelopeKept = false;
    lastHitInput = INT64_MIN / 2;
    detector.reset();
    onsetCount = firstPending = 0;
    previousOutput = 0;
    lastResetStart = INT64_MIN / 2;
}

bool KVSignalStretch::continueReset (int elements)
{
    if (channelCount == 0)
        return true;
    while (resetPart >= 0)
    {
        const int length = resetPartLength (resetPart);
        if (length == 0)
        {
            resetPart = -1; // done
            break;
        }
        if (elements <= 0)
            return false;
        const int to = resetOffset + std::min (elements, length - resetOffset);
        clearResetPart (resetPart, resetOffset, to);
        elements -= to - resetOffset;
        resetOffset = to;
        if (resetOffset == length)
        {
            ++resetPart;
            resetOffset = 0;
        }
    }
    return true;
}

void KVSignalStretch::seek (const float* const* inputs, int count, double rate)
{
    if (channelCount == 0)
        return;
    if (count > 0)
        append (inputs, count);
    if (std::isfinite (rate) && rate > 0.0 && rate <= 1.0e4)
        anchorMap (outputCount, (double)inputCount, rate);
    // A hit at the play position (or reported from just before it) maps to output before the
    // first: its reset frame runs at the first output instead, or it would never sound at all
    // (the frames around it leave it out).
    for (int i = firstPending; i < onsetCount; ++i)
        onsets[(size_t)i].earliest = std::max (onsets[(size_t)i].earliest, outputCount);
    scheduleOnsets();
}

bool KVSignalStretch::retime (double rate, double offset)
{
    if (channelCount == 0 || !(mapRate > 0.0) || !std::isfinite (rate) || !(rate > 0.0 && rate <= 1.0e4)
        || !std::isfinite (offset))
        return false;

    // The frames that make the output up to an output latency ahead are placed already: the new rate
    // can only take over from there, so the map restarts from the input that output was made from.
    const int64_t from = outputCount - outputLatency();
    const double input = mapValue (from) + offset;
    const double lag = input + (double)(outputCount - from) * rate - (double)inputCount;
    if (std::abs (lag) > catchUpLimit())
        return false;

    anchorMap (from, input, rate);
    // A hit still to come may now map to output already made: it sounds a little late rather than
    // never (the frames after it leave it out).
    for (int i = firstPending; i < onsetCount; ++i)
        onsets[(size_t)i].earliest = outputCount;
    scheduleOnsets();
    return true;
}

void KVSignalStretch::seed (const float* const* inputs, int count)
{
    if (channelCount == 0 || count <= 0)
        return;
    append (inputs, std::min (count, seedLength()));
    // Hits before the play position are not played again: their frames ran (or never will), and
    // cutting windows around them would silence the start of the output.
    onsetCount = firstPending = 0;
}

int64_t KVSignalStretch::mappedInput (int64_t output) const
{
    return mapIn + (int64_t)std::floor (mapFraction + (double)(output - mapOut) * mapRate);
}

double KVSignalStretch::mapValue (int64_t output) const
{
    return (double)mapIn + (mapFraction + (double)(output - mapOut) * mapRate);
}

void KVSignalStretch::anchorMap (int64_t output, double input, double rate)
{
    mapOut = output;
    mapIn = (int64_t)std::floor (input);
    mapFraction = input - (double)mapIn;
    mapRate = rate;
}

int KVSignalStretch::inputFor (int m) const
{
    if (channelCount == 0 || m <= 0)
        return 0;
    return (int)std::clamp<int64_t> (mappedInput (outputCount + m) - inputCount, 0, maxNeed);
}

double KVSignalStretch::heldInput() const
{
    if (channelCount == 0 || !(mapRate > 0.0))
        return 0.0;
    return (double)inputCount - (mapValue (outputCount - outputLatency()) - inputLatency());
}

void KVSignalStretch::append (const float* const* inputs, int count)
{
    keepOverwrittenInput (inputCount + count);
    const int64_t mask = ringSize - 1;
    const auto at = (size_t)(inputCount & mask);
    const auto first = (size_t)std::min<int64_t> (count, ringSize - (int64_t)at);
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* ring = inputRing[(size_t)ch].data;
        std::copy (inputs[ch], inputs[ch] + first, ring + at);
        std::copy (inputs[ch] + first, inputs[ch] + count, ring);
    }
    // The detector hears the channels' sum, fed a block (or what is left of one) at a time.
    float sum[KVOnsetDetector::blockLength];
    for (int i = 0; i < count;)
    {
        const int n = std::min (count - i, detector.room());
        std::fill (sum, sum + n, 0.0f);
        for (int ch = 0; ch < channelCount; ++ch)
            for (int k = 0; k < n; ++k)
                sum[k] += inputs[ch][i + k];
        i += n;
        int64_t onset = 0;
        if (detector.push (sum, n, onset))
        {
            if (onsetCount == maxOnsets)
            {
                std::move (onsets.begin() + 1, onsets.end(), onsets.begin());
                --onsetCount;
                firstPending = std::max (0, firstPending - 1);
            }
            onsets[(size_t)onsetCount++] = { onset, 0, 0, inputCount + i, false, INT64_MIN };
        }
    }
    inputCount += count;
}

void KVSignalStretch::process (const float* const* inputs, int need, float* const* outputs, int m)
{
    if (channelCount == 0)
        return;
    need = std::max (need, 0);
    const int64_t before = inputCount;
    const bool asked = mapRate > 0.0 && need == inputFor (m);
    if (need > 0)
        append (inputs, need);
    if (m <= 0)
        return;

    // A call that feeds what the map asks keeps it; any other re-anchors it at this call's ratio.
    if (!asked)
        anchorMap (outputCount, (double)before, (double)need / m);
    scheduleOnsets();
    for (int o = 0; o < m;)
    {
        if ((outputCount & (hop - 1)) == gridOffset) // the hop is a power of two
        {
            // The frame reads up to the mapped input; onsets found beyond it are not yet its business.
            visibleLimit = mappedInput (outputCount);
            captureFrame (visibleLimit - frameSize / 2, INT64_MIN);
        }
        // Every hit gets a reset frame of its own, centred on it and placed so that it sounds at
        // its mapped output time, however close the hits follow each other.
        while (firstPending < onsetCount && onsets[(size_t)firstPending].start <= outputCount)
        {
            // Placed before its frame runs: the frame may forget older onsets and move the list.
            Onset& onset = onsets[(size_t)firstPending++];
            onset.placed = true;
            // Hits closer than half a hop in the output (a loop played many times faster) share
            // the earlier one's frame, so the cost stays bounded at any ratio.
            if (onset.start == outputCount && outputCount - lastResetStart >= hop / 2)
            {
                lastResetStart = outputCount;
                const int64_t position = onset.position;
                visibleLimit = mappedInput (outputCount);
                captureFrame (position, position);
            }
        }
        if (jobCount > 0 && outputCount >= nextStageCheck)
            runDueStages();
        // Nothing touches the output ring until the next of those events, so the frames up to it
        // are read in one run.
        const int run = quietRun (m - o, true);
        readOutput (outputs, o, run);
        o += run;
    }
}

int KVSignalStretch::quietRun (int limit, bool captures) const
{
    // Output frames from outputCount on before the next stage check or (with `captures`) the next
    // frame or hit to place: at most a hop.
    int64_t run = std::min (limit, hop);
    if (captures)
    {
        const int64_t toGrid = (gridOffset - outputCount) & (hop - 1);
        run = std::min (run, toGrid == 0 ? (int64_t)hop : toGrid);
        if (firstPending < onsetCount)
            run = std::min (run, std::max<int64_t> (1, onsets[(size_t)firstPending].start - outputCount));
    }
    if (jobCount > 0)
        run = std::min (run, std::max<int64_t> (1, nextStageCheck - outputCount));
    // The last frame of the latency clears what it left in the ring (see readOutput).
    if (outputCount < outputLatency())
        run = std::min<int64_t> (run, outputLatency() - outputCount);
    return (int)run;
}

void KVSignalStretch::readOutput (float* const* outputs, int offset, int count)
{
    if (outputCount < outputLatency())
    {
        // The latency after a reset is silent: the frames it would hold may still be running.
        for (int ch = 0; ch < channelCount; ++ch)
            std::fill (outputs[ch] + offset, outputs[ch] + offset + count, 0.0f);
        outputCount += count;
        if (outputCount == outputLatency())
            clearLatencyOutput();
        return;
    }
    // Frames add to the output from a hop after they fall, when their work is done: every frame
    // that adds to the output read now has finished. Each frame is read and cleared once, in runs
    // contiguous in the ring.
    for (int done = 0; done < count;)
    {
        const auto at = (size_t)(outputCount & (outputRingSize - 1));
        const int n = std::min (count - done, outputRingSize - (int)at);
        if (channelCount == 2 && outputs[0] != outputs[1])
            takeStereo (normRing.data + at, normFloor, outputRing[0].data + at, outputRing[1].data + at,
                        outputs[0] + offset + done, outputs[1] + offset + done, n);
        else
        {
            takeGains (normRing.data + at, gainScratch.data, normFloor, n);
            for (int ch = 0; ch < channelCount; ++ch)
                takeScaled (outputRing[(size_t)ch].data + at, gainScratch.data, outputs[ch] + offset + done, n);
        }
        done += n;
        outputCount += n;
    }
}

void KVSignalStretch::clearLatencyOutput()
{
    // Every frame that falls in the latency has finished by its end (see lastStageAt); what those
    // frames added before the first output read is never read, so it must not linger in the ring.
    const auto first = (int64_t)outputLatency();
    for (int64_t r = 0; r < first; ++r)
    {
        const auto at = (size_t)(r & (outputRingSize - 1));
        for (int ch = 0; ch < channelCount; ++ch)
            outputRing[(size_t)ch][at] = 0.0f;
        normRing[at] = 0.0f;
    }
}

int64_t KVSignalStretch::onsetStart (int64_t position) const
{
    // The first output frame whose mapped input holds the whole frame centred on the hit.
    if (!(mapRate > 0.0))
        return INT64_MAX / 4;
    const int64_t target = position + frameSize / 2;
    int64_t j = mapOut + (int64_t)std::ceil (((double)(target - mapIn) - mapFraction) / mapRate);
    while (mappedInput (j - 1) >= target)
        --j;
    while (mappedInput (j) < target)
        ++j;
    return j;
}

void KVSignalStretch::scheduleOnsets()
{
    for (int i = firstPending; i < onsetCount; ++i)
    {
        Onset& onset = onsets[(size_t)i];
        onset.start = std::max (onsetStart (onset.position), onset.earliest);
        onset.output = onset.start + frameSize / 2;
    }
}

void KVSignalStretch::dropOldOnsets (int64_t centre)
{
    // Onsets behind every frame still to come, in input and in output, are forgotten.
    int drop = 0;
    while (drop < firstPending && onsets[(size_t)drop].position < centre - frameSize
           && onsets[(size_t)drop].output < outputCount - frameSize)
        ++drop;
    if (drop > 0)
    {
        std::move (onsets.begin() + drop, onsets.begin() + onsetCount, onsets.begin());
        onsetCount -= drop;
        firstPending -= drop;
    }
}

namespace
{
/** sum += w[n] and moment += w[n] * (n - centre) over [from, to), both in double in the order of
    n: a cut window's sums. The two chains run as the lanes of one vector, two frames a turn (a
    lane multiplies its sum's terms by 1, which is exact), so each keeps its order. */
void sumWithMoment (const float* w, int from, int to, int centre, double& sum, double& moment)
{
    int n = from;
#if defined(__SSE2__)
    __m128d sums = _mm_set_pd (moment, sum);
    __m128d even = _mm_set_pd ((double)(n - centre), 1.0), odd = _mm_set_pd ((double)(n + 1 - centre), 1.0);
    const __m128d step = _mm_set_pd (2.0, 0.0);
    for (; n + 2 <= to; n += 2)
    {
        const __m128d pair =
            _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (w + n))));
        sums = _mm_add_pd (sums, _mm_mul_pd (_mm_unpacklo_pd (pair, pair), even));
        sums = _mm_add_pd (sums, _mm_mul_pd (_mm_unpackhi_pd (pair, pair), odd));
        even = _mm_add_pd (even, step);
        odd = _mm_add_pd (odd, step);
    }
    sum = _mm_cvtsd_f64 (sums);
    moment = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums));
#endif
    for (; n < to; ++n)
    {
        sum += w[n];
        moment += (double)w[n] * (n - centre);
    }
}
} // namespace

bool KVSignalStretch::buildWindow (int64_t centre, int64_t skipOnset, float* shaped, double& windowSum,
                                   double& centroid)
{
    // Cuts apply both to what the frame reads (input frames around the hit) and to where it writes
    // (output frames around the hit's output time): the frame must neither carry the hit nor cover
    // the output where only the reset frame should sound.
    const int64_t start = centre - frameSize / 2;
    const int64_t outputStart = outputCount;
    bool cut = false;
    // The cuts' zeros at either end add nothing to the sums below: they are left out of them.
    int64_t zeroBelow = 0, zeroFrom = frameSize;
    for (int i = 0; i < onsetCount; ++i)
    {
        const Onset& onset = onsets[(size_t)i];
        // A reset frame carries the hits that follow it within half a hop of output too (they get
        // no frame of their own, see process): cut there, it would leave them out altogether.
        const bool shared = skipOnset != INT64_MIN && !onset.placed && onset.start - outputStart < hop / 2;
        if (onset.position == skipOnset || shared || !visible (onset))
            continue;
        const int64_t local = onset.position - start;
        const int64_t outputLocal = onset.output - outputStart;

        if ((local < -postGuard || local > frameSize + preGuard)
            && (outputLocal < -postGuard || outputLocal > frameSize + preGuard))
            continue;
        if (!cut)
            std::copy (window.data, window.data + frameSize, shaped);
        cut = true;
        if (onset.placed)
        {
            // A frame after the hit leaves out the hit and what follows it closely.
            // Its edge rises more slowly than the others: a steep edge spreads the partials that
            // go on under the hit over many bins, which the hit's noise peaks then claim.
            const int64_t end = std::max (local, outputLocal) + postGuard;
            for (int64_t n = std::max<int64_t> (0, end - cutPostTaper); n < std::min<int64_t> (frameSize, end); ++n)
                shaped[(size_t)n] *= cutRise[(size_t)(n - (end - cutPostTaper))];
            zeroBelow = std::max (zeroBelow, std::clamp<int64_t> (end - cutPostTaper, 0, frameSize));
            std::fill (shaped, shaped + std::clamp<int64_t> (end - cutPostTaper, 0, frameSize), 0.0f);
        }
        else
        {
            // A frame before the hit ends before it, so the hit does not leak backwards.
            const int64_t from = std::min (local, outputLocal) - preGuard;
            for (int64_t n = std::max<int64_t> (0, from - cutTaper); n < std::min<int64_t> (frameSize, from); ++n)
                shaped[(size_t)n] *= cutFall[(size_t)(n - (from - cutTaper))];
            zeroFrom = std::min (zeroFrom, std::clamp<int64_t> (from, 0, frameSize));
            std::fill (shaped + std::clamp<int64_t> (from, 0, frameSize), shaped + frameSize, 0.0f);
        }
    }

    if (!cut)
    {
        windowSum = frameSize / 2.0;
        centroid = 0.0;
        return false;
    }
    // Leaving out terms of +0 changes neither sum, to the bit (neither is ever -0).
    double sum = 0.0, moment = 0.0;
    sumWithMoment (shaped, (int)zeroBelow, (int)zeroFrom, frameSize / 2, sum, moment);
    windowSum = sum;
    centroid = sum > 0.0 ? moment / sum : 0.0;
    return true;
}

#if defined(__SSE2__)
/** For each mask of four lanes, the indexes of its set lanes in order, then zeros. */
alignas (16) constexpr int32_t packedLanes[16][4] = {
    { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 2, 0, 0, 0 }, { 0, 2, 0, 0 },
    { 1, 2, 0, 0 }, { 0, 1, 2, 0 }, { 3, 0, 0, 0 }, { 0, 3, 0, 0 }, { 1, 3, 0, 0 }, { 0, 1, 3, 0 },
    { 2, 3, 0, 0 }, { 0, 2, 3, 0 }, { 1, 2, 3, 0 }, { 0, 1, 2, 3 },
};
/** For each mask of four lanes, how many are set. */
constexpr unsigned char lanesSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
#endif

void KVSignalStretch::findPeaks (int part)
{
    // In two parts: the peaks, then the regions they own.
    const float* p = power.data;
    if (part == 1)
    {
        // Each peak owns the bins up to the (first) power minimum between it and its neighbours;
        // found without branches, which noise would make miss as often as not.
        if (peakCount > 0)
            regionStart[0] = 0;
        for (int i = 1; i < peakCount; ++i)
        {
            int lowest = peakBins[(size_t)i - 1] + 1;
            float lowestPower = p[lowest];
            for (int k = lowest + 1; k <= peakBins[(size_t)i]; ++k)
            {
                const bool lower = p[k] < lowestPower;
                lowest = lower ? k : lowest;
                lowestPower = lower ? p[k] : lowestPower;
            }
            regionStart[(size_t)i] = lowest;
        }
        return;
    }
    // Powers are not negative: the maximum is that of a loop starting from 0.
    const float loudest = std::max (0.0f, juce::FloatVectorOperations::findMaximum (power.data, bins));
    peakCount = 0;
    if (loudest <= 0.0f)
        return;
    const float threshold = loudest * 1.0e-10f;
    const auto isPeak = [p, threshold, n = bins] (int k)
    {
        const float v = p[k];
        return !(v <= threshold) && !((k >= 1 && v <= p[k - 1]) || (k >= 2 && v <= p[k - 2]))
               && !((k + 1 < n && v < p[k + 1]) || (k + 2 < n && v < p[k + 2]));
    };
    const int inner = std::max (2, bins - 2);
    for (int k = 0; k < std::min (2, bins); ++k)
        if (isPeak (k))
            peakBins[(size_t)peakCount++] = k;
    // Inside, without branches: whether a bin is a peak is as good as random, so branches would miss.
    // Counted in a local: the member could alias the list being written, and the compiler would
    // then store and reload it for every bin.
    int count = peakCount;
    int* list = peakBins.data;
    int from = 2;
#if defined(__SSE2__)
    // Four bins a step: the tests as masks, then the bins of the lanes set are stored from a table,
    // four entries at once, and the count moves on by how many were set (the entries past them
    // are overwritten by the next step or lie past the list's end; the count never passes the bin,
    // so all four stay inside the array). No bin past inner + 1 is read.
    const __m128 floor = _mm_set1_ps (threshold);
    const __m128i step = _mm_set1_epi32 (4);
    __m128i bin = _mm_set1_epi32 (from);
    for (; from + 4 <= inner; from += 4)
    {
        // The negated comparisons, true where the scalar test's "not" is.
        const __m128 v = _mm_loadu_ps (p + from);
        __m128 yes = _mm_cmpnle_ps (v, floor);
        yes = _mm_and_ps (yes, _mm_cmpnle_ps (v, _mm_loadu_ps (p + from - 1)));
        yes = _mm_and_ps (yes, _mm_cmpnle_ps (v, _mm_loadu_ps (p + from - 2)));
        yes = _mm_and_ps (yes, _mm_cmpnlt_ps (v, _mm_loadu_ps (p + from + 1)));
        yes = _mm_and_ps (yes, _mm_cmpnlt_ps (v, _mm_loadu_ps (p + from + 2)));
        const int lanes = _mm_movemask_ps (yes);
        const auto* packed = reinterpret_cast<const __m128i*> (packedLanes[lanes]);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (list + count), _mm_add_epi32 (bin, _mm_load_si128 (packed)));
        count += lanesSet[lanes];
        bin = _mm_add_epi32 (bin, step);
    }
#endif
    // The tests first, in a loop of their own the compiler vectorises; the list is gathered from
    // their flags.
    unsigned char* isPeakAt = peakFlags.data;
    for (int k = from; k < inner; ++k)
    {
        const float v = p[k];
        isPeakAt[k] = !(v <= threshold) & !(v <= p[k - 1]) & !(v <= p[k - 2]) & !(v < p[k + 1]) & !(v < p[k + 2]);
    }
    for (int k = from; k < inner; ++k)
    {
        list[count] = k;
        count += isPeakAt[k];
    }
    peakCount = count;
    for (int k = inner; k < bins; ++k)
        if (isPeak (k))
            peakBins[(size_t)peakCount++] = k;
}

void KVSignalStretch::estimateFrequencies (int firstPeak, int endPeak, double hopLength, int64_t centreStep)
{
    // Each peak's frequency from its phase advance since the last frame, where that is usable; the
    // peaks run in blocks so that the arithmetic, the same for every peak, runs two peaks at a
    // time: first the bins are gathered, then the angles are taken, then the peaks whose advance
    // means nothing (after silence or a rise above 20 dB) take the parabola instead.
    using KVFastMath::Double2;
    const bool phaseKnown = havePrevious && hopLength >= 8.0 && centreStep <= frameSize / 2;
    const double centreSteps = (double)centreStep;
    constexpr int block = 64;
    // Per peak, the spectrum times the last one's conjugate summed over the channels, in double
    // (where the products of floats are exact).
    alignas (16) double re[block], im[block];
    unsigned char usable[block];
    const auto pair = [] (const double* v)
    {
        Double2 two;
        std::memcpy (&two, v, sizeof two);
        return two;
    };
    for (int from = firstPeak; from < endPeak; from += block)
    {
        const int count = std::min (block, endPeak - from);
        const int* const k = peakBins.data + from;
        double* const omega = peakOmega.data + from;
        if (phaseKnown)
        {
            const float s = previousPowerScale, scale = currentPowerScale;
            for (int i = 0; i < count; ++i)
            {
                const float before = previousPower[(size_t)k[i]] * s, now = power[(size_t)k[i]] * scale;
                usable[i] = (unsigned char)((before > 0.0f) & (now < estimateRise * before));
                re[i] = im[i] = 0.0;
            }
            for (int ch = 0; ch < channelCount; ++ch)
            {
                const fftwf_complex* const x = spectrum[(size_t)ch].data;
                const fftwf_complex* const y = previousSpectrum[(size_t)ch].data;
                int i = 0;
#if defined(__SSE2__)
                // Two peaks a step, each bin's two floats widened by one instruction.
                const auto widened = [] (const fftwf_complex& c)
                { return _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (c)))); };
                for (; i + 2 <= count; i += 2)
                {
                    const __m128d a = widened (x[k[i]]), c = widened (x[k[i + 1]]);
                    const __m128d b = widened (y[k[i]]), d = widened (y[k[i + 1]]);
                    const Double2 xr = _mm_unpacklo_pd (a, c), xi = _mm_unpackhi_pd (a, c);
                    const Double2 yr = _mm_unpacklo_pd (b, d), yi = _mm_unpackhi_pd (b, d);
                    const Double2 sumRe = pair (re + i) + (xr * yr + xi * yi),
                                  sumIm = pair (im + i) + (xi * yr - xr * yi);
                    std::memcpy (re + i, &sumRe, sizeof sumRe);
                    std::memcpy (im + i, &sumIm, sizeof sumIm);
                }
#endif
                for (; i < count; ++i)
                {
                    const float* const a = x[k[i]];
                    const float* const b = y[k[i]];
                    re[i] += (double)a[0] * b[0] + (double)a[1] * b[1];
                    im[i] += (double)a[1] * b[0] - (double)a[0] * b[1];
                }
            }
            int i = 0;
            for (; i + 2 <= count; i += 2)
            {
                const Double2 w = advanceFrequency (Double2{ (double)k[i], (double)k[i + 1] }, pair (re + i),
                                                    pair (im + i), frameSize, centreSteps, hopLength);
                omega[i] = w[0];
                omega[i + 1] = w[1];
            }
            if (i < count)
                omega[i] = advanceFrequency ((double)k[i], re[i], im[i], frameSize, centreSteps, hopLength);
        }
        for (int i = 0; i < count; ++i)
            if (!phaseKnown || usable[i] == 0 || !(re[i] * re[i] + im[i] * im[i] > 0.0))
                omega[i] = twoPi * (k[i] + parabolaOffset (k[i])) / frameSize;
    }
}

double KVSignalStretch::parabolaOffset (int k) const
{
    // Offset in bins of the top of a parabola through the log power around the peak.
    if (k <= 0 || k + 1 >= bins)
        return 0.0;
    const double l0 = std::log ((double)power[(size_t)k - 1] + 1.0e-30);
    const double l1 = std::log ((double)power[(size_t)k] + 1.0e-30);
    const double l2 = std::log ((double)power[(size_t)k + 1] + 1.0e-30);
    const double curve = l0 - 2.0 * l1 + l2;
    return curve < 0.0 ? std::clamp (0.5 * (l0 - l2) / curve, -0.5, 0.5) : 0.0;
}

void KVSignalStretch::markSteadyPeaks (bool resetFrame, int firstPeak, int endPeak)
{
    // A steady partial keeps about the same power (per unit of window) from frame to frame and its
    // phase advance puts it where its magnitude peaks; it also stands clear of the bins beside its
    // main lobe. Noise passes all of that now and then, seldom several frames in a row, so a peak
    // counts as a partial after a run of frames. A partial buried for a while under a louder hit
    // (no longer clear) keeps its run; one that changes loses it (the run halves), and the bins
    // that carry a hit never count. Peaks are independent: any range of them may be marked apart,
    // once the runs of the bins no peak holds are cleared.
    //
    // Whether the phase advance (in bins) lies within steadyOffset of the top of the parabola
    // through the log power: the top lies within half a bin of the peak, on the side of its larger
    // neighbour, which settles most peaks without the parabola's three logs. With both neighbours
    // clear of the logs' floor and below the peak, the curve is at least 6e-8 (a float's step), so
    // the logs' rounding moves the top past the peak by far less than the margin.
    const auto nearParabola = [this] (double omega, int k)
    {
        const double measured = omega * frameSize / twoPi;
        if (k > 0 && k + 1 < bins)
        {
            constexpr double margin = 1.0e-6;
            const float left = power[(size_t)k - 1], top = power[(size_t)k], right = power[(size_t)k + 1];
            if (top > left && top >= right && std::min (left, right) >= 1.0e-20f)
            {
                const bool rightward = right >= left;
                const double lowest = rightward ? -margin : -0.5, highest = rightward ? 0.5 : margin;
                const double offset = measured - k;
                if (offset - lowest < steadyOffset - margin && offset - highest > margin - steadyOffset)
                    return true;
                if (offset - highest >= steadyOffset + margin || offset - lowest <= -steadyOffset - margin)
                    return false;
            }
        }
        return std::abs (measured - (k + parabolaOffset (k))) < steadyOffset;
    };
    for (int i = firstPeak; i < endPeak; ++i)
    {
        const int k = peakBins[(size_t)i];
        // The bins beside the peak, clamped to the spectrum: a three-bin maximum without a loop.
        const auto below = (size_t)std::max (0, k - 1), above = (size_t)std::min (bins - 1, k + 1);
        unsigned char run =
            std::max (std::max (previousSteadyRun[below], previousSteadyRun[(size_t)k]), previousSteadyRun[above]);
        bool same = false, clear = false;
        const bool hit = resetFrame && hitBins[(size_t)k] == hitBin;
        if (havePrevious && !hit)
        {
            const float s = previousPowerScale;
            const float before =
                std::max (std::max (previousPower[below] * s, previousPower[(size_t)k] * s), previousPower[above] * s);
            const float now = power[(size_t)k] * currentPowerScale;
            same = now < steadyChange * before && before < steadyChange * now && nearParabola (peakOmega[(size_t)i], k);
            const float side = std::min (k >= steadySide ? power[(size_t)(k - steadySide)] : 0.0f,
                                         k + steadySide < bins ? power[(size_t)(k + steadySide)] : 0.0f);
            clear = power[(size_t)k] > steadyProminence * side;
        }
        // Through a hit's noise a run may grow but does not fall: the partials under it go on.
        if (same && clear)
            run = (unsigned char)std::min (run + 1, steadyMemory);
        else if (!same && !synth.heldSteady)
            run = (unsigned char)(run / 2);
        steadyRun[(size_t)k] = run;
        peakSteady[(size_t)i] = run >= steadyFrames && !hit ? 1 : 0;
    }
}

void KVSignalStretch::captureFrame (int64_t centre, int64_t resetOnset)
{
    // Everything the frame depends on that later calls may change (the onset list, the shared cut
    // window, the input ring, the factors) is fixed here, where the frame falls.
    // The queue holds every frame of the latency after a reset (see maxJobs); were it ever full,
    // the oldest frame would run to its end at once.
    while (jobCount == maxJobs)
        runStage (jobs[(size_t)firstJob]);
    const int slot = (firstJob + jobCount++) % maxJobs;
    FrameJob& job = jobs[(size_t)slot];
    if (warmSlot >= 0 && (warmSlot - firstJob + maxJobs) % maxJobs >= jobCount)
    {
        FrameJob& warm = jobs[(size_t)warmSlot];
        std::swap (job.cutWindow, warm.cutWindow);
        std::swap (job.time, warm.time);
        std::swap (job.narrow, warm.narrow);
    }
    warmSlot = -1;
    dropOldOnsets (centre);
    job.due = outputCount;
    job.centre = centre;
    job.resetOnset = resetOnset;
    job.transpose = transpose;
    job.formant = formant;
    job.moveFormants = std::abs (formant - transpose) > 1.0e-3f;
    // A transposed hit is scaled in frequency about the reset frame's centre rather than moved
    // region by region: one shift for a hit's wide region frequency-shifts it, smearing its attack
    // and lining its peaks up. Scaling moves what sits off the centre by (1/t - 1) of its offset;
    // the detector places the centre on the hit's first samples, so the hit starts in place at any
    // transpose and only its own course is scaled, as a sampler's would be.
    job.scaleHits = job.reset() && std::abs (transpose - 1.0f) > 1.0e-6f;
    job.cut = buildWindow (centre, resetOnset, job.cutWindow.data, job.windowSum, job.centroid);
    const float* w = job.cut ? job.cutWindow.data : window.data;
    // Zero-phase analysis: the frame is rotated by N/2 so that phases refer to its centre. A
    // regular frame reads its input at its analysis, which saves a frame-sized copy per channel
    // that would be cold again by then.
    job.inRing = !job.reset() && centre + frameSize / 2 <= inputCount;
    if (!job.inRing)
        for (int ch = 0; ch < channelCount; ++ch)
            readFrame (inputRing[(size_t)ch].data, w, centre - frameSize / 2, job.time[(size_t)ch].data);
    if (job.scalesDown())
        captureNarrowed (job, w);
    if (job.reset())
        measureSourceHit (job);
    job.stage = job.done = 0;
    job.stageCount = stageTotal (job);
    job.weight = 0;
    for (int i = 0; i < job.stageCount; ++i)
        job.weight += stageWeight (job, i);
    nextStageCheck = outputCount;
}

void KVSignalStretch::makeHitFade (const FrameJob& job)
{
    // The reset frame sounds its pre-hit part (the frame without the hit) until just before the
    // hit and its whole spectrum from there on, so the hit's spread does not precede it.
    const int64_t hitOutput = job.due + frameSize / 2 + (int64_t)std::llround (synth.onsetOffset);
    const int64_t from = hitOutput - cutTaper / 2 - job.due;
    std::fill (hitFade.data, hitFade.data + std::clamp<int64_t> (from - cutTaper, 0, frameSize), 0.0f);
    for (int64_t n = std::max<int64_t> (0, from - cutTaper); n < std::min<int64_t> (frameSize, from); ++n)
        hitFade[(size_t)n] = (float)(0.5 - 0.5 * std::cos (M_PI * (double)(n - (from - cutTaper)) / cutTaper));
    std::fill (hitFade.data + std::clamp<int64_t> (from, 0, frameSize), hitFade.data + frameSize, 1.0f);
}

void KVSignalStretch::finishFrame (FrameJob& job)
{
    const float* w = job.cut ? job.cutWindow.data : nullptr;
    const float* g = gate.data;
    const float* uncut = normWeight.data;
    forRuns (
        job.due, outputRingSize, frameSize,
        [&] (int a, int b, size_t at)
        {
            float* norm = normRing.data + at;
            if (w == nullptr)
                for (int i = 0; i < b - a; ++i)
                    norm[i] += uncut[a + i];
            else
                for (int i = 0; i < b - a; ++i)
                    norm[i] += (w[a + i] * w[a + i]) * g[a + i];
        },
        hop);

    std::swap (spectrum, previousSpectrum);
    std::swap (phasor, previousPhasor);
    std::swap (owner, previousOwner);
    std::swap (steadyRun, previousSteadyRun);
    // The power is kept as analysed with its scale beside it: the next frame reads it at its peaks
    // only, where a scaled copy would write every bin.
    std::swap (power, previousPower);
    previousPowerScale = currentPowerScale;
    previousCentre = job.centre;
    previousOutput = job.due;
    previousCentroid = job.centroid;
    previousTranspose = job.transpose;
    havePrevious = peakCount > 0;
    steadyEnvelopeKept = job.moveFormants && peakCount > 0 && (synth.heldSteady || synth.steadyDrawn);
}

void KVSignalStretch::readFrame (const float* ring, const float* w, int64_t start, float* time)
{
    // Zero-phase order: frame index n goes to (n + N/2) mod N.
    const int half = frameSize / 2;
    forRuns (start, ringSize, frameSize,
             [&] (int a, int b, size_t at)
             {
                 float* out = time + ((a + half) & (frameSize - 1));
                 juce::FloatVectorOperations::multiply (out, ring + at, w + a, b - a);
             });
}

void KVSignalStretch::analyse (const FrameJob& job, int ch)
{
    if (!job.inRing)
    {
        fftwf_execute_dft_r2c (forwardPlan, job.time[(size_t)ch].data, spectrum[(size_t)ch].data);
        return;
    }
    // The frame before finished all its stages, so the scratch is free; the same products as at
    // the capture, so the spectrum is the same.
    const float* w = job.cut ? job.cutWindow.data : window.data;
    readFrame (inputRing[(size_t)ch].data, w, job.centre - frameSize / 2, timeBuffer.data);
    fftwf_execute_dft_r2c (forwardPlan, timeBuffer.data, spectrum[(size_t)ch].data);
}

void KVSignalStretch::keepOverwrittenInput (int64_t end)
{
    // Input up to `end` is about to be written, over the ring's frames from end - ringSize on: a
    // frame not yet analysed that reads any of them takes its copy now (a caller feeding far more
    // input than it plays; never at the rates a track plays).
    for (int i = 0; i < jobCount; ++i)
    {
        FrameJob& job = jobs[(size_t)((firstJob + i) % maxJobs)];
        if (!job.inRing || job.stage >= channelCount || job.centre - frameSize / 2 >= end - ringSize)
            continue;
        const float* w = job.cut ? job.cutWindow.data : window.data;
        for (int ch = 0; ch < channelCount; ++ch)
            readFrame (inputRing[(size_t)ch].data, w, job.centre - frameSize / 2, job.time[(size_t)ch].data);
        job.inRing = false;
    }
}

void KVSignalStretch::measurePower (const FrameJob& job)
{
    // In plain loops over the bins the compiler vectorises, a pair of channels in the first, so
    // that a stereo frame writes the power once; the first assigns what adding it to zero would (a
    // power is never -0), and the sums keep the channels' order.
    float* __restrict p = power.data;
    int ch = 0;
    if (channelCount >= 2)
    {
        const fftwf_complex* __restrict x = spectrum[0].data;
        const fftwf_complex* __restrict y = spectrum[1].data;
        for (int k = 0; k < bins; ++k)
            p[k] = (x[k][0] * x[k][0] + x[k][1] * x[k][1]) + (y[k][0] * y[k][0] + y[k][1] * y[k][1]);
        ch = 2;
    }
    for (; ch < channelCount; ++ch)
    {
        const fftwf_complex* __restrict x = spectrum[(size_t)ch].data;
        if (ch == 0)
            for (int k = 0; k < bins; ++k)
                p[k] = x[k][0] * x[k][0] + x[k][1] * x[k][1];
        else
            for (int k = 0; k < bins; ++k)
                p[k] += x[k][0] * x[k][0] + x[k][1] * x[k][1];
    }
    currentPowerScale = job.windowSum > 0.0 ? (float)(1.0 / (job.windowSum * job.windowSum)) : 0.0f;
}

int KVSignalStretch::onsetIndex (const FrameJob& job) const
{
    return (int)std::clamp<int64_t> (job.resetOnset - (job.centre - frameSize / 2), 0, frameSize);
}

void KVSignalStretch::silenceBeforeOnset (const FrameJob& job, float* time) const
{
    // Zero-phase order: frame index n sits at (n + N/2) mod N.
    const int half = frameSize / 2, from = onsetIndex (job);
    std::fill (time + half, time + half + std::min (from, half), 0.0f);
    std::fill (time, time + std::max (0, from - half), 0.0f);
}

void KVSignalStretch::transformAfterHit (const FrameJob& job, int ch)
{
    // Split the frame at the onset: the spectrum after it is analysed here, into the channel's
    // synthesis (free until the synthesis begins), for the next stage to split.
    float* time = timeBuffer.data;
    std::copy (job.time[(size_t)ch].data, job.time[(size_t)ch].data + frameSize, time);
    silenceBeforeOnset (job, time);
    fftwf_execute_dft_r2c (forwardPlan, time, synthesis[(size_t)ch].data);
}

void KVSignalStretch::splitAtHit (int ch)
{
    // The part before the onset is the difference; the channels' levels before and after it add up
    // for the classification.
    if (ch == 0)
        for (int k = 0; k < bins; ++k)
            afterPower[(size_t)k] = beforePower[(size_t)k] = 0.0f;
    const fftwf_complex* part = synthesis[(size_t)ch].data;
    const fftwf_complex* whole = spectrum[(size_t)ch].data;
    for (int k = 0; k < bins; ++k)
    {
        const float ar = part[k][0], ai = part[k][1];
        const float br = whole[k][0] - ar, bi = whole[k][1] - ai;
        beforeSpectrum[(size_t)ch][(size_t)k][0] = br;
        beforeSpectrum[(size_t)ch][(size_t)k][1] = bi;
        afterPower[(size_t)k] += ar * ar + ai * ai;
        beforePower[(size_t)k] += br * br + bi * bi;
    }
}

void KVSignalStretch::markHitBins (const FrameJob& job)
{
    // A bin carries the hit when its level after the onset (per unit of window) rises above its
    // level before it so far that the hit dominates it; steady partials keep their propagated
    // phase.
    const int from = onsetIndex (job);
    const float* w = job.cut ? job.cutWindow.data : window.data;
    double after = 0.0, before = 0.0;
    for (int n = 0; n < frameSize; ++n)
        (n < from ? before : after) += w[n];
    const float afterScale = after > 0.0 ? (float)(1.0 / (after * after)) : 0.0f;
    // With (almost) no window before the hit, nothing was there before it: every bin rises.
    const float beforeScale = before > 1.0e-3 * (before + after) ? (float)(1.0 / (before * before)) : 0.0f;
    // A bin that falls away at the onset is a sound the hit cuts off (a choked tail): it ends
    // where the input ends it only with the phases it was analysed with; propagated, it would
    // stop at whatever phase it had reached and ring on into the hit's attack.
    double hitPower = 0.0, otherPower = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const float rise = afterPower[(size_t)k] * afterScale, base = beforePower[(size_t)k] * beforeScale;
        hitBins[(size_t)k] = rise > hitRise * base && afterPower[(size_t)k] > 0.0f ? hitBin
                             : endFall * rise < base                               ? endingBin
                                                                                   : 0;
        (hitBins[(size_t)k] == hitBin ? hitPower : otherPower) += afterPower[(size_t)k];
    }
    synth.hitDominates = hitPower > otherPower;
    synth.afterScale = afterScale;
    synth.beforeScale = beforeScale;
}

bool KVSignalStretch::rephasesAtHit (int k) const
{
    // A sound the hit meets (the tail of the hit before, a bass note's decay) sounds with the hit
    // at the phase the stretch gave it, not the source's: the two then add up otherwise than in
    // the source, up to 5 dB louder. Taking its analysed phase from the hit on puts them back in
    // the source's relation. A sound that goes on level through the hit keeps its propagated phase
    // unless the hit dominates the frame: a jump in a tone is masked only by a hit louder than it.
    const float rise = afterPower[(size_t)k] * synth.afterScale, base = beforePower[(size_t)k] * synth.beforeScale;
    const bool goesOn = rise < throughBand * base && base < throughBand * rise;
    return synth.hitDominates || !goesOn;
}

void KVSignalStretch::beginSynthesis (const FrameJob& job)
{
    synth.transpose = job.transpose;
    synth.formant = job.formant;
    synth.moveFormants = job.moveFormants;
    synth.resetFrame = job.reset();
    synth.scaleHits = job.scaleHits;
    synth.meanTranspose = 0.5 * ((double)job.transpose + (double)previousTranspose);
    synth.onsetOffset = 0.0; // a reset frame is centred on its hit
    synth.hopLength = (double)(job.centre - previousCentre) + job.centroid - previousCentroid;
    synth.centreStep = job.centre - previousCentre;
    synth.outputStep = job.due - previousOutput;
    // The sums are cleared as the peak loop reaches them (see synthesise), or now if it adds nothing.
    synth.cleared = synth.reached = 0;
    // No peak of this frame owns a bin yet: the next frame propagates only from those one takes.
    std::fill (owner.data, owner.data + bins, int16_t (-1));
    if (peakCount == 0)
        clearSynthesis (bins);
    synth.intendedPower = sumOf<false> (power.data, bins);
    synth.steadyCount = 0;
    synth.othersFollowSteady = false;
    synth.steadyDrawn = false;
    if (synth.resetFrame)
        lastHitInput = job.resetOnset;
    synth.heldSteady =
        synth.moveFormants && steadyEnvelopeKept && job.centre - frameSize / 2 < lastHitInput + frameSize / 2;
    // Whether a peak is a steady partial matters to the formant correction only.
    if (!synth.moveFormants && peakCount > 0)
        std::fill (steadyRun.data, steadyRun.data + bins, (unsigned char)0);
}

void KVSignalStretch::weighSteadiness (int part)
{
    if (peakCount == 0)
        return;
    if (part == 0)
        std::fill (steadyRun.data, steadyRun.data + bins, (unsigned char)0);
    const int first = peakCount * part / steadinessParts, end = peakCount * (part + 1) / steadinessParts;
    estimateFrequencies (first, end, synth.hopLength, synth.centreStep);
    markSteadyPeaks (synth.resetFrame, first, end);
    if (part + 1 < steadinessParts)
        return;
    // The steady partials take an envelope drawn through themselves alone: noise between them
    // (a hit over a chord) would drag it into the gaps and make each partial a bump of its own.
    // The rest (noise, hits, gliding tones) keep the envelope of all peaks, unless they are too
    // faint (30 dB below the partials, outside a hit's frame) to be worth its cost.
    int steadyCount = 0;
    double steadyPower = 0.0, otherPower = 0.0;
    for (int i = 0; i < peakCount; ++i)
    {
        steadyCount += peakSteady[(size_t)i];
        (peakSteady[(size_t)i] != 0 ? steadyPower : otherPower) += power[(size_t)peakBins[(size_t)i]];
    }
    synth.steadyCount = steadyCount;
    synth.othersFollowSteady = steadyCount > 0 && !synth.resetFrame && otherPower < 1.0e-3 * steadyPower;
}

void KVSignalStretch::computeEnvelope (int part)
{
    // 0: the peaks' levels, which both envelopes share; 1, 2: the steady partials' envelope drawn and
    // smoothed; 3, 4: that of all peaks, where some peak still needs it.
    if (peakCount == 0)
        return;
    if (part == 0)
    {
        KVSpectralEnvelope::weighPeaks (power.data, peakBins.data, peakCount, bins, peakLevel.data, peakStandsOut.data,
                                        timeBuffer.data);
        return;
    }
    const bool steady = part <= 2;
    if (steady ? synth.steadyCount == 0 || synth.heldSteady
               : !((synth.steadyCount < peakCount || synth.resetFrame) && !synth.othersFollowSteady))
        return;
    float* target = steady ? envelope.data : fullEnvelope.data;
    if (part % 2 == 1)
    {
        synth.lineDrawn = KVSpectralEnvelope::drawLine (
            peakLevel.data, peakStandsOut.data, peakBins.data, steady ? peakSteady.data : nullptr, peakCount, target,
            frameSize, lifterKept, timeBuffer.data, envelopeSpectrum.data, envelopeTransforms);
        synth.steadyDrawn = synth.steadyDrawn || (steady && synth.lineDrawn);
        if (!synth.lineDrawn)
            std::fill (target, target + bins, 1.0f); // flat
    }
    else if (synth.lineDrawn)
    {
        KVSpectralEnvelope::smooth (envelopeSpectrum.data, frameSize, lifter.data, lifterKept, timeBuffer.data, target,
                                    envelopeTransforms);
        toAmplitude (target, bins);
    }
}

void KVSignalStretch::synthesise (int firstPeak, int endPeak)
{
    if (peakCount == 0)
        return;

    const float t = synth.transpose;
    const bool moveFormants = synth.moveFormants, resetFrame = synth.resetFrame;
    const double meanTranspose = synth.meanTranspose, onsetOffset = synth.onsetOffset, hopLength = synth.hopLength;
    const int64_t centreStep = synth.centreStep, outputStep = synth.outputStep;
    const float inverseFormant = 1.0f / synth.formant;
    const bool othersFollowSteady = synth.othersFollowSteady;
    // With the formants moved, every peak's frequency was needed earlier to weigh its steadiness.
    if (!moveFormants)
        estimateFrequencies (firstPeak, endPeak, hopLength, centreStep);
    auto envelopeAt = [&] (const float* e, float position)
    {
        if (position >= (float)(bins - 1))
            return e[bins - 1];
        const int i = (int)position;
        const float frac = position - (float)i;
        return e[i] + frac * (e[i + 1] - e[i]);
    };

    double& intendedPower = synth.intendedPower;
    float* const gains = binGains.data;
    // The sums the regions add to, each with the spectrum it takes from and the turn it takes:
    // per channel, then a reset frame's pre-hit parts.
    const int sumCount = channelCount * (resetFrame ? 2 : 1);
    const fftwf_complex* sources[2 * maxChannels];
    fftwf_complex* sums[2 * maxChannels];
    for (int ch = 0; ch < channelCount; ++ch)
    {
        sources[ch] = spectrum[(size_t)ch].data;
        sums[ch] = synthesis[(size_t)ch].data;
        if (resetFrame)
        {
            sources[channelCount + ch] = beforeSpectrum[(size_t)ch].data;
            sums[channelCount + ch] = beforeSynthesis[(size_t)ch].data;
        }
    }
    // What clearSynthesis does, inline: the sums' bins from synth.cleared up to `end`.
    const auto clearTo = [&] (int end)
    {
        for (int n = 0; n < sumCount; ++n)
            zeroBins (sums[n], synth.cleared, end, bins);
        synth.cleared = end;
    };
    Complex rotation[2 * maxChannels];
    // Where a peak's bin lands moved down, which its neighbours on either side ask for: the one
    // below computes it, the one above reads it again (slot p % 2 holds peak p's).
    int movedIndex[2] = { -1, -1 }, movedBin[2] = {};
    const auto movedPeak = [&] (int p)
    {
        if (movedIndex[p & 1] != p)
        {
            movedIndex[p & 1] = p;
            movedBin[p & 1] = peakBins[(size_t)p] + roundHalfAway ((t - 1.0) * peakBins[(size_t)p]);
        }
        return movedBin[p & 1];
    };
    for (int i = firstPeak; i < endPeak; ++i)
    {
        const int k = peakBins[(size_t)i];
        const int regionBegin = regionStart[(size_t)i];
        const int regionEnd = i + 1 < peakCount ? regionStart[(size_t)i + 1] : bins;
        // A scaled hit's regions are kept for its scaling stages, which run after the last part.
        const bool carriesHit = synth.scaleHits && regionCarriesHit (i);
        peakCarriesHit[(size_t)i] = carriesHit ? 1 : 0;
        if (carriesHit)
        {
            for (int j = regionBegin; j < regionEnd; ++j)
                intendedPower -= power[(size_t)j];
            continue; // scaled after the power is kept, in scaleHitRegions
        }
        const double frequency = peakOmega[(size_t)i];
        const float* e = peakSteady[(size_t)i] != 0 || othersFollowSteady ? envelope.data : fullEnvelope.data;
        // Move by the whole number of bins nearest to the frequency change, so the frame's own
        // frequency is within half a bin of the target (the phase advance makes the pitch exact).
        const double sourceBin = frequency * frameSize / twoPi;
        const int shift = roundHalfAway ((t - 1.0) * sourceBin);
        const int target = k + shift;
        if (target < 0 || target >= bins)
            continue;

        // The frame's own frequency is off by the rounding residual, which the overlap-add of
        // frames whose phases are right at their centres turns into a loss of level: undo it.
        const double residual = std::abs ((t - 1.0) * sourceBin - shift);
        const float offsetGain =
            offsetGains[(size_t)std::min (offsetSteps, roundHalfAway (residual * 2 * offsetSteps))];

        // Hits, and the sounds they cut off, keep their own phases.
        const bool hit = resetFrame && hitBins[(size_t)k] != 0;
        const bool propagate = !hit && previousOwner[(size_t)target] >= 0;
        // A hit keeps its analysis phases, referred to the onset so that moving bins does not move
        // it. The turn is nearly always a (signed) zero, whose cosine and sine need no call.
        const auto hitTurn = [&]
        {
            const double turn = -twoPi * shift * onsetOffset / frameSize;
            return turn == 0.0 ? Complex (1.0f, (float)turn) : Complex ((float)std::cos (turn), (float)std::sin (turn));
        };
        // Only the turn that is used is computed: one of the two angles per peak.
        const Complex turnBy = propagate ? unitTurn ((double)outputStep * meanTranspose * frequency) : hitTurn();
        const fftwf_complex* bin[maxChannels];
        Complex previous[maxChannels];
        for (int ch = 0; ch < channelCount; ++ch)
        {
            bin[ch] = &spectrum[(size_t)ch][(size_t)k];
            previous[ch] =
                propagate ? previousPhasor[(size_t)(previousOwner[(size_t)target] * channelCount + ch)] : Complex();
        }
        // The next phasors go straight to the peak's slot: a peak that ends up owning no bin is
        // never propagated from, so what its slot holds does not matter.
        Complex* const nextPhasor = phasor.data + (size_t)i * (size_t)channelCount;
        stepPhasors (bin, channelCount, propagate ? previous : nullptr, turnBy, rotation, nextPhasor);
        // The pre-hit part of a reset frame keeps the propagated phases; from the hit on, a sound
        // the hit does not carry takes its analysed phase too where it does not simply go on
        // through the hit (see rephasesAtHit), and the frames after follow from there.
        Complex beforeRotation[maxChannels];
        const bool rephase = resetFrame && propagate && rephasesAtHit (k);
        if (rephase)
        {
            std::copy (rotation, rotation + channelCount, beforeRotation);
            stepPhasors (bin, channelCount, nullptr, hitTurn(), rotation, nextPhasor);
        }

        // Moving down brings the peaks closer than their regions are wide: each output bin then
        // belongs to the nearest moved peak only, since overlapping tails beat from frame to frame.
        int from = std::max (regionBegin, -shift), to = std::min (regionEnd, bins - shift);
        if (t < 1.0f)
        {
            if (i > 0)
                from = std::max (from, (movedPeak (i - 1) + target + 1) / 2 - shift);
            if (i + 1 < peakCount)
                to = std::min (to, (target + movedPeak (i + 1) + 1) / 2 - shift);
        }
        if (from < to)
            fillOwner (owner.data, from + shift, to + shift, (int16_t)i);

        // The region's bins are added channel by channel in loops of their own (each output bin
        // takes one term per array, so the order of the sums is unchanged), with the gains
        // computed first: without branches or calls inside, those loops vectorise.
        double regionPower = 0.0; // summed apart: the frame's sum need not wait for each bin
        for (int j = from; j < to; ++j)
            regionPower += (double)power[(size_t)j];
        if (moveFormants && !resetFrame && inverseFormant == 1.0f)
            wholeBinGains (e + shift, e, gains, from, to, offsetGain);
        else if (moveFormants)
        {
            // A hit's bins in a steady partial's region are corrected as the hit.
            for (int j = from; j < to; ++j)
            {
                const float* eb = resetFrame && hitBins[(size_t)j] == hitBin ? fullEnvelope.data : e;
                gains[j] = offsetGain
                           * std::clamp (envelopeAt (eb, (float)(j + shift) * inverseFormant) / eb[j],
                                         1.0f / maxFormantGain, maxFormantGain);
            }
        }
        // The sums are not cleared ahead: the output bins below synth.cleared hold this frame's sum
        // so far, those from there on the last frame's. The region's first terms are assigned (added
        // to zero, as a cleared sum would take them) from `fresh` on; what it skips is cleared.
        int fresh = to;
        if (from < to)
        {
            if (from + shift > synth.cleared)
                clearTo (from + shift);
            fresh = std::clamp (synth.cleared - shift, from, to);
            synth.cleared = std::max (synth.cleared, to + shift);
        }
        // A low peak moved down spreads below 0 Hz: that part folds back as its mirror image.
        const int mirrorFrom = std::max (regionBegin, -shift - bins + 1), mirrorTo = std::min (to, -shift);
        if (mirrorFrom < mirrorTo && 1 - (mirrorFrom + shift) > synth.cleared)
            clearTo (1 - (mirrorFrom + shift));
        // A reset frame adds the same to its pre-hit part.
        if (resetFrame)
            for (int ch = 0; ch < channelCount; ++ch)
                rotation[channelCount + ch] = rephase ? beforeRotation[ch] : rotation[ch];
        for (int n = 0; n < sumCount; ++n)
        {
            if (moveFormants)
                addRotated<true> (sources[n], sums[n] + shift, from, fresh, to, rotation[n], gains, offsetGain);
            else
                addRotated<false> (sources[n], sums[n] + shift, from, fresh, to, rotation[n], gains, offsetGain);
            if (mirrorFrom < mirrorTo)
                addMirrored (sources[n], sums[n], mirrorFrom, mirrorTo, shift, rotation[n], offsetGain);
        }
        intendedPower += regionPower * (offsetGain * offsetGain - 1.0f);
    }
    if (endPeak == peakCount)
    {
        synth.reached = synth.cleared;
        clearSynthesis (bins); // what no region reached
    }
}

void KVSignalStretch::clearSynthesis (int end)
{
    if (end <= synth.cleared)
        return;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        zeroBins (synthesis[(size_t)ch].data, synth.cleared, end, bins);
        if (synth.resetFrame)
            zeroBins (beforeSynthesis[(size_t)ch].data, synth.cleared, end, bins);
    }
    synth.cleared = end;
}

bool KVSignalStretch::regionCarriesHit (int i) const
{
    // A region whose peak is steady may still hold most of a hit beside it (a kick's low sweep
    // next to a bass partial): what counts is where its power lies.
    const int end = i + 1 < peakCount ? regionStart[(size_t)i + 1] : bins;
    double hit = 0.0, steady = 0.0;
    for (int j = regionStart[(size_t)i]; j < end; ++j)
        (hitBins[(size_t)j] == hitBin ? hit : steady) += power[(size_t)j];
    return hit > steady;
}

void KVSignalStretch::keepFramePower (bool resetFrame, double in)
{
    // Shifting moves energy past either end of the spectrum and stacks or spreads regions, and the
    // envelope correction reshapes the spectrum; none of that should make the sound louder or
    // quieter, so the frame keeps the power it was analysed with (within +-12 dB), apart from the
    // residual-frequency gains, which the overlap-add takes back.
    // Above the highest bin any region reached (most of a spectrum moved down) the bins are zero:
    // left out of the sum in whole groups of its partial sums they change none of them, and scaled
    // they would stay zero.
    const int floats = std::min (2 * bins, (2 * synth.reached + 3) / 4 * 4);
    double out = 0.0;
    for (int ch = 0; ch < channelCount; ++ch)
        out += sumOf<true> (&synthesis[(size_t)ch][0][0], floats);
    if (!(out > 0.0) || !(in > 0.0))
        return;
    const auto scale = (float)std::clamp (std::sqrt (in / out), 0.25, 4.0);
    for (int ch = 0; ch < channelCount; ++ch)
    {
        scaleInPlace (&synthesis[(size_t)ch][0][0], scale, floats);
        if (resetFrame)
            scaleInPlace (&beforeSynthesis[(size_t)ch][0][0], scale, floats);
    }
}

void KVSignalStretch::fadeFromBefore (float* time, const float* before, const float* gain) const
{
    // Zero-phase order, a half at a time: plain loops, which the compiler vectorises (without
    // gains the product is left out: a gain of 1 changes nothing).
    const int half = frameSize / 2;
    for (int start : { 0, half })
    {
        const float* fade = hitFade.data + (half - start);
        float* x = time + start;
        const float* b = before + start;
        if (gain != nullptr)
        {
            const float* g = gain + (half - start);
            for (int r = 0; r < half; ++r)
                x[r] = g[r] * (b[r] + fade[r] * (x[r] - b[r]));
        }
        else
            for (int r = 0; r < half; ++r)
                x[r] = b[r] + fade[r] * (x[r] - b[r]);
    }
}

void KVSignalStretch::overlapAdd (FrameJob& job, int ch)
{
    const int half = frameSize / 2;
    const float* w = job.cut ? job.cutWindow.data : window.data;
    // The channel's synthesis was brought back to time by the stage before.
    float* time = timeBuffer.data;
    if (job.reset())
    {
        // The pre-hit part was brought back to time by an earlier stage, into the spent input.
        fadeFromBefore (time, job.time[(size_t)ch].data, nullptr);
        if (job.scaleHits)
            juce::FloatVectorOperations::add (time, hitTime[(size_t)ch].data, frameSize);
        capHitLevel (job, ch, time);
    }
    float* ring = outputRing[(size_t)ch].data;
    const float* g = gateScaled.data; // gate * scale
    forRuns (
        job.due, outputRingSize, frameSize,
        [&] (int a, int b, size_t at)
        {
            // One pass, (x * w) * (g * scale) added, which the compiler vectorises.
            const float* x = time + ((a + half) & (frameSize - 1));
            float* sum = ring + at;
            for (int i = 0; i < b - a; ++i)
                sum[i] += (x[i] * w[a + i]) * g[a + i];
        },
        hop);
}

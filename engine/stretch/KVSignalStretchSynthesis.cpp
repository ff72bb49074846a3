// A frame's synthesis: its peaks' regions moved and turned into the sums, and the frame added to the output.
#include "engine/stretch/KVSignalStretch.h"

#include "engine/stretch/KVFastMath.h"
#include "engine/stretch/KVSignalStretchInternal.h"
#include "engine/stretch/KVSpectralEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using KVSignalStretchInternal::endingBin;
using KVSignalStretchInternal::forRuns;
using KVSignalStretchInternal::hitBin;
using KVSignalStretchInternal::twoPi;

namespace
{
// A level change (2 dB) across a hit within which a sound goes on through it: the hit's noise in
// a partial's bins moves its level in the frame's halves by about a decibel.
constexpr float throughBand = 1.585f;
// The same (3 dB) for a note of a low chord, below closePeakBins with a neighbour peak within
// closeNoteBins at most 12 dB under it: each half of the frame is about half a window long, the
// notes lie within each other's lobes there and beat differently in each half, so a held note's
// level read across the onset moves by a few decibels with nothing changing (a D3 major chord
// rephased 13-18 % of its notes at each hit). A lone bass note keeps the narrow band: widened,
// a drum loop's bass went on through a snare that moved it and lifted the hit past its source.
// Not 4 dB: with the bins close notes share split between them, a close chord's notes then went
// on through hits that did move them (an A2 major chord under hits at rate 0.55 sat 3 dB under
// its median 12 % of the time, against 10 % at 3 dB).
constexpr float closeThroughBand = 1.995f;
constexpr int closeNoteBins = 5;
constexpr float closeNoteShare = 0.0625f;
// A hit bin this near a peak (about 90 Hz) and at least this share of its power (-6 dB) shares
// its bins with it: the two sound as one there.
constexpr int maskReach = 8;
constexpr float maskShare = 0.25f;
// A bin whose level after a hit's onset rises this far (9 dB) over its level before it holds what
// the hit starts there; one lifted less may be a sound the hit's noise lands on.
constexpr float startRise = 8.0f;
// Noise a hit starts around a sound up to this share of its power (-3 dB) leaves the sound heard
// as itself through the hit, so a jump in its phase would be heard once the noise decays; louder
// noise buries it.
constexpr float buryingShare = 0.5f;
// How far (in standard deviations) the noise a hit starts around a sound may move that sound's
// level across the onset.
constexpr float noiseSpread = 2.5f;
// A sound whose level fell by more than this (1 dB) from the frame before is decaying.
constexpr float steadyBand = 1.26f;
// A reset frame's go-on test past its first bounds, in plain peaks of the peak loop (measured: 5-9).
constexpr int goOnPeakCost = 8;
// A sound that goes on through a hit keeps its level before it, within 6 dB: the noise in its bins
// moves its level after the onset by chance, and a lower one kept on its path dips.
constexpr float maxHoldGain = 2.0f;
// +-30 dB: an octave down has to lift what lay an octave above a formant (a voice's floor) to it.
// The share of its lag by which a transposed frame near a hit is turned (see toneLagTurn).
constexpr double lagShare = 0.5;
constexpr float maxFormantGain = 32.0f;

/** (cos a, sin a) rounded to float: what the library's sincos gives a peak's phase turn, for about
    half its cost. The angle is reduced by the nearest multiple of pi/2 against pi/2 split in three
    parts (exact products up to |a| = 2^20 pi/2) and the classic double-precision kernel
    polynomials take it from there: within an ulp of the double result, far below the float's, so
    the floats are the library's (none of 10^8 random angles up to 10^5 differs). Plain double
    arithmetic: the same everywhere. Larger or non-finite angles, which a frame never turns by, go
    to the library. Always inlined: the peak loop turns every peak of every frame, and with two
    callers the compiler would otherwise call it there. */
[[gnu::always_inline]] inline std::complex<float> unitTurn (double a)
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

/** (cos a, sin a) rounded to float for the small angles a lag turns a partial by (half a bin's
    offset over at most half a frame: within a quarter turn), from their Taylor series to a^11 and
    a^12 (within 6e-8 up to a quarter turn), without unitTurn's reduction: it runs for every peak
    of a frame near a hit. Larger angles go to unitTurn. */
[[gnu::always_inline]] inline std::complex<float> smallTurn (double a)
{
    if (!(std::abs (a) <= 0.5 * M_PI))
        return unitTurn (a);
    // The series' coefficients, 1 / n! with alternating signs, in Horner form: products and sums
    // only (a division by each factorial costs more than the rest of the peak's step).
    constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0,
                     s11 = -1.0 / 39916800.0;
    constexpr double c2 = -0.5, c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0, c10 = -1.0 / 3628800.0,
                     c12 = 1.0 / 479001600.0;
    const double z = a * a;
    const double sine = a + a * z * (s3 + z * (s5 + z * (s7 + z * (s9 + z * s11))));
    const double cosine = 1.0 + z * (c2 + z * (c4 + z * (c6 + z * (c8 + z * (c10 + z * c12)))));
    return { (float)cosine, (float)sine };
}

/** A hit's phase turn for a peak moved by `shift` bins: its analysis phases referred to the onset,
    `onsetOffset` samples from the frame's centre, so that moving bins does not move the hit. The
    turn is nearly always a (signed) zero, whose cosine and sine need no call. */
std::complex<float> hitTurn (int shift, double onsetOffset, int frameSize)
{
    const double turn = -twoPi * shift * onsetOffset / frameSize;
    return turn == 0.0 ? std::complex<float> (1.0f, (float)turn)
                       : std::complex<float> ((float)std::cos (turn), (float)std::sin (turn));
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

/** x *= scale over n floats, eight a turn: the compiled loop, four a turn, spent almost as much
    on its bookkeeping as on the products. */
void scaleInPlace (float* x, float scale, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 s = _mm_set1_ps (scale);
    for (; i + 8 <= n; i += 8)
    {
        _mm_storeu_ps (x + i, _mm_mul_ps (_mm_loadu_ps (x + i), s));
        _mm_storeu_ps (x + i + 4, _mm_mul_ps (_mm_loadu_ps (x + i + 4), s));
    }
#endif
    for (; i < n; ++i)
        x[i] *= scale;
}

/** sum[i] += (x[i] * w[i]) * g[i] over n floats, eight a turn (see scaleInPlace). */
void addWindowed (float* __restrict sum, const float* __restrict x, const float* __restrict w,
                  const float* __restrict g, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const auto four = [&] (int at)
    {
        const __m128 term =
            _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (x + at), _mm_loadu_ps (w + at)), _mm_loadu_ps (g + at));
        _mm_storeu_ps (sum + at, _mm_add_ps (_mm_loadu_ps (sum + at), term));
    };
    for (; i + 8 <= n; i += 8)
    {
        four (i);
        four (i + 4);
    }
#endif
    for (; i < n; ++i)
        sum[i] += (x[i] * w[i]) * g[i];
}

/** A smoothed ln-power envelope as the amplitudes it stands for, e^(x/2), in place: the formant
    gains are then ratios of two of them, with no exponential per bin. Held inside the exponential's
    range, so that a damaged envelope can never give 0 or garbage to divide by. One pass, four bins
    a vector, the hold as max (lo, x) and min (hi, x), which give x where it is NaN, as std::clamp's
    comparisons do: the compiled clamp, all compares and masks, cost two thirds of the exponential. */
void toAmplitude (float* x, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps (0.5f), low = _mm_set1_ps (-80.0f), high = _mm_set1_ps (80.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 held = _mm_min_ps (high, _mm_max_ps (low, _mm_mul_ps (half, _mm_loadu_ps (x + i))));
        _mm_storeu_ps (x + i, (__m128)KVFastMath::exp ((KVFastMath::Float4)held));
    }
#endif
    for (; i < n; ++i)
        x[i] = KVFastMath::exp (std::clamp (0.5f * x[i], -80.0f, 80.0f));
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

/** out[c][j] += in[c][j] * r[c] * g for j in [from, to) and each of `count` sums c, g = gains[j]
    with `perBin`, else `gain`, as std::complex computes the product for finite values (without its
    check for NaN); output bin j + shift takes input bin j. Each output bin takes one term, so no
    sum changes order. From `fresh` on the bins were not cleared: each takes its term added to
    zero, which is what the cleared sum held (the addition turns a -0 term into +0, as adding it to
    a cleared bin did). The sums of a stereo frame run in one loop, which reads the gains once. */
template<bool perBin, int count>
[[gnu::always_inline]] inline void addRotated (const fftwf_complex* const* source, fftwf_complex* const* sums,
                                               int shift, int from, int fresh, int to, const ComplexF* r,
                                               const float* __restrict gains, float gain)
{
    const fftwf_complex* in[count];
    fftwf_complex* out[count];
    for (int c = 0; c < count; ++c)
    {
        in[c] = source[c];
        out[c] = sums[c] + shift;
    }
#if defined(__SSE2__)
    // Two bins a vector, each lane doing what the scalar loop below does in the same order: the
    // real part's difference is the sum with the negated product (IEEE defines them alike), the
    // imaginary part's sum takes its two products the other way round (addition commutes exactly).
    // Regions are a few bins wide: a compiled loop spends most of its time entering and leaving
    // its vector part, and an odd last bin runs in half a vector.
    __m128 reals[count], imags[count];
    for (int c = 0; c < count; ++c)
    {
        reals[c] = _mm_set1_ps (r[c].real());
        imags[c] = _mm_set1_ps (r[c].imag());
    }
    const __m128 negateReals = _mm_castsi128_ps (_mm_set_epi32 (0, INT32_MIN, 0, INT32_MIN));
    const auto term = [&] (int c, __m128 x, __m128 g)
    {
        const __m128 swapped = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 turned =
            _mm_add_ps (_mm_mul_ps (x, reals[c]), _mm_xor_ps (_mm_mul_ps (swapped, imags[c]), negateReals));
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
            for (int c = 0; c < count; ++c)
            {
                const __m128 sum = first ? _mm_setzero_ps() : _mm_loadu_ps (&out[c][j][0]);
                _mm_storeu_ps (&out[c][j][0], _mm_add_ps (sum, term (c, _mm_loadu_ps (&in[c][j][0]), g)));
            }
        }
        if (j < end)
        {
            const __m128 g = _mm_set1_ps (perBin ? gains[j] : gain);
            for (int c = 0; c < count; ++c)
            {
                const __m128 sum = first ? _mm_setzero_ps() : loadTwo (&out[c][j][0]);
                storeTwo (&out[c][j][0], _mm_add_ps (sum, term (c, loadTwo (&in[c][j][0]), g)));
            }
        }
    };
#else
    const auto run = [&] (auto first, int begin, int end)
    {
        for (int c = 0; c < count; ++c)
        {
            const float re = r[c].real(), im = r[c].imag();
            for (int j = begin; j < end; ++j)
            {
                const float g = perBin ? gains[j] : gain;
                out[c][j][0] = (first ? 0.0f : out[c][j][0]) + (in[c][j][0] * re - in[c][j][1] * im) * g;
                out[c][j][1] = (first ? 0.0f : out[c][j][1]) + (in[c][j][0] * im + in[c][j][1] * re) * g;
            }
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

/** The phase step of one peak, at bin k of each channel's spectrum x: `next` is the phasor turned
    by `turn` (the previous one from `from`, or the peak's own analysed phase without it),
    `rotation` what turns the peak's bin to it. */
[[gnu::always_inline]] inline void stepPhasors (const fftwf_complex* const* x, int k, int channels,
                                                const ComplexF* from, ComplexF turn, ComplexF* rotation, ComplexF* next)
{
#if defined(__SSE2__)
    if (channels == 2)
    {
        stepPhasorPair (x[0][k], x[1][k], from, turn, rotation, next);
        return;
    }
#endif
    for (int ch = 0; ch < channels; ++ch)
    {
        const ComplexF value (x[ch][k][0], x[ch][k][1]);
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
    most of its time entering and leaving its vector part. Whole stores of 8, 4 or 2 entries, the
    last of them ending at `to` over entries already written (with the same value). */
inline void fillOwner (int16_t* owner, int from, int to, int16_t peak)
{
    const int n = to - from;
    if (n >= 8)
    {
#if defined(__SSE2__)
        const __m128i value = _mm_set1_epi16 (peak);
        for (int j = from; j + 8 < to; j += 8)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (owner + j), value);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (owner + to - 8), value);
#else
        std::fill (owner + from, owner + to, peak);
#endif
        return;
    }
    const auto two = (uint32_t)(uint16_t)peak * 0x00010001u;
    if (n >= 4)
    {
        const uint64_t four = two * 0x0000000100000001ull;
        std::memcpy (owner + from, &four, sizeof four);
        std::memcpy (owner + to - 4, &four, sizeof four);
    }
    else if (n >= 2)
    {
        std::memcpy (owner + from, &two, sizeof two);
        std::memcpy (owner + to - 2, &two, sizeof two);
    }
    else if (n == 1)
        owner[from] = peak;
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
} // namespace

bool KVSignalStretch::goesOnThroughHit (int k, bool chordNote) const
{
    // A reset frame's analysed phase is the source's phase at the hit; the propagated one is where
    // the stretch has carried the sound. At any rate but 1 the two differ by any angle, so a sound
    // that takes the analysed phase restarts there and every frame after follows it: a chord
    // under a drum hit turned by half a cycle. A sound there before the hit keeps its path unless
    // the hit meets it: its level moves at the hit (a tail the hit cuts short or a decay, which
    // adds up with the hit as in the source only at the source's phase, up to 5 dB louder
    // otherwise), or what the hit starts near it is within 6 dB of it (the two sound as one there,
    // and the hit masks the jump), or the hit's noise around it buries it. What the hit starts is
    // told from a sound it lands on by how far it rises: a partial under a loud burst rises by the
    // burst's noise in its bins, often past the 3 dB that marks a bin as the hit's, and a note a
    // few bins away so lifted would otherwise mask its neighbours. The noise the hit starts around
    // k moves k's level across the onset by up to a few times its amplitude, so the band a sound
    // goes on within widens by it. The noise is the median rise of the bins near k outside its
    // main lobe: a kick's own spectrum around its bass, rising in a few of them, does not count.
    const float rise = afterPower[(size_t)k] * synth.afterScale, base = beforePower[(size_t)k] * synth.beforeScale;
    const float a = std::sqrt (rise), b = std::sqrt (base);
    const float band = std::sqrt (chordNote && k < closePeakBins() ? closeThroughBand : throughBand);
    // Noise in its bins can take a sound's level down as well as up, but a sound already falling
    // before the hit (a kick's tail) is a decay the hit meets.
    const bool steady =
        previousPower[(size_t)k] * previousPowerScale <= steadyBand * power[(size_t)k] * currentPowerScale;
    // What the bounds below reject whatever the noise, without reading it: most peaks of a drum
    // hit's frame rise far past any sound under it.
    if (a > band * b + noiseSpread * std::sqrt (buryingShare * base) || (!steady && a < b / band))
        return false;
    if (goOnTally != nullptr)
        ++*goOnTally;
    float loudest = 0.0f, excess[2 * maskReach + 1];
    const bool close = k < closePeakBins();
    int count = 0;
    for (int j = std::max (0, k - maskReach); j <= std::min (bins - 1, k + maskReach); ++j)
    {
        const float after = afterPower[(size_t)j] * synth.afterScale;
        const float before = beforePower[(size_t)j] * synth.beforeScale;
        if (std::abs (j - k) > 2)
            excess[count++] = after - before;
        // A low sound's neighbours lie within the lobes of the frame's halves and beat with it
        // differently in each: a bin between two notes of a low chord can rise past startRise
        // across the onset with nothing starting there, and the notes were rephased as if masked.
        // Below closePeakBins a start is read over the bin and its neighbours, where the beating
        // evens out.
        bool starts = after > startRise * before;
        if (starts && close && j > 0 && j + 1 < bins)
            starts = afterPower[(size_t)j - 1] + afterPower[(size_t)j] + afterPower[(size_t)j + 1]
                     > startRise * (synth.beforeScale / synth.afterScale)
                           * (beforePower[(size_t)j - 1] + beforePower[(size_t)j] + beforePower[(size_t)j + 1]);
        if (hitBins[(size_t)j] == hitBin && starts)
            loudest = std::max (loudest, power[(size_t)j]);
    }
    float noise = 0.0f;
    if (count > 0)
    {
        std::nth_element (excess, excess + count / 2, excess + count);
        noise = std::max (0.0f, excess[count / 2]);
    }
    if (loudest > maskShare * power[(size_t)k] || !(noise < buryingShare * base))
        return false;
    const float spread = noiseSpread * std::sqrt (noise);
    return a <= band * b + spread && a >= b / band - (steady ? spread : 0.0f);
}

void KVSignalStretch::cutPeakLoop()
{
    // Each part of the peak loop is one stage of the same weight. A reset frame's loop (the sums
    // before its hit, per-bin formant gains, the go-on tests) is up to three times a regular one's
    // work: cut in eight, its parts ran up to three to a block. It runs in sixteen, each weighed
    // by what it costs (see stageWeight). Its go-on tests, about eight plain peaks each past their
    // first bounds, come for peaks that lie together (a voice's harmonics, a chord under the hit):
    // cut by count, one part carried nearly all of them. So it is cut by cost, a peak counted as
    // reaching the test by those bounds alone (squared, ignoring the target bin's owner: a few more
    // count). Only where each part's work runs changes, not what it does.
    const float closeReach = std::sqrt (closeThroughBand) + noiseSpread * std::sqrt (buryingShare);
    const float reach = std::sqrt (throughBand) + noiseSpread * std::sqrt (buryingShare);
    const auto reachesTest = [&, close = closePeakBins()] (int k)
    {
        const float rise = afterPower[(size_t)k] * synth.afterScale, base = beforePower[(size_t)k] * synth.beforeScale;
        const bool near = k < close;
        const bool steady =
            previousPower[(size_t)k] * previousPowerScale <= steadyBand * power[(size_t)k] * currentPowerScale;
        return rise <= (near ? closeReach * closeReach : reach * reach) * base
               && (steady || rise * (near ? closeThroughBand : throughBand) >= base);
    };
    int64_t total = peakCount;
    int parts = synthesisParts;
    if (synth.resetFrame)
    {
        parts = resetSynthesisParts;
        for (int i = 0; i < peakCount; ++i)
        {
            peakReachesGoOn[(size_t)i] = reachesTest (peakBins[(size_t)i]) ? 1 : 0;
            total += peakReachesGoOn[(size_t)i] * (goOnPeakCost - 1);
        }
    }
    if (total == peakCount)
    {
        for (int part = 0; part <= parts; ++part)
            synthesisCut[part] = peakCount * part / parts;
        return;
    }
    synthesisCut[0] = 0;
    int part = 1;
    int64_t sum = 0;
    for (int i = 0; i < peakCount && part < parts; ++i)
    {
        while (part < parts && sum * parts >= total * part)
            synthesisCut[part++] = i;
        sum += peakReachesGoOn[(size_t)i] != 0 ? goOnPeakCost : 1;
    }
    while (part <= parts)
        synthesisCut[part++] = peakCount;
}

float KVSignalStretch::heldLevel (int k) const
{
    const float rise = afterPower[(size_t)k] * synth.afterScale, base = beforePower[(size_t)k] * synth.beforeScale;
    return rise > 0.0f ? std::clamp (std::sqrt (base / rise), 1.0f / maxHoldGain, maxHoldGain) : 1.0f;
}

void KVSignalStretch::beginSynthesis (const FrameJob& job)
{
    synth.transpose = job.transpose;
    synth.formant = job.formant;
    synth.moveFormants = job.moveFormants;
    synth.resetFrame = job.reset();
    synth.scaleHits = job.scaleHits;
    synth.toneWindow = job.toneWindow;
    synth.meanTranspose = 0.5 * ((double)job.transpose + (double)previousTranspose);
    synth.onsetOffset = 0.0; // a reset frame is centred on its hit
    synth.hopLength = (double)(job.centre - previousCentre) + job.centroid - previousCentroid;
    synth.centroid = job.centroid;
    synth.centreStep = job.centre - previousCentre;
    synth.outputStep = job.due - previousOutput;
    synth.toneLag = weighToneLag (job);
    // The sums are cleared as the peak loop reaches them (see synthesise), or now if it adds nothing.
    synth.cleared = synth.reached = 0;
    // No peak of this frame owns a bin yet: the next frame propagates only from those one takes.
    std::fill (owner.data, owner.data + bins, int16_t (-1));
    if (peakCount == 0)
        clearSynthesis (bins);
    cutPeakLoop();
    synth.intendedPower = sumOf<false> (power.data, bins) + lowPowerExcess;
    synth.steadyCount = 0;
    synth.othersFollowSteady = false;
    synth.steadyDrawn = false;
    if (synth.resetFrame)
        lastHitInput = job.resetOnset;
    // A frame cut around a hit holds it wherever it lies: its window is short, and below
    // closePeakBins it may read the whole one (see chooseLowBand), so an envelope drawn from it
    // follows the seam and the merged lobes rather than the sound. Drawn so, a D3 major chord an
    // octave up, formants kept, lost its middle note by 28 dB in the frames cut before a hit.
    synth.heldSteady = synth.moveFormants && steadyEnvelopeKept
                       && (job.cut || (synth.resetFrame && job.centre - frameSize / 2 < lastHitInput + frameSize / 2));
    // Whether a peak is a steady partial matters to the formant correction only.
    if (!synth.moveFormants && peakCount > 0)
        std::fill (steadyRun.data, steadyRun.data + bins, (unsigned char)0);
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
        // A bin two close notes share lies in the dip their beat makes: the envelope joins the notes.
        for (int i = 0; i < peakCount && peakBins[(size_t)i] < sharedEnd; ++i)
            if (isSharedPeak (i))
                peakStandsOut[(size_t)i] = 0;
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
    const double meanTranspose = synth.meanTranspose, onsetOffset = synth.onsetOffset;
    const int64_t outputStep = synth.outputStep;
    const float inverseFormant = 1.0f / synth.formant;
    const bool othersFollowSteady = synth.othersFollowSteady;
    // Chosen once: the peak loop's stores could alias the member, which it would then read again.
    const float* const offsetTable = synth.toneWindow ? toneOffsetGains.data : offsetGains.data;
    // With the formants moved, every peak's frequency was needed earlier to weigh its steadiness.
    if (!moveFormants)
        estimateFrequenciesByBand (firstPeak, endPeak);
    auto envelopeAt = [&] (const float* e, float position)
    {
        if (position >= (float)(bins - 1))
            return e[bins - 1];
        const int i = (int)position;
        const float frac = position - (float)i;
        return e[i] + frac * (e[i + 1] - e[i]);
    };

    double& intendedPower = synth.intendedPower;
    // A region's power counts only for its residual's gain. Untransposed, every region moves by 0
    // bins with no residual, whose gain is exactly 1: its power would add 0 to the frame's, which
    // is finite wherever every bin's is, so it is not summed.
    const bool countsPower = !(t == 1.0f && offsetTable[0] == 1.0f && std::isfinite (intendedPower));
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
    // Per peak, filled up to the channel count before they are read; declared here, where their
    // elements are zeroed once per call rather than once per peak.
    Complex rotation[2 * maxChannels], beforeRotation[maxChannels];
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
    // Whether peak p's sound lands on a bin the last frame's sound owned and goes on through the
    // hit: its target bin is found as below, only for the few frames that ask.
    const auto goesOnAsTone = [&] (int p)
    {
        const int to = peakBins[(size_t)p] + roundHalfAway ((t - 1.0) * (peakOmega[(size_t)p] * frameSize / twoPi));
        if (to < 0 || to >= bins || previousOwner[(size_t)to] < 0)
            return false;
        // A neighbour within closeNoteBins and at most 12 dB under it: a note of a close chord.
        const int k = peakBins[(size_t)p];
        bool chordNote = false;
        for (const int q : { p - 1, p + 1 })
            chordNote = chordNote
                        || (q >= 0 && q < peakCount && std::abs (peakBins[(size_t)q] - k) <= closeNoteBins
                            && power[(size_t)peakBins[(size_t)q]] > closeNoteShare * power[(size_t)k]);
        return goesOnThroughHit (k, chordNote);
    };
    for (int i = firstPeak; i < endPeak; ++i)
    {
        const int k = peakBins[(size_t)i];
        if (isSharedPeak (i))
        {
            synthesiseSharedBin (i);
            continue;
        }
        const int regionBegin = regionStart[(size_t)i];
        const int regionEnd = i + 1 < peakCount ? regionStart[(size_t)i + 1] : bins;
        // In a reset frame, a sound there before the hit that goes on through it keeps its phase
        // path and is moved as a tone even where the hit's noise lifts it (see goesOnThroughHit).
        // However much the hit carries against the rest of its frame: a held chord a hit stands a
        // little over keeps its path as one the hit buries does.
        const bool goesOn = resetFrame && goesOnAsTone (i);
        // A scaled hit's regions are kept for its scaling stages, which run after the last part.
        const bool carriesHit = synth.scaleHits && !goesOn && regionCarriesHit (i);
        peakCarriesHit[(size_t)i] = carriesHit ? 1 : 0;
        if (carriesHit)
        {
            for (int j = regionBegin; j < regionEnd; ++j)
                intendedPower -= power[(size_t)j];
            continue; // scaled after the power is kept, in scaleHitRegions
        }
        const double frequency = peakOmega[(size_t)i];
        // A sound going on through a hit keeps the formant gains it had before it: the envelope of
        // all peaks there is drawn through the hit's noise.
        const bool heldTone = goesOn && synth.heldSteady;
        const float* e =
            peakSteady[(size_t)i] != 0 || othersFollowSteady || heldTone ? envelope.data : fullEnvelope.data;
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
            offsetTable[(size_t)std::min (offsetSteps, roundHalfAway (residual * 2 * offsetSteps))];

        // Hits, and the sounds they cut off, keep their own phases from the hit on (see rephase
        // below). Where a sound of the last frame lay, the reset frame's part before the hit goes
        // on from it as every other region's does: the hit's phases do not sound before the hit.
        const bool propagate = previousOwner[(size_t)target] >= 0;
        // Only the turn that is used is computed: one of the two angles per peak.
        const Complex turnBy = propagate ? unitTurn ((double)outputStep * meanTranspose * frequency)
                                         : hitTurn (shift, onsetOffset, frameSize);
        // The phasors propagated from are the previous owner's slot, read where they lie.
        const Complex* const previous =
            propagate ? previousPhasor.data + (size_t)previousOwner[(size_t)target] * (size_t)channelCount : nullptr;
        // The next phasors go straight to the peak's slot: a peak that ends up owning no bin is
        // never propagated from, so what its slot holds does not matter.
        Complex* const nextPhasor = phasor.data + (size_t)i * (size_t)channelCount;
        stepPhasors (sources, k, channelCount, previous, turnBy, rotation, nextPhasor);
        if (synth.toneLag != 0.0)
        {
            const Complex lag = toneLagTurn (shift, sourceBin);
            for (int ch = 0; ch < channelCount; ++ch)
                rotation[ch] *= lag;
        }
        // The pre-hit part of a reset frame keeps the propagated phases; from the hit on, a sound
        // the hit does not carry takes its analysed phase too where it does not simply go on
        // through the hit (see goesOnThroughHit), and the frames after follow from there.
        const bool rephase = resetFrame && propagate && !goesOn;
        if (rephase)
        {
            std::copy (rotation, rotation + channelCount, beforeRotation);
            stepPhasors (sources, k, channelCount, nullptr, hitTurn (shift, onsetOffset, frameSize), rotation,
                         nextPhasor);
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
        for (int j = from, end = countsPower ? to : from; j < end; ++j)
            regionPower += (double)power[(size_t)j];
        if (moveFormants && !resetFrame && inverseFormant == 1.0f)
            wholeBinGains (e + shift, e, gains, from, to, offsetGain);
        else if (moveFormants)
        {
            // A hit's bins in a steady partial's region are corrected as the hit.
            for (int j = from; j < to; ++j)
            {
                const float* eb = resetFrame && !heldTone && hitBins[(size_t)j] == hitBin ? fullEnvelope.data : e;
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
        // A reset frame adds the same to its pre-hit part, but for a sound its hit cuts off: the
        // frame sounds nearly alone over the milliseconds before the hit, and would ring that sound
        // at full level into the hit's attack, where overlapping frames faded it. Left out there,
        // it fades out as the frames before the hit are weighed out; the frame's part from the hit
        // on still ends it where its input does.
        const bool cutOff = resetFrame && hitBins[(size_t)k] == endingBin;
        if (resetFrame)
            for (int ch = 0; ch < channelCount; ++ch)
                rotation[channelCount + ch] = cutOff ? Complex() : rephase ? beforeRotation[ch] : rotation[ch];
        // A sound that goes on through the hit keeps its level before it in the part after it.
        if (goesOn)
        {
            const float hold = heldLevel (k);
            for (int ch = 0; ch < channelCount; ++ch)
                rotation[ch] *= hold;
        }
        // Two sums at a time (the channels of a stereo frame), then one; each sum's mirrored part
        // after its own region, as before.
        const auto addRegion = [&] (auto perBinGains)
        {
            constexpr bool perBin = decltype (perBinGains)::value;
            if (sumCount == 2)
            {
                addRotated<perBin, 2> (sources, sums, shift, from, fresh, to, rotation, gains, offsetGain);
                return;
            }
            int n = 0;
            for (; n + 2 <= sumCount; n += 2)
                addRotated<perBin, 2> (sources + n, sums + n, shift, from, fresh, to, rotation + n, gains, offsetGain);
            for (; n < sumCount; ++n)
                addRotated<perBin, 1> (sources + n, sums + n, shift, from, fresh, to, rotation + n, gains, offsetGain);
        };
        if (moveFormants)
            addRegion (std::true_type{});
        else
            addRegion (std::false_type{});
        if (mirrorFrom < mirrorTo)
            for (int n = 0; n < sumCount; ++n)
                addMirrored (sources[n], sums[n], mirrorFrom, mirrorTo, shift, rotation[n], offsetGain);
        intendedPower += regionPower * (offsetGain * offsetGain - 1.0f); // + 0 where not summed
    }
    if (endPeak == peakCount)
    {
        synth.reached = synth.cleared;
        clearSynthesis (bins); // what no region reached
    }
}

namespace
{
/** The analysis window's (Hann) transform at `d` bins from a sinusoid, relative to its centre:
    its main lobe, 0 past it (the side lobes are 31 dB down). */
double hannLobe (double d)
{
    d = std::abs (d);
    if (d >= 2.0)
        return 0.0;
    if (d < 1.0e-9)
        return 1.0;
    if (std::abs (d - 1.0) < 1.0e-9)
        return 0.5;
    return std::sin (M_PI * d) / (M_PI * d) / (1.0 - d * d);
}
} // namespace

void KVSignalStretch::synthesiseSharedBin (int i)
{
    // Each note's share of the bin is what its peak bin holds times the window's lobe there
    // against the lobe at the peak (the other note adds next to nothing to a peak 2-3 bins away);
    // each share turns and moves with its note, with the gains its note's region takes, and what
    // neither accounts for goes with the nearer one.
    const int j = peakBins[(size_t)i];
    int l = i - 1, r = i + 1;
    while (sharedBin[(size_t)peakBins[(size_t)l]] != 0)
        --l;
    while (isSharedPeak (r))
        ++r;
    const int left = peakBins[(size_t)l], right = peakBins[(size_t)r];
    const fftwf_complex* sources[maxChannels];
    for (int ch = 0; ch < channelCount; ++ch)
        sources[ch] = spectrum[(size_t)ch].data;
    // Each note's move, as its own region's in synthesise; a note moved off the spectrum is not
    // synthesised, and its share goes with it.
    const float t = synth.transpose;
    const auto sourceBin = [&] (int p) { return peakOmega[(size_t)p] * frameSize / twoPi; };
    const int shiftLeft = roundHalfAway ((t - 1.0) * sourceBin (l)),
              shiftRight = roundHalfAway ((t - 1.0) * sourceBin (r));
    const bool leftSounds = left + shiftLeft >= 0 && left + shiftLeft < bins;
    const bool rightSounds = right + shiftRight >= 0 && right + shiftRight < bins;
    // The right note's rotation, as its own step (later in the peak loop) will find it.
    Complex leftTurn[maxChannels], rightTurn[maxChannels], unused[maxChannels];
    const bool propagate = rightSounds && previousOwner[(size_t)(right + shiftRight)] >= 0;
    const Complex turnBy = propagate ? unitTurn ((double)synth.outputStep * synth.meanTranspose * peakOmega[(size_t)r])
                                     : hitTurn (shiftRight, synth.onsetOffset, frameSize);
    const Complex* previous =
        propagate ? previousPhasor.data + (size_t)previousOwner[(size_t)(right + shiftRight)] * (size_t)channelCount
                  : nullptr;
    stepPhasors (sources, right, channelCount, previous, turnBy, rightTurn, unused);
    // The left note's, from the phasor its step left.
    for (int ch = 0; ch < channelCount; ++ch)
    {
        const ComplexF x (sources[ch][left][0], sources[ch][left][1]);
        const float size = std::abs (x);
        leftTurn[ch] = phasor[(size_t)l * (size_t)channelCount + (size_t)ch]
                       * (size > 0.0f ? std::conj (x) / size : ComplexF (1.0f, 0.0f));
    }
    const double fl = sourceBin (l), fr = sourceBin (r);
    if (synth.toneLag != 0.0)
    {
        const Complex lagLeft = toneLagTurn (shiftLeft, fl), lagRight = toneLagTurn (shiftRight, fr);
        for (int ch = 0; ch < channelCount; ++ch)
        {
            leftTurn[ch] *= lagLeft;
            rightTurn[ch] *= lagRight;
        }
    }
    const double atLeft = hannLobe (left - fl), atRight = hannLobe (right - fr);
    const float gl = atLeft > 0.05 ? (float)(hannLobe (j - fl) / atLeft) : 0.0f;
    const float gr = atRight > 0.05 ? (float)(hannLobe (j - fr) / atRight) : 0.0f;
    const bool nearerLeft = gl * std::sqrt (power[(size_t)left]) >= gr * std::sqrt (power[(size_t)right]);
    const float* offsets = synth.toneWindow ? toneOffsetGains.data : offsetGains.data;
    if (shiftLeft == 0 && shiftRight == 0 && !synth.moveFormants)
    {
        // Unmoved: a plain rotation of the bin.
        if (j > synth.cleared)
            clearSynthesis (j);
        const float gain = offsets[0];
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const ComplexF x (sources[ch][j][0], sources[ch][j][1]);
            const ComplexF fromLeft = ComplexF (sources[ch][left][0], sources[ch][left][1]) * gl;
            const ComplexF fromRight = ComplexF (sources[ch][right][0], sources[ch][right][1]) * gr;
            const ComplexF rest = x - fromLeft - fromRight;
            const ComplexF y = (fromLeft * leftTurn[ch] + fromRight * rightTurn[ch]
                                + rest * (nearerLeft ? leftTurn[ch] : rightTurn[ch]))
                               * gain;
            auto& out = synthesis[(size_t)ch].data[j];
            out[0] = (j < synth.cleared ? out[0] : 0.0f) + y.real();
            out[1] = (j < synth.cleared ? out[1] : 0.0f) + y.imag();
        }
        synth.cleared = std::max (synth.cleared, j + 1);
        // The next frame's step at this bin goes on from the nearer note.
        owner[(size_t)j] = (int16_t)(nearerLeft ? l : r);
        return;
    }
    // Each share's gain: its note's residual gain, and the formant gain of its note's region there.
    const auto residualGain = [&] (int shift, double from)
    {
        const double residual = std::abs ((t - 1.0) * from - shift);
        return offsets[(size_t)std::min (offsetSteps, roundHalfAway (residual * 2 * offsetSteps))];
    };
    const auto formantGain = [&] (int p, int shift)
    {
        if (!synth.moveFormants)
            return 1.0f;
        const float* e = peakSteady[(size_t)p] != 0 || synth.othersFollowSteady ? envelope.data : fullEnvelope.data;
        const float at = (float)(j + shift) * (1.0f / synth.formant);
        const int below = std::min ((int)at, bins - 1);
        const float moved =
            below >= bins - 1 ? e[bins - 1] : e[below] + (at - (float)below) * (e[below + 1] - e[below]);
        return std::clamp (moved / e[j], 1.0f / maxFormantGain, maxFormantGain);
    };
    const float residualLeft = residualGain (shiftLeft, fl), residualRight = residualGain (shiftRight, fr);
    const int toLeft = j + shiftLeft, toRight = j + shiftRight;
    const bool leftLands = leftSounds && toLeft >= 0 && toLeft < bins;
    const bool rightLands = rightSounds && toRight >= 0 && toRight < bins;
    const float gainLeft = leftLands ? residualLeft * formantGain (l, shiftLeft) : 0.0f;
    const float gainRight = rightLands ? residualRight * formantGain (r, shiftRight) : 0.0f;
    const int end = std::max (leftLands ? toLeft + 1 : 0, rightLands ? toRight + 1 : 0);
    if (end > synth.cleared)
        clearSynthesis (end); // every bin below synth.cleared holds this frame's sum from here on
    for (int ch = 0; ch < channelCount; ++ch)
    {
        const ComplexF x (sources[ch][j][0], sources[ch][j][1]);
        const ComplexF fromLeft = ComplexF (sources[ch][left][0], sources[ch][left][1]) * gl;
        const ComplexF fromRight = ComplexF (sources[ch][right][0], sources[ch][right][1]) * gr;
        const ComplexF rest = x - fromLeft - fromRight;
        if (leftLands)
        {
            const ComplexF y = (nearerLeft ? fromLeft + rest : fromLeft) * leftTurn[ch] * gainLeft;
            auto& out = synthesis[(size_t)ch].data[toLeft];
            out[0] += y.real();
            out[1] += y.imag();
        }
        if (rightLands)
        {
            const ComplexF y = (nearerLeft ? fromRight : fromRight + rest) * rightTurn[ch] * gainRight;
            auto& out = synthesis[(size_t)ch].data[toRight];
            out[0] += y.real();
            out[1] += y.imag();
        }
    }
    // The next frame's step where a share lands goes on from its note, unless a note's own region
    // owns that bin.
    const int nearTo = nearerLeft ? toLeft : toRight;
    if ((nearerLeft ? leftLands : rightLands) && owner[(size_t)nearTo] < 0)
        owner[(size_t)nearTo] = (int16_t)(nearerLeft ? l : r);
    const int farTo = nearerLeft ? toRight : toLeft;
    if ((nearerLeft ? rightLands : leftLands) && owner[(size_t)farTo] < 0)
        owner[(size_t)farTo] = (int16_t)(nearerLeft ? r : l);
    // The frame keeps its power but for the residual gains (see keepFramePower): the nearer note's.
    const float kept = nearerLeft ? residualLeft : residualRight;
    synth.intendedPower += (double)power[(size_t)j] * (kept * kept - 1.0f);
}

double KVSignalStretch::weighToneLag (const FrameJob& job)
{
    if (!(std::abs (job.transpose - 1.0f) > 1.0e-6f) || job.toneWindow || job.reset())
        return 0.0;
    if (!job.cut)
        return lagShare * tables->toneLag;
    if (job.fallEnd == noFall)
        return 0.0;
    // Cut before a hit: the centroid of what it adds, its cut window squared times the gate, weighed
    // out towards the hit as finishFrame weighs it (zero past the fall). Below the weighing, a
    // window cut only before hits is the uncut one: its sums there are the tables'.
    int from = 0, to = 0;
    weighedSpan (job, from, to);
    joinWeightsOver (job, from, to, gainScratch.data);
    const int start = job.riseEnd > 0 ? 0 : from;
    double sum = tables->normWeightSums[(size_t)start], moment = tables->normWeightMoments[(size_t)start];
    for (int n = start, end = std::clamp (job.fallEnd, 0, frameSize); n < end; ++n)
    {
        const float w = job.cutWindow[(size_t)n];
        const double v = (w * w) * gate[(size_t)n] * (n >= from && n < to ? gainScratch[(size_t)(n - from)] : 1.0f);
        sum += v;
        moment += v * n;
    }
    return sum > 0.0 ? lagShare * (tables->toneCentre - moment / sum) : 0.0;
}

KVSignalStretch::Complex KVSignalStretch::toneLagTurn (int shift, double sourceBin) const
{
    // Moved by whole bins, a partial sounds up to half a bin off the frequency its phase path
    // advances by, so each frame's output drifts from that path by the offset times the time from
    // the frame's centre, and the overlap-add holds it where the frames' weight lies: a constant
    // turn under the transposing window, one about 400 frames less (at N = 4096) under the centred
    // one, and under a window cut before a hit less still. Frames near a hit take those and the
    // frames between hits the transposing one, so where hits come a few frames apart a partial
    // stepped in phase inside each span between them: a held chord moved down beat against its
    // own frames there (C4 minor a fifth down at 0.75 times the speed carried 0.1-0.23 dB more
    // besides its notes between hits than overlapping frames left it). A hit's reset frame and
    // the frames cut after it sound together over the hit's first tens of milliseconds and keep
    // their turn: aligned with the transposing frames too, they turned the notes against each
    // other there (dips 49 to 51-62 on the reference chords). The frames between them and the
    // transposing ones are turned by half their lag (lagShare), which meets both halfway: by all
    // of it, that chord was 2.3 dB less clean between hits, and 17 of 192 transposed chord
    // cases up to 0.9 dB less clean than before (2 by up to 0.12 dB at half).
    const double offset = twoPi / frameSize * (shift - (synth.transpose - 1.0) * sourceBin); // radians per frame
    return smallTurn (offset * synth.toneLag);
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

void KVSignalStretch::joinAtHit (FrameJob& job, int ch, int step)
{
    // The channel's synthesis was brought back to time by the stage before, the pre-hit part by an
    // earlier stage, into the spent input.
    float* time = timeBuffer.data;
    if (step == 0)
    {
        fadeFromBefore (time, job.time[(size_t)ch].data, nullptr);
        if (job.scaleHits)
        {
            if (ch == 0)
                measureHitPeriod();
            shapeScaledHit (job, ch, time, hitTime[(size_t)ch].data);
            juce::FloatVectorOperations::add (time, hitTime[(size_t)ch].data, frameSize);
        }
        return;
    }
    if (step == 1)
        holdBeforeHit (job, ch, time);
    else
        capHitLevel (job, ch, time);
}

void KVSignalStretch::overlapAdd (FrameJob& job, int ch)
{
    const int half = frameSize / 2;
    const float* w = job.cut ? job.cutWindow.data : window.data;
    // The channel's synthesis was brought back to time by the stages before (a reset frame's
    // joined at its hit).
    float* time = timeBuffer.data;
    if (job.cut && !job.reset())
        weighAroundHits (job, time);
    float* ring = outputRing[(size_t)ch].data;
    const float* g = job.toneWindow ? toneGateScaled.data : gateScaled.data; // gate * scale
    // A waiting part (see Tail) keeps its terms for addTail.
    float* part = job.tail >= 0 ? tailOutput[(size_t)(job.tail * channelCount + ch)].data : nullptr;
    const int end = part != nullptr ? half : frameSize;
    forRuns (
        job.due, outputRingSize, frameSize,
        [&] (int a, int b, size_t at)
        {
            const float* x = time + ((a + half) & (frameSize - 1));
            if (b <= end) // one pass, (x * w) * (g * scale) added
                addWindowed (ring + at, x, w + a, g + a, b - a);
            else
                for (int i = 0; i < b - a; ++i)
                    part[a - half + i] = (x[i] * w[a + i]) * g[a + i];
        },
        ringAddFrom (job));
}

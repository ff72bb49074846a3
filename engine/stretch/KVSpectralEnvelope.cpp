#include "engine/stretch/KVSpectralEnvelope.h"

#include "engine/stretch/KVFastMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float sideLobeSlope = 1.3816f; // 6 dB per bin, in ln power
constexpr float floorRange = 11.51f;     // peaks more than 50 dB below the loudest are ignored

/** Makhoul's DCT-III of size m, y[j] = x[0] + 2 sum_{q=1}^{m-1} x[q] cos(pi q (2j + 1) / (2m)), as a
    real inverse FFT of m: its input z[k] = (x[k] - i x[m - k]) e^(i pi k / 2m), k = 0..m/2 (x[m] = 0). */
template<typename Input>
void dctThreeInput (const Input& x, int m, const fftwf_complex* twiddles, fftwf_complex* z)
{
    z[0][0] = x (0);
    z[0][1] = 0.0f;
    for (int k = 1; k <= m / 2; ++k)
    {
        const float a = x (k), b = -x (m - k);
        z[k][0] = a * twiddles[k][0] - b * twiddles[k][1];
        z[k][1] = a * twiddles[k][1] + b * twiddles[k][0];
    }
}

/** The DCT-III's y[j] from the inverse FFT's output u (y[2i] = u[i], y[2i + 1] = u[m - 1 - i]) into
    out[2j + 1]: the odd values between the even ones, at least those below `count`. */
void dctThreeOutput (const float* u, int m, float* out, int count)
{
    const int end = std::min (m / 2, (count + 2) / 4);
    for (int i = 0; i < end; ++i)
    {
        out[4 * i + 1] = u[i];
        out[4 * i + 3] = u[m - 1 - i];
    }
}

/** The envelope's N/2 + 1 values from the even ones (the inverse FFT's, e[2j] = even[j]) and the
    odd ones (the DCT-III's, as dctThreeOutput puts them: e[4i + 1] = u[i], e[4i + 3] = u[m - 1 -
    i]). Sixteen values a turn from four vectors of each, a plain copy: the compiled loops stored
    them one by one. */
void interleaveEvenOdd (const float* even, const float* u, int m, float* out)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= m / 2; i += 4)
    {
        const __m128 low = _mm_loadu_ps (even + 2 * i), high = _mm_loadu_ps (even + 2 * i + 4);
        const __m128 up = _mm_loadu_ps (u + i), downReversed = _mm_loadu_ps (u + m - 4 - i);
        const __m128 down = _mm_shuffle_ps (downReversed, downReversed, _MM_SHUFFLE (0, 1, 2, 3));
        const __m128 first = _mm_unpacklo_ps (up, down), second = _mm_unpackhi_ps (up, down);
        float* o = out + 4 * i;
        _mm_storeu_ps (o, _mm_unpacklo_ps (low, first));
        _mm_storeu_ps (o + 4, _mm_unpackhi_ps (low, first));
        _mm_storeu_ps (o + 8, _mm_unpacklo_ps (high, second));
        _mm_storeu_ps (o + 12, _mm_unpackhi_ps (high, second));
    }
#endif
    for (; i < m / 2; ++i)
    {
        out[4 * i] = even[2 * i];
        out[4 * i + 1] = u[i];
        out[4 * i + 2] = even[2 * i + 1];
        out[4 * i + 3] = u[m - 1 - i];
    }
    out[2 * m] = even[m];
}

/** The line from level a at bin `from` to level b at bin `to`, over [from, to) of `line` (`bins`
    floats). Four bins a vector, each lane computing what the loop below does: segments are a few
    bins long, and a compiled loop spends most of its time entering and leaving its vector part.
    The last vector may run past `to`, into bins the next segment or the flat end writes again. */
void drawSegment (float* line, int from, int to, float a, float b, int bins)
{
    const float rise = b - a, run = (float)(to - from);
    int j = from;
#if defined(__SSE2__)
    const __m128 start = _mm_set1_ps (a), rises = _mm_set1_ps (rise), runs = _mm_set1_ps (run);
    const __m128i four = _mm_set1_epi32 (4);
    __m128i steps = _mm_setr_epi32 (0, 1, 2, 3);
    for (; j < to && j + 4 <= bins; j += 4)
    {
        const __m128 x = _mm_div_ps (_mm_mul_ps (rises, _mm_cvtepi32_ps (steps)), runs);
        _mm_storeu_ps (line + j, _mm_add_ps (start, x));
        steps = _mm_add_epi32 (steps, four);
    }
#endif
    for (; j < to; ++j)
        line[j] = a + rise * (float)(j - from) / run;
}

/** The real FFT of N of the line's even extension (e[0..N/2], e[N - k] = e[k]), which is real: into
    `spectrum` read as N/2 + 1 floats. Folding k with N/2 - k leaves, for even quefrencies, the real FFT
    of N/2 of u[k] = e[k] + e[N/2 - k] and, for odd ones 2j + 1, the DCT-III of N/4 of v[k] = e[k] -
    e[N/2 - k]: the cepstrum's even values stay where the FFT of N/2 puts its real parts, the odd
    ones go in between, where its imaginary parts (zero: u is even) were; those from `quefrencies` on,
    which the lifter drops, are left out. */
void cepstrum (const float* e, int n, int quefrencies, float* time, fftwf_complex* spectrum,
               const KVSpectralEnvelope::Transforms& transforms)
{
    const int h = n / 2, m = n / 4;
    for (int k = 0; k < h; ++k)
        time[k] = e[k] + e[h - k];
    auto* z = reinterpret_cast<fftwf_complex*> (time + h);
    dctThreeInput ([&] (int k) { return e[k] - e[h - k]; }, m, transforms.twiddles, z);
    fftwf_execute_dft_r2c (transforms.half, time, spectrum);
    fftwf_execute_dft_c2r (transforms.quarterInverse, z, time);
    dctThreeOutput (time, m, &spectrum[0][0], quefrencies);
}
} // namespace

void KVSpectralEnvelope::plan (Transforms& t, int n, float* time, fftwf_complex* spectrum, unsigned flags)
{
    t.half = fftwf_plan_dft_r2c_1d (n / 2, time, spectrum, flags);
    t.halfInverse = fftwf_plan_dft_c2r_1d (n / 2, reinterpret_cast<fftwf_complex*> (time), &spectrum[0][0], flags);
    t.quarterInverse = fftwf_plan_dft_c2r_1d (n / 4, reinterpret_cast<fftwf_complex*> (time + n / 2), time, flags);
}

void KVSpectralEnvelope::makeTwiddles (fftwf_complex* twiddles, int n)
{
    const int m = n / 4;
    for (int k = 0; k <= m / 2; ++k)
    {
        twiddles[k][0] = (float)std::cos (M_PI * k / (2.0 * m));
        twiddles[k][1] = (float)std::sin (M_PI * k / (2.0 * m));
    }
}

int KVSpectralEnvelope::makeLifter (float* lifter, int n, double qc)
{
    const int bins = n / 2 + 1;
    const double pass = 0.6 * qc;
    int kept = 0;
    for (int q = 0; q < bins; ++q)
    {
        if (q < pass)
            lifter[q] = 1.0f;
        else if (q >= qc)
            lifter[q] = 0.0f;
        else
            lifter[q] = (float)(0.5 + 0.5 * std::cos (M_PI * (q - pass) / (qc - pass)));
        if (lifter[q] != 0.0f)
            kept = q + 1;
    }
    return kept;
}

void KVSpectralEnvelope::weighPeaks (const float* power, const int* peaks, int peakCount, int bins, float* levels,
                                     unsigned char* standsOut, float* scratch)
{
    // The levels first, the logarithms in a plain loop the compiler vectorises.
    for (int i = 0; i < peakCount; ++i)
        levels[i] = power[peaks[i]] + 1.0e-30f;
    for (int i = 0; i < peakCount; ++i)
        levels[i] = KVFastMath::log (levels[i]);
    // Masking cones of the peaks from the left and from the right: cone[k] is the highest ln power
    // a peak at or before k reaches at k along the slope. Left cone at each peak, excluding itself,
    // kept with the loudest level; the right one is compared as it is drawn.
    float* fromLeft = scratch;
    float loudest = -1.0e30f, cone = -1.0e30f;
    int at = 0;
    for (int i = 0; i < peakCount; ++i)
    {
        const float l = levels[i];
        loudest = std::max (loudest, l);
        const int k = peaks[i];
        cone -= sideLobeSlope * (float)(k - at);
        at = k;
        fromLeft[i] = cone;
        cone = std::max (cone, l);
    }
    const float lowest = loudest - floorRange;
    cone = -1.0e30f;
    at = bins - 1;
    for (int i = peakCount - 1; i >= 0; --i)
    {
        const int k = peaks[i];
        cone -= sideLobeSlope * (float)(at - k);
        at = k;
        const float l = levels[i];
        standsOut[i] = l >= lowest && l >= fromLeft[i] && l >= cone ? 1 : 0;
        cone = std::max (cone, l);
    }
}

bool KVSpectralEnvelope::drawLine (const float* levels, const unsigned char* standsOut, const int* peaks,
                                   const unsigned char* chosen, int peakCount, float* envelope, int n, int quefrencies,
                                   float* time, fftwf_complex* spectrum, const Transforms& transforms)
{
    const int bins = n / 2 + 1;
    // The line joins the chosen peaks that stand out, held flat beyond the outermost.
    int previous = -1;
    float previousLevel = 0.0f;
    for (int i = 0; i < peakCount; ++i)
    {
        if ((chosen != nullptr && chosen[i] == 0) || standsOut[i] == 0)
            continue;
        const float l = levels[i];
        const int k = peaks[i];
        if (previous < 0)
            std::fill (envelope, envelope + k, l);
        else
            drawSegment (envelope, previous, k, previousLevel, l, bins);
        previous = k;
        previousLevel = l;
    }
    if (previous < 0)
    {
        std::fill (envelope, envelope + bins, 0.0f);
        return false;
    }
    std::fill (envelope + previous, envelope + bins, previousLevel);

    cepstrum (envelope, n, quefrencies, time, spectrum, transforms);
    return true;
}

void KVSpectralEnvelope::smooth (fftwf_complex* spectrum, int n, const float* lifter, int quefrencies, float* time,
                                 float* envelope, const Transforms& transforms)
{
    // The liftered cepstrum d (real, even, N/2 + 1 values) back to the line's bins:
    // e[k] = d[0] + (-1)^k d[h] + 2 sum_{q=1}^{h-1} d[q] cos(pi q k / h), h = N/2. Folding q with
    // h - q leaves, for even k = 2j, the real inverse FFT of N/2 of f[q] = d[q] + d[h - q] and, for
    // odd k = 2j + 1, the DCT-III of N/4 of g[q] = d[q] - d[h - q].
    const int h = n / 2, m = n / 4;
    const float scale = 1.0f / (float)n;
    float* c = &spectrum[0][0];
    auto* f = reinterpret_cast<fftwf_complex*> (time);
    auto* z = reinterpret_cast<fftwf_complex*> (time + h + 4);
    if (quefrencies <= m / 2)
    {
        // d is 0 from m / 2 on, so no value folds onto another (h - q and m - q are at least m / 2
        // there): f[q] = g[q] = d[q], and the DCT-III's input is d[q] turned by its twiddle: what
        // the whole folds below give, less the zeros they add. Four quefrencies a vector, each lane
        // computing what the scalar loops do (the compiled loops stored the pairs a lane at a time).
        int q = 0;
        const auto lifted = [&] (int i) { return c[i] * (lifter[i] * scale); };
#if defined(__SSE2__)
        const __m128 scales = _mm_set1_ps (scale), zero = _mm_setzero_ps();
        const auto lifted4 = [&] (int i)
        { return _mm_mul_ps (_mm_loadu_ps (c + i), _mm_mul_ps (_mm_loadu_ps (lifter + i), scales)); };
        for (; q + 4 <= m / 2 + 1; q += 4)
        {
            const __m128 v = lifted4 (q);
            _mm_storeu_ps (&f[q][0], _mm_unpacklo_ps (v, zero));
            _mm_storeu_ps (&f[q + 2][0], _mm_unpackhi_ps (v, zero));
            const float* t = &transforms.twiddles[q][0];
            _mm_storeu_ps (&z[q][0], _mm_mul_ps (_mm_unpacklo_ps (v, v), _mm_loadu_ps (t)));
            _mm_storeu_ps (&z[q + 2][0], _mm_mul_ps (_mm_unpackhi_ps (v, v), _mm_loadu_ps (t + 4)));
        }
#endif
        for (; q <= m / 2; ++q)
        {
            f[q][0] = lifted (q);
            f[q][1] = 0.0f;
            z[q][0] = f[q][0] * transforms.twiddles[q][0];
            z[q][1] = f[q][0] * transforms.twiddles[q][1];
        }
#if defined(__SSE2__)
        for (; q + 4 <= m + 1; q += 4)
        {
            const __m128 v = lifted4 (q);
            _mm_storeu_ps (&f[q][0], _mm_unpacklo_ps (v, zero));
            _mm_storeu_ps (&f[q + 2][0], _mm_unpackhi_ps (v, zero));
        }
#endif
        for (; q <= m; ++q)
        {
            f[q][0] = lifted (q);
            f[q][1] = 0.0f;
        }
    }
    else
    {
        // Liftered in place first, in one pass the compiler vectorises: the folds below read each
        // value two or three times, and `spectrum` is the output's scratch anyway.
        for (int q = 0; q <= h; ++q)
            c[q] = c[q] * (lifter[q] * scale);
        const auto d = [c] (int q) { return c[q]; };
        f[0][0] = d (0) + d (h);
        f[0][1] = 0.0f;
        for (int q = 1; q < m; ++q)
        {
            f[q][0] = d (q) + d (h - q);
            f[q][1] = 0.0f;
        }
        f[m][0] = 2.0f * d (m);
        f[m][1] = 0.0f;
        dctThreeInput ([&] (int q) { return d (q) - d (h - q); }, m, transforms.twiddles, z);
    }
    float* even = &spectrum[0][0];
    float* odd = even + h;
    fftwf_execute_dft_c2r (transforms.halfInverse, f, even);
    fftwf_execute_dft_c2r (transforms.quarterInverse, z, odd);
    interleaveEvenOdd (even, odd, m, envelope);
}

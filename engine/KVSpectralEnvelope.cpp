#include "engine/KVSpectralEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float sideLobeSlope = 1.3816f; // 6 dB per bin, in ln power
constexpr float floorRange = 11.51f;     // peaks more than 50 dB below the loudest are ignored
} // namespace

void KVSpectralEnvelope::makeLifter (float* lifter, int n, double qc)
{
    const int bins = n / 2 + 1;
    const double pass = 0.6 * qc;
    for (int q = 0; q < bins; ++q)
    {
        if (q < pass)
            lifter[q] = 1.0f;
        else if (q >= qc)
            lifter[q] = 0.0f;
        else
            lifter[q] = (float)(0.5 + 0.5 * std::cos (M_PI * (q - pass) / (qc - pass)));
    }
}

void KVSpectralEnvelope::weighPeaks (const float* power, const int* peaks, int peakCount, int bins, float* levels,
                                     unsigned char* standsOut, float* scratch)
{
    float loudest = -1.0e30f;
    for (int i = 0; i < peakCount; ++i)
    {
        levels[i] = std::log (power[peaks[i]] + 1.0e-30f);
        loudest = std::max (loudest, levels[i]);
    }
    const float lowest = loudest - floorRange;

    // Masking cones of the peaks from the left and from the right: cone[k] is the highest ln power
    // a peak at or before k reaches at k along the slope. Left cone at each peak, excluding itself.
    float* fromLeft = scratch;
    float* fromRight = scratch + peakCount;
    float cone = -1.0e30f;
    int at = 0;
    for (int i = 0; i < peakCount; ++i)
    {
        const int k = peaks[i];
        cone -= sideLobeSlope * (float)(k - at);
        at = k;
        fromLeft[i] = cone;
        cone = std::max (cone, levels[i]);
    }
    cone = -1.0e30f;
    at = bins - 1;
    for (int i = peakCount - 1; i >= 0; --i)
    {
        const int k = peaks[i];
        cone -= sideLobeSlope * (float)(at - k);
        at = k;
        fromRight[i] = cone;
        cone = std::max (cone, levels[i]);
    }
    for (int i = 0; i < peakCount; ++i)
    {
        const float l = levels[i];
        standsOut[i] = l >= lowest && l >= fromLeft[i] && l >= fromRight[i] ? 1 : 0;
    }
}

bool KVSpectralEnvelope::drawLine (const float* levels, const unsigned char* standsOut, const int* peaks,
                                   const unsigned char* chosen, int peakCount, float* envelope, int n, float* time,
                                   fftwf_complex* spectrum, fftwf_plan forward)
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
            for (int j = previous; j < k; ++j)
                envelope[j] = previousLevel + (l - previousLevel) * (float)(j - previous) / (float)(k - previous);
        previous = k;
        previousLevel = l;
    }
    if (previous < 0)
    {
        std::fill (envelope, envelope + bins, 0.0f);
        return false;
    }
    std::fill (envelope + previous, envelope + bins, previousLevel);

    // Even extension of the line: its real FFT is the (real, even) cepstrum.
    std::copy (envelope, envelope + bins, time);
    for (int k = 1; k < n / 2; ++k)
        time[n - k] = time[k];
    fftwf_execute_dft_r2c (forward, time, spectrum);
    return true;
}

void KVSpectralEnvelope::smooth (fftwf_complex* spectrum, int n, const float* lifter, float* time, float* envelope,
                                 fftwf_plan inverse)
{
    const int bins = n / 2 + 1;
    const float scale = 1.0f / (float)n;
    for (int q = 0; q < bins; ++q)
    {
        spectrum[q][0] *= lifter[q] * scale;
        spectrum[q][1] = 0.0f;
    }
    fftwf_execute_dft_c2r (inverse, spectrum, time);
    std::copy (time, time + bins, envelope);
}

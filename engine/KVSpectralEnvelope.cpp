#include "engine/KVSpectralEnvelope.h"

#include <algorithm>
#include <cmath>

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

void KVSpectralEnvelope::compute (const float* power, float* envelope, int n, const float* lifter, float* time,
                                  fftwf_complex* spectrum, fftwf_plan forward, fftwf_plan inverse)
{
    const int bins = n / 2 + 1;
    float peak = 0.0f;
    for (int k = 0; k < bins; ++k)
        peak = std::max (peak, power[k]);
    const float eps = peak * 1.0e-10f + 1.0e-30f;

    // Even extension of the log spectrum: its real FFT is the (real, even) cepstrum.
    for (int k = 0; k < bins; ++k)
        time[k] = std::log (power[k] + eps);
    for (int k = 1; k < n / 2; ++k)
        time[n - k] = time[k];
    fftwf_execute_dft_r2c (forward, time, spectrum);

    const float scale = 1.0f / (float)n;
    for (int q = 0; q < bins; ++q)
    {
        spectrum[q][0] *= lifter[q] * scale;
        spectrum[q][1] = 0.0f;
    }
    fftwf_execute_dft_c2r (inverse, spectrum, time);
    std::copy (time, time + bins, envelope);
}

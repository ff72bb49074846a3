#pragma once

#include <fftw3.h>

/**
    Smooth log-power envelope of a spectrum, drawn through the tops of its spectral peaks.

    A sparse sound (a sine, a few partials) has no energy between its partials, so an envelope of
    the whole spectrum would follow each partial down to the floor beside it and a formant
    correction would undo every shifted partial. Instead, the peaks that are not leakage of a
    louder neighbour (a peak below a 6 dB-per-bin slope from a louder one is a side lobe) are
    joined by straight lines in ln-power, held flat beyond the first and last, and the result is
    smoothed by cepstral liftering (the size-N real FFT of its even extension, a lifter of 1 below
    0.6 of the cut-off quefrency and a raised cosine to 0 at the cut-off). Works on buffers owned
    by the caller so that it never allocates; the plans come from the caller too.
*/
class KVSpectralEnvelope
{
public:
    /** Message thread. `lifter` must hold N/2 + 1 floats; sets it for cut-off quefrency `qc` (in samples). */
    static void makeLifter (float* lifter, int n, double qc);

    /** Audio thread. Writes the ln-power envelope of `power` (N/2 + 1 bins) through the tops of its
        `peakCount` peaks (`peaks`, ascending bins) into `envelope`, using `time` (N floats) and
        `spectrum` (N/2 + 1 complex) as scratch and the given N-point plans. With `chosen` (one
        flag per peak) the line runs through the chosen peaks only; every peak still masks its
        neighbours' side lobes. With no such peak the envelope is flat. */
    static void compute (const float* power, const int* peaks, const unsigned char* chosen, int peakCount,
                         float* envelope, int n, const float* lifter, float* time, fftwf_complex* spectrum,
                         fftwf_plan forward, fftwf_plan inverse);
};

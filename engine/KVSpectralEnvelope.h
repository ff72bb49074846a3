#pragma once

#include <fftw3.h>

/**
    Smooth log-power envelope of a spectrum by cepstral liftering: ln(P + eps) is taken to the
    cepstral domain with the size-N real FFT of its even extension, liftered (1 below 0.6 of the
    cut-off quefrency, a raised cosine down to 0 at the cut-off) and transformed back. Works on
    buffers owned by the caller so that it never allocates; the plans come from the caller too.
*/
class KVSpectralEnvelope
{
public:
    /** Message thread. `lifter` must hold N/2 + 1 floats; sets it for cut-off quefrency `qc` (in samples). */
    static void makeLifter (float* lifter, int n, double qc);

    /** Audio thread. Writes ln-power envelope of `power` (N/2 + 1 bins) into `envelope`, using `time`
        (N floats) and `spectrum` (N/2 + 1 complex) as scratch and the given N-point plans. */
    static void compute (const float* power, float* envelope, int n, const float* lifter, float* time,
                         fftwf_complex* spectrum, fftwf_plan forward, fftwf_plan inverse);
};

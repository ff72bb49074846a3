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

    Both transforms are of a real even sequence of N, so half of their input repeats and half of
    their output is zero: each is computed as a real FFT of N/2 for its even-indexed outputs and a
    DCT-III of N/4 (a real inverse FFT of N/4 between twiddles) for its odd ones. The sums are the
    same, rounded differently, for about three quarters of the work.

    The work comes in three calls so that a real-time caller can spread it: `weighPeaks` once per
    spectrum (what every envelope of it shares), then per envelope `drawLine` (the line and the
    forward transform) and `smooth` (the lifter and the inverse transform), the latter two with the
    same `spectrum` buffer, untouched in between.
*/
class KVSpectralEnvelope
{
public:
    /** Message thread. `lifter` must hold N/2 + 1 floats; sets it for cut-off quefrency `qc` (in samples).
        Returns how many quefrencies it keeps: it is 0 from there on, so `drawLine` and `smooth` need
        the cepstrum only below. */
    static int makeLifter (float* lifter, int n, double qc);

    /** The plans and twiddles of the transforms for frame size N, made by the caller (the planner
        is not thread-safe) with `plan`. */
    struct Transforms
    {
        fftwf_plan half = nullptr;               // real FFT of N/2: time -> spectrum
        fftwf_plan halfInverse = nullptr;        // real inverse FFT of N/2: time as complex -> spectrum as floats
        fftwf_plan quarterInverse = nullptr;     // real inverse FFT of N/4: time + N/2 as complex -> time
        const fftwf_complex* twiddles = nullptr; // N/8 + 1 of them, from `makeTwiddles`
    };
    /** Message thread, holding the caller's planner lock. Plans `t` for frame size `n` on the
        buffers later passed to `drawLine` and `smooth` (any others must share their alignment). */
    static void plan (Transforms& t, int n, float* time, fftwf_complex* spectrum, unsigned flags);
    /** Message thread. `twiddles` holds N/8 + 1 values. */
    static void makeTwiddles (fftwf_complex* twiddles, int n);

    /** Audio thread. For each of the `peakCount` peaks (`peaks`, ascending bins of `power`, which holds
        `bins` bins): its ln power into `levels`, and into `standsOut` whether it is neither a side
        lobe of a neighbour nor more than 50 dB below the loudest. `scratch` holds `peakCount` floats. */
    static void weighPeaks (const float* power, const int* peaks, int peakCount, int bins, float* levels,
                            unsigned char* standsOut, float* scratch);

    /** Audio thread. Draws the line through the peaks that stand out (with `chosen`, one flag per peak,
        only the chosen ones among them) into `envelope` (N/2 + 1 bins) and transforms its even
        extension into `spectrum` (N/2 + 1 floats of the cepstrum, valid below `quefrencies`, what
        `makeLifter` returned), using `time` (N floats) as scratch. Returns false, with `envelope`
        flat at 0, when no such peak exists: `smooth` is then not needed. */
    static bool drawLine (const float* levels, const unsigned char* standsOut, const int* peaks,
                          const unsigned char* chosen, int peakCount, float* envelope, int n, int quefrencies,
                          float* time, fftwf_complex* spectrum, const Transforms& transforms);

    /** Audio thread. Lifters what `drawLine` left in `spectrum` (which it then overwrites) and writes
        the smoothed ln-power envelope into `envelope`, using `time` (N floats) as scratch. `lifter`
        is 0 from `quefrencies` on. */
    static void smooth (fftwf_complex* spectrum, int n, const float* lifter, int quefrencies, float* time,
                        float* envelope, const Transforms& transforms);
};

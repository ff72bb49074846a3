/*
 * Checks the spectral envelope's smoothing against itself and against plain sums. A synthetic set
 * of peaks is drawn as a line and smoothed twice, once over every quefrency and once over the kept
 * ones, through the same transforms and work buffers. The line is compared with a direct
 * interpolation, the two envelopes with each other bit for bit, and the shorter run's envelope
 * with a cosine series computed without FFTW.
 */
#include "engine/stretch/KVSpectralEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Owns memory from fftwf_malloc, which is aligned for FFTW's vector code. Copying is deleted
// because two owners would free the same block. The contents start uninitialised.
template<typename T>
struct Buffer
{
    explicit Buffer (size_t n) : data (static_cast<T*> (fftwf_malloc (n * sizeof (T)))) {}
    ~Buffer() { fftwf_free (data); }
    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;
    T* data;
};

struct LifterCase
{
    int n;
    // The cut-off quefrency handed to makeLifter; 165.375 is three quarters of 44100 / 200, and
    // 360 three quarters of 96000 / 200.
    double qc;
};

class KVSpectralEnvelopeLifter : public ::testing::TestWithParam<LifterCase>
{
};

/** Peaks every 23 bins under two formant bumps, with ragged levels and one lone peak left out. */
void makePeaks (int bins, std::vector<int>& peaks, std::vector<float>& levels)
{
    // With 2049 bins this gives 89 peaks, at bins 11, 34 and so on to 2035. None lies on the first
    // or last bin, so the line's flat ends are exercised too.
    for (int k = 11, i = 0; k < bins - 1; k += 23, ++i)
    {
        // Position as a fraction of the spectrum, so the bumps keep their relative place at each
        // frame size.
        const double x = (double)k / bins;
        peaks.push_back (k);
        levels.push_back ((float)(-4.0 + 6.0 * std::exp (-200.0 * (x - 0.08) * (x - 0.08))
                                  + 3.0 * std::exp (-80.0 * (x - 0.3) * (x - 0.3)) - 0.4 * (i % 3) - 8.0 * x));
    }
}
} // namespace

// The smoothing needs the cepstrum only where the lifter keeps it: drawn and smoothed over the
// kept quefrencies only, the envelope has the same bits as over all of them, and both are the
// liftered cosine series of the line, summed directly in double.
TEST_P (KVSpectralEnvelopeLifter, KeptQuefrenciesGiveTheWholeEnvelope)
{
    const auto [n, qc] = GetParam();
    const int h = n / 2, bins = h + 1;
    Buffer<float> time ((size_t)n), envelope ((size_t)bins), whole ((size_t)bins), line ((size_t)bins),
        lifter ((size_t)bins);
    Buffer<fftwf_complex> spectrum ((size_t)bins), twiddles ((size_t)n / 8 + 1);
    KVSpectralEnvelope::Transforms transforms;
    KVSpectralEnvelope::plan (transforms, n, time.data, spectrum.data, FFTW_ESTIMATE);
    KVSpectralEnvelope::makeTwiddles (twiddles.data, n);
    transforms.twiddles = twiddles.data;
    const int kept = KVSpectralEnvelope::makeLifter (lifter.data, n, qc);
    ASSERT_GT (kept, 0);
    ASSERT_LE (kept, bins);
    // The tail must be exactly zero, not merely small: only then can leaving it out keep the
    // envelope's bits.
    for (int q = kept; q < bins; ++q)
        ASSERT_EQ (lifter.data[q], 0.0f);

    std::vector<int> peaks;
    std::vector<float> levels;
    makePeaks (bins, peaks, levels);
    std::vector<unsigned char> standsOut (peaks.size(), 1);
    // Peak 5, at bin 126, is left out, so the line has to run straight from peak 4 at bin 103 to
    // peak 6 at bin 149.
    standsOut[5] = 0;
    const auto count = (int)peaks.size();

    ASSERT_TRUE (KVSpectralEnvelope::drawLine (levels.data(), standsOut.data(), peaks.data(), nullptr, count,
                                               whole.data, n, bins, time.data, spectrum.data, transforms));
    // Smoothing works in place on `whole`. It has to finish before the next drawLine, which is
    // handed the same time and spectrum buffers.
    KVSpectralEnvelope::smooth (spectrum.data, n, lifter.data, bins, time.data, whole.data, transforms);
    ASSERT_TRUE (KVSpectralEnvelope::drawLine (levels.data(), standsOut.data(), peaks.data(), nullptr, count, line.data,
                                               n, kept, time.data, spectrum.data, transforms));
    // The line joins the peaks that stand out, flat beyond the outermost.
    std::vector<int> drawn;
    for (int i = 0; i < count; ++i)
        if (standsOut[(size_t)i] != 0)
            drawn.push_back (i);
    double lineError = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        // The search is for a peak strictly past k, so a bin on a drawn peak takes that peak as
        // its left end with t = 0. At bin 126 the ends are peaks 4 and 6, and t = 23 / 46 = 0.5.
        const auto next = std::find_if (drawn.begin(), drawn.end(), [&] (int i) { return peaks[(size_t)i] > k; });
        double expected;
        if (next == drawn.begin())
            expected = levels[(size_t)drawn.front()];
        else if (next == drawn.end())
            expected = levels[(size_t)drawn.back()];
        else
        {
            const int i0 = *(next - 1), i1 = *next;
            const double t = (double)(k - peaks[(size_t)i0]) / (peaks[(size_t)i1] - peaks[(size_t)i0]);
            expected = levels[(size_t)i0] + t * (levels[(size_t)i1] - levels[(size_t)i0]);
        }
        lineError = std::max (lineError, std::abs (expected - line.data[k]));
    }
    EXPECT_LT (lineError, 1.0e-5);

    // Smooths a copy, because the unsmoothed line is still needed for the direct sums below.
    std::memcpy (envelope.data, line.data, sizeof (float) * (size_t)bins);
    KVSpectralEnvelope::smooth (spectrum.data, n, lifter.data, kept, time.data, envelope.data, transforms);
    EXPECT_EQ (std::memcmp (envelope.data, whole.data, sizeof (float) * (size_t)bins), 0);

    std::vector<double> cepstrum ((size_t)kept);
    for (int q = 0; q < kept; ++q)
    {
        // The line stands for an even sequence of n points: bins 0 and h occur once, the others
        // twice by symmetry. At bin h the cosine is just +1 or -1, by the parity of q.
        double sum = line.data[0] + (q % 2 == 0 ? 1.0 : -1.0) * line.data[h];
        for (int k = 1; k < h; ++k)
            sum += 2.0 * line.data[k] * std::cos (M_PI * q * k / h);
        cepstrum[(size_t)q] = sum * lifter.data[q] / n;
    }
    double worst = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        // Quefrency h also counts once, and exists only if all bins are kept; the loop's limit
        // keeps it from being added again, doubled.
        double sum = cepstrum[0] + (kept > h ? (k % 2 == 0 ? 1.0 : -1.0) * cepstrum[(size_t)h] : 0.0);
        for (int q = 1; q < std::min (kept, h); ++q)
            sum += 2.0 * cepstrum[(size_t)q] * std::cos (M_PI * q * k / h);
        worst = std::max (worst, std::abs (sum - envelope.data[k]));
    }
    EXPECT_LT (worst, 1.0e-3);

    fftwf_destroy_plan (transforms.half);
    fftwf_destroy_plan (transforms.halfInverse);
    fftwf_destroy_plan (transforms.quarterInverse);
}

// 200 Hz at 44.1 and 96 kHz, a high base, the largest cut-off whose quefrencies fold onto none
// other, and a low base whose do.
INSTANTIATE_TEST_SUITE_P (CutOffs, KVSpectralEnvelopeLifter,
                          ::testing::Values (LifterCase{ 4096, 165.375 }, LifterCase{ 4096, 40.0 },
                                             LifterCase{ 4096, 512.0 }, LifterCase{ 8192, 360.0 },
                                             LifterCase{ 4096, 1500.0 }));

// Which of a frame's peaks are steady partials, from their frequencies and power over the frames before.
#include "engine/stretch/KVSignalStretch.h"

#include "engine/stretch/KVFastMath.h"
#include "engine/stretch/KVSignalStretchInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using KVSignalStretchInternal::hitBin;
using KVSignalStretchInternal::twoPi;

namespace
{
constexpr float estimateRise = 100.0f; // rise (20 dB) beyond which the phase-based frequency is unusable

// What makes a peak a steady partial (see markSteadyPeaks).
constexpr float steadyChange = 1.5f;       // power change (1.8 dB) from the previous frame it stays within
constexpr double steadyOffset = 0.5;       // bins its phase advance and its magnitude peak agree within
constexpr int steadySide = 3;              // bins beside it where its main lobe has ended
constexpr float steadyProminence = 100.0f; // how far (20 dB) it stands above one of those sides
constexpr int steadyFrames = 3;            // frames in a row it must pass to count
constexpr int steadyMemory = 5;            // longest run kept: one frame that changes drops it below steadyFrames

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
} // namespace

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

void KVSignalStretch::estimateFrequenciesByBand (int firstPeak, int endPeak)
{
    // Peaks lie in rising bins: runs of them share a hop, split where either frame's band read
    // through its whole window ends.
    if (lowWholeEnd == 0 && previousLowWholeEnd == 0)
    {
        estimateFrequencies (firstPeak, endPeak, synth.hopLength, synth.centreStep);
        return;
    }
    int from = firstPeak;
    for (const int edge : { std::min (lowWholeEnd, previousLowWholeEnd), std::max (lowWholeEnd, previousLowWholeEnd) })
    {
        int to = from;
        while (to < endPeak && peakBins[(size_t)to] < edge)
            ++to;
        if (to > from)
            estimateFrequencies (from, to, hopAt (peakBins[(size_t)from]), synth.centreStep);
        from = to;
    }
    if (from < endPeak)
        estimateFrequencies (from, endPeak, synth.hopLength, synth.centreStep);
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

void KVSignalStretch::weighSteadiness (int part)
{
    if (peakCount == 0)
        return;
    if (part == 0)
        std::fill (steadyRun.data, steadyRun.data + bins, (unsigned char)0);
    const int first = peakCount * part / steadinessParts, end = peakCount * (part + 1) / steadinessParts;
    estimateFrequenciesByBand (first, end);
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
    // Near a hit, the frames that hold the steady envelope of the frame before it give it to every
    // peak but a reset frame's: a cut window's lobes are wide and its runs short, so a held
    // chord's notes often fail the tests there, and the envelope of all peaks, drawn through the
    // hit's noise, would then scale a note transposed with its formants kept by 10-20 dB against
    // the frames beside it.
    synth.othersFollowSteady =
        !synth.resetFrame && (synth.heldSteady || (steadyCount > 0 && otherPower < 1.0e-3 * steadyPower));
}

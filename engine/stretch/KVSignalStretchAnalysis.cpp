// A frame's analysis: its cut window, its spectrum and power, its peaks, and a reset frame's split at its hit.
#include "engine/stretch/KVSignalStretch.h"

#include "engine/stretch/KVSignalStretchInternal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using KVSignalStretchInternal::endingBin;
using KVSignalStretchInternal::forRuns;
using KVSignalStretchInternal::hitBin;

namespace
{
constexpr int preGuard = 64;       // frames before a hit that earlier frames leave out
constexpr int postGuard = 512;     // frames after a hit that later frames leave out
constexpr float hitRise = 2.0f;    // level rise (3 dB) after an onset marking a bin as the hit's: it dominates
constexpr float endFall = 16.0f;   // level fall (12 dB) after an onset marking a bin as a sound the hit ends
constexpr float keptChange = 4.0f; // level change (6 dB) within which a cut frame keeps the last frame's low peak
// A cut frame reads its low band through the whole window unless the whole window's mean power
// there is this many times the cut one's (3 dB): then the hit carries it.
constexpr double lowHitShare = 2.0;
// Before a hit, it keeps the cut one where the whole window's is under this share of it (-1 dB):
// what the band holds ends at the hit.
constexpr double lowEndShare = 0.8;
// After a hit, it keeps the cut one as the hit's low body only where the hit raised the band's
// level by this much (3 dB) at its onset.
constexpr double bodyRise = 2.0;
constexpr float noteFloor = 0.01f; // -20 dB: a low maximum counting as a note against the band's loudest (power)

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

/** out[i] = x[i] * y[i] over n floats, eight a turn: the library's multiply spent as much on its
    loop as on the products. */
inline void multiplyInto (float* __restrict out, const float* __restrict x, const float* __restrict y, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8)
    {
        _mm_storeu_ps (out + i, _mm_mul_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (y + i)));
        _mm_storeu_ps (out + i + 4, _mm_mul_ps (_mm_loadu_ps (x + i + 4), _mm_loadu_ps (y + i + 4)));
    }
#endif
    for (; i < n; ++i)
        out[i] = x[i] * y[i];
}

/** The first of bins [from, to] where p is lowest, as a scan from `from` that moves only to a
    strictly lower value finds it (a NaN is never lower, and nothing is lower than a NaN at
    `from`). Four bins a vector from four on: the lowest value first (min (p, low) keeps low where
    p is NaN, and a minimum is the same in any order), then the first bin that equals it (none
    where it is a NaN: `from`); the last vector of each pass ends at `to`, over bins the pass has
    already seen. A scan of fewer bins runs without branches, which noise would make miss as often
    as not. */
inline int firstLowest (const float* p, int from, int to)
{
#if defined(__SSE2__)
    if (to - from >= 3)
    {
        __m128 low = _mm_set1_ps (p[from]);
        for (int k = from; k + 3 < to; k += 4)
            low = _mm_min_ps (_mm_loadu_ps (p + k), low);
        low = _mm_min_ps (_mm_loadu_ps (p + to - 3), low);
        low = _mm_min_ps (_mm_shuffle_ps (low, low, _MM_SHUFFLE (2, 3, 0, 1)), low);
        low = _mm_min_ps (_mm_shuffle_ps (low, low, _MM_SHUFFLE (1, 0, 3, 2)), low);
        for (int k = from; k + 3 < to; k += 4)
            if (const int lanes = _mm_movemask_ps (_mm_cmpeq_ps (_mm_loadu_ps (p + k), low)); lanes != 0)
                return k + std::countr_zero ((unsigned)lanes);
        const int lanes = _mm_movemask_ps (_mm_cmpeq_ps (_mm_loadu_ps (p + to - 3), low));
        return lanes != 0 ? to - 3 + std::countr_zero ((unsigned)lanes) : from;
    }
#endif
    int lowest = from;
    float lowestPower = p[from];
    for (int k = from + 1; k <= to; ++k)
    {
        const bool lower = p[k] < lowestPower;
        lowest = lower ? k : lowest;
        lowestPower = lower ? p[k] : lowestPower;
    }
    return lowest;
}
} // namespace

bool KVSignalStretch::buildWindow (int64_t centre, int64_t skipOnset, float* shaped, double& windowSum,
                                   double& centroid, int& riseEnd, int& fallEnd)
{
    // Cuts apply both to what the frame reads (input frames around the hit) and to where it writes
    // (output frames around the hit's output time): the frame must neither carry the hit nor cover
    // the output where only the reset frame should sound.
    const int64_t start = centre - frameSize / 2;
    const int64_t outputStart = outputCount;
    bool cut = false;
    riseEnd = 0;
    fallEnd = noFall;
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
            // Its edge rises slowly: a steep edge spreads the partials that go on under the hit
            // over many bins, which the hit's noise peaks then claim. Its synthesis weighs it in
            // once more from the edge's foot (see weighAroundHits).
            const int64_t end = std::max (local, outputLocal) + postGuard;
            for (int64_t n = std::max<int64_t> (0, end - cutPostTaper); n < std::min<int64_t> (frameSize, end); ++n)
                shaped[(size_t)n] *= cutRise[(size_t)(n - (end - cutPostTaper))];
            zeroBelow = std::max (zeroBelow, std::clamp<int64_t> (end - cutPostTaper, 0, frameSize));
            if (skipOnset == INT64_MIN)
                riseEnd = std::max (riseEnd, (int)std::clamp<int64_t> (end, 0, frameSize + cutPostTaper));
            std::fill (shaped, shaped + std::clamp<int64_t> (end - cutPostTaper, 0, frameSize), 0.0f);
        }
        else
        {
            // A frame before the hit ends before it, so the hit does not leak backwards. Its edge
            // falls over 3 ms: one falling over 0.7 ms spread a close chord's notes further over
            // each other's regions (see weighAroundHits), which weighs it out once more up to the
            // edge's foot.
            const int64_t from = std::min (local, outputLocal) - preGuard;
            if (skipOnset != INT64_MIN)
            {
                // A reset frame ends before a later hit over a fade's length: nothing weighs it out
                // where that hit's reset frame takes over, and over a longer edge both sound at
                // small weights, where what each spreads past its edge is divided back up by their
                // small sum (a hit 12 ms before the next peaked 1.9 dB over its source at double speed).
                for (int64_t n = std::max<int64_t> (0, from - cutTaper); n < std::min<int64_t> (frameSize, from); ++n)
                    shaped[(size_t)n] *=
                        (float)(0.5 + 0.5 * std::cos (M_PI * (double)(n - (from - cutTaper)) / cutTaper));
            }
            else
                for (int64_t n = std::max<int64_t> (0, from - cutPreTaper); n < std::min<int64_t> (frameSize, from);
                     ++n)
                    shaped[(size_t)n] *= cutFall[(size_t)(n - (from - cutPreTaper))];
            zeroFrom = std::min (zeroFrom, std::clamp<int64_t> (from, 0, frameSize));
            if (skipOnset == INT64_MIN)
                fallEnd = (int)std::clamp<int64_t> (std::min<int64_t> (fallEnd, from), -joinSpan, noFall);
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

int KVSignalStretch::keepLowPeaks (int low, float threshold)
{
    // A window cut around a hit has a main lobe two to eight times as wide as the whole one, so
    // the notes of a low chord, 2-4 bins apart, merge into one peak there whenever their phases
    // line up. The note that lost its peak would turn with its neighbour's phase, and every frame
    // after would go on from that: the chord's middle note cancels for tens of milliseconds after
    // a hit. So a cut frame adds to its own low peaks each of the last frame's with none of its own
    // within a bin, and each note turns with its own phase. Cut frames come in runs around a hit
    // and hand the peaks on from the last whole frame.
    const float* p = power.data;
    unsigned char* flag = peakFlags.data;
    for (int k = 0; k < low; ++k)
        flag[k] = 0;
    for (int i = 0; i < peakCount; ++i)
        flag[peakBins[(size_t)i]] = 1;
    for (int i = 0; i < lowPeakCount; ++i)
    {
        const int q = lowPeaks[(size_t)i];
        const bool near = flag[q] != 0 || (q >= 1 && flag[q - 1] == 1) || (q + 1 < low && flag[q + 1] == 1);
        // Only a sound that goes on at about its level (a kick's low sweep does not).
        const float now = p[q] * currentPowerScale, before = previousPower[(size_t)q] * previousPowerScale;
        if (!near && p[q] > threshold && now < keptChange * before && before < keptChange * now)
            flag[q] = 2;
    }
    int count = 0;
    for (int k = 0; k < low; ++k)
        if (flag[k] != 0)
            peakBins[(size_t)count++] = k;
    return count;
}

void KVSignalStretch::sharedLowBins (const FrameJob& job, int low)
{
    // Two notes of a low chord 2-3 bins apart share the bins between their peaks: each of those
    // carries both, in a mix that turns with the notes' beat. Given to one note's region, a shared
    // bin turns the other note with that note's phase, and the overlap-add of the frames cancels
    // part of it: a chord's lower notes wander by several decibels from frame to frame. So the
    // bins between two close peaks become peaks of their own, which the synthesis splits between
    // the two notes (see synthesiseSharedBin). When the notes' phases line up, their lobes merge
    // into one peak, between them or on the louder; the last frame's two peaks are kept then
    // instead, while both their bins still hold a note (a note that ended leaves its bin the
    // other's far flank). Only where the lobes are the whole window's, on frames that are no hit's
    // own. Moved up, each note's share moves with its note: given whole to one note, a held A2
    // minor chord's notes wandered with their beat, 6-15 dB down after many hits. Not moved down,
    // where the notes draw closer than the window tells apart and the split made more such dips
    // than it took (a fifth down, 16 against 5).
    unsigned char* flag = peakFlags.data;
    const float* p = power.data;
    const bool split = !job.reset() && job.transpose >= 1.0f && (!job.cut || lowWholeEnd >= low);
    if (split && havePrevious)
        for (int i = 0; i + 1 < lowMaximaCount; ++i)
        {
            const int a = lowMaxima[(size_t)i], b = lowMaxima[(size_t)i + 1];
            if (b - a < 2 || b - a > sharedGap)
                continue;
            // One maximum over the two (between them or on either): merged.
            int inside = 0, at = -1;
            for (int k = a; k <= b; ++k)
                if (flag[k] != 0)
                {
                    ++inside;
                    at = k;
                }
            if (inside == 1 && std::min (p[a], p[b]) > mergedFloor * p[at])
            {
                flag[at] = 0;
                flag[a] = flag[b] = 1;
            }
        }
    lowMaximaCount = 0;
    int last = -sharedGap - 1;
    for (int k = 0; k < low; ++k)
    {
        sharedBin[(size_t)k] = 0;
        if (flag[k] != 1)
            continue;
        lowMaxima[(size_t)lowMaximaCount++] = k;
        if (split && k - last >= 2 && k - last <= sharedGap)
            for (int b = last + 1; b < k; ++b)
                flag[b] = sharedBin[(size_t)b] = 2;
        last = k;
    }
    sharedEnd = split ? low : 0;
}

void KVSignalStretch::findPeaks (const FrameJob& job, int part)
{
    // In two parts: the peaks, then the regions they own.
    const float* p = power.data;
    if (part == 1)
    {
        // Each peak owns the bins up to the (first) power minimum between it and its neighbours.
        if (peakCount > 0)
            regionStart[0] = 0;
        for (int i = 1; i < peakCount; ++i)
            regionStart[(size_t)i] = firstLowest (p, peakBins[(size_t)i - 1] + 1, peakBins[(size_t)i]);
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
    const int low = std::min (inner, std::max (2, closePeakBins()));
    const auto isLowPeak = [p, threshold, n = bins] (int k)
    {
        const float v = p[k];
        return !(v <= threshold) && !(k >= 1 && v <= p[k - 1]) && !(k + 1 < n && v < p[k + 1]);
    };
    unsigned char* flag = peakFlags.data;
    for (int k = 0; k < low; ++k)
        flag[k] = isLowPeak (k) ? 1 : 0;
    sharedLowBins (job, low);
    for (int k = 0; k < low; ++k)
        if (flag[k] != 0)
            peakBins[(size_t)peakCount++] = k;
    // Not moving down, where each output bin goes to the nearest moved peak: a kept peak there
    // took bins from a kick's regions (a factory break at -12 st lost 0.7 dB of a hit).
    if (job.cut && !job.reset() && job.transpose >= 1.0f && havePrevious && lowWholeEnd == 0)
        peakCount = keepLowPeaks (low, threshold);
    // Shared bins are no note's own: a cut frame after this one keeps only the notes.
    lowPeakCount = 0;
    for (int i = 0; i < peakCount; ++i)
        if (peakBins[(size_t)i] >= sharedEnd || sharedBin[(size_t)peakBins[(size_t)i]] == 0)
            lowPeaks[(size_t)lowPeakCount++] = peakBins[(size_t)i];
    // Inside, without branches: whether a bin is a peak is as good as random, so branches would miss.
    // Counted in a local: the member could alias the list being written, and the compiler would
    // then store and reload it for every bin.
    int count = peakCount;
    int* list = peakBins.data;
    int from = low;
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

bool KVSignalStretch::nearHit (int64_t due) const
{
    // A frame falling at `due` sounds up to a frame after it: a reset frame within a frame before
    // it, or a hit it can see placed within a frame and a hop after it, is near.
    if (due - lastResetStart < frameSize)
        return true;
    for (int i = firstPending; i < onsetCount; ++i)
        if (visible (onsets[(size_t)i]) && onsets[(size_t)i].output < due + frameSize + hop)
            return true;
    return false;
}

int KVSignalStretch::claimTail()
{
    for (int slot = 0; slot < tailSlots; ++slot)
        if (!tails[(size_t)slot].waiting)
        {
            tails[(size_t)slot] = { outputCount, true, false };
            return slot;
        }
    return -1;
}

void KVSignalStretch::addTails (bool all)
{
    // Two hops after its frame, the input holds every hit whose output lies in a waiting part
    // (its reset frame is placed half a frame before that output), and the output there is still
    // to be read. In frame order, so the sums do not depend on the slots.
    for (;;)
    {
        int next = -1;
        for (int slot = 0; slot < tailSlots; ++slot)
        {
            const Tail& t = tails[(size_t)slot];
            if (t.waiting && (all || outputCount >= t.due + frameSize / 2)
                && (next < 0 || t.due < tails[(size_t)next].due))
                next = slot;
        }
        if (next < 0)
            return;
        // A frame still running finishes first (its stages' output does not depend on when).
        while (!tails[(size_t)next].stored && jobCount > 0)
            runStage (jobs[(size_t)firstJob]);
        addTail (next);
    }
}

void KVSignalStretch::addTail (int slot)
{
    Tail& t = tails[(size_t)slot];
    t.waiting = false;
    if (!t.stored)
        return;
    // The part ends before the first hit known now that sounds in it, as buildWindow ends a frame
    // that sees a hit coming, weighed out before it as weighAroundHits weighs such a frame.
    const int half = frameSize / 2;
    int64_t from = frameSize + joinSpan;
    for (int i = 0; i < onsetCount; ++i)
        if (visible (onsets[(size_t)i]) && onsets[(size_t)i].output > t.due)
            from = std::min (from, onsets[(size_t)i].output - t.due - preGuard);
    const int end = (int)std::clamp<int64_t> (from, half, frameSize);
    const int weighed = (int)std::clamp<int64_t> (from - joinSpan, half, end);
    const int64_t mask = outputRingSize - 1;
    const auto gain = [&] (int n)
    {
        const int64_t d = from - n; // > 0 before the cut's foot
        const float fall = d >= cutPreTaper ? 1.0f : cutFall[(size_t)(cutPreTaper - d)];
        return d >= joinSpan ? 1.0f : fall * joinWeights[(size_t)d];
    };
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* ring = outputRing[(size_t)ch].data;
        const float* part = tailOutput[(size_t)(slot * channelCount + ch)].data;
        for (int n = half; n < weighed; ++n)
            ring[(t.due + n) & mask] += part[n - half];
        for (int n = weighed; n < end; ++n)
            ring[(t.due + n) & mask] += part[n - half] * gain (n);
    }
    const float* uncut = toneNormWeight.data;
    for (int n = half; n < weighed; ++n)
        normRing[(size_t)((t.due + n) & mask)] += uncut[n];
    for (int n = weighed; n < end; ++n)
        normRing[(size_t)((t.due + n) & mask)] += uncut[n] * gain (n);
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
    job.cut =
        buildWindow (centre, resetOnset, job.cutWindow.data, job.windowSum, job.centroid, job.riseEnd, job.fallEnd);
    // Not with the formants moved from the source's: the drum loop at twice the speed, formants an
    // octave up, came out 1.6 dB quieter (not traced). Moving down, see chooseLowBand.
    job.lowWhole = job.cut && !job.reset() && formant == 1.0f;
    // A transposing frame carries its partials up to half a bin off the frequency their phases
    // advance by, which the window centred on the frame turns into a pitch wobble at the hop rate
    // (see KVSignalStretchTables.cpp): it takes the transposing window, whose weight lies later in
    // the frame. Near a hit the frames keep the centred one, which leaves the hit its level (the
    // later weight lets the frames before the hit, which do not hold it, weigh over it). Above 1.5
    // times the speed a frame's output reaches hits its input does not show yet: its later half
    // waits until they are known (see Tail), or, with no slot free, the frame keeps the centred
    // window. Untransposed frames carry their partials at their own frequency.
    job.toneWindow = std::abs (transpose - 1.0f) > 1.0e-6f && !job.cut && !nearHit (outputCount);
    job.tail = job.toneWindow && mapRate > maxToneWindowRate ? claimTail() : -1;
    job.toneWindow = job.toneWindow && (mapRate <= maxToneWindowRate || job.tail >= 0);
    const float* w = job.cut ? job.cutWindow.data : window.data;
    // Zero-phase analysis: the frame is rotated by N/2 so that phases refer to its centre. A frame
    // reads its input at its analysis, which saves a frame-sized copy per channel that would be
    // cold again by then; in play a reset frame's read and its hit's measure, cold frame-sized
    // arrays each, are then its analysis stages' and spread with them, not all in the call its hit
    // falls in. In the latency after a reset (a seat's run, which paces the calls that capture)
    // it reads here, so that its stages, owed where the latency ends, carry no more than before.
    job.inRing = centre + frameSize / 2 <= inputCount && (!job.reset() || outputCount >= outputLatency());
    if (!job.inRing)
    {
        for (int ch = 0; ch < channelCount; ++ch)
        {
            readFrame (inputRing[(size_t)ch].data, w, centre - frameSize / 2, job.time[(size_t)ch].data);
            if (job.lowWhole)
                readFrame (inputRing[(size_t)ch].data, window.data, centre - frameSize / 2,
                           job.narrow[(size_t)ch].data);
        }
        if (captureReadTally != nullptr)
            *captureReadTally += channelCount * (job.lowWhole ? 2 : 1);
    }
    // Scaled down, its narrowed input is read in stages of its own (see captureNarrowed).
    job.narrowRead = 0;
    job.serial = ++captureSerial;
    hitFrameCount += job.reset() ? 1 : 0;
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
    const float* g = job.toneWindow ? toneGate.data : gate.data;
    const float* uncut = job.toneWindow ? toneNormWeight.data : normWeight.data;
    // A waiting part adds its share with itself (see addTail).
    const int end = job.tail >= 0 ? frameSize / 2 : frameSize;
    int from = 0, to = 0;
    if (w != nullptr)
    {
        weighedSpan (job, from, to);
        joinWeightsOver (job, from, to, gainScratch.data);
    }
    const float* joined = gainScratch.data;
    forRuns (
        job.due, outputRingSize, frameSize,
        [&] (int a, int b, size_t at)
        {
            float* norm = normRing.data + at;
            if (w == nullptr)
                for (int i = 0; i < std::min (b, end) - a; ++i)
                    norm[i] += uncut[a + i];
            else
            {
                // A cut frame: weighed as weighAroundHits weighs its output, in plain loops
                // (vectorised) outside the span it weighs.
                const int lo = std::clamp (from, a, b), hi = std::clamp (to, lo, b);
                for (int i = 0; i < lo - a; ++i)
                    norm[i] += (w[a + i] * w[a + i]) * g[a + i];
                for (int i = lo - a; i < hi - a; ++i)
                    norm[i] += ((w[a + i] * w[a + i]) * g[a + i]) * joined[a + i - from];
                for (int i = hi - a; i < b - a; ++i)
                    norm[i] += (w[a + i] * w[a + i]) * g[a + i];
            }
        },
        ringAddFrom (job));
    if (job.tail >= 0)
        tails[(size_t)job.tail].stored = true;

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
    previousLowWholeEnd = lowWholeEnd;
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
                 multiplyInto (out, ring + at, w + a, b - a);
             });
}

void KVSignalStretch::analyse (FrameJob& job, int ch)
{
    // A reset frame's later stages read its windowed input again: it is kept in `time`. Any other
    // frame's goes to the scratch, free since the frame before finished all its stages. Read here
    // or at the capture, the products are the same, so the spectrum is.
    float* time = job.inRing && !job.reset() ? timeBuffer.data : job.time[(size_t)ch].data;
    if (job.inRing)
        readFrame (inputRing[(size_t)ch].data, job.cut ? job.cutWindow.data : window.data, job.centre - frameSize / 2,
                   time);
    fftwf_execute_dft_r2c (forwardPlan, time, spectrum[(size_t)ch].data);
    if (job.reset())
        measureSourceHit (job, ch);
    if (job.lowWhole)
        analyseLowWhole (job, ch);
}

void KVSignalStretch::analyseLowWhole (FrameJob& job, int ch)
{
    // Only the bins below closePeakBins are wanted: the frame is filtered by two running sums of
    // lowStep indices (nulls on every multiple of N / lowStep bins, so what folds onto the low bins
    // is 48 dB down or more) and taken every lowStep-th index, circularly, and a transform of
    // N / lowStep gives those bins, the filter's response divided out: a small part of a whole
    // transform's cost. The scratch is free again once the cut read's transform has run.
    float* time = job.inRing ? timeBuffer.data : job.narrow[(size_t)ch].data;
    if (job.inRing)
        readFrame (inputRing[(size_t)ch].data, window.data, job.centre - frameSize / 2, time);
    // Each output index m weighs the block of lowStep indices before m * lowStep rising (1 to
    // lowStep) and the block from there falling (lowStep - 1 to 0): the two running sums, from each
    // block's sum and its sum weighed by the index within it. Circular: block -1 is the last.
    const int blocks = frameSize / lowStep;
    const auto sums = [time] (int q, float& sum, float& moment)
    {
        const float* x = time + q * lowStep;
        sum = moment = 0.0f;
        for (int i = 0; i < lowStep; ++i)
        {
            sum += x[i];
            moment += (float)i * x[i];
        }
    };
    float lastSum = 0.0f, lastMoment = 0.0f;
    sums (blocks - 1, lastSum, lastMoment);
    for (int m = 0; m < blocks; ++m)
    {
        float sum = 0.0f, moment = 0.0f;
        sums (m, sum, moment);
        lowTime[(size_t)m] = (lastMoment + lastSum) + ((float)(lowStep - 1) * sum - moment);
        lastSum = sum;
        lastMoment = moment;
    }
    fftwf_execute_dft_r2c (lowPlan, lowTime.data, lowSpectrum.data);
    auto* whole = beforeSpectrum[(size_t)ch].data;
    for (int k = 0; k < std::min (bins, closePeakBins()); ++k)
    {
        const Complex z = Complex (lowSpectrum[(size_t)k][0], lowSpectrum[(size_t)k][1]) * lowGains[(size_t)k];
        whole[k][0] = z.real();
        whole[k][1] = z.imag();
    }
}

bool KVSignalStretch::severalLowNotes (int low) const
{
    // Maxima of the whole window's band within 20 dB of its loudest: a kick's body is one sweep.
    const auto at = [&] (int k)
    {
        float p = 0.0f;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const auto* x = beforeSpectrum[(size_t)ch].data;
            p += x[k][0] * x[k][0] + x[k][1] * x[k][1];
        }
        return p;
    };
    float loudest = 0.0f;
    for (int k = 0; k < low; ++k)
        loudest = std::max (loudest, at (k));
    int notes = 0;
    float below = at (0), here = at (1);
    for (int k = 1; k + 1 < low && notes < 2; ++k)
    {
        const float above = at (k + 1);
        notes += here > noteFloor * loudest && here > below && here >= above ? 1 : 0;
        below = here;
        here = above;
    }
    return notes >= 2;
}

void KVSignalStretch::chooseLowBand (const FrameJob& job)
{
    // A window cut around a hit has a main lobe two to eight times as wide as the whole one: the
    // notes of a low chord, 2-4 bins apart, merge there, their phases are read as one and the
    // overlap-add cancels them after the hit. A burst of noise spreads its energy over the whole
    // spectrum, so the low band holds little of it against a held chord: there the whole window
    // tells the notes apart and their phases go on as in any frame. Where the hit carries the low
    // band (a kick), the frame keeps its cut spectrum, which leaves the hit out. The cut edges'
    // weighing (weighAroundHits) leaves the frame's output near the hit to the reset frame.
    lowWholeEnd = 0;
    if (!job.lowWhole)
        return;
    const int low = std::min (bins, closePeakBins());
    const float* w = job.cutWindow.data;
    float lanes[8] = {};
    for (int n = 0; n + 8 <= frameSize; n += 8)
        for (int l = 0; l < 8; ++l)
            lanes[l] += w[n + l] * w[n + l];
    double cutSquares = 0.0;
    for (float v : lanes)
        cutSquares += v;
    double cut = 0.0, whole = 0.0;
    for (int ch = 0; ch < channelCount; ++ch)
        for (int k = 0; k < low; ++k)
        {
            const auto* c = spectrum[(size_t)ch].data;
            const auto* x = beforeSpectrum[(size_t)ch].data;
            cut += (double)c[k][0] * c[k][0] + (double)c[k][1] * c[k][1];
            whole += (double)x[k][0] * x[k][0] + (double)x[k][1] * x[k][1];
        }
    // Power per unit of squared window: the band's mean power in either window.
    // Cut before a hit, the whole window also reads what the hit cuts off: a low sound that ends at
    // the hit (a kick's tail under the next hat) reads weaker there, and taken whole the frame would
    // carry it up to the hit. There the band is taken whole only where it goes on through the hit.
    const auto before = job.fallEnd != noFall && whole * cutSquares < lowEndShare * cut * wholeSquares;
    // Cut after a hit, the window reads the hit's own low body (a kick's) where the whole window
    // reads that band weaker. Moving down, where each output bin goes to the nearest moved peak,
    // the whole window's narrower peaks took bins from that body's regions (a factory
    // four-on-the-floor at 1.77, -12 st: a hit 3.5 dB under its source): there the cut band stays.
    // A held chord under a burst of noise reads as strong or stronger through the whole window.
    // A held chord's beat reads the whole window as weak as that, 0.8-1.0 of the cut one (a D3
    // minor chord a fifth down lost a note by 10 dB after hits), and the cut window merges its
    // notes: the band stays whole where the hit hardly raised it at its onset and the whole window
    // tells several notes apart. A kick's body (0.88-0.90 on a factory loop) is one sweep.
    const auto body = job.transpose < 1.0f && job.fallEnd == noFall && whole * cutSquares < cut * wholeSquares
                      && !(hitLowRise < bodyRise && severalLowNotes (low));
    // Moving up, a band holding one note has no neighbour for the cut lobes to merge it with: read
    // whole, it only strays from the cut read of the rest of the frame. C4 major an octave up (its
    // E4 across the band's edge) left a hit with its root's phase off by 10 degrees rms, not 6, and
    // its E4 rose by up to 1.1 dB before the next: 0.1-0.2 dB more besides its notes between hits.
    // Moving down, such a band is still read whole (C4 major a fifth down was 0.1-0.8 dB cleaner so).
    const auto single = job.transpose > 1.0f && !severalLowNotes (low);
    if (!(cutSquares > 0.0) || before || body || single || whole * cutSquares > lowHitShare * cut * wholeSquares)
        return;
    for (int ch = 0; ch < channelCount; ++ch)
        std::memcpy (static_cast<void*> (spectrum[(size_t)ch].data), beforeSpectrum[(size_t)ch].data,
                     sizeof (fftwf_complex) * (size_t)low);
    lowWholeEnd = low;
}

void KVSignalStretch::keepOverwrittenInput (int64_t end)
{
    // Input up to `end` is about to be written, over the ring's frames from end - ringSize on: a
    // frame not yet analysed that reads any of them takes its copy now (a caller feeding far more
    // input than it plays; never at the rates a track plays).
    for (int i = 0; i < jobCount; ++i)
    {
        FrameJob& job = jobs[(size_t)((firstJob + i) % maxJobs)];
        if (job.centre - frameSize / 2 >= end - ringSize)
            continue;
        if (job.scalesDown())
            for (int ch = job.narrowRead; ch < channelCount; ++ch)
                captureNarrowed (job, ch);
        if (!job.inRing || job.stage >= channelCount)
            continue;
        const float* w = job.cut ? job.cutWindow.data : window.data;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            readFrame (inputRing[(size_t)ch].data, w, job.centre - frameSize / 2, job.time[(size_t)ch].data);
            if (job.lowWhole)
                readFrame (inputRing[(size_t)ch].data, window.data, job.centre - frameSize / 2,
                           job.narrow[(size_t)ch].data);
        }
        job.inRing = false;
    }
}

void KVSignalStretch::measurePower (const FrameJob& job)
{
    // In plain loops over the bins the compiler vectorises, a pair of channels in the first, so
    // that a stereo frame writes the power once; the first assigns what adding it to zero would (a
    // power is never -0), and the sums keep the channels' order.
    chooseLowBand (job);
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
    // The whole window's sum is N/2: its bins' power per unit of the cut window.
    lowPowerExcess = 0.0;
    if (lowWholeEnd > 0)
    {
        const auto toCut = (float)(job.windowSum * job.windowSum * 4.0 / ((double)frameSize * frameSize));
        for (int k = 0; k < lowWholeEnd; ++k)
        {
            lowPowerExcess += (double)p[k] * (1.0f - toCut);
            p[k] *= toCut;
        }
    }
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

void KVSignalStretch::markHitBins (const FrameJob& job, int part)
{
    // A bin carries the hit when its level after the onset (per unit of window) rises above its
    // level before it so far that the hit dominates it; steady partials keep their propagated
    // phase. Part 0 weighs the window on either side of the onset (a frame's length of sums, as
    // dear as the bins, where a cut window or another onset index needs them), parts 1 and 2
    // classify the bins' lower and upper halves.
    if (part == 0)
    {
        const int from = onsetIndex (job);
        const float* w = job.cut ? job.cutWindow.data : window.data;
        double after = 0.0, before = 0.0;
        if (!job.cut && windowSumsOnset == from)
        {
            before = windowSumsBefore;
            after = windowSumsAfter;
        }
        else
        {
            for (int n = 0; n < frameSize; ++n)
                (n < from ? before : after) += w[n];
            if (!job.cut)
            {
                windowSumsOnset = from;
                windowSumsBefore = before;
                windowSumsAfter = after;
            }
        }
        synth.afterScale = after > 0.0 ? (float)(1.0 / (after * after)) : 0.0f;
        // With (almost) no window before the hit, nothing was there before it: every bin rises.
        synth.beforeScale = before > 1.0e-3 * (before + after) ? (float)(1.0 / (before * before)) : 0.0f;
        synth.risenPower = synth.otherPower = 0.0;
        return;
    }
    const float afterScale = synth.afterScale, beforeScale = synth.beforeScale;
    // A bin that falls away at the onset is a sound the hit cuts off (a choked tail): it ends
    // where the input ends it only with the phases it was analysed with; propagated, it would
    // stop at whatever phase it had reached and ring on into the hit's attack.
    const int first = part == 1 ? 0 : bins / 2, end = part == 1 ? bins / 2 : bins;
    double hitPower = synth.risenPower, otherPower = synth.otherPower;
    for (int k = first; k < end; ++k)
    {
        const float rise = afterPower[(size_t)k] * afterScale, base = beforePower[(size_t)k] * beforeScale;
        hitBins[(size_t)k] = rise > hitRise * base && afterPower[(size_t)k] > 0.0f ? hitBin
                             : endFall * rise < base                               ? endingBin
                                                                                   : 0;
        (hitBins[(size_t)k] == hitBin ? hitPower : otherPower) += afterPower[(size_t)k];
    }
    synth.risenPower = hitPower;
    synth.otherPower = otherPower;
    if (part == 1)
        return;
    // The band below closePeakBins as a whole, for the frames cut after the hit (see chooseLowBand).
    double lowRise = 0.0, lowBase = 0.0;
    for (int k = 0; k < std::min (bins, closePeakBins()); ++k)
    {
        lowRise += afterPower[(size_t)k] * afterScale;
        lowBase += beforePower[(size_t)k] * beforeScale;
    }
    hitLowRise = lowBase > 0.0 ? lowRise / lowBase : lowRise > 0.0 ? HUGE_VAL : 0.0;
    synth.afterTotal = hitPower + otherPower;
}

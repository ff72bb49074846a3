// A transposing reset frame scales the regions carrying its hit in frequency instead of moving
// them. Each step here is one stage of the frame (or one part of one), so that no block of output
// carries a whole transform pair or a pass over every channel's spectrum.
#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Complex = std::complex<float>;

/** The sum of x[i]^2 over n floats, in eight running sums: the compiler vectorises it. */
float squares (const float* x, int n)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l)
            lanes[l] += x[i + l] * x[i + l];
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += x[i] * x[i];
    for (float v : lanes)
        sum += v;
    return sum;
}

/** x[i] *= 1 + fade[i] * (gain + slope * i - 1) over n floats: a plain loop, vectorised. */
void ramp (float* x, const float* fade, int n, float gain, float slope)
{
    for (int i = 0; i < n; ++i)
        x[i] *= 1.0f + fade[i] * (gain + slope * (float)i - 1.0f);
}

/** The spectrum x at bin i + frac, interpolated linearly (the top bin stands alone). */
Complex interpolated (const fftwf_complex* x, int i, float frac, int bins)
{
    const Complex a (x[i][0], x[i][1]);
    return i + 1 < bins ? a + frac * (Complex (x[i + 1][0], x[i + 1][1]) - a) : a;
}
} // namespace

void KVSignalStretch::makeNarrowWindow (const FrameJob& job, int end)
{
    // The reset frame's window narrowed about its centre by t, w(N/2 + (n - N/2) / t): scaled
    // down, what it reads fills the frame with the normal window instead of wrapping around it.
    const auto key = job.cut ? job.serial : 0;
    if (narrowWindowTranspose == job.transpose && narrowWindowKey == key)
        return;
    // Made in parts, the window holds the job's values only up to narrowPartEnd; another job's
    // window made meanwhile (an early read) starts it over.
    if (narrowPartTranspose != job.transpose || narrowPartKey != key)
    {
        narrowPartKey = key;
        narrowPartTranspose = job.transpose;
        narrowPartEnd = 0;
        narrowWindowTranspose = 0.0f;
    }
    const int half = frameSize / 2;
    const float* w = job.cut ? job.cutWindow.data : window.data;
    for (int n = narrowPartEnd; n < end; ++n)
    {
        const float at = (float)half + (float)(n - half) / job.transpose;
        const int i = (int)std::floor (at);
        narrowWindow[(size_t)n] = i >= 0 && i + 1 < frameSize ? w[i] + (at - (float)i) * (w[i + 1] - w[i]) : 0.0f;
    }
    narrowPartEnd = std::max (narrowPartEnd, end);
    if (narrowPartEnd == frameSize)
    {
        narrowWindowKey = key;
        narrowWindowTranspose = job.transpose;
    }
}

void KVSignalStretch::captureNarrowed (FrameJob& job, int ch)
{
    // One channel's narrowed input, read from the ring after the frame's capture (together with
    // the window, it cost a third of a 32-sample block at 96 kHz there): the ring keeps it until
    // an append would overwrite it, which reads what is left first (keepOverwrittenInput).
    if (ch < job.narrowRead)
        return;
    makeNarrowWindow (job, frameSize);
    readFrame (inputRing[(size_t)ch].data, narrowWindow.data, job.centre - frameSize / 2, job.narrow[(size_t)ch].data);
    job.narrowRead = ch + 1;
}

void KVSignalStretch::analyseNarrowed (FrameJob& job, int ch, int step)
{
    // The narrowed frame, whole and split at the onset as the hit split does; the captured
    // narrowed input is spent by it. Each step writes only this channel's arrays.
    float* time = job.narrow[(size_t)ch].data;
    auto* whole = narrowSpectrum[(size_t)ch].data;
    auto* before = narrowBefore[(size_t)ch].data;
    if (step == 0)
    {
        fftwf_execute_dft_r2c (forwardPlan, time, whole);
        return;
    }
    silenceBeforeOnset (job, time);
    fftwf_execute_dft_r2c (forwardPlan, time, before);
    for (int k = 0; k < bins; ++k)
        for (int c = 0; c < 2; ++c)
            before[k][c] = whole[k][c] - before[k][c];
}

template<typename Body>
void KVSignalStretch::forHitRegions (const FrameJob& job, int part, int parts, Body&& body) const
{
    // Calls body (region, first output bin, end output bin) for each region carrying the hit whose
    // first output bin lies in `part` of `parts` equal ranges of the output bins it can reach (the
    // spectrum, or its lower t of it scaled down; the last also takes those scaled past its top).
    // The first output bin rises with the region, so the parts in turn visit the regions in the
    // order one pass would.
    const float t = job.transpose;
    const int reach = std::clamp ((int)std::ceil ((float)bins * t), 1, bins);
    for (int i = 0; i < peakCount; ++i)
    {
        const int from = (int)std::ceil ((float)regionStart[(size_t)i] * t);
        const int at = from >= reach ? parts - 1 : (int)((int64_t)from * parts / reach);
        if (at != part || peakCarriesHit[(size_t)i] == 0)
            continue;
        const int end = i + 1 < peakCount ? regionStart[(size_t)i + 1] : bins;
        body (i, from, std::min (bins, (int)std::ceil ((float)end * t)));
    }
}

void KVSignalStretch::measureHitLevel (const FrameJob& job, int part)
{
    // Scaled up, the hit keeps the power of its source regions divided by t (its content is
    // compressed in time), so what moves past the top of the spectrum (most of a hat) does not
    // take the hit's level with it. The sums run over the parts in one order, as a single pass's.
    const float inverse = 1.0f / job.transpose;
    if (part == 0)
        synth.hitPower = synth.scaledPower = 0.0;
    forHitRegions (job, part, hitLevelParts,
                   [&] (int i, int from, int to)
                   {
                       const int end = i + 1 < peakCount ? regionStart[(size_t)i + 1] : bins;
                       for (int j = regionStart[(size_t)i]; j < end; ++j)
                           synth.hitPower += power[(size_t)j];
                       for (int ch = 0; ch < channelCount; ++ch)
                           for (int j = from; j < to; ++j)
                           {
                               const float source = (float)j * inverse;
                               const int s = (int)source;
                               synth.scaledPower +=
                                   std::norm (interpolated (spectrum[(size_t)ch].data, s, source - (float)s, bins));
                           }
                   });
    if (part + 1 == hitLevelParts)
        synth.hitLevel = synth.scaledPower > 0.0
                             ? (float)std::min (std::sqrt (synth.hitPower * inverse / synth.scaledPower), 4.0)
                             : 1.0f;
}

void KVSignalStretch::scaleHitRegions (const FrameJob& job, int ch, int part)
{
    // Output bin j of a hit region takes the source spectrum at j / t: the frame's content
    // compressed (or stretched) in time by t about its centre, where the hit sits. The hit keeps
    // its waveform, level and onset and sounds like a sampler's transposition of it. The envelope
    // correction is left out: it reshapes the hit's spectrum regardless of its time structure
    // (a kick scaled down by an octave, formants kept, peaked 2.9 dB over its input with it).
    // A region may reach past its part's range, so the channel is cleared once, before its first.
    auto* hit = hitSynthesis[(size_t)ch].data;
    auto* hitBefore = hitBeforeSynthesis[(size_t)ch].data;
    if (part == 0)
    {
        std::memset (static_cast<void*> (hit), 0, sizeof (fftwf_complex) * (size_t)bins);
        std::memset (static_cast<void*> (hitBefore), 0, sizeof (fftwf_complex) * (size_t)bins);
    }
    const float inverse = 1.0f / job.transpose;
    const bool down = job.scalesDown();
    // Scaled down, nothing is lost and the level is 1 / t.
    const float level = down ? inverse : synth.hitLevel;
    const auto* whole = (down ? narrowSpectrum : spectrum)[(size_t)ch].data;
    const auto* split = (down ? narrowBefore : beforeSpectrum)[(size_t)ch].data;
    forHitRegions (job, part, hitScaleParts,
                   [&] (int i, int from, int to)
                   {
                       const auto k = (size_t)peakBins[(size_t)i];
                       const Complex value (spectrum[(size_t)ch][k][0], spectrum[(size_t)ch][k][1]);
                       const float magnitude = std::abs (value);
                       const Complex unit = magnitude > 0.0f ? value / magnitude : Complex (1.0f, 0.0f);
                       for (int j = from; j < to; ++j)
                       {
                           const float source = (float)j * inverse;
                           const int s = (int)source;
                           const Complex y = interpolated (whole, s, source - (float)s, bins) * level;
                           const Complex z = interpolated (split, s, source - (float)s, bins) * level;
                           hit[j][0] = y.real();
                           hit[j][1] = y.imag();
                           hitBefore[j][0] = z.real();
                           hitBefore[j][1] = z.imag();
                       }
                       phasor[(size_t)(i * channelCount + ch)] = unit;
                       if (ch == 0)
                           for (int j = from; j < to; ++j)
                               owner[(size_t)j] = (int16_t)i;
                   });
}

void KVSignalStretch::makeHitCorrection (const FrameJob& job, int part)
{
    // Scaled up, the hit carries the window scaled too, w(N/2 + t (n - N/2)), where the overlap-add
    // divides by w(n): undo the difference, so the hit keeps its level through the frame. Where
    // the scaled window runs out the frame holds no hit, and the gain stays bounded.
    const int half = frameSize / 2;
    const float t = job.transpose;
    const float* w = job.cut ? job.cutWindow.data : window.data;
    const int end = frameSize * (part + 1) / hitCorrectionParts;
    for (int n = frameSize * part / hitCorrectionParts; n < end; ++n)
    {
        const float at = (float)half + t * (float)(n - half);
        const int i = (int)std::floor (at);
        float scaled = 0.0f;
        if (i >= 0 && i + 1 < frameSize)
            scaled = w[i] + (at - (float)i) * (w[i + 1] - w[i]);
        hitCorrection[(size_t)n] = w[n] / std::max (scaled, 0.4f);
    }
}

void KVSignalStretch::hitToTime (const FrameJob& job, int ch, int step)
{
    // The scaled hit goes back to time, then its pre-hit part into the shared scratch, which the
    // next stage (always this channel's blend, nothing in between) reads at once.
    float* hit = hitTime[(size_t)ch].data;
    float* before = timeBuffer.data;
    if (step == 0)
    {
        fftwf_execute_dft_c2r (inversePlan, hitSynthesis[(size_t)ch].data, hit);
        return;
    }
    if (step == 1)
    {
        fftwf_execute_dft_c2r (inversePlan, hitBeforeSynthesis[(size_t)ch].data, before);
        return;
    }
    // The scaled hit sounds its pre-hit part up to the hit as the rest of the frame does.
    fadeFromBefore (hit, before, job.transpose > 1.0f ? hitCorrection.data : nullptr);
}

namespace
{
constexpr int hitSpanDivisor = 6;      // a hit's level is held over the first N/6 frames after it (15 ms at 44.1 kHz)
constexpr int peakReachDivisor = 9;    // and is looked for over its first N/9 frames (10.4 ms at 44.1 kHz)
constexpr int peakSpanDivisor = 96;    // its loudest millisecond: N/96 frames (1 ms at 44.1 kHz)
constexpr double peakHeadroom = 1.122; // energy (0.5 dB) that millisecond may gain over its source's
constexpr double peakFloor = 0.631;    // energy (-2 dB) below which that hold takes no hit
constexpr double heldPeak = 1.0;       // energy it is taken down to once over that (its source's)
constexpr double hitHeadroom = 1.122;  // energy (0.5 dB) a reset frame may add over its source there
constexpr double hitFloor = 0.794;     // energy (-1 dB) below which it is lifted
constexpr double maxHitLift = 1.414;   // the largest lift (3 dB)
constexpr int taperLength = 32;        // the hit's fade-in, as makeHitFade makes it
// The loudest millisecond is held once its energy rises past this (0.25 dB) over its source's:
// held only past the headroom, an untransposed hit over a held vowel kept up to 0.5 dB over its
// source where overlapping frames left 0.2 dB, and the frames after the hit, joining it within
// those milliseconds, add to what the frame alone holds.
constexpr double peakTrigger = 1.059;
static_assert (peakSpanDivisor == hitSpanDivisor * 16,
               "a hit's span holds hitBlocks blocks of its loudest millisecond");
constexpr int peakPasses = 8;        // the loudest millisecond's hold: windows taken down at most
constexpr double peakCheck = 0.999;  // a loudest millisecond this near its bound is looked at again
constexpr double peakMargin = 0.99;  // and what each takes off beyond the bound (0.1 dB)
constexpr double minHitShare = 0.25; // the least of its source's energy a scaled hit's block takes
constexpr float minShapeGain = 0.5f, maxShapeGain = 2.0f; // a scaled hit's course is reshaped within +-6 dB
} // namespace

void KVSignalStretch::measureSourceHit (FrameJob& job, int ch)
{
    // The windowed input over the span after the onset, as the frame comes back from its
    // transforms (zero-phase order). Over a span a little shorter than the one the frame's output
    // is held over: a loud millisecond of the source just past where the attack is heard raises
    // no bound there.
    weighHeard (job);
    const auto figures =
        hitSpanFigures (job, job.time[(size_t)ch].data, 1.0, peakEnd (job) - frameSize / (2 * peakSpanDivisor));
    job.sourceHitEnergy[ch] = figures.energy;
    job.sourceHitPeak[ch] = figures.loudest();
    if (job.scaleHits)
        measureSourceBlocks (job, ch);
    measureSourcePreHit (job, ch, job.time[(size_t)ch].data);
}

void KVSignalStretch::measureSourceBlocks (FrameJob& job, int ch) const
{
    // What shapeScaledHit gives the scaled hit: the windowed input's energy per block of the span.
    const int from = onsetIndex (job), block = frameSize / peakSpanDivisor;
    for (int b = 0; b < hitBlocks; ++b)
        job.sourceHitBlocks[ch][b] = frameSquares (job.time[(size_t)ch].data, from + b * block, from + (b + 1) * block);
}

double KVSignalStretch::frameSquares (const float* time, int from, int to) const
{
    // Frame index n sits at (n + N/2) mod N: contiguous on either side of N/2.
    const int half = frameSize / 2;
    to = std::min (to, frameSize);
    double sum = 0.0;
    if (from < std::min (to, half))
        sum += squares (time + from + half, std::min (to, half) - from);
    if (std::max (from, half) < to)
        sum += squares (time + std::max (from, half) - half, to - std::max (from, half));
    return sum;
}

int KVSignalStretch::fadeStart (const FrameJob& job) const
{
    // The hit's fade rises once, just before the hit: from there back to where it is still 0.
    int start = onsetIndex (job);
    while (start > 0 && hitFade[(size_t)start - 1] > 0.0f)
        --start;
    return start;
}

void KVSignalStretch::rampFrame (float* time, int from, int to, float gain, float slope) const
{
    const int half = frameSize / 2;
    if (from < std::min (to, half))
        ramp (time + from + half, hitFade.data + from, std::min (to, half) - from, gain, slope);
    if (std::max (from, half) < to)
    {
        const int a = std::max (from, half);
        ramp (time + a - half, hitFade.data + a, to - a, gain + slope * (float)(a - from), slope);
    }
}

void KVSignalStretch::measureHitPeriod()
{
    // The mean period of what sounds after the hit, weighted by power: where low sounds (a kick,
    // a bass) carry much of it, short blocks of it follow their waveform rather than their course.
    // Bins from N/16 up have periods under 16 frames, far shorter than a block: left out, they
    // change the mean by less than that.
    double periods = 0.0;
    for (int k = 1; k < std::min (bins, frameSize / 16); ++k)
        periods += afterPower[(size_t)k] / (double)k;
    synth.hitPeriod = synth.afterTotal > 0.0 ? (float)((double)frameSize * periods / synth.afterTotal) : 0.0f;
}

void KVSignalStretch::shapeScaledHit (const FrameJob& job, int ch, const float* rest, float* hit) const
{
    // Scaling a hit in frequency scales its course in time by 1 / t: scaled up, it rises and
    // decays sooner than its source, so its first milliseconds peak over the source's at the same
    // energy; scaled down, it rises later and its peak falls under the source's. A sampler's
    // transposition does that, but here the frames after the hit carry the source's course on at
    // the source's pace, so the hit's first span follows its source's course: block by block, the
    // scaled hit takes the energy the source holds there less what the rest of the frame (the
    // sounds moved under it) holds. The blocks are averaged over two mean periods of what sounds
    // there (see measureHitPeriod), so that low sounds shape it by their course only; under a
    // kick or a bass that is the whole span, one gain, as the frame's hold gives anyway.
    const int from = onsetIndex (job), block = frameSize / peakSpanDivisor;
    const double transformScale = 1.0 / ((double)frameSize * frameSize); // the transforms' factor N
    double source[hitBlocks], others[hitBlocks], scaled[hitBlocks];
    for (int b = 0; b < hitBlocks; ++b)
    {
        source[b] = job.sourceHitBlocks[ch][b];
        others[b] = frameSquares (rest, from + b * block, from + (b + 1) * block) * transformScale;
        scaled[b] = frameSquares (hit, from + b * block, from + (b + 1) * block) * transformScale;
    }
    const double period = synth.hitPeriod / std::min (1.0f, job.transpose);
    const int width = (int)std::clamp (std::ceil (2.0 * period / block), 1.0, (double)hitBlocks);
    float gains[hitBlocks];
    for (int b = 0; b < hitBlocks; ++b)
    {
        double s = 0.0, o = 0.0, h = 0.0;
        const int first = std::clamp (b - width / 2, 0, hitBlocks - width);
        for (int i = first; i < first + width; ++i)
        {
            s += source[i];
            o += others[i];
            h += scaled[i];
        }
        const double wanted = std::max (s - o, minHitShare * s);
        gains[b] = h > 0.0 ? std::clamp ((float)std::sqrt (wanted / h), minShapeGain, maxShapeGain) : 1.0f;
    }
    // Between the blocks' centres the gain moves linearly; after the last it returns to 1 over
    // another span, where the frames after the hit take over. It starts with the hit's fade.
    const int end = std::min (frameSize, from + 2 * hitBlocks * block);
    const auto knotAt = [&] (int i) { return std::min (end, i < hitBlocks ? from + (2 * i + 1) * block / 2 : end); };
    const auto knotGain = [&] (int i) { return i < hitBlocks ? gains[i] : 1.0f; };
    const int start = std::min (fadeStart (job), end);
    rampFrame (hit, start, std::max (start, knotAt (0)), gains[0], 0.0f);
    for (int i = 0; i < hitBlocks; ++i)
    {
        const int a = std::max (start, knotAt (i)), b = knotAt (i + 1);
        if (a >= b)
            continue;
        const float slope = (knotGain (i + 1) - knotGain (i)) / (float)(b - knotAt (i));
        rampFrame (hit, a, b, knotGain (i) + slope * (float)(a - knotAt (i)), slope);
    }
}

void KVSignalStretch::weighHeard (const FrameJob& job)
{
    // Where a frame sounds alone, the overlap-add divides its window out again (at a cut edge, by
    // no less than a quarter): its squares are heard times 1 / window^2. An uncut window's depend
    // on where the hit lies in it alone, nearly always its centre: kept for the next.
    const int onset = onsetIndex (job);
    if (!job.cut && heardWeightsOnset == onset)
        return;
    const float* w = job.cut ? job.cutWindow.data : window.data;
    const int start = peakStart (job), end = peakEnd (job);
    for (int n = start; n < end; ++n)
    {
        const float v = std::max (0.25f, w[n]);
        heardWeights[(size_t)(n - start)] = 1.0f / (v * v);
    }
    heardWeightsOnset = job.cut ? -1 : onset;
}

const float* KVSignalStretch::squaresHeard (const float* time, int start, int end)
{
    // Frame index n sits at (n + N/2) mod N: plain loops on either side of N/2, vectorised.
    const int half = frameSize / 2;
    float* out = heardSquares.data;
    const float* weights = heardWeights.data;
    for (int n = start; n < std::min (end, half); ++n)
        out[n - start] = time[n + half] * time[n + half] * weights[n - start];
    for (int n = std::max (start, half); n < end; ++n)
        out[n - start] = time[n - half] * time[n - half] * weights[n - start];
    return out;
}

KVSignalStretch::HitSpan KVSignalStretch::hitSpanFigures (const FrameJob& job, const float* time, double scale, int end)
{
    // A hit's level is heard in its loudest millisecond: a window that short follows its attack,
    // and one sample's peak would follow only the phases of its partials. It is looked for from a
    // millisecond before the hit to 10 ms after it, where its attack is heard (later the frames
    // after it join in). A frame's samples carry its window, 1 dB down 10 ms from its centre,
    // which the overlap-add divides out where the frame sounds alone: measured with it, a
    // millisecond late in the span would seem 1 dB quieter than it sounds.
    const int from = onsetIndex (job), to = std::min (frameSize, from + frameSize / hitSpanDivisor);
    HitSpan figures;
    figures.energy = frameSquares (time, from, to);
    const int span = std::max (1, frameSize / peakSpanDivisor), start = peakStart (job);
    const float* heard = squaresHeard (time, start, end);
    double running = 0.0;
    for (int i = 0; i < end - start; ++i)
    {
        running += heard[i];
        if (i >= span)
            running -= heard[i - span];
        double& loudest = start + i < from ? figures.lead : figures.peak;
        loudest = std::max (loudest, running);
    }
    figures.energy *= scale;
    figures.peak *= scale;
    figures.lead *= scale;
    return figures;
}

int KVSignalStretch::peakStart (const FrameJob& job) const
{
    // The milliseconds centred from one before the hit on.
    const int span = frameSize / peakSpanDivisor;
    return std::max (0, onsetIndex (job) - span - span / 2);
}

int KVSignalStretch::peakEnd (const FrameJob& job) const
{
    // Up to the millisecond centred N/9 (10.4 ms) after the hit.
    return std::min (frameSize, onsetIndex (job) + frameSize / peakReachDivisor + frameSize / (2 * peakSpanDivisor));
}

void KVSignalStretch::capHitLevel (const FrameJob& job, int ch, float* time)
{
    // A reset frame sounds alone over the first milliseconds after its hit: there the hit keeps
    // its source's level. The moved regions smear what came before the hit (a loud hit just
    // before it) across the onset, and a hit scaled down decays more slowly than its source:
    // either can make it louder than it was, so it is brought back to the source's level plus a
    // little headroom, fading in with the hit. A hit scaled an octave down comes out up to 3 dB
    // weaker than a sampler's transposition of it (parts of it fall in regions moved as tones):
    // one more than a decibel below its source is lifted, within bounds.
    const int half = frameSize / 2;
    // Made again for each channel: a capture between two channels' stages may have used them.
    weighHeard (job);
    // The transforms leave a factor N in the frame.
    const auto figures = hitSpanFigures (job, time, 1.0 / ((double)frameSize * frameSize), peakEnd (job));
    const double sum = figures.energy;
    const double floor = hitFloor * job.sourceHitEnergy[ch];
    // The loudest millisecond is held too: a hit can keep its energy and still peak louder where
    // the sounds under it add up otherwise than in the source. Held by a gain, it is not taken
    // more than 2 dB below its source's energy: a hit that weak would sound lost, not tamed.
    const double peakAllowed = figures.peak > 0.0 ? std::max (peakFloor * job.sourceHitEnergy[ch],
                                                              sum * peakHeadroom * job.sourceHitPeak[ch] / figures.peak)
                                                  : sum;
    const double allowed = std::min (hitHeadroom * job.sourceHitEnergy[ch], peakAllowed);
    double peakGain = 1.0; // what the gain below does to the loudest millisecond's energy
    if (sum > allowed)
    {
        const auto cap = (float)std::sqrt (allowed / sum);
        peakGain = (double)cap * cap;
        // Before the hit's fade the gain is 1: only the frame from there on is scaled.
        rampFrame (time, fadeStart (job), frameSize, cap, 0.0f);
    }
    else if (sum < floor && sum > 0.0)
    {
        // Lifted as the hit starts (over its first frames): a lift before it would sound as pre-echo.
        // It is lifted no further than its source's loudest millisecond: the headroom is what the
        // stretch may leave over that, not room for a lift to fill.
        const double peakRoom = figures.peak > 0.0 ? job.sourceHitPeak[ch] / figures.peak : 1.0;
        const auto lift =
            (float)std::min ({ std::sqrt (floor / sum), maxHitLift, std::sqrt (std::max (1.0, peakRoom)) });
        peakGain = (double)lift * lift;
        for (int r = 0; r < frameSize; ++r)
        {
            const int n = (r + half) & (frameSize - 1);
            time[r] *= 1.0f + hitFade[(size_t)std::max (0, n - taperLength)] * (lift - 1.0f);
        }
    }
    // The gain reaches the whole span after the hit: the loudest millisecond there went with it,
    // within rounding; those before the hit it leaves as they are.
    if (std::max (figures.lead, figures.peak * peakGain) > peakTrigger * job.sourceHitPeak[ch] * peakCheck)
        holdLoudestMillisecond (job, ch, time);
}

void KVSignalStretch::holdLoudestMillisecond (const FrameJob& job, int ch, float* time)
{
    // A sound the stretch carries through the hit at another phase than the source's (a kick's
    // tail under a snare) adds up with the hit otherwise in its loudest millisecond: up to 2 dB
    // louder at the same energy. A gain over the whole hit cannot take that back without taking
    // its energy with it, so a millisecond over the source's loudest (past peakTrigger) is taken
    // down where it is, one millisecond at a time with a short fade either side: the hit's energy
    // barely moves. Each pass takes the loudest window to the source's level itself, not to the
    // headroom's edge: the frames after the hit join it within those milliseconds and add to what
    // the frame alone holds (held to the edge, untransposed drum hits peaked up to 0.64 dB over
    // their source where their frames had left them at 0.0). A few passes leave none over it.
    const int half = frameSize / 2, from = peakStart (job), to = peakEnd (job);
    const int span = std::max (1, frameSize / peakSpanDivisor);
    const double limit = heldPeak * job.sourceHitPeak[ch] * ((double)frameSize * frameSize);
    const auto z = [&] (int n) { return (n + half) & (frameSize - 1); };
    if (!(limit > 0.0))
        return;
    for (int pass = 0; pass < peakPasses; ++pass)
    {
        const float* heard = squaresHeard (time, from, to);
        double running = 0.0, loudest = 0.0;
        int at = from;
        for (int i = 0; i < to - from; ++i)
        {
            running += heard[i];
            if (i >= span)
                running -= heard[i - span];
            if (running > loudest)
            {
                loudest = running;
                at = from + i;
            }
        }
        if (loudest <= limit)
            return;
        // The window (at - span, at] to the bound, with a little to spare; raised-cosine fades of a
        // window's length before and after it.
        const auto dip = (float)(peakMargin * std::sqrt (limit / loudest));
        for (int n = std::max (0, at - 2 * span + 1); n <= std::min (frameSize - 1, at + span); ++n)
        {
            const int outside = n <= at - span ? at - span + 1 - n : n > at ? n - at : 0;
            const auto weight = (float)(0.5 + 0.5 * std::cos (M_PI * outside / (span + 1)));
            time[z (n)] *= 1.0f + weight * (dip - 1.0f);
        }
    }
}

void KVSignalStretch::weighedSpan (const FrameJob& job, int& from, int& to) const
{
    // From the first weighed index to the last (between a rise and a fall the weight is 1);
    // outside it the window is 0 or the weight 1.
    const int rise = job.riseEnd - cutPostTaper;
    from = frameSize;
    to = 0;
    if (job.riseEnd > 0)
    {
        from = rise;
        to = rise + joinSpan;
    }
    if (job.fallEnd != noFall)
    {
        from = std::min (from, job.fallEnd - joinSpan);
        to = std::max (to, job.fallEnd);
    }
    from = std::clamp (from, 0, frameSize);
    to = std::clamp (to, from, frameSize);
}

void KVSignalStretch::joinWeightsOver (const FrameJob& job, int from, int to, float* out) const
{
    // In plain runs, not a weight per index with its branches: finishFrame's loop over them then
    // vectorises. The products are weighAroundHits' own, rise times fall.
    const float* weights = joinWeights.data;
    int n = from;
    if (job.riseEnd > 0)
    {
        const int rise = job.riseEnd - cutPostTaper;
        for (; n < std::min (to, rise); ++n)
            out[n - from] = 0.0f;
        for (; n < std::min (to, rise + joinSpan); ++n)
            out[n - from] = weights[n - rise];
    }
    for (; n < to; ++n)
        out[n - from] = 1.0f;
    const int64_t fall = job.fallEnd;
    for (int k = (int)std::clamp<int64_t> (fall - joinSpan + 1, from, to),
             end = (int)std::clamp<int64_t> (fall, from, to);
         k < end; ++k)
        out[k - from] *= weights[fall - k];
    for (int k = (int)std::clamp<int64_t> (fall, from, to); k < to; ++k)
        out[k - from] = 0.0f;
}

void KVSignalStretch::weighAroundHits (const FrameJob& job, float* time) const
{
    // A frame after a hit leaves the hit out by a window cut to rise 9-12 ms after it. Its
    // synthesis spreads what it carries over the frame (the moved and turned regions no longer
    // vanish where that window does), so at the foot of the rise it holds far more than the
    // window's share of the sound: up to 17 dB over it once the window sum divides it out. Where
    // the frame joins the reset frame, that spread (a kick's tail at another phase than the reset
    // frame's) lifted the hit's loudest millisecond by up to 1.5 dB; weighed by the rise squared
    // (finishFrame weighs its window sum alike), the frame joined where it carries the sound
    // instead of its spread. A cut window is also too short to tell a close chord's notes apart:
    // each note's region holds much of its neighbours', which the region's turn moves with it,
    // and the chord's level rippled by +-3 dB where such frames sound (a note 5-7 dB down for
    // 10-30 ms after some hits, above 1.25x and transposed). Weighed in (and out, before a hit)
    // over 12 ms, they leave those milliseconds to the reset frame, which reads the whole window.
    // Frame index n sits at (n + N/2) mod N.
    // The rise's weight and the fall's in a pass each (their product where both reach), plain
    // loops on either side of N/2.
    const int half = frameSize / 2;
    const float* weights = joinWeights.data;
    if (job.riseEnd > 0)
    {
        const int rise = job.riseEnd - cutPostTaper;
        const int from = std::max (0, rise), to = std::min (frameSize, rise + joinSpan);
        for (int n = from; n < std::min (to, half); ++n)
            time[n + half] *= weights[n - rise];
        for (int n = std::max (from, half); n < to; ++n)
            time[n - half] *= weights[n - rise];
    }
    if (job.fallEnd != noFall)
    {
        const int fall = job.fallEnd;
        const int from = std::max (0, fall - joinSpan + 1), to = std::min (frameSize, fall);
        for (int n = from; n < std::min (to, half); ++n)
            time[n + half] *= weights[fall - n];
        for (int n = std::max (from, half); n < to; ++n)
            time[n - half] *= weights[fall - n];
    }
}

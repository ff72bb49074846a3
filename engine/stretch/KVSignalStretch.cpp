#include "engine/stretch/KVSignalStretch.h"

#include "engine/base/KVResidentMemory.h"
#include "engine/stretch/KVSpectralEnvelope.h"
#include "engine/stretch/KVStretchPlans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int maxNeed = 65536; // the largest single input request the ring must hold

/** out = ring * gain over n frames of an output ring, which is cleared: unaliased parameters, so
    that the compiler vectorises it. */
void takeScaled (float* __restrict ring, const float* __restrict gain, float* __restrict out, int n)
{
    for (int i = 0; i < n; ++i)
    {
        out[i] = ring[i] * gain[i];
        ring[i] = 0.0f;
    }
}

/** gain = 1 / max (norm, floor) over n frames of the normalising ring, which is cleared, in one
    pass (the sums are never NaN, where the maximum's operand order would tell): the compiler
    keeps a branch in that loop, so the vector part is written out. */
void takeGains (float* __restrict norm, float* __restrict gain, float floor, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 floors = _mm_set1_ps (floor), ones = _mm_set1_ps (1.0f);
    for (; i + 4 <= n; i += 4)
    {
        _mm_storeu_ps (gain + i, _mm_div_ps (ones, _mm_max_ps (_mm_loadu_ps (norm + i), floors)));
        _mm_storeu_ps (norm + i, _mm_setzero_ps());
    }
#endif
    for (; i < n; ++i)
    {
        gain[i] = 1.0f / std::max (norm[i], floor);
        norm[i] = 0.0f;
    }
}

/** takeGains, then takeScaled for both channels of a stereo pair, in one pass: the gains are not
    stored and read back. */
void takeStereo (float* __restrict norm, float floor, float* __restrict left, float* __restrict right,
                 float* __restrict outLeft, float* __restrict outRight, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 floors = _mm_set1_ps (floor), ones = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 gain = _mm_div_ps (ones, _mm_max_ps (_mm_loadu_ps (norm + i), floors));
        _mm_storeu_ps (norm + i, zero);
        _mm_storeu_ps (outLeft + i, _mm_mul_ps (_mm_loadu_ps (left + i), gain));
        _mm_storeu_ps (left + i, zero);
        _mm_storeu_ps (outRight + i, _mm_mul_ps (_mm_loadu_ps (right + i), gain));
        _mm_storeu_ps (right + i, zero);
    }
#endif
    for (; i < n; ++i)
    {
        const float gain = 1.0f / std::max (norm[i], floor);
        norm[i] = 0.0f;
        outLeft[i] = left[i] * gain;
        left[i] = 0.0f;
        outRight[i] = right[i] * gain;
        right[i] = 0.0f;
    }
}

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}
} // namespace

template<typename T>
void KVSignalStretch::FftwArray<T>::allocate (size_t count)
{
    release();
    // Zeroed with every page resident: a page first touched on the audio thread faults there, and a
    // playing instance's resident size would creep up as its frames reach new buffers.
    data = static_cast<T*> (KVResidentMemory::allocate (sizeof (T) * count));
}

template<typename T>
void KVSignalStretch::FftwArray<T>::release()
{
    KVResidentMemory::release (data);
    data = nullptr;
}

KVSignalStretch::KVSignalStretch() = default;

KVSignalStretch::~KVSignalStretch()
{
    releaseAll();
}

void KVSignalStretch::releaseAll()
{
    {
        std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        forwardPlan = inversePlan = nullptr;
        if (lowPlan != nullptr)
            fftwf_destroy_plan (lowPlan);
        lowPlan = nullptr;
        auto& t = envelopeTransforms;
        for (auto* plan : { &t.half, &t.halfInverse, &t.quarterInverse })
        {
            if (*plan != nullptr)
                fftwf_destroy_plan (*plan);
            *plan = nullptr;
        }
    }
    for (auto* list : { &inputRing, &outputRing })
    {
        for (auto& a : *list)
            a.release();
        list->clear();
    }
    for (auto* list : { &spectrum, &previousSpectrum, &synthesis, &beforeSpectrum, &beforeSynthesis, &hitSynthesis,
                        &hitBeforeSynthesis, &narrowSpectrum, &narrowBefore })
    {
        for (auto& a : *list)
            a.release();
        list->clear();
    }
    phasor.release();
    previousPhasor.release();
    for (auto& job : jobs)
    {
        job.cutWindow.release();
        for (auto* list : { &job.time, &job.narrow })
        {
            for (auto& a : *list)
                a.release();
            list->clear();
        }
    }
    jobCount = 0;
    for (auto& a : hitTime)
        a.release();
    hitTime.clear();
    for (auto& a : tailOutput)
        a.release();
    tailOutput.clear();
    for (auto* a :
         { &hitFade, &lifter, &timeBuffer, &gainScratch, &hitCorrection, &heardWeights, &heardSquares, &narrowWindow,
           &normRing, &power, &previousPower, &envelope, &fullEnvelope, &afterPower, &beforePower })
        a->release();
    envelopeSpectrum.release();
    lowTime.release();
    lowSpectrum.release();
    lowGains.release();
    tables.reset();
    owner.release();
    previousOwner.release();
    peakBins.release();
    lowPeaks.release();
    lowMaxima.release();
    sharedBin.release();
    peakOmega.release();
    peakSteady.release();
    peakLevel.release();
    peakStandsOut.release();
    peakFlags.release();
    steadyRun.release();
    previousSteadyRun.release();
    hitBins.release();
    peakCarriesHit.release();
    peakReachesGoOn.release();
    regionStart.release();
    binGains.release();
    KVResidentMemory::releaseArena (this);
    channelCount = 0;
}

void KVSignalStretch::configure (int channels, int block, int /*interval*/)
{
    releaseAll();
    channelCount = std::clamp (channels, 1, maxChannels);
    frameSize = 256;
    while (frameSize * 2 <= std::min (block, maxFrameSize))
        frameSize *= 2;
    // One region for all arrays, not a mapping each: every configuration with this channel count
    // and frame size cuts the same arrays, so the region is cut to what the last one used.
    const KVResidentMemory::Scope arena (KVResidentMemory::arenaOf (this),
                                         (std::uint64_t)channelCount << 32 | (std::uint64_t)frameSize);
    hop = frameSize / 4;
    bins = frameSize / 2 + 1;
    ringSize = nextPowerOfTwo (2 * frameSize + maxNeed);
    gridOffset = std::clamp ((int)std::lround (gridFraction * hop), 0, hop - 1);
    outputRingSize = 2 * frameSize;

    const auto n = (size_t)frameSize, k = (size_t)bins;
    hitFade.allocate (n);
    gainScratch.allocate (n);
    hitCorrection.allocate (n);
    heardWeights.allocate ((size_t)hop);
    heardWeightsOnset = -1;
    windowSumsOnset = -1;
    heardSquares.allocate ((size_t)hop);
    narrowWindow.allocate (n);
    narrowWindowTranspose = 0.0f; // the uncut window may be another size now
    narrowPartTranspose = 0.0f;
    lifter.allocate (k);
    timeBuffer.allocate (n);
    envelopeSpectrum.allocate (k);
    lowTime.allocate (n / lowStep);
    lowSpectrum.allocate (n / (2 * lowStep) + 1);
    lowGains.allocate ((size_t)closePeakBins());
    for (int b = 0; b < closePeakBins(); ++b)
    {
        // The filter (two running sums of lowStep frame indices, peaking one index before the
        // output's) has the response e^(-i w) (sin (lowStep w / 2) / sin (w / 2))^2 at
        // w = 2 pi b / N; taking every lowStep-th index divides the transform by lowStep.
        const double w = 2.0 * M_PI * b / frameSize;
        const double size = b == 0 ? (double)lowStep : std::sin (lowStep * w / 2.0) / std::sin (w / 2.0);
        const auto gain = std::polar ((double)lowStep / (size * size), w);
        lowGains[(size_t)b] = Complex ((float)gain.real(), (float)gain.imag());
    }

    tables = Tables::share (frameSize);
    window.data = tables->window.data();
    wholeSquares = 0.0;
    for (int i = 0; i < frameSize; ++i)
        wholeSquares += (double)window[(size_t)i] * window[(size_t)i];
    gate.data = tables->gate.data();
    offsetGains.data = tables->offsetGains.data();
    normWeight.data = tables->normWeight.data();
    gateScaled.data = tables->gateScaled.data();
    toneGate.data = tables->toneGate.data();
    toneNormWeight.data = tables->toneNormWeight.data();
    toneGateScaled.data = tables->toneGateScaled.data();
    toneOffsetGains.data = tables->toneOffsetGains.data();
    cutFall.data = tables->cutFall.data();
    cutRise.data = tables->cutRise.data();
    joinWeights.data = tables->joinWeights.data();
    envelopeTransforms.twiddles = reinterpret_cast<const fftwf_complex*> (tables->twiddles.data());
    normRing.allocate ((size_t)outputRingSize);
    power.allocate (k);
    previousPower.allocate (k);
    envelope.allocate (k);
    fullEnvelope.allocate (k);
    std::fill (envelope.data, envelope.data + k, 1.0f);
    std::fill (fullEnvelope.data, fullEnvelope.data + k, 1.0f);
    owner.allocate (k);
    previousOwner.allocate (k);
    peakBins.allocate (k);
    lowPeaks.allocate ((size_t)closePeakBins() + 2);
    lowMaxima.allocate ((size_t)closePeakBins() + 2);
    sharedBin.allocate ((size_t)closePeakBins() + 2);
    peakOmega.allocate (k);
    peakSteady.allocate (k);
    peakLevel.allocate (k);
    peakStandsOut.allocate (k);
    peakFlags.allocate (k);
    steadyRun.allocate (k);
    previousSteadyRun.allocate (k);
    hitBins.allocate (k);
    peakCarriesHit.allocate (k);
    peakReachesGoOn.allocate (k);
    afterPower.allocate (k);
    beforePower.allocate (k);
    regionStart.allocate (k);
    binGains.allocate (k);

    const auto c = (size_t)channelCount;
    inputRing.resize (c);
    outputRing.resize (c);
    spectrum.resize (c);
    previousSpectrum.resize (c);
    synthesis.resize (c);
    beforeSpectrum.resize (c);
    beforeSynthesis.resize (c);
    hitSynthesis.resize (c);
    hitBeforeSynthesis.resize (c);
    narrowSpectrum.resize (c);
    narrowBefore.resize (c);
    hitTime.resize (c);
    phasor.allocate (k * c);
    previousPhasor.allocate (k * c);
    for (size_t ch = 0; ch < c; ++ch)
    {
        inputRing[ch].allocate ((size_t)ringSize);
        outputRing[ch].allocate ((size_t)outputRingSize);
        spectrum[ch].allocate (k);
        previousSpectrum[ch].allocate (k);
        synthesis[ch].allocate (k);
        beforeSpectrum[ch].allocate (k);
        beforeSynthesis[ch].allocate (k);
        hitSynthesis[ch].allocate (k);
        hitBeforeSynthesis[ch].allocate (k);
        narrowSpectrum[ch].allocate (k);
        narrowBefore[ch].allocate (k);
        hitTime[ch].allocate (n);
    }
    tailOutput.resize ((size_t)tailSlots * c);
    for (auto& a : tailOutput)
        a.allocate (n / 2);
    for (auto& job : jobs)
    {
        job.cutWindow.allocate (n);
        for (auto* list : { &job.time, &job.narrow })
        {
            list->resize (c);
            for (auto& a : *list)
                a.allocate (n);
        }
    }

    {
        // The same plans in every process, so the output is reproducible.
        std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
        KVStretchPlans::make (frameSize, timeBuffer.data, envelopeSpectrum.data, KVStretchPlans::prepare(), forwardPlan,
                              inversePlan, envelopeTransforms);
        lowPlan = fftwf_plan_dft_r2c_1d (frameSize / lowStep, lowTime.data, lowSpectrum.data, FFTW_ESTIMATE);
    }

    // The block is a tenth of a second: a hundredth of it is the 10 ms refractory time.
    detector.configure (std::max (1, block / 10));
    setFormantBase ((float)formantBase);
    reset();
}

void KVSignalStretch::setFormantBase (float baseFraction)
{
    if (!std::isfinite (baseFraction) || baseFraction <= 0.0f)
        return;
    formantBase = baseFraction;
    if (lifter.data != nullptr)
        lifterKept = KVSpectralEnvelope::makeLifter (lifter.data, frameSize, 0.75 / formantBase);
}

void KVSignalStretch::setTransposeFactor (float factor)
{
    if (std::isfinite (factor) && factor > 0.0f)
        transpose = std::clamp (factor, 1.0f / 64.0f, 64.0f);
}

void KVSignalStretch::setFormantFactor (float factor)
{
    if (std::isfinite (factor) && factor > 0.0f)
        formant = std::clamp (factor, 1.0f / 64.0f, 64.0f);
}

void KVSignalStretch::setGridOffset (double fraction)
{
    if (!std::isfinite (fraction))
        return;
    gridFraction = std::clamp (fraction, 0.0, 1.0);
    if (hop > 0)
        gridOffset = std::clamp ((int)std::lround (gridFraction * hop), 0, hop - 1);
}

void KVSignalStretch::reset()
{
    startReset();
    continueReset (std::numeric_limits<int>::max());
}

void KVSignalStretch::startReset() noexcept
{
    resetPart = 0;
    resetOffset = 0;
}

int KVSignalStretch::resetPartLength (int part) const
{
    // The clearing in parts: each channel's input history, each channel's output ring, the
    // normalisation ring, the bins' owners and steady runs, then the counters (one element).
    const int channels = channelCount;
    if (part < channels)
        return std::min (ringSize, 2 * frameSize);
    if (part < 2 * channels + 1)
        return outputRingSize;
    if (part < 2 * channels + 4)
        return bins;
    return part == 2 * channels + 4 ? 1 : 0;
}

void KVSignalStretch::clearResetPart (int part, int from, int to)
{
    // Frames read at most N/2 + one hop before input frame 0, which must read as silence; every
    // later ring frame is written before any frame reads it, so the rest of the ring may keep
    // stale input. Frames not yet run are dropped, and their partial sums with the output.
    const int channels = channelCount;
    if (part < channels)
    {
        float* history = inputRing[(size_t)part].data + ringSize - resetPartLength (part);
        std::fill (history + from, history + to, 0.0f);
    }
    else if (part < 2 * channels)
        std::fill (outputRing[(size_t)(part - channels)].data + from, outputRing[(size_t)(part - channels)].data + to,
                   0.0f);
    else if (part == 2 * channels)
        std::fill (normRing.data + from, normRing.data + to, 0.0f);
    else if (part == 2 * channels + 1)
        std::fill (owner.data + from, owner.data + to, int16_t (-1));
    else if (part == 2 * channels + 2)
        std::fill (previousOwner.data + from, previousOwner.data + to, int16_t (-1));
    else if (part == 2 * channels + 3)
        std::fill (previousSteadyRun.data + from, previousSteadyRun.data + to, (unsigned char)0);
    else
        resetCounters();
}

void KVSignalStretch::resetCounters()
{
    firstJob = jobCount = creditCount = 0;
    tails = {};
    warmSlot = -1;
    nextStageCheck = 0;
    inputCount = outputCount = 0;
    mapOut = mapIn = 0;
    mapFraction = mapRate = 0.0;
    visibleLimit = 0;
    previousCentre = 0;
    previousCentroid = 0.0;
    lowWholeEnd = previousLowWholeEnd = 0;
    hitLowRise = HUGE_VAL;
    previousTranspose = transpose;
    havePrevious = false;
    lowPeakCount = 0;
    lowMaximaCount = 0;
    sharedEnd = 0;
    steadyEnvelopeKept = false;
    lastHitInput = INT64_MIN / 2;
    detector.reset();
    onsetCount = firstPending = 0;
    previousOutput = 0;
    lastResetStart = INT64_MIN / 2;
}

bool KVSignalStretch::continueReset (int elements)
{
    if (channelCount == 0)
        return true;
    while (resetPart >= 0)
    {
        const int length = resetPartLength (resetPart);
        if (length == 0)
        {
            resetPart = -1; // done
            break;
        }
        if (elements <= 0)
            return false;
        const int to = resetOffset + std::min (elements, length - resetOffset);
        clearResetPart (resetPart, resetOffset, to);
        elements -= to - resetOffset;
        resetOffset = to;
        if (resetOffset == length)
        {
            ++resetPart;
            resetOffset = 0;
        }
    }
    return true;
}

void KVSignalStretch::seek (const float* const* inputs, int count, double rate)
{
    if (channelCount == 0)
        return;
    if (count > 0)
        append (inputs, count);
    if (std::isfinite (rate) && rate > 0.0 && rate <= 1.0e4)
        anchorMap (outputCount, (double)inputCount, rate);
    // A hit at the play position (or reported from just before it) maps to output before the
    // first: its reset frame runs at the first output instead, or it would never sound at all
    // (the frames around it leave it out).
    for (int i = firstPending; i < onsetCount; ++i)
        onsets[(size_t)i].earliest = std::max (onsets[(size_t)i].earliest, outputCount);
    scheduleOnsets();
}

bool KVSignalStretch::retime (double rate, double offset)
{
    if (channelCount == 0 || !(mapRate > 0.0) || !std::isfinite (rate) || !(rate > 0.0 && rate <= 1.0e4)
        || !std::isfinite (offset))
        return false;

    // The frames that make the output up to an output latency ahead are placed already: the new rate
    // can only take over from there, so the map restarts from the input that output was made from.
    const int64_t from = outputCount - outputLatency();
    const double input = mapValue (from) + offset;
    const double lag = input + (double)(outputCount - from) * rate - (double)inputCount;
    if (std::abs (lag) > catchUpLimit())
        return false;

    anchorMap (from, input, rate);
    // A hit still to come may now map to output already made: it sounds a little late rather than
    // never (the frames after it leave it out).
    for (int i = firstPending; i < onsetCount; ++i)
        onsets[(size_t)i].earliest = outputCount;
    scheduleOnsets();
    return true;
}

void KVSignalStretch::seed (const float* const* inputs, int count)
{
    if (channelCount == 0 || count <= 0)
        return;
    append (inputs, std::min (count, seedLength()));
    // Hits before the play position are not played again: their frames ran (or never will), and
    // cutting windows around them would silence the start of the output.
    onsetCount = firstPending = 0;
}

int64_t KVSignalStretch::mappedInput (int64_t output) const
{
    return mapIn + (int64_t)std::floor (mapFraction + (double)(output - mapOut) * mapRate);
}

double KVSignalStretch::mapValue (int64_t output) const
{
    return (double)mapIn + (mapFraction + (double)(output - mapOut) * mapRate);
}

void KVSignalStretch::anchorMap (int64_t output, double input, double rate)
{
    mapOut = output;
    mapIn = (int64_t)std::floor (input);
    mapFraction = input - (double)mapIn;
    mapRate = rate;
}

int KVSignalStretch::inputFor (int m) const
{
    if (channelCount == 0 || m <= 0)
        return 0;
    return (int)std::clamp<int64_t> (mappedInput (outputCount + m) - inputCount, 0, maxNeed);
}

double KVSignalStretch::heldInput() const
{
    if (channelCount == 0 || !(mapRate > 0.0))
        return 0.0;
    return (double)inputCount - (mapValue (outputCount - outputLatency()) - inputLatency());
}

void KVSignalStretch::append (const float* const* inputs, int count)
{
    keepOverwrittenInput (inputCount + count);
    const int64_t mask = ringSize - 1;
    const auto at = (size_t)(inputCount & mask);
    const auto first = (size_t)std::min<int64_t> (count, ringSize - (int64_t)at);
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* ring = inputRing[(size_t)ch].data;
        std::copy (inputs[ch], inputs[ch] + first, ring + at);
        std::copy (inputs[ch] + first, inputs[ch] + count, ring);
    }
    // The detector hears the channels' sum, fed a block (or what is left of one) at a time.
    float sum[KVOnsetDetector::blockLength];
    for (int i = 0; i < count;)
    {
        const int n = std::min (count - i, detector.room());
        std::fill (sum, sum + n, 0.0f);
        for (int ch = 0; ch < channelCount; ++ch)
            for (int k = 0; k < n; ++k)
                sum[k] += inputs[ch][i + k];
        i += n;
        int64_t onset = 0;
        if (detector.push (sum, n, onset))
        {
            if (onsetCount == maxOnsets)
            {
                std::move (onsets.begin() + 1, onsets.end(), onsets.begin());
                --onsetCount;
                firstPending = std::max (0, firstPending - 1);
            }
            onsets[(size_t)onsetCount++] = { onset, 0, 0, inputCount + i, false, INT64_MIN };
        }
    }
    inputCount += count;
}

void KVSignalStretch::process (const float* const* inputs, int need, float* const* outputs, int m)
{
    if (channelCount == 0)
        return;
    need = std::max (need, 0);
    const int64_t before = inputCount;
    const bool asked = mapRate > 0.0 && need == inputFor (m);
    if (need > 0)
        append (inputs, need);
    if (m <= 0)
        return;

    // A call that feeds what the map asks keeps it; any other re-anchors it at this call's ratio.
    if (!asked)
        anchorMap (outputCount, (double)before, (double)need / m);
    scheduleOnsets();
    for (int o = 0; o < m;)
    {
        if ((outputCount & (hop - 1)) == gridOffset) // the hop is a power of two
        {
            // The frame reads up to the mapped input; onsets found beyond it are not yet its business.
            visibleLimit = mappedInput (outputCount);
            addTails (false);
            captureFrame (visibleLimit - frameSize / 2, INT64_MIN);
        }
        // Every hit gets a reset frame of its own, centred on it and placed so that it sounds at
        // its mapped output time, however close the hits follow each other.
        while (firstPending < onsetCount && onsets[(size_t)firstPending].start <= outputCount)
        {
            // Placed before its frame runs: the frame may forget older onsets and move the list.
            Onset& onset = onsets[(size_t)firstPending++];
            onset.placed = true;
            // Hits closer than half a hop in the output (a loop played many times faster) share
            // the earlier one's frame, so the cost stays bounded at any ratio.
            if (onset.start == outputCount && outputCount - lastResetStart >= hop / 2)
            {
                lastResetStart = outputCount;
                const int64_t position = onset.position;
                visibleLimit = mappedInput (outputCount);
                captureFrame (position, position);
            }
        }
        if (jobCount > 0 && outputCount >= nextStageCheck)
            runDueStages();
        // Nothing touches the output ring until the next of those events, so the frames up to it
        // are read in one run.
        const int run = quietRun (m - o, true);
        readOutput (outputs, o, run);
        o += run;
    }
}

int KVSignalStretch::quietRun (int limit, bool captures) const
{
    // Output frames from outputCount on before the next stage check or (with `captures`) the next
    // frame or hit to place: at most a hop.
    int64_t run = std::min (limit, hop);
    if (captures)
    {
        const int64_t toGrid = (gridOffset - outputCount) & (hop - 1);
        run = std::min (run, toGrid == 0 ? (int64_t)hop : toGrid);
        if (firstPending < onsetCount)
            run = std::min (run, std::max<int64_t> (1, onsets[(size_t)firstPending].start - outputCount));
    }
    if (jobCount > 0)
        run = std::min (run, std::max<int64_t> (1, nextStageCheck - outputCount));
    // The latency's silence is read in runs that end with it (see readOutput).
    if (outputCount < outputLatency())
        run = std::min<int64_t> (run, outputLatency() - outputCount);
    return (int)run;
}

void KVSignalStretch::readOutput (float* const* outputs, int offset, int count)
{
    if (outputCount < outputLatency())
    {
        // The latency after a reset is silent: the frames it would hold may still be running.
        for (int ch = 0; ch < channelCount; ++ch)
            std::fill (outputs[ch] + offset, outputs[ch] + offset + count, 0.0f);
        outputCount += count;
        return;
    }
    // Frames add to the output from a hop after they fall, when their work is done: every frame
    // that adds to the output read now has finished. Each frame is read and cleared once, in runs
    // contiguous in the ring.
    for (int done = 0; done < count;)
    {
        const auto at = (size_t)(outputCount & (outputRingSize - 1));
        const int n = std::min (count - done, outputRingSize - (int)at);
        if (channelCount == 2 && outputs[0] != outputs[1])
            takeStereo (normRing.data + at, normFloor, outputRing[0].data + at, outputRing[1].data + at,
                        outputs[0] + offset + done, outputs[1] + offset + done, n);
        else
        {
            takeGains (normRing.data + at, gainScratch.data, normFloor, n);
            for (int ch = 0; ch < channelCount; ++ch)
                takeScaled (outputRing[(size_t)ch].data + at, gainScratch.data, outputs[ch] + offset + done, n);
        }
        done += n;
        outputCount += n;
    }
}

int KVSignalStretch::ringAddFrom (const FrameJob& job) const
{
    // Where a frame starts adding to the output ring: a hop in, its gate's first hop being zero,
    // and never before the latency's end. Output there is never read, and the ring's slots for it
    // keep the zeros the reset left until the output wraps round to them, so a seat's first read
    // needs no clearing (six tracks wrapping together would clear them all in one block).
    return (int)std::clamp<int64_t> (outputLatency() - job.due, hop, frameSize);
}

int64_t KVSignalStretch::onsetStart (int64_t position) const
{
    // The first output frame whose mapped input holds the whole frame centred on the hit.
    if (!(mapRate > 0.0))
        return INT64_MAX / 4;
    const int64_t target = position + frameSize / 2;
    int64_t j = mapOut + (int64_t)std::ceil (((double)(target - mapIn) - mapFraction) / mapRate);
    while (mappedInput (j - 1) >= target)
        --j;
    while (mappedInput (j) < target)
        ++j;
    return j;
}

void KVSignalStretch::scheduleOnsets()
{
    for (int i = firstPending; i < onsetCount; ++i)
    {
        Onset& onset = onsets[(size_t)i];
        onset.start = std::max (onsetStart (onset.position), onset.earliest);
        onset.output = onset.start + frameSize / 2;
    }
}

void KVSignalStretch::dropOldOnsets (int64_t centre)
{
    // Onsets behind every frame still to come, in input and in output, are forgotten.
    int drop = 0;
    while (drop < firstPending && onsets[(size_t)drop].position < centre - frameSize
           && onsets[(size_t)drop].output < outputCount - frameSize)
        ++drop;
    if (drop > 0)
    {
        std::move (onsets.begin() + drop, onsets.begin() + onsetCount, onsets.begin());
        onsetCount -= drop;
        firstPending -= drop;
    }
}

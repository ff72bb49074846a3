/*
 * Derives the transport's sample lengths from tempo, rate, quantization and range, and applies
 * setting changes between blocks. A setter first bounds its argument and mostly returns early when
 * nothing changes, then runs its body through atBlock: adjust positions, store the value, refresh
 * the lengths that depend on it, request a resync if playing, publish, notify. Publishing comes
 * before notifying, so a listener that reads the settings finds the new value.
 */
#include "engine/playhead/KVPlayhead.h"

#include "engine/base/KVSampleCount.h"
#include "shared/KVTempo.h"

#include <cmath>

namespace
{
int64_t toSamples (double value)
{
    return KVSampleCount::floorOf (value);
}
} // namespace

void KVPlayheadBase::updateLengths()
{
    // Four beats of 60 seconds: at 120 BPM and 44100 Hz a bar is 88200 samples and a beat 22050.
    barLength = 240.0 / tempo * sampleRate;
    beatLength = 0.25 * barLength;
    updateStepAndLoopLengths();
}

void KVPlayheadBase::updateStepAndLoopLengths()
{
    const auto q = (size_t)juce::jmin ((int)quantization, (int)KVGlobal::quantizationFactors.size() - 1);
    stepLengthExact = barLength * KVGlobal::quantizationFactors[q];
    loopLengthExact = 16.0 * stepLengthExact;
    // Taken from the exact loop, not from the whole-sample step, so rounding does not add up: a
    // step of 5512.5 gives 88200, while sixteen steps of 5512 give 88192.
    loopLength = toSamples (loopLengthExact);
    stepLength = toSamples (stepLengthExact);
    updateRangeLengths();
}

void KVPlayheadBase::updateRangeLengths()
{
    rangeStart = toSamples (range.getStart() * loopLengthExact);
    rangeEnd = toSamples (range.getEnd() * loopLengthExact);
    // The difference of the converted ends, so start plus length always lands exactly on rangeEnd.
    rangeLength = rangeEnd - rangeStart;
}

//==============================================================================
KVPlayhead::KVPlayhead (const juce::CriticalSection& lock) : callbackLock (lock)
{
    publishSettings();
}

void KVPlayhead::publishSettings() noexcept
{
    published.write ({ playing, syncToHost, performanceMode, tempo, quantization, range });
}

void KVPlayhead::scalePositions (double ratio)
{
    // While synced outside performance mode the positions follow the host, so they are left alone
    // here.
    if (!syncToHost || performanceMode)
    {
        position = toSamples ((double)position * ratio);
        expectedPosition = toSamples ((double)expectedPosition * ratio);
        // A host's tempo automation scales every block: dropping the fraction each time would let
        // the loop fall behind its beat by up to a sample per block.
        const auto exact = ((double)loopPosition + loopPositionFraction) * ratio;
        loopPosition = toSamples (exact);
        // Scaling position 100 with fraction 0.5 by 1.5 gives 150.75, kept as 150 and 0.75. A
        // non-finite product resets the fraction, which would otherwise spoil every later scaling.
        loopPositionFraction = std::isfinite (exact) ? juce::jlimit (0.0, 1.0, exact - (double)loopPosition) : 0.0;
    }
}

void KVPlayhead::setTempo (double requested, bool shouldUpdateLengths)
{
    const auto bounded = KVTempo::bounded (requested);
    if (!bounded.has_value() || *bounded == tempo)
        return;

    const auto newTempo = *bounded;

    atBlock (
        [&]
        {
            // Needs the old tempo, so it runs before the assignment below. Going from 120 to 60
            // doubles the positions, as the lengths double too.
            scalePositions (tempo / newTempo);
            // Changes between two blocks multiply up: 120 to 100 to 80 gives 1.2 * 1.25 = 1.5, the
            // same as 120 / 80.
            if (playing && syncToHost && !performanceMode)
                syncedTempoRatio *= tempo / newTempo;
            tempo = newTempo;

            if (shouldUpdateLengths)
                updateLengths();

            if (playing)
                tempoResync = true;

            publishSettings();
            listeners.call (&Listener::tempoChanged, tempo);
        });
}

void KVPlayhead::setQuantization (KVQuantization newQuantization)
{
    const auto last = kvCode<KVQuantization> ((int)KVGlobal::quantizationFactors.size() - 1);
    newQuantization = juce::jmin (newQuantization, last);

    if (newQuantization == quantization)
        return;

    atBlock (
        [&]
        {
            // setRenderTempo stores its quantization unbounded, so the old value is limited before
            // it indexes the table.
            const auto old = juce::jmin (quantization, last);
            scalePositions (KVGlobal::quantizationFactors[(size_t)kvIndex (newQuantization)]
                            / KVGlobal::quantizationFactors[(size_t)kvIndex (old)]);
            quantization = newQuantization;
            updateStepAndLoopLengths();

            if (playing)
                quantizationResync = true;

            publishSettings();
            listeners.call (&Listener::quantizationChanged, quantization);
        });
}

void KVPlayhead::setRange (const juce::Range<double>& newRange, bool notify)
{
    // NaN fails every comparison and would slip through the limits below.
    if (std::isnan (newRange.getStart()) || std::isnan (newRange.getEnd()))
        return;

    const auto start = juce::jlimit (0.0, 1.0, newRange.getStart());
    const auto end = juce::jlimit (start, 1.0, newRange.getEnd());

    if (start == range.getStart() && end == range.getEnd())
        return;

    atBlock (
        [&]
        {
            range = { start, end };
            updateRangeLengths();
            // The range end is exclusive: a loop position equal to rangeEnd asks for a resync.
            // Plain assignment also withdraws an earlier request once the position lies inside
            // again.
            rangeResync = playing && (loopPosition >= rangeEnd || loopPosition < rangeStart);
            publishSettings();

            if (notify)
                listeners.call (&Listener::rangeChanged, range);
        });
}

void KVPlayhead::storePlaying (bool shouldPlay)
{
    if (shouldPlay != playing)
    {
        playing = shouldPlay;
        publishSettings();
        listeners.call (&Listener::transportChanged, playing);
    }
}

void KVPlayhead::setPlaying (bool shouldPlay)
{
    atBlock (
        [&]
        {
            // A start request while free-running always restarts at the range start.
            if (shouldPlay && (!syncToHost || performanceMode))
                rewind();

            storePlaying (shouldPlay);
        });
}

void KVPlayhead::setSyncToHost (bool sync)
{
    if (sync == syncToHost)
        return;

    atBlock (
        [&]
        {
            syncToHost = sync;
            publishSettings();
            listeners.call (&Listener::syncToHostChanged, syncToHost);
        });
}

void KVPlayhead::setPerformanceMode (bool on)
{
    if (on == performanceMode)
        return;

    atBlock (
        [&]
        {
            // Stops before the mode changes, so listeners are told of the stop first; switching
            // the mode off leaves the transport as it is.
            if (on && playing)
                storePlaying (false);

            performanceMode = on;
            publishSettings();
            listeners.call (&Listener::performanceModeChanged, performanceMode);
        });
}

#include "engine/sequencer/KVStepClock.h"

#include "engine/sequencer/KVSequencerModel.h"

#include <cmath>

static_assert (KVStepClock::numSteps == KVSequencerModel::numSteps);
static_assert (KVStepClock::numTracks == KVSequencerModel::numTracks);

namespace
{
constexpr int minimumRamp = 64;
constexpr float smoothScale = 0.004f;
} // namespace

int KVStepClock::rampLengthFor (int64_t stepLength, uint8_t smooth) noexcept
{
    const auto span = (float)(stepLength - minimumRamp) * ((float)smooth * smoothScale);
    return (int)std::floor (span) + minimumRamp;
}

//==============================================================================
void KVStepClock::setRampLength (int length) noexcept
{
    rampLength = length;
    for (auto& g : gates)
        g.reset (length);
}

void KVStepClock::updateRampLength (uint8_t smooth) noexcept
{
    for (const auto& g : gates)
        if (g.isSmoothing())
            return;

    const auto r = rampLengthFor (ph.getStepLength(), smooth);
    if (r != rampLength)
        setRampLength (r);
}

//==============================================================================
void KVStepClock::seat() noexcept
{
    if (ph.getStepLengthExact() > 0.0)
        ph.setCurrentStep ((uint8_t)(int)std::floor ((double)ph.getLoopPosition() / ph.getStepLengthExact()));
    wrappedEarly = false;
}

int64_t KVStepClock::nextEventDistance (int& advancesInPlace) noexcept
{
    // After the early advance into the range's first step only the range end is left, as long as
    // the range is still the one that advance was made for. A range moved inside that last ramp
    // (extended outward, say) re-derives the step from the position and the clock runs on.
    if (wrappedEarly)
    {
        if (ph.getRangeStart() == wrappedRange.getStart() && ph.getRangeEnd() == wrappedRange.getEnd())
            return ph.getRangeEnd() - ph.getLoopPosition();

        seat();
    }

    const auto step = (int64_t)(int8_t)ph.getCurrentStep();
    const auto stepEnd = (step + 1) * ph.getStepLength();

    if (ph.getRangeEnd() < stepEnd)
        return ph.getRangeEnd() - ph.getLoopPosition();

    const auto distance = stepEnd - (ph.getLoopPosition() + rampLength);

    if (distance > 0)
        return distance;

    if (advancesInPlace >= numSteps)
        return ph.getRangeEnd() - ph.getLoopPosition();

    ++advancesInPlace;
    return 0;
}

void KVStepClock::advance() noexcept
{
    const auto next = (int)(int8_t)ph.getCurrentStep() + 1;

    // The advance just before the range end leads into the range's first step, whose column the
    // gates then ramp to, rather than into the step after the range.
    if (ph.getStepLengthExact() > 0.0 && (double)next * ph.getStepLengthExact() >= (double)ph.getRangeEnd())
    {
        ph.setCurrentStep ((uint8_t)(int)std::floor ((double)ph.getRangeStart() / ph.getStepLengthExact()));
        wrappedEarly = true;
        wrappedRange = { ph.getRangeStart(), ph.getRangeEnd() };
    }
    else
    {
        ph.setCurrentStep ((uint8_t)((next + numSteps) % numSteps));
    }
}

//==============================================================================
void KVStepClock::setGate (KVTrackIndex t, bool sounds, bool ramp) noexcept
{
    auto& gate = gates[(size_t)t];
    const auto g = sounds ? 1.0f : 0.0f;

    if (ramp)
        gate.setTargetValue (g);
    else
        gate.setCurrentAndTargetValue (g);
}

bool KVStepClock::applyGate (KVTrackIndex t, bool sounds, juce::AudioBuffer<float>& render, int n,
                             float* gains) noexcept
{
    auto& gate = gates[(size_t)t];
    const auto target = sounds ? 1.0f : 0.0f;

    if (render.hasBeenCleared())
    {
        gate.setCurrentAndTargetValue (target);
        return false;
    }

    gate.setTargetValue (target);
    const auto channels = render.getNumChannels();

    if (gate.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
            gains[i] = gate.getNextValue();

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (render.getWritePointer (c), gains, n);
        return true;
    }

    const auto g = gate.getCurrentValue();
    if (g <= 0.0f)
        return false;

    if (g != 1.0f)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (render.getWritePointer (c), g, n);
    return true;
}

#pragma once

#include "engine/playhead/KVPlayhead.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/**
    The 16-step clock and the six step gates of a sequencer render, shared by the live sequencer and
    the offline export so that both cut their blocks and ramp their tracks alike.

    The clock runs one gate ramp ahead of the step boundary: a step starts its ramp R samples before
    its nominal start, so the ramp ends exactly on the boundary. The advance just before the range
    end leads into the range's first step, after which only the range end is left to cut at.

    The clock reads and writes the loop position's step in `transport`; the render that owns it
    moves the loop position. Everything here is called on that render's thread (the audio thread
    live, the render thread offline) and allocates nothing.
*/
class KVStepClock
{
public:
    using Gate = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr int numSteps = 16;
    static constexpr int numTracks = 6;

    /** Any thread. The gate ramp length in samples for a step length and smooth amount. */
    static int rampLengthFor (int64_t stepLength, uint8_t smooth) noexcept;

    explicit KVStepClock (KVPlayheadBase& transport) noexcept : ph (transport) {}

    /** Render thread. Sets the ramp length and lets every gate jump to its target. */
    void setRampLength (int length) noexcept;
    /** Render thread. Follows the step length and smooth amount, but only while no gate ramps, so
        no ramp is ever cut short. */
    void updateRampLength (uint8_t smooth) noexcept;

    /** Render thread. Puts the step at the loop position's step and forgets an early wrap. */
    void seat() noexcept;
    /** Render thread. Forgets an early wrap without touching the step. */
    void forgetEarlyWrap() noexcept { wrappedEarly = false; }

    /** Render thread. Samples from the loop position to the next step advance or the range end.
        0 when the position lies inside the last ramp length of its step (a resync or a longer ramp
        put it there): the caller then advances the step at once and asks again, so the rest of the
        loop follows the right columns. `advancesInPlace` counts those advances within one cut and
        bounds them for steps shorter than a ramp. */
    int64_t nextEventDistance (int& advancesInPlace) noexcept;

    /** Render thread. Moves to the next step; just before the range end, to the range's first. */
    void advance() noexcept;

    /** Render thread. Aims track t's gate at open (`sounds`) or closed: along the ramp when
        `ramp`, else at once. */
    void setGate (KVTrackIndex t, bool sounds, bool ramp) noexcept;

    /** Render thread. Aims track t's gate at open or closed and multiplies the first `n` samples of
        the track's `render` by it, one gain per sample while it ramps (`gains` holds at least `n`
        values of scratch). Returns false when the track adds nothing to this sub-block: it rendered
        nothing (the gate then jumps) or its gate is closed. */
    bool applyGate (KVTrackIndex t, bool sounds, juce::AudioBuffer<float>& render, int n, float* gains) noexcept;

private:
    KVPlayheadBase& ph;
    std::array<Gate, numTracks> gates;
    int rampLength = 0;
    bool wrappedEarly = false;         // the clock has moved on to the range's first step before its end
    juce::Range<int64_t> wrappedRange; // the range (in samples) that early advance was made for
};

#pragma once

#include <array>
#include <cstdint>

/**
    What the editor draws at frame rate, as the audio thread left it at the end of one block: the
    transport, each track's place in its loop, the performance keys' cue and solo flags and the
    eight level meters. The render publishes one whole copy per block (`vek::LatestValue`), so a
    reader never sees values of two different blocks together.
*/
struct KVDisplayState
{
    static constexpr int numTracks = 6;
    static constexpr int numMeters = 8; // tracks 1-6, then the main output's left and right
    static constexpr uint8_t stoppedStep = 255;

    uint64_t block = 0;                // blocks published so far: a reader redraws only when it moved
    bool playing = false;              // the transport runs
    double tempo = 120.0;              // beats per minute
    int64_t position = 0;              // host position in samples at the end of the block (negative in pre-roll)
    int64_t loopPosition = 0;          // samples into the pattern loop
    int64_t loopLength = 0;            // samples in the pattern loop (0 while not prepared)
    uint8_t currentStep = stoppedStep; // 0-15, or stoppedStep while the transport is stopped
    std::array<uint8_t, numTracks> currentSlice{};
    std::array<uint8_t, numTracks> segment{};
    std::array<bool, numTracks> sounding{}; // the track sounds in the current step
    std::array<bool, numTracks + 1> cue{};  // 0 all tracks, 1-6 one track
    std::array<bool, numTracks + 1> solo{}; // 0 all tracks, 1-6 one track
    std::array<float, numMeters> meters{};  // 1.0 is full scale; 1 or more counts as clipping

    /** The loop position as a fraction 0-1 of the loop; 0 while no loop is set. */
    double loopFraction() const noexcept { return loopLength > 0 ? (double)loopPosition / (double)loopLength : 0.0; }
};

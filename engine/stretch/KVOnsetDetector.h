#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

/**
    Finds the attacks of percussive sounds in a stream of (channel-summed) input frames.

    Works on 64-frame blocks: an onset is a block whose energy, or whose first-difference energy
    (which favours the bright start of a hit), exceeds eight times the largest of the sixteen
    blocks before the previous one (about 9 dB) and a floor of 1e-7 per frame. The history spans
    1024 frames, longer than a bass note's period in a groove, whose repeating edges would
    otherwise read as hits; leaving the previous block out catches an attack that rises over two
    blocks (a kick whose first block is only half its level). Its position is the hit's first
    frame: where the previous and this block split best into a quieter and a louder part.
    Onsets closer than the refractory time to the previous one are dropped. Positions are absolute
    frame counts of the stream.
*/
class KVOnsetDetector
{
public:
    static constexpr int blockLength = 64;

    // Message thread (before use): refractory time in frames.
    void configure (int refractoryFrames);
    // Audio thread.
    void reset();
    /** Audio thread. Feeds one frame; returns true and sets `onset` when a block closes with an onset. */
    bool push (float sample, int64_t& onset) { return push (&sample, 1, onset); }
    /** Audio thread. Feeds `count` frames, at most `room()`; returns true and sets `onset` when
        they close a block with an onset. */
    bool push (const float* samples, int count, int64_t& onset)
    {
        std::copy (samples, samples + count, block.data() + blockLength + fill);
        fill += count;
        position += count;
        return fill == blockLength && closeBlock (onset);
    }
    /** Audio thread. Frames the block being filled still takes. */
    int room() const { return blockLength - fill; }

private:
    bool closeBlock (int64_t& onset);
    /** Frame within the previous and this block where the hit starts (`fallback` if none rises). */
    int startWithin (int fallback) const;

    static constexpr int history = 16;
    std::array<float, 2 * blockLength> block{}; // the previous block, then the one filling
    std::array<float, history + 1> energies{}, differenceEnergies{};
    int fill = 0;
    int historyIndex = 0;
    int64_t position = 0;
    int64_t lastOnset = -(int64_t (1) << 40);
    int refractory = 441;
    float previousSample = 0.0f;
    float beforeWindow = 0.0f; // the frame before the previous block
};

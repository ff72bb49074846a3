// A stereo loop of an exact number of bars. Sounds are added with wrap-around, so a tail that
// runs past the end continues at the start and the loop plays back without a click.
#pragma once

#include "tools/factory-samples/Dsp.h"

#include <functional>

namespace FactorySamples
{
class LoopBuffer
{
public:
    LoopBuffer (double bpm, int bars);

    int length() const { return static_cast<int> (left.size()); }
    double samplesPerBeat() const { return beatLength; }
    int beats() const { return beatCount; }
    /** First sample of a position given in beats (quarter notes) from the loop start. */
    int sampleAt (double beat) const;
    /** Position within the loop, 0 at the start and approaching 1 at the end. */
    double phaseOf (int sample) const { return static_cast<double> (sample) / length(); }

    /** Adds a mono sound from `start` on, wrapping past the end; pan -1 (left) to 1 (right). */
    void place (const Sound& sound, int start, float gain, float pan = 0.0f);

    /** Runs a stateful stereo effect over the loop as if it had been playing for a while, so the
        effect's tail from the previous pass is already in the first samples. */
    void processPeriodic (const std::function<void (float& l, float& r)>& effect, int warmupPasses = 3);

    /** Subtracts each channel's mean; the loop stays seamless since its ends move together. */
    void removeDcOffset();
    void scale (float gain);
    float peak() const;

    std::vector<float> left, right;

private:
    double beatLength;
    int beatCount;
};
} // namespace FactorySamples

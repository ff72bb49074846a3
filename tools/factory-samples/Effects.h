// Loop-wide effects. Each is a stateful stereo processor meant for LoopBuffer::processPeriodic.
#pragma once

#include "tools/factory-samples/Dsp.h"

#include <cstddef>

namespace FactorySamples
{
/** Feedback delay whose repeats alternate between the channels, darkened on every pass. */
class PingPongDelay
{
public:
    PingPongDelay (int delaySamples, float feedback, float mix, double dampingHz = 4000.0);
    void operator() (float& l, float& r);

private:
    std::vector<float> lineLeft, lineRight;
    std::size_t position = 0;
    float feedback, mix, damping;
    float lowLeft = 0.0f, lowRight = 0.0f;
};

/** A small room: parallel damped combs into series allpasses, with different lengths per channel. */
class Reverb
{
public:
    Reverb (float decay, float mix);
    void operator() (float& l, float& r);

private:
    struct Comb
    {
        std::vector<float> line;
        std::size_t position = 0;
        float low = 0.0f;
        float process (float input, float feedback, float damping);
    };
    struct Allpass
    {
        std::vector<float> line;
        std::size_t position = 0;
        float process (float input);
    };
    struct Channel
    {
        Comb combs[4];
        Allpass allpasses[2];
        float process (float input, float feedback);
    };

    Channel channels[2];
    float feedback, mix;
};

/** Symmetric soft clipping of both channels. */
struct Saturation
{
    float drive;
    void operator() (float& l, float& r) const
    {
        l = saturate (l, drive);
        r = saturate (r, drive);
    }
};
} // namespace FactorySamples

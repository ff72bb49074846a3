#pragma once

#include <memory>

/** One stereo stretcher behind the calls the track makes, so that two builds of it can run in one
    program. Every call runs on the benchmark's one thread. */
class PairSide
{
public:
    virtual ~PairSide() = default;
    /** Resets, sets the factors (formants kept) and fills the input history with `primeFrames()`. */
    virtual void start (const float* const* inputs, double ratio, float transpose) = 0;
    virtual int primeFrames() const = 0;
    virtual int latency() const = 0; // output frames to drop after `start`
    virtual void setTranspose (float transpose) = 0;
    virtual int inputFor (int m) const = 0;
    virtual void process (const float* const* inputs, int need, float* const* outputs, int m) = 0;
};

/** The stretcher of this tree. */
std::unique_ptr<PairSide> makeCurrentSide (int channels, double sampleRate);
/** The stretcher of the reference tree (built only when the benchmark names one). */
std::unique_ptr<PairSide> makeReferenceSide (int channels, double sampleRate);

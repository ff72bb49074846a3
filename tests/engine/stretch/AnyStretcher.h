#pragma once

#include <functional>
#include <memory>

namespace KVStretchTest
{
/** The calls a render makes of a stretcher already configured as the track configures it at
    44.1 kHz (0.1 s block, 0.04 s interval, formant base 200 Hz): this tree's, or in a benchmark
    another tree's build of it, whose classes are renamed. Every call on one thread. */
class AnyStretcher
{
public:
    virtual ~AnyStretcher() = default;
    virtual void setFactors (float transpose, float formant) = 0;
    virtual void reset() = 0;
    virtual int inputLatency() const = 0;
    virtual int outputLatency() const = 0;
    virtual void seek (const float* const* inputs, int count, double rate) = 0;
    virtual int inputFor (int m) const = 0;
    virtual void process (const float* const* inputs, int need, float* const* outputs, int m) = 0;
};

/** Makes a configured stretcher of `channels` channels. */
using StretcherMaker = std::function<std::unique_ptr<AnyStretcher> (int channels)>;
} // namespace KVStretchTest

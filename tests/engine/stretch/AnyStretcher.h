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

/** A stretcher class (this tree's, or a reference tree's under its renamed name) behind those
    calls, configured as the track configures it at `sampleRate`. */
template<class Stretch>
class StretcherOf : public AnyStretcher
{
public:
    StretcherOf (int channels, double sampleRate)
    {
        stretch.configure (channels, (int)(0.1 * sampleRate), (int)(0.04 * sampleRate));
        stretch.setFormantBase ((float)(200.0 / sampleRate));
    }
    void setFactors (float transpose, float formant) override
    {
        stretch.setTransposeFactor (transpose);
        stretch.setFormantFactor (formant);
    }
    void reset() override { stretch.reset(); }
    int inputLatency() const override { return stretch.inputLatency(); }
    int outputLatency() const override { return stretch.outputLatency(); }
    void seek (const float* const* inputs, int count, double rate) override { stretch.seek (inputs, count, rate); }
    int inputFor (int m) const override { return stretch.inputFor (m); }
    void process (const float* const* inputs, int need, float* const* outputs, int m) override
    {
        stretch.process (inputs, need, outputs, m);
    }

    Stretch stretch;
};

/** Makes a configured stretcher of `channels` channels. */
using StretcherMaker = std::function<std::unique_ptr<AnyStretcher> (int channels)>;
} // namespace KVStretchTest

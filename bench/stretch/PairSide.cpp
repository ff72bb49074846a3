// Compiled once per stretcher build: PAIR_SIDE_HEADER names the stretcher's header and
// PAIR_SIDE_FACTORY the function that makes it (a reference build's classes are renamed).

#include "bench/stretch/PairSide.h"

#include PAIR_SIDE_HEADER

namespace
{
class Side : public PairSide
{
public:
    Side (int channels, double sampleRate)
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

private:
    KVSignalStretch stretch;
};
} // namespace

std::unique_ptr<PairSide> PAIR_SIDE_FACTORY (int channels, double sampleRate)
{
    return std::make_unique<Side> (channels, sampleRate);
}

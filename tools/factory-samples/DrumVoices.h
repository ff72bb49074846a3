// Synthesized drum and percussion hits. Each returns one mono hit that starts with a short
// attack ramp and ends at silence; `velocity` is 0..1, `random` supplies the noise.
#pragma once

#include "tools/factory-samples/Dsp.h"

namespace FactorySamples::Drums
{
struct KickTone
{
    double startHz = 160.0, endHz = 48.0, sweep = 0.035, decay = 0.32, drive = 1.6;
};

Sound kick (float velocity, const KickTone& tone = {});
Sound snare (float velocity, Random& random, double tuneHz = 190.0);
Sound hat (float velocity, Random& random, double decay = 0.045);
Sound clap (float velocity, Random& random);
Sound rimshot (float velocity, Random& random);
Sound shaker (float velocity, Random& random);
/** A hand drum: a tuned membrane with a slight pitch drop, slapped with a little noise. */
Sound conga (float velocity, Random& random, double pitchHz);
Sound cowbell (float velocity);
Sound tom (float velocity, double pitchHz);
} // namespace FactorySamples::Drums

/*
 * Builds drum hits by handing a per-sample formula to one shared renderer, which supplies the
 * time, the attack ramp, the velocity and the final fade. The formulas keep oscillator phases and
 * filter states between calls, so they rely on being run once per sample in rising time order.
 * Voices with noise draw from the caller's generator, so a hit's exact sound depends on what was
 * drawn before it.
 */
#include "tools/factory-samples/DrumVoices.h"

#include <algorithm>
#include <cmath>

namespace FactorySamples::Drums
{
namespace
{
    constexpr double attackSeconds = 0.0008;

    // Renders `seconds` of a hit sample by sample, with the shared attack ramp and tail fade.
    template<typename Generator>
    Sound render (double seconds, float velocity, Generator&& generate)
    {
        // Velocity is applied after the generator, so a voice that saturates keeps its tone at any
        // velocity. The ramp makes the first sample zero, which avoids a click at the start.
        Sound sound (static_cast<size_t> (secondsToSamples (seconds)));
        for (size_t i = 0; i < sound.size(); ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            const auto ramp = std::min (1.0, t / attackSeconds);
            sound[i] = static_cast<float> (generate (t) * ramp) * velocity;
        }
        fadeOutTail (sound);
        return sound;
    }

    // `seconds` is a time constant, not a length: the curve is at 0.37 after one and about 0.0025
    // after six. Negative times give values above 1, so delayed onsets need a guard.
    double decayCurve (double t, double seconds)
    {
        return std::exp (-t / seconds);
    }
} // namespace

Sound kick (float velocity, const KickTone& tone)
{
    // Phase is summed step by step because the frequency moves; multiplying the current frequency
    // by time would bend the pitch wrongly. With the default tone the sweep starts at 160 Hz and
    // is near 89 Hz after 35 ms. The drive must not be zero, since saturate divides by its tanh.
    double phase = 0.0;
    return render (tone.decay * 6.0, velocity,
                   [&] (double t)
                   {
                       const auto hz = tone.endHz + (tone.startHz - tone.endHz) * decayCurve (t, tone.sweep);
                       phase += hz / sampleRate;
                       const auto body = std::sin (twoPi * phase) * decayCurve (t, tone.decay);
                       return static_cast<double> (
                           saturate (static_cast<float> (body), static_cast<float> (tone.drive)));
                   });
}

Sound snare (float velocity, Random& random, double tuneHz)
{
    StateVariableFilter noiseFilter;
    double phase1 = 0.0, phase2 = 0.0;
    return render (0.35, velocity,
                   [&] (double t)
                   {
                       // Only the lower mode bends, from 1.3 times the tuning down to it: 247 to
                       // 190 Hz by default. The noise decays a little more slowly than the body
                       // and so outlasts it.
                       phase1 += tuneHz * (1.0 + 0.3 * decayCurve (t, 0.01)) / sampleRate;
                       phase2 += tuneHz * 1.74 / sampleRate;
                       const auto body =
                           (std::sin (twoPi * phase1) * 0.8 + std::sin (twoPi * phase2) * 0.35) * decayCurve (t, 0.06);
                       const auto noise = noiseFilter.process (random.bipolar(), 5200.0, 0.6).band;
                       return body * 0.6 + noise * 1.4 * decayCurve (t, 0.075);
                   });
}

Sound hat (float velocity, Random& random, double decay)
{
    StateVariableFilter highpass, presence;
    return render (decay * 7.0, velocity,
                   [&] (double t)
                   {
                       // The second filter works on the output of the first, and both are mixed.
                       // The hit lasts seven time constants, so the default 0.045 gives 0.315 s.
                       const auto bright = highpass.process (random.bipolar(), 7500.0, 0.7).high;
                       const auto shaped = presence.process (bright, 10500.0, 1.2).band;
                       return (bright * 0.5 + shaped) * decayCurve (t, decay);
                   });
}

Sound clap (float velocity, Random& random)
{
    // Several hands a few milliseconds apart, then the room's short tail.
    StateVariableFilter filter;
    return render (0.4, velocity,
                   [&] (double t)
                   {
                       double envelope = 0.0;
                       for (int hand = 0; hand < 3; ++hand)
                       {
                           const auto onset = hand * 0.011;
                           // Before its onset a hand's curve would exceed 1, hence the check.
                           // Taking the maximum keeps overlapping hands from adding up in level.
                           if (t >= onset)
                               envelope = std::max (envelope, decayCurve (t - onset, 0.006));
                       }
                       // The tail starts with the third hand at 22 ms. The factor of zero before
                       // that is needed: at t = 0 the curve alone would already give about 0.7.
                       envelope = std::max (envelope, 0.55 * decayCurve (t - 0.022, 0.09) * (t >= 0.022 ? 1.0 : 0.0));
                       return filter.process (random.bipolar(), 1250.0, 1.4).band * envelope * 2.2;
                   });
}

Sound rimshot (float velocity, Random& random)
{
    StateVariableFilter filter;
    double phase = 0.0;
    return render (0.12, velocity,
                   [&] (double t)
                   {
                       phase += 480.0 / sampleRate;
                       const auto tone = std::sin (twoPi * phase) * decayCurve (t, 0.012);
                       const auto click = filter.process (random.bipolar(), 1750.0, 3.0).band * decayCurve (t, 0.008);
                       return tone * 0.7 + click * 2.0;
                   });
}

Sound shaker (float velocity, Random& random)
{
    StateVariableFilter filter;
    return render (0.16, velocity,
                   [&] (double t)
                   {
                       // This 12 ms swell is much slower than the shared ramp and softens the
                       // onset. The product with the decay peaks at 12 ms, at about 0.67.
                       const auto swell = std::min (1.0, t / 0.012);
                       return filter.process (random.bipolar(), 6500.0, 0.8).band * swell * decayCurve (t, 0.03);
                   });
}

Sound conga (float velocity, Random& random, double pitchHz)
{
    StateVariableFilter slapFilter;
    double phase = 0.0;
    return render (0.6, velocity,
                   [&] (double t)
                   {
                       // The phase is left unwrapped because the overtone multiplies it by 2.3;
                       // wrapping it at 1 would make that partial jump. Sharing the phase also
                       // lets the overtone follow the pitch drop.
                       phase += pitchHz * (1.0 + 0.12 * decayCurve (t, 0.02)) / sampleRate;
                       const auto membrane = std::sin (twoPi * phase) * decayCurve (t, 0.14)
                                             + std::sin (twoPi * phase * 2.3) * 0.2 * decayCurve (t, 0.05);
                       const auto slap = slapFilter.process (random.bipolar(), 2400.0, 1.0).band * decayCurve (t, 0.01);
                       return membrane + slap * 0.8;
                   });
}

Sound cowbell (float velocity)
{
    BlepOscillator low, high;
    low.setFrequency (562.0);
    high.setFrequency (845.0);
    StateVariableFilter filter;
    return render (0.5, velocity,
                   [&] (double t)
                   {
                       const auto tone = low.pulse() + high.pulse();
                       low.advance();
                       high.advance();
                       // A fast and a slow decay add up to 1 at the start: a sharp strike, then a
                       // quieter ring.
                       const auto envelope = 0.6 * decayCurve (t, 0.02) + 0.4 * decayCurve (t, 0.09);
                       return filter.process (tone, 2600.0, 1.5).band * envelope * 0.6;
                   });
}

Sound tom (float velocity, double pitchHz)
{
    // The values follow KickTone's field order. A 100 Hz tom sweeps from 160 to 100 Hz and lasts
    // 0.22 * 6 = 1.32 s.
    return kick (velocity, { pitchHz * 1.6, pitchHz, 0.05, 0.22, 1.2 });
}
} // namespace FactorySamples::Drums

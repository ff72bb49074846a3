/*
 * Renders single notes to mono sounds, either by filtering a stack of detuned oscillators or by
 * summing decaying sine partials. Both versions size the sound from the amplitude envelope's
 * length, shape it with that envelope and the velocity, and fade the tail last so that the cut-off
 * release ends at zero.
 */
#include "tools/factory-samples/SynthVoices.h"

#include <algorithm>
#include <cmath>

namespace FactorySamples
{
Sound renderNote (const SubtractivePatch& patch, double midiNote, double gateSeconds, float velocity, Random& random)
{
    const auto baseHz = midiToHz (midiNote);
    // A unison of 1 or less gives one oscillator, and larger values give twice their number, so 2
    // gives 4.
    const auto voices = std::max (1, patch.unison) * 2 - (patch.unison <= 1 ? 1 : 0);

    std::vector<BlepOscillator> oscillators;
    std::vector<double> detune;
    for (int v = 0; v < voices; ++v)
    {
        // One random start phase is drawn per oscillator, so changing the unison also shifts the
        // phases of later notes that share the generator.
        oscillators.emplace_back (random.unipolar());
        // Four voices get -1, -1/3, 1/3 and 1. The single voice is handled apart to avoid dividing
        // by zero.
        const auto spread = voices == 1 ? 0.0 : (2.0 * v / (voices - 1) - 1.0);
        detune.push_back (std::pow (2.0, spread * patch.detuneCents / 1200.0));
    }
    BlepOscillator sub;
    StateVariableFilter filter;

    // Tracking of 0 keeps the cutoff fixed, and 1 doubles it for each octave above middle C.
    const auto cutoffBase = patch.cutoffHz * std::pow (baseHz / 261.63, patch.keyTracking);
    const auto seconds = patch.ampEnvelope.length (gateSeconds);
    Sound sound (static_cast<size_t> (secondsToSamples (seconds)));
    for (size_t i = 0; i < sound.size(); ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto glide = patch.glideFromSemitones * std::exp (-t / 0.04);
        // Vibrato depth grows from zero over the first 0.3 seconds, so the attack stays in tune.
        const auto vibrato =
            patch.vibratoCents / 100.0 * std::sin (twoPi * patch.vibratoHz * t) * std::min (1.0, t / 0.3);
        const auto hz = baseHz * std::pow (2.0, (glide + vibrato) / 12.0);

        float mix = 0.0f;
        for (size_t v = 0; v < oscillators.size(); ++v)
        {
            auto& osc = oscillators[v];
            osc.setFrequency (hz * detune[v]);
            mix += patch.sawLevel * osc.saw() + patch.pulseLevel * osc.pulse (patch.pulseWidth);
            osc.advance();
        }
        // Oscillators with unrelated phases add roughly in power, so four are divided by 2 rather
        // than 4.
        mix /= std::sqrt (static_cast<float> (oscillators.size()));
        sub.setFrequency (hz * 0.5);
        mix += patch.subLevel * sub.sine();
        sub.advance();

        // Velocity scales the sweep as well as the level, so softer notes are also darker.
        const auto cutoff = cutoffBase + patch.envelopeHz * velocity * patch.filterEnvelope.at (t, gateSeconds);
        auto out = filter.process (mix, cutoff, patch.resonance).low;
        // Saturating before the amplitude envelope keeps the amount of distortion from falling as
        // the note fades.
        out = saturate (out, patch.drive);
        sound[i] = out * static_cast<float> (patch.ampEnvelope.at (t, gateSeconds)) * velocity;
    }
    fadeOutTail (sound);
    return sound;
}

Sound renderNote (const AdditivePatch& patch, double midiNote, double gateSeconds, float velocity)
{
    const auto baseHz = midiToHz (midiNote);
    const auto seconds = patch.ampEnvelope.length (gateSeconds);
    Sound sound (static_cast<size_t> (secondsToSamples (seconds)));
    for (const auto& partial : patch.partials)
    {
        const auto hz = baseHz * partial.ratio;
        // The limit is 19845 Hz, so a partial at ratio 8.93 drops out once the note exceeds about
        // 2222 Hz.
        if (hz >= sampleRate * 0.45)
            continue; // above the band: leave it out rather than alias
        for (size_t i = 0; i < sound.size(); ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            // A decay of zero or less means the partial has no fade of its own and follows only
            // the shared envelope.
            const auto decay = partial.decay > 0.0 ? std::exp (-t / partial.decay) : 1.0;
            sound[i] += static_cast<float> (std::sin (twoPi * hz * t) * decay) * partial.level;
        }
    }
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] *=
            static_cast<float> (patch.ampEnvelope.at (static_cast<double> (i) / sampleRate, gateSeconds)) * velocity;
    fadeOutTail (sound);
    return sound;
}
} // namespace FactorySamples

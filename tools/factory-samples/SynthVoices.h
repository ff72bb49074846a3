// Pitched voices: a subtractive voice (band-limited oscillators into a resonant low-pass with its
// own envelope) and an additive voice (sine partials, each decaying at its own rate).
#pragma once

#include "tools/factory-samples/Dsp.h"

#include <vector>

namespace FactorySamples
{
struct SubtractivePatch
{
    float sawLevel = 1.0f, pulseLevel = 0.0f, subLevel = 0.0f;
    double pulseWidth = 0.5;
    int unison = 1;         // detuned oscillator pairs spread around the note
    double detuneCents = 0; // spread of the outermost pair
    double cutoffHz = 800.0, envelopeHz = 2000.0, keyTracking = 0.0, resonance = 0.8;
    Envelope filterEnvelope{ 0.002, 0.15, 0.0, 0.1 };
    Envelope ampEnvelope{ 0.004, 0.3, 0.8, 0.08 };
    float drive = 1.0f; // soft clipping after the filter; 1 is nearly clean
    double vibratoHz = 0, vibratoCents = 0;
    double glideFromSemitones = 0; // starts this far off the note and slides in
};

struct AdditivePatch
{
    struct Partial
    {
        double ratio;
        float level;
        double decay; // seconds; 0 keeps the partial at the amp envelope
    };
    std::vector<Partial> partials;
    Envelope ampEnvelope{ 0.004, 0.3, 0.8, 0.08 };
};

/** One note of `gateSeconds`, including its release. */
Sound renderNote (const SubtractivePatch& patch, double midiNote, double gateSeconds, float velocity, Random& random);
Sound renderNote (const AdditivePatch& patch, double midiNote, double gateSeconds, float velocity);
} // namespace FactorySamples

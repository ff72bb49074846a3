// Atmospheres: noise beds, shimmering bells, drones and swells. Anything continuous is built
// from overlapping enveloped grains or notes, so that it wraps around the loop without a seam.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"
#include "tools/factory-samples/SynthVoices.h"

#include <cmath>

namespace FactorySamples
{
namespace
{
    /** A grain of band-passed noise with a raised-cosine envelope. */
    Sound noiseGrain (Random& random, int length, double centreHz, double resonance)
    {
        StateVariableFilter filter;
        Sound grain (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
        {
            // The window is 0 at i = 0, 1 at length / 2 and close to 0 again at the last sample,
            // so a grain starts and ends without a click. Two windows half a length apart add up
            // to 1, which is why the noise beds below step by half a grain: the level stays even.
            const auto window = 0.5 - 0.5 * std::cos (twoPi * i / length);
            grain[static_cast<size_t> (i)] =
                filter.process (random.bipolar(), centreHz, resonance).band * static_cast<float> (window);
        }
        return grain;
    }

    void nightAir (LoopBuffer& loop)
    {
        // Grains one beat long every half beat; the band sweeps slowly, once per loop.
        Random random (61);
        const auto grainLength = loop.sampleAt (1.0);
        for (int g = 0; g < loop.beats() * 2; ++g)
        {
            // The last grain starts half a beat before the end of the loop and runs half a beat
            // past it. That tail has to come round to the beginning, where it overlaps grain 0.
            const auto start = loop.sampleAt (g * 0.5);
            // The centre is fixed for a whole grain: 500 Hz at phase 0, 3000 Hz at 0.5 and 500 Hz
            // again at 1, so the sweep meets itself at the loop point.
            const auto sweep = 0.5 - 0.5 * std::cos (twoPi * loop.phaseOf (start));
            const auto centre = 500.0 + 2500.0 * sweep;
            loop.place (noiseGrain (random, grainLength, centre, 1.5), start, 0.6f, g % 2 == 0 ? -0.5f : 0.5f);
        }
        loop.processPeriodic (Reverb (0.85f, 0.5f));
    }

    void glassShimmer (LoopBuffer& loop)
    {
        AdditivePatch glass;
        glass.partials = { { 1.0, 1.0f, 0.9 }, { 3.0, 0.3f, 0.4 }, { 4.1, 0.15f, 0.2 } };
        glass.ampEnvelope = { 0.003, 0.8, 0.0, 0.3 };
        Random random (62);
        for (int step = 0; step < loop.beats() * 4; ++step)
        {
            // About 35 in 100 quarter-beat steps sound. A skipped step draws once, a sounding one
            // draws again for pitch, velocity and pan, so changing the threshold also changes the
            // notes that follow.
            if (random.unipolar() > 0.35f)
                continue;
            const auto beat = step * 0.25;
            const auto& chord = Key::chordAt (beat);
            // A draw of 0.5 gives 1.5, truncated to index 1. The modulo keeps the index within the
            // three notes even for a draw of 1.0, and 24 semitones lift the note two octaves.
            const auto pitch = chord[static_cast<size_t> (random.unipolar() * 3.0f) % 3] + 24;
            const auto velocity = 0.4f + 0.5f * random.unipolar();
            loop.place (renderNote (glass, pitch, 0.1, velocity), loop.sampleAt (beat), 0.3f, random.bipolar() * 0.8f);
        }
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.75), 0.5f, 0.4f, 5000.0));
        loop.processPeriodic (Reverb (0.86f, 0.5f));
    }

    void dronePad (LoopBuffer& loop)
    {
        // A and E held throughout: two long notes per loop whose slow fades overlap.
        SubtractivePatch patch;
        patch.unison = 3;
        patch.detuneCents = 20.0;
        patch.cutoffHz = 450.0;
        patch.envelopeHz = 900.0;
        patch.filterEnvelope = { 1.2, 1.5, 0.3, 1.0 };
        patch.ampEnvelope = { 0.9, 2.0, 0.9, 0.9 };
        Random random (63);
        // 45 and 57 are the A's, 52 and 64 the E's, so the even-or-odd test on the pitch pans the
        // two notes apart. The gates are four beats long and start at beats 0 and 4; the releases
        // run on into the next note.
        for (const auto pitch : { 45, 52, 57, 64 })
            for (int half = 0; half < 2; ++half)
                loop.place (renderNote (patch, pitch, loop.samplesPerBeat() * 4.0 / sampleRate, 0.7f, random),
                            loop.sampleAt (half * 4.0), 0.25f, pitch % 2 == 0 ? -0.4f : 0.4f);
        loop.processPeriodic (Reverb (0.84f, 0.4f));
    }

    void dustAndHiss (LoopBuffer& loop)
    {
        // Hiss from overlapping grains, crackle from sparse short clicks at random places.
        Random random (64);
        const auto grainLength = loop.sampleAt (0.5);
        for (int g = 0; g < loop.beats() * 4; ++g)
            loop.place (noiseGrain (random, grainLength, 7000.0, 0.5), loop.sampleAt (g * 0.25), 0.08f,
                        random.bipolar() * 0.6f);
        for (int c = 0; c < 90; ++c)
        {
            const auto start = static_cast<int> (random.unipolar() * static_cast<float> (loop.length()));
            loop.place (noiseGrain (random, 40 + static_cast<int> (random.unipolar() * 80.0f), 2500.0, 0.8), start,
                        0.3f + 0.7f * random.unipolar(), random.bipolar() * 0.7f);
        }
        // Each channel needs a filter of its own, because the filter carries state from sample to
        // sample. They run after all grains are placed, so hiss and crackle are dulled alike.
        StateVariableFilter warmLeft, warmRight;
        loop.processPeriodic (
            [&] (float& l, float& r)
            {
                l = warmLeft.process (l, 9000.0, 0.7).low;
                r = warmRight.process (r, 9000.0, 0.7).low;
            },
            1);
    }

    void swells (LoopBuffer& loop)
    {
        // Chords that rise out of nothing and stop short, like a tape played backwards.
        SubtractivePatch patch;
        patch.unison = 2;
        patch.detuneCents = 10.0;
        patch.cutoffHz = 400.0;
        patch.envelopeHz = 2500.0;
        // The gate is 1.9 beats in seconds, 0.95 s at 120 bpm. Used as the first stage of both
        // envelopes, it keeps the chord rising until the note is released. It must match the 1.9
        // given to progressionChords.
        const auto gate = loop.samplesPerBeat() * 1.9 / sampleRate;
        patch.filterEnvelope = { gate, 1.0, 1.0, 0.05 };
        patch.ampEnvelope = { gate, 1.0, 1.0, 0.03 };
        Random random (65);
        playNotes (
            loop, progressionChords (0.0, 1.9, 0, 0.8f),
            [&] (const Note& note, double seconds) { return renderNote (patch, note.pitch, seconds, 0.8f, random); },
            0.3f);
        loop.processPeriodic (Reverb (0.8f, 0.35f));
    }
} // namespace

// Each generator seeds its own Random, so adding or reordering entries leaves the noise and notes
// of the others as they were.
void addTextureLoops (std::vector<FactoryLoop>& loops)
{
    loops.push_back ({ "Textures", "Night Air 01", defaultTempo, 2, nightAir });
    loops.push_back ({ "Textures", "Glass Shimmer 01", defaultTempo, 2, glassShimmer });
    loops.push_back ({ "Textures", "Drone Pad 01", defaultTempo, 2, dronePad });
    loops.push_back ({ "Textures", "Dust And Hiss 01", defaultTempo, 1, dustAndHiss });
    loops.push_back ({ "Textures", "Tape Swells 01", defaultTempo, 2, swells });
}
} // namespace FactorySamples

// Bass lines on the roots of the set's progression.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"
#include "tools/factory-samples/SynthVoices.h"

namespace FactorySamples
{
namespace
{
    /** Notes on a 16th grid, one character a step: '0' plays the current chord's root, '7' its
        fifth, 'c' its octave; '-' holds the note before, '.' rests. */
    std::vector<Note> bassLine (const char* steps, float velocity = 0.85f)
    {
        // Turns the pattern into notes in time order. A '-' adds no note of its own: the scan from
        // the note before it takes it as length, and one that opens the string or follows a rest
        // is skipped.
        std::vector<Note> notes;
        for (int step = 0; steps[step] != 0; ++step)
        {
            const auto symbol = steps[step];
            if (symbol == '.' || symbol == '-')
                continue;
            // Counts the step itself plus the holds after it; the string's closing zero also ends
            // the scan. For "0--." this gives 3 steps, or 3 * 0.25 * 0.9 = 0.675 beats.
            int length = 1;
            while (steps[step + length] == '-')
                ++length;
            // Any symbol other than 'c' and '7' lands on the root, so a mistyped character still
            // sounds.
            const auto offset = symbol == 'c' ? 12 : symbol == '7' ? 7 : 0;
            const auto beat = step * 0.25;
            // The root is looked up at the onset, so a note held across a chord change keeps its
            // first root. The factor 0.9 leaves a gap before the next note, and steps off the beat
            // drop from 0.85 to 0.68.
            notes.push_back ({ beat, length * 0.25 * 0.9, static_cast<double> (Key::bassRootAt (beat) + offset),
                               (step % 4 == 0) ? velocity : velocity * 0.8f });
        }
        return notes;
    }

    void playBass (LoopBuffer& loop, const std::vector<Note>& notes, const SubtractivePatch& patch, std::uint64_t seed)
    {
        // One generator serves the whole line, so a note's random draws depend on the notes
        // rendered before it. Editing the pattern can change the sound of later notes, while the
        // same seed and notes repeat exactly.
        Random random (seed);
        playNotes (
            loop, notes,
            [&] (const Note& note, double gate) { return renderNote (patch, note.pitch, gate, note.velocity, random); },
            1.0f);
    }

    void subPulse (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.sawLevel = 0.25f;
        patch.subLevel = 1.2f;
        patch.cutoffHz = 220.0;
        patch.envelopeHz = 500.0;
        patch.ampEnvelope = { 0.004, 0.25, 0.7, 0.05 };
        patch.drive = 1.8f;
        playBass (loop, bassLine ("c-.c0-.0c-.c0-.0c-.c0-.0c-.c0-.7"), patch, 31);
    }

    // No step is held here, so every note lasts 0.225 beats. The filter envelope has zero sustain
    // and falls back within that short gate.
    void acidLine (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.cutoffHz = 260.0;
        patch.envelopeHz = 3200.0;
        patch.resonance = 4.5;
        patch.filterEnvelope = { 0.001, 0.09, 0.0, 0.05 };
        patch.ampEnvelope = { 0.002, 0.2, 0.75, 0.03 };
        patch.drive = 2.5f;
        playBass (loop, bassLine ("0.c0.07.0c.07.c.0.c0.07.0c.07c7."), patch, 32);
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.75), 0.3f, 0.2f, 2500.0));
    }

    // One long note per two-beat chord: three of 7 steps (1.575 beats) and a last one of 6, which
    // leaves more room before the loop restarts. The filter envelope rises more slowly than the
    // amplitude, 0.15 s against 0.02 s.
    void reeseDrone (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.unison = 2;
        patch.detuneCents = 18.0;
        patch.subLevel = 0.6f;
        patch.cutoffHz = 380.0;
        patch.envelopeHz = 700.0;
        patch.filterEnvelope = { 0.15, 0.5, 0.3, 0.3 };
        patch.ampEnvelope = { 0.02, 0.5, 0.9, 0.12 };
        patch.drive = 1.6f;
        playBass (loop, bassLine ("0------.0------.0------.0-----.."), patch, 33);
    }

    void pluckedBass (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.sawLevel = 0.0f;
        patch.pulseLevel = 1.0f;
        patch.pulseWidth = 0.3;
        patch.subLevel = 0.5f;
        patch.cutoffHz = 180.0;
        patch.envelopeHz = 1800.0;
        patch.filterEnvelope = { 0.001, 0.06, 0.0, 0.05 };
        patch.ampEnvelope = { 0.002, 0.18, 0.3, 0.06 };
        playBass (loop, bassLine ("0..0..c.0.7..0..0..0..c.0.7..c.."), patch, 34);
    }

    void slideBass (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.unison = 1;
        patch.sawLevel = 0.7f;
        patch.subLevel = 0.8f;
        patch.cutoffHz = 300.0;
        patch.envelopeHz = 1200.0;
        patch.filterEnvelope = { 0.005, 0.2, 0.2, 0.1 };
        patch.ampEnvelope = { 0.003, 0.3, 0.8, 0.07 };
        patch.glideFromSemitones = -5.0;
        patch.drive = 1.5f;
        playBass (loop, bassLine ("0--.....c-.0--..0--.....7-.c--.."), patch, 35);
    }
} // namespace

void addBassLoops (std::vector<FactoryLoop>& loops)
{
    // The patterns above have 32 steps of a quarter beat, 8 beats in all, to fill these two bars.
    // bassLine doesn't check the length, so change the bar count and the string together.
    loops.push_back ({ "Bass", "Sub Pulse 01", defaultTempo, 2, subPulse });
    loops.push_back ({ "Bass", "Acid Line 01", defaultTempo, 2, acidLine });
    loops.push_back ({ "Bass", "Wide Drone Bass 01", defaultTempo, 2, reeseDrone });
    loops.push_back ({ "Bass", "Plucked Bass 01", defaultTempo, 2, pluckedBass });
    loops.push_back ({ "Bass", "Slide Bass 01", defaultTempo, 2, slideBass });
}
} // namespace FactorySamples

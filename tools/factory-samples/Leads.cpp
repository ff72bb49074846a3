// Melodies and arpeggios in the set's key, over its progression.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"
#include "tools/factory-samples/SynthVoices.h"

namespace FactorySamples
{
namespace
{
    // Builds four pitched loops, each by writing a list of notes in beats, filling in a synth
    // patch, rendering and placing the notes, and then running one effect over the finished loop.
    // Three recipes share the subtractive path through playVoice with a seed of their own, while
    // the bell uses the additive voice, which needs no random numbers. The effect comes last
    // because it processes only what is already in the buffer.
    struct MelodyNote
    {
        double beat, length;
        int degree; // scale degree from A3
    };

    // Degrees become MIDI notes here, with one velocity for the whole line. Degree 11 is one
    // octave plus step 4 of the scale, so it gives 57 + 12 + 7 = 76 before the octave shift.
    std::vector<Note> melody (std::initializer_list<MelodyNote> line, int octave = 0, float velocity = 0.8f)
    {
        std::vector<Note> notes;
        for (const auto& n : line)
            notes.push_back (
                { n.beat, n.length, static_cast<double> (Key::scaleNote (n.degree) + 12 * octave), velocity });
        return notes;
    }

    // A line that moves through the chord tones: E C A | C A F | G E C | D B G (degrees from A3).
    const std::initializer_list<MelodyNote> mainTheme = {
        { 0.0, 0.7, 11 }, { 0.75, 0.7, 9 },  { 1.5, 0.45, 7 }, { 2.0, 0.95, 9 },  { 3.0, 0.45, 7 }, { 3.5, 0.45, 5 },
        { 4.0, 0.7, 6 },  { 4.75, 0.7, 11 }, { 5.5, 0.45, 9 }, { 6.0, 0.95, 10 }, { 7.0, 0.45, 8 }, { 7.5, 0.45, 6 },
    };

    void playVoice (LoopBuffer& loop, const std::vector<Note>& notes, const SubtractivePatch& patch, std::uint64_t seed,
                    float gain, float pan = 0.0f)
    {
        // One generator serves all notes in list order, so inserting or reordering a note changes
        // the oscillator phases of those after it.
        Random random (seed);
        playNotes (
            loop, notes,
            [&] (const Note& note, double gate) { return renderNote (patch, note.pitch, gate, note.velocity, random); },
            gain, pan);
    }

    void sawLead (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        // A unison of 2 makes four oscillators in renderNote, spread evenly from 8 cents below the
        // pitch to 8 cents above.
        patch.unison = 2;
        patch.detuneCents = 8.0;
        patch.cutoffHz = 1400.0;
        patch.envelopeHz = 2500.0;
        patch.filterEnvelope = { 0.01, 0.25, 0.3, 0.1 };
        patch.ampEnvelope = { 0.01, 0.3, 0.8, 0.08 };
        patch.vibratoHz = 5.5;
        patch.vibratoCents = 12.0;
        patch.drive = 1.4f;
        playVoice (loop, melody (mainTheme), patch, 51, 0.5f);
        // The delay is given in beats and converted by the loop, so its repeats stay three 16ths
        // apart at any tempo.
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.75), 0.4f, 0.3f, 3500.0));
    }

    void squareArp (LoopBuffer& loop)
    {
        // Up and down through the current chord, an octave up, in 16ths.
        static const int order[] = { 0, 1, 2, 3, 4, 5, 4, 3 };
        std::vector<Note> notes;
        // Four steps per beat fill the loop whatever its length.
        for (int step = 0; step < loop.beats() * 4; ++step)
        {
            const auto beat = step * 0.25;
            const auto& chord = Key::chordAt (beat);
            // A chord lasts two beats, which is eight steps, so the figure starts again from its
            // lowest note exactly when the chord changes.
            const auto index = order[step % 8];
            // Indices 3 to 5 repeat the three chord tones one octave higher. Over A minor, index 0
            // gives 57 + 12 = 69 and index 4 gives 60 + 24 = 84.
            const auto pitch = chord[static_cast<size_t> (index % 3)] + 12 * (1 + index / 3);
            // The gate of 0.18 is shorter than the 0.25 step, which separates the notes, and the
            // first step of each beat is accented.
            notes.push_back ({ beat, 0.18, static_cast<double> (pitch), step % 4 == 0 ? 0.9f : 0.65f });
        }
        SubtractivePatch patch;
        patch.sawLevel = 0.0f;
        patch.pulseLevel = 1.0f;
        patch.pulseWidth = 0.5;
        patch.cutoffHz = 900.0;
        patch.envelopeHz = 2500.0;
        patch.filterEnvelope = { 0.001, 0.07, 0.0, 0.05 };
        patch.ampEnvelope = { 0.002, 0.12, 0.4, 0.05 };
        playVoice (loop, notes, patch, 52, 0.5f);
        // 0.375 beats is one and a half 16ths, so the first repeat falls between two steps and the
        // second lands on one.
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.375), 0.45f, 0.35f, 2500.0));
    }

    void bellMelody (LoopBuffer& loop)
    {
        AdditivePatch bell;
        // The ratios above 2 are not whole numbers, which gives the metallic tone. Higher partials
        // are quieter and die away sooner.
        bell.partials = {
            { 1.0, 1.0f, 1.2 }, { 2.0, 0.4f, 0.8 }, { 2.76, 0.35f, 0.5 }, { 5.4, 0.2f, 0.25 }, { 8.93, 0.1f, 0.12 }
        };
        bell.ampEnvelope = { 0.002, 1.0, 0.0, 0.4 };
        const auto notes = melody ({ { 0.0, 1.0, 7 },
                                     { 1.0, 0.5, 11 },
                                     { 2.5, 1.0, 9 },
                                     { 4.0, 0.5, 6 },
                                     { 4.5, 1.0, 11 },
                                     { 6.0, 0.5, 10 },
                                     { 6.75, 1.0, 8 } },
                                   1);
        playNotes (
            loop, notes,
            [&] (const Note& note, double gate) { return renderNote (bell, note.pitch, gate, note.velocity); }, 0.4f);
        loop.processPeriodic (Reverb (0.82f, 0.35f));
    }

    void breathyLead (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.sawLevel = 0.2f;
        patch.pulseLevel = 0.8f;
        patch.cutoffHz = 1100.0;
        patch.envelopeHz = 600.0;
        patch.resonance = 0.6;
        patch.filterEnvelope = { 0.08, 0.3, 0.5, 0.2 };
        patch.ampEnvelope = { 0.06, 0.4, 0.85, 0.15 };
        patch.vibratoHz = 4.8;
        patch.vibratoCents = 18.0;
        // Each gate closes 0.05 to 0.1 beats before the next note begins, so the notes stay
        // distinct apart from their release.
        const auto notes = melody (
            { { 0.0, 1.4, 4 }, { 1.5, 0.45, 2 }, { 2.0, 1.9, 5 }, { 4.0, 1.4, 4 }, { 5.5, 0.45, 6 }, { 6.0, 1.9, 3 } },
            1);
        playVoice (loop, notes, patch, 54, 0.5f, -0.15f);
        loop.processPeriodic (Reverb (0.8f, 0.3f));
    }
} // namespace

// The written melodies span eight beats. In a shorter loop their later notes would wrap round and
// sound over the opening.
void addLeadLoops (std::vector<FactoryLoop>& loops)
{
    loops.push_back ({ "Leads", "Saw Lead 01", defaultTempo, 2, sawLead });
    loops.push_back ({ "Leads", "Square Arp 01", defaultTempo, 2, squareArp });
    loops.push_back ({ "Leads", "Bell Melody 01", defaultTempo, 2, bellMelody });
    loops.push_back ({ "Leads", "Breathy Lead 01", defaultTempo, 2, breathyLead });
}
} // namespace FactorySamples

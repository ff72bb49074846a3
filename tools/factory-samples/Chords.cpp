// Chord parts over the set's progression: pads, stabs, an organ and plucks.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"
#include "tools/factory-samples/SynthVoices.h"

namespace FactorySamples
{
namespace
{
    /** Every chord of the progression struck on the given beats within its two-beat span. */
    std::vector<Note> rhythmChords (std::initializer_list<double> hits, double length, float velocity = 0.8f)
    {
        // The notes come out grouped by hit, not sorted by time: with { 0.5, 1.25 } the whole
        // progression at 0.5 precedes the one at 1.25. Random draws made while rendering follow
        // that order.
        std::vector<Note> notes;
        for (const auto hit : hits)
            for (const auto& note : progressionChords (hit, length, 0, velocity))
                notes.push_back (note);
        return notes;
    }

    // Each chord tone is played twice, slightly apart in tuning and panned apart, for width.
    void playWide (LoopBuffer& loop, const std::vector<Note>& notes, const SubtractivePatch& patch, std::uint64_t seed,
                   float gain)
    {
        // Created outside the loop so that the right-hand copy continues the random sequence.
        // Seeding it again for each side would give both copies the same draws and make them more
        // alike.
        Random random (seed);
        for (const auto pan : { -0.6f, 0.6f })
        {
            // A pan of 0.6 shifts the pitch by 0.6 * 0.06 = 0.036 semitones, so the copies sit 3.6
            // cents below and above the written note. The gain applies to each copy, not to their
            // sum.
            playNotes (
                loop, notes,
                [&] (const Note& note, double gate)
                { return renderNote (patch, note.pitch + pan * 0.06, gate, note.velocity, random); },
                gain, pan);
        }
    }

    // Chords last 1.9 of their 2 beats, about 1.04 s at 110 bpm. The release time of 0.35 s is far
    // longer than the remaining 0.05 s, so one chord fades out under the slow attack of the next.
    void warmPad (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.unison = 2;
        patch.detuneCents = 12.0;
        patch.cutoffHz = 700.0;
        patch.envelopeHz = 1400.0;
        patch.filterEnvelope = { 0.35, 0.6, 0.4, 0.4 };
        patch.ampEnvelope = { 0.25, 0.8, 0.85, 0.35 };
        playWide (loop, progressionChords (0.0, 1.9), patch, 41, 0.35f);
        loop.processPeriodic (Reverb (0.8f, 0.3f));
    }

    // Both hits avoid the start of the chord's span, and 0.2 beats is only about 0.11 s, which
    // leaves room for the echoes between stabs.
    void stabChords (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.sawLevel = 0.8f;
        patch.pulseLevel = 0.4f;
        patch.cutoffHz = 500.0;
        patch.envelopeHz = 4500.0;
        patch.resonance = 1.4;
        patch.filterEnvelope = { 0.001, 0.08, 0.0, 0.05 };
        patch.ampEnvelope = { 0.002, 0.15, 0.2, 0.06 };
        patch.drive = 1.5f;
        playWide (loop, rhythmChords ({ 0.5, 1.25 }, 0.2), patch, 42, 0.4f);
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.75), 0.4f, 0.35f, 3000.0));
    }

    // The additive voice takes no random source, so this part needs no seed. It is played once,
    // without the paired copies of playWide. The last hit ends at 1.5 + 0.5 = 2.0 beats, exactly
    // where the next chord begins.
    void organChords (LoopBuffer& loop)
    {
        AdditivePatch organ;
        organ.partials = { { 0.5, 0.5f, 0 }, { 1.0, 0.8f, 0 },    { 2.0, 0.5f, 0 },   { 3.0, 0.25f, 0 },
                           { 4.0, 0.2f, 0 }, { 6.0, 0.1f, 0.15 }, { 8.0, 0.08f, 0.1 } };
        organ.ampEnvelope = { 0.006, 0.2, 0.9, 0.04 };
        playNotes (
            loop, rhythmChords ({ 0.0, 0.75, 1.5 }, 0.5),
            [&] (const Note& note, double gate) { return renderNote (organ, note.pitch, gate, note.velocity); }, 0.3f);
        loop.processPeriodic (Reverb (0.72f, 0.2f));
    }

    // With zero sustain the notes die away even while held: after 0.4 beats, about 0.22 s, the
    // amplitude envelope is near 0.54, and the release then fades it faster.
    void pluckChords (LoopBuffer& loop)
    {
        SubtractivePatch patch;
        patch.sawLevel = 0.5f;
        patch.pulseLevel = 0.7f;
        patch.pulseWidth = 0.4;
        patch.cutoffHz = 350.0;
        patch.envelopeHz = 3000.0;
        patch.filterEnvelope = { 0.001, 0.12, 0.0, 0.1 };
        patch.ampEnvelope = { 0.001, 0.35, 0.0, 0.2 };
        playWide (loop, rhythmChords ({ 0.0, 0.75, 1.5 }, 0.4), patch, 44, 0.4f);
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.5), 0.35f, 0.3f));
    }
} // namespace

void addChordLoops (std::vector<FactoryLoop>& loops)
{
    loops.push_back ({ "Chords", "Warm Pad Chords 01", defaultTempo, 2, warmPad });
    loops.push_back ({ "Chords", "Offbeat Stabs 01", defaultTempo, 2, stabChords });
    loops.push_back ({ "Chords", "Organ Chords 01", defaultTempo, 2, organChords });
    loops.push_back ({ "Chords", "Pluck Chords 01", defaultTempo, 2, pluckChords });
}
} // namespace FactorySamples

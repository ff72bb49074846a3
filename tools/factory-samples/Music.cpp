/*
 * Turns beats, scale degrees and step strings into sounds placed in a loop. The tables in Key
 * supply the pitches, the caller's voice function renders each hit or note, and LoopBuffer handles
 * positions and wrap-around.
 */
#include "tools/factory-samples/Music.h"

#include <cmath>
#include <cstring>

namespace FactorySamples
{
namespace Key
{
    namespace
    {
        // Close voicings that move by step from chord to chord.
        const std::vector<std::vector<int>> progression = {
            { 57, 60, 64 }, // A minor
            { 57, 60, 65 }, // F major
            { 55, 60, 64 }, // C major
            { 55, 59, 62 }, // G major
        };
        // The order must match progression, since one index selects from both tables.
        const int bassRoots[] = { 33, 29, 36, 31 }; // A1, F1, C2, G1

        int chordIndex (double beat)
        {
            // The second fmod brings negative beats into range: beat -1 becomes 7 and selects the
            // last chord.
            const auto wrapped = std::fmod (std::fmod (beat, 8.0) + 8.0, 8.0);
            return static_cast<int> (wrapped / 2.0);
        }
    } // namespace

    const std::vector<int>& chordAt (double beat)
    {
        return progression[static_cast<size_t> (chordIndex (beat))];
    }

    int bassRootAt (double beat)
    {
        return bassRoots[chordIndex (beat)];
    }

    int scaleNote (int degree)
    {
        static const int steps[] = { 0, 2, 3, 5, 7, 8, 10 };
        // Rounds down rather than towards zero, so degree -1 lies in octave -1 at step 6, giving
        // 57 - 12 + 10 = 55.
        const auto octave = static_cast<int> (std::floor (degree / 7.0));
        return root + octave * 12 + steps[degree - octave * 7];
    }
} // namespace Key

void playSteps (LoopBuffer& loop, const char* steps, const std::function<Sound (float)>& voice, float gain, float pan,
                float swing)
{
    // The string needs at least one character, because its length is the divisor below.
    const auto count = static_cast<int> (std::strlen (steps));
    for (int step = 0; step < loop.beats() * 4; ++step)
    {
        const auto symbol = steps[step % count];
        const auto velocity = symbol == 'X' ? 1.0f : symbol == 'x' ? 0.72f : symbol == 'o' ? 0.38f : 0.0f;
        // Rests and unknown symbols skip the voice call, so they draw nothing from a generator the
        // voice may use.
        if (velocity == 0.0f)
            continue;
        // With a swing of 0.15, step 1 moves from beat 0.25 to 0.2875, while even steps stay on
        // the grid.
        const auto position = step * 0.25 + (step % 2 == 1 ? swing * 0.25 : 0.0);
        loop.place (voice (velocity), loop.sampleAt (position), gain, pan);
    }
}

void playNotes (LoopBuffer& loop, const std::vector<Note>& notes,
                const std::function<Sound (const Note&, double)>& voice, float gain, float pan)
{
    const auto secondsPerBeat = loop.samplesPerBeat() / sampleRate;
    for (const auto& note : notes)
        loop.place (voice (note, note.length * secondsPerBeat), loop.sampleAt (note.beat), gain, pan);
}

std::vector<Note> progressionChords (double offset, double length, int octave, float velocity)
{
    std::vector<Note> notes;
    // The chord is looked up at the change itself, so an offset moves the notes in time without
    // altering their harmony.
    for (int change = 0; change < 4; ++change)
        for (const auto tone : Key::chordAt (change * 2.0))
            notes.push_back ({ change * 2.0 + offset, length, static_cast<double> (tone + 12 * octave), velocity });
    return notes;
}
} // namespace FactorySamples

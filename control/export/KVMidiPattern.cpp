/*
 * Turns a copied transport state and step pattern into timed MIDI events, then writes such a
 * sequence to a stream. A tempo event comes first, followed by either one note per active pattern
 * step or the repeats of one track's slices. Both paths take their timing from the same step
 * length, and times stay fractional ticks while they add up.
 */
#include "control/export/KVMidiPattern.h"

#include "shared/KVTempo.h"

#include <cmath>

namespace KVMidiPattern
{
namespace
{
    constexpr int channel = 1;

    /** A note from `start` to one tick before `end`, so that the next note never overlaps it. */
    void addNote (juce::MidiMessageSequence& sequence, int note, int velocity, double start, double end)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8)velocity).withTimeStamp (start));
        sequence.addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (end - 1.0));
    }

    // Wraps into 0-127. The second remainder is needed because C++ keeps the sign of a negative
    // operand: -3 gives -3, then 125, while 130 gives 2.
    int wrapNote (int note)
    {
        return ((note % 128) + 128) % 128;
    }
} // namespace

juce::MidiMessageSequence build (KVExportTarget which, const KVPlayheadBase& transport, const KVSteps& pattern,
                                 uint8_t rootNote)
{
    juce::MidiMessageSequence sequence;

    // The picture is a plain copy that anybody may have filled: its tempo is bounded here too, so
    // the event's 24-bit value always fits.
    const auto tempo = KVTempo::bounded (transport.getTempo()).value_or (120.0);
    const auto microseconds = juce::roundToInt (60000000.0 / tempo);
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent (microseconds).withTimeStamp (0.0));

    const auto quantization =
        juce::jmin ((size_t)transport.getQuantization(), KVGlobal::quantizationFactors.size() - 1);
    // The factor is a fraction of a whole note of 3840 ticks, so 1/16 would give 240 ticks per
    // step.
    const auto stepTicks = KVGlobal::quantizationFactors[quantization] * 4.0 * ticksPerQuarterNote;
    const int root = rootNote;

    if (which == KVExportTarget::allTracks)
    {
        double t = 0.0;
        for (size_t step = 0; step < pattern.size(); ++step)
        {
            const auto start = t;
            t += stepTicks;

            for (auto k : KVGlobal::allTracks)
                if (!transport.getMap (k).mute && pattern[step][k])
                    addNote (sequence, wrapNote (root + 5 - k), 127, start, t);
        }

        return sequence;
    }

    if (!kvIsExportTarget (which))
        return sequence;

    const auto& map = transport.getMap ((size_t)kvExportedTrack (which));
    const int n = juce::jmin ((int)map.sliceCount, KVPlayheadTrackBase::maxSlices);
    // Without slices only the tempo event is returned, and the division below never meets zero.
    if (n <= 0)
        return sequence;

    // The slices share 16 steps evenly: at 240 ticks per step, 8 slices last 480 ticks each.
    const auto sliceTicks = 16.0 * stepTicks / n;
    double t = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto& slice = map.slices[(size_t)i];
        // At least one repeat, so a factor below 1 cannot lead to a division by zero.
        const int repeats = juce::jmax (
            1, (int)KVGlobal::densityFactors[juce::jmin ((size_t)slice.density, KVGlobal::densityFactors.size() - 1)]);
        const auto part = sliceTicks / repeats;
        const auto velocity = juce::jlimit (0, 127, juce::roundToInt ((float)slice.volume * 0.01f * 127.0f));
        const auto note = wrapNote (root + slice.pitch);

        for (int r = 0; r < repeats; ++r)
        {
            addNote (sequence, note, velocity, t, t + part);
            t += part;
        }
    }

    return sequence;
}

bool write (const juce::MidiMessageSequence& sequence, juce::FileOutputStream& stream)
{
    juce::MidiFile file;
    // Must match the resolution the timestamps were computed in, or the notes would play at the
    // wrong speed.
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (sequence);

    return file.writeTo (stream, 0) && stream.getStatus().wasOk();
}
} // namespace KVMidiPattern

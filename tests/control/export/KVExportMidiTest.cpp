/*
 * Checks the MIDI export in two ways: by reading written files back into plain notes, and by
 * looking at the events that the pattern builder returns before they are written. An export of all
 * tracks gives one note per active step, with the pitch telling the track. An export of one track
 * gives one note per slice, or several when the slice repeats. Times are in ticks, 960 to a
 * quarter note, and a note ends one tick before the next step, slice or repeat begins.
 */
#include "tests/control/export/ExportTestRig.h"

#include "control/export/KVMidiPattern.h"
#include "engine/sequencer/KVSequencer.h"
#include "tests/support/PlayheadTestAccess.h"

#include <limits>

using namespace KVTest;

namespace
{
// Times are in ticks, and off stays -1 until a note-off is matched. Comparing vectors of these
// also compares their order, so the expected lists must follow the order in the file.
struct Note
{
    int note, velocity, on, off;
    bool operator== (const Note&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison shows notes such as {51
// v127 480-719} instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{" << n.note << " v" << n.velocity << " " << n.on << "-" << n.off << "}";
}

/** The file's notes, read back by JUCE's reader, and its one track's tempo. */
struct MidiContents
{
    // These defaults survive when the file is too short or cannot be parsed, so the caller's
    // checks fail on them.
    int format = -1, tracks = 0, division = 0;
    std::vector<Note> notes;
    double tempo = 0.0;
};

MidiContents readMidi (const juce::File& file)
{
    MidiContents result;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // A MIDI header chunk is 14 bytes long; anything shorter would make the reads of bytes 8 and 9
    // run past the data.
    if (bytes.getSize() < 14)
        return result;
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    result.format = (b[8] << 8) | b[9];

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // With false, JUCE adds no note-offs of its own, so a note that the file never ends keeps its
    // off at -1 and the test notices.
    if (!midi.readFrom (in, false))
        return result;
    result.tracks = midi.getNumTracks();
    result.division = midi.getTimeFormat();
    const auto& events = *midi.getTrack (0);

    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& m = events.getEventPointer (i)->message;
        if (m.isTempoMetaEvent())
            result.tempo = 60.0 / m.getTempoSecondsPerQuarterNote();
        // A slice at volume 0 is exported as a note-on with velocity 0. Passing true counts it as
        // a note, where many readers would take it for a note-off.
        if (m.isNoteOn (true))
        {
            EXPECT_EQ (m.getChannel(), 1);
            result.notes.push_back ({ m.getNoteNumber(), m.getVelocity(), (int)m.getTimeStamp(), -1 });
        }
        else if (m.isNoteOff (false) && !m.isNoteOn (true))
        {
            EXPECT_EQ (m.getRawData()[0], 0x80);
            // Repeats share one pitch, so a note-off closes the earliest note of that pitch that
            // is still open.
            for (auto& n : result.notes)
                if (n.note == m.getNoteNumber() && n.off < 0)
                {
                    n.off = (int)m.getTimeStamp();
                    break;
                }
        }
    }
    return result;
}

struct MidiRig : ExportRig
{
    TempFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    juce::File file = folder / "out.mid";

    MidiContents exportMidi (uint8_t which)
    {
        // An EXPECT and not an ASSERT, because GoogleTest's fatal checks need a function that
        // returns void.
        EXPECT_TRUE (manager->exportMidiSequence (kvCode<KVExportTarget> (which), file));
        return readMidi (file);
    }
};
} // namespace

TEST (KVExportMidi, AnEmptyPatternIsTheTempoAndTheEndOfTrack)
{
    MidiRig rig;
    rig.track (2).setMute (true);
    rig.sequencer().setTrackActiveOnStep (2, 4, true); // a muted track's hits are left out

    ASSERT_TRUE (rig.manager->exportMidiSequence (KVExportTarget::allTracks, rig.file));
    juce::MemoryBlock bytes;
    rig.file.loadFileAsData (bytes);
    const std::vector<uint8_t> written ((const uint8_t*)bytes.getData(),
                                        (const uint8_t*)bytes.getData() + bytes.getSize());
    // The division 0x03C0 is 960 ticks. The track holds 11 bytes: 7 for the tempo event, whose
    // 0x07A120 is 500000 microseconds per quarter note or 120 bpm, and 4 for the end of track.
    const std::vector<uint8_t> expected{ 'M', 'T',  'h',  'd',  0,    0,    0,    6, 0,    0,    0,
                                         1,   0x03, 0xC0, 'M',  'T',  'r',  'k',  0, 0,    0,    11,
                                         0,   0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ (written, expected);
    EXPECT_TRUE (rig.folder.get().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
}

TEST (KVExportMidi, TempoBytesTable)
{
    // The value is 60000000 / tempo, rounded to a whole microsecond and stored in three bytes, the
    // highest first.
    const std::pair<double, std::array<uint8_t, 3>> cases[] = {
        { 120.0, { 0x07, 0xA1, 0x20 } }, // 500000
        { 90.0, { 0x0A, 0x2C, 0x2B } },  // 666666.67 -> 666667
        { 140.0, { 0x06, 0x8A, 0x1B } }, // 428571.43 -> 428571
        { 60.0, { 0x0F, 0x42, 0x40 } },  // 1000000
        // A tempo outside the transport's range is taken at its bound; one that is none as 120.
        { 1.0e-300, { 0x5B, 0x8D, 0x80 } },                                 // 10: 6000000
        { 3.0, { 0x5B, 0x8D, 0x80 } },                                      // 10
        { 1.0e300, { 0x00, 0xEA, 0x9C } },                                  // 999: 60060.06 -> 60060
        { std::numeric_limits<double>::quiet_NaN(), { 0x07, 0xA1, 0x20 } }, // 120
        { -std::numeric_limits<double>::infinity(), { 0x07, 0xA1, 0x20 } },
    };

    for (const auto& [tempo, bytes] : cases)
    {
        KVPlayheadBase ph;
        // Written straight into the field so that values such as NaN and infinity reach the
        // builder.
        KVPlayheadTestAccess::field (ph, &KVPlayheadTestAccess::tempo) = tempo;
        const auto sequence = KVMidiPattern::build (KVExportTarget::allTracks, ph, {}, 60);
        // The builder returns the tempo event alone; the end of track appears once the sequence is
        // written to a file.
        ASSERT_EQ (sequence.getNumEvents(), 1);
        const auto& m = sequence.getEventPointer (0)->message;
        ASSERT_TRUE (m.isTempoMetaEvent());
        const auto* raw = m.getRawData();
        EXPECT_EQ ((std::array<uint8_t, 3>{ raw[3], raw[4], raw[5] }), bytes) << tempo;
    }
}

TEST (KVExportMidi, PatternHitsTimedByQuantizationTable)
{
    // Step lengths in ticks for 1, 1/2, 1/4, 1/8, 1/16, 1/32.
    const int stepTicks[] = { 3840, 1920, 960, 480, 240, 120 };

    for (int q = 0; q < 6; ++q)
    {
        MidiRig rig;
        rig.playhead().setQuantization (kvCode<KVQuantization> (q));
        // Step 15 holds two hits, which needs poly mode: in mono mode the second would clear the
        // first.
        rig.sequencer().setPolyMode (true, false);
        rig.sequencer().setTrackActiveOnStep (2, 2, true);
        rig.sequencer().setTrackActiveOnStep (0, 15, true);
        rig.sequencer().setTrackActiveOnStep (5, 15, true);
        rig.manager->setRootNote (48);

        const auto midi = rig.exportMidi (0);
        const auto s = stepTicks[q];
        EXPECT_EQ (midi.format, 0);
        EXPECT_EQ (midi.tracks, 1);
        EXPECT_EQ (midi.division, 960);
        EXPECT_DOUBLE_EQ (midi.tempo, 120.0);
        // Notes count down from the first track: root + 5 - track. With root 48, track 2 gives 51,
        // track 0 gives 53 and track 5 gives 48. At 1/16 the first note lasts from 480 to 719.
        // Hits on the same step come in track order.
        const std::vector<Note> expected{ { 51, 127, 2 * s, 3 * s - 1 },
                                          { 53, 127, 15 * s, 16 * s - 1 },
                                          { 48, 127, 15 * s, 16 * s - 1 } };
        EXPECT_EQ (midi.notes, expected) << "quantization " << (int)q;
    }
}

TEST (KVExportMidi, OneTrackPlaysEachSliceWithItsRepeatsTable)
{
    // Density index -> repeats of a 240-tick slice (16 slices at 1/16).
    const int repeats[] = { 1, 2, 3, 4, 6, 8 };

    for (uint8_t density = 0; density < 6; ++density)
    {
        MidiRig rig;
        rig.playhead().setQuantization (KVQuantization::sixteenth);
        auto& map = rig.playhead().getMap (3);
        ASSERT_EQ (map.sliceCount, 16);
        map.slices[1].density = density;

        const auto midi = rig.exportMidi (4);
        const auto m = repeats[density];
        // The other 15 slices play once each, and the slice under test adds m notes.
        ASSERT_EQ (midi.notes.size(), (size_t)(15 + m));
        EXPECT_EQ (midi.notes[0], (Note{ 60, 114, 0, 239 }));

        for (int r = 0; r < m; ++r)
        {
            // Four repeats of 240 ticks start 60 apart: 240, 300, 360 and 420, the first ending at
            // 299. Each count in the table divides 240 evenly, so rounding changes nothing here.
            const auto on = juce::roundToInt (240.0 + r * 240.0 / m);
            const auto off = juce::roundToInt (240.0 + (r + 1) * 240.0 / m - 1.0);
            EXPECT_EQ (midi.notes[(size_t)(1 + r)], (Note{ 60, 114, on, off })) << "density " << (int)density;
        }

        EXPECT_EQ (midi.notes.back(), (Note{ 60, 114, 15 * 240, 16 * 240 - 1 }));
    }
}

TEST (KVExportMidi, VelocityAndNoteFollowTheSliceTable)
{
    struct Case
    {
        uint8_t volume;
        int8_t pitch;
        uint8_t root;
        int velocity, note;
    };
    // Velocity is volume * 127 / 100, rounded: 50 gives 63.5 and so 64. The note is root + pitch,
    // wrapped into 0 to 127: 125 + 5 = 130 becomes 2, and 0 - 5 becomes 123.
    const Case cases[] = {
        { 100, 0, 60, 127, 60 },  { 90, 0, 60, 114, 60 },  { 50, 0, 60, 64, 60 },    { 0, 0, 60, 0, 60 },
        { 100, 12, 60, 127, 72 }, { 100, 5, 125, 127, 2 }, { 100, -5, 0, 127, 123 },
    };

    for (const auto& c : cases)
    {
        MidiRig rig;
        rig.track (0).setSlicerMode (KVSlicerMode::slices1, true); // one slice
        auto& map = rig.playhead().getMap (0);
        ASSERT_EQ (map.sliceCount, 1);
        map.slices[0].volume = c.volume;
        map.slices[0].pitch = c.pitch;
        rig.manager->setRootNote (c.root);

        const auto sequence = KVMidiPattern::build (KVExportTarget::track1, rig.playhead(), {}, c.root);
        // One slice makes three events: the tempo, the note-on at index 1 and the note-off.
        ASSERT_EQ (sequence.getNumEvents(), 3);
        const auto& on = sequence.getEventPointer (1)->message;
        EXPECT_EQ (on.getRawData()[0], 0x90);
        EXPECT_EQ (on.getRawData()[1], c.note);
        EXPECT_EQ (on.getRawData()[2], c.velocity);

        // The builder was handed the root directly above; this export takes it from the manager,
        // so both ways must give the same note.
        const auto midi = rig.exportMidi (1);
        ASSERT_FALSE (midi.notes.empty());
        EXPECT_EQ (midi.notes[0].note, c.note);
    }
}

TEST (KVExportMidi, AllTracksWrapAroundTheRoot)
{
    MidiRig rig;
    rig.sequencer().setPolyMode (true, false);
    for (uint8_t t = 0; t < 6; ++t)
        rig.sequencer().setTrackActiveOnStep (t, 0, true);
    rig.manager->setRootNote (125);

    const auto midi = rig.exportMidi (0);
    std::vector<int> notes;
    for (const auto& n : midi.notes)
        notes.push_back (n.note);
    // Track 0 gets 125 + 5 = 130, which wraps to 2, and track 5 gets the root itself.
    EXPECT_EQ (notes, (std::vector<int>{ 2, 1, 0, 127, 126, 125 }));
}

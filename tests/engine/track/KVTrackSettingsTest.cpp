/*
 * Checks a track's settings as data: how a map becomes a Base64 record and is read back, how
 * setters change the map and notify listeners, and how a track is restored from an XML element or
 * another map. The record tests work on a bare map and compare bytes, so they need no audio. The
 * track tests use a Rig and look at the map its track edits, while a Recorder turns notifications
 * into strings, so one comparison covers which came, with what value and in what order. Popups,
 * sample loads and scale announcements need the message loop, so tests waiting for them run it
 * first.
 */
#include "shared/KVPopupService.h"
#include "tests/engine/track/TrackTestRig.h"
#include "tests/support/TrackTestAccess.h"

#include <gtest/gtest.h>

using namespace KVTrackTest;

namespace
{
std::vector<uint8_t> bytesOf (const juce::String& text)
{
    // JUCE's text form is the byte count, a dot and then the encoded data, so the count is part of
    // what has to decode. A failure is reported here, but the function still returns what the
    // block holds.
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text));
    return { static_cast<const uint8_t*> (block.getData()),
             static_cast<const uint8_t*> (block.getData()) + block.getSize() };
}

juce::String textOf (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
}

std::vector<uint8_t> defaultRecord (bool withPan = true)
{
    // In order: slicer mode, track factor, pitch mode, pitch scale (two bytes, low one first),
    // pitch, trim, offset (two bytes, likewise), solo, mute and volume.
    std::vector<uint8_t> bytes{ 7, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 90 };

    // The pan is the thirteenth byte, so slice data starts at index 13 with it and at 12 without
    // it.
    if (withPan)
        bytes.push_back (0);

    // Five bytes per slice: target, reverse, density, volume and pitch. A default slice targets
    // itself. Sixteen of them take 80 bytes, which with the 13 before them makes 93.
    for (uint8_t i = 0; i < 16; ++i)
        bytes.insert (bytes.end(), { i, 0, 0, 90, 0 });

    return bytes;
}

/** Records every notification of a track. */
struct Recorder : KVTrack::Listener
{
    // Enum values are recorded by index, so "slicer 5" is slices8 and "factor 2" is x1. The track
    // number is left out of the text.
    void slicerModeChanged (uint8_t, KVSlicerMode m) override { events.add ("slicer " + juce::String (kvIndex (m))); }
    void trackFactorChanged (uint8_t, KVTrackFactor f) override { events.add ("factor " + juce::String (kvIndex (f))); }
    void pitchModeChanged (uint8_t, KVPitchMode m) override { events.add ("mode " + juce::String (kvIndex (m))); }
    void trimChanged (uint8_t, bool t) override { events.add ("trim " + juce::String ((int)t)); }
    void pitchChanged (uint8_t, int8_t p) override { events.add ("pitch " + juce::String (p)); }
    void soloChanged (uint8_t, bool s) override { events.add ("solo " + juce::String ((int)s)); }
    void muteChanged (uint8_t, bool m) override { events.add ("mute " + juce::String ((int)m)); }
    void volumeChanged (uint8_t, uint8_t v) override { events.add ("volume " + juce::String (v)); }
    void panChanged (uint8_t, int8_t p) override { events.add ("pan " + juce::String (p)); }
    void mapUpdated (uint8_t) override { events.add ("map"); }

    juce::StringArray events;
};
} // namespace

//==============================================================================
// Map record

TEST (TrackRecord, DefaultMapGivesThe93ByteRecord)
{
    KVPlayheadTrackBase map;
    EXPECT_EQ (bytesOf (map.serialize()), defaultRecord());
    EXPECT_EQ (bytesOf (map.serialize()).size(), 93u);
}

TEST (TrackRecord, RecordBytesFollowTheFieldOrder)
{
    KVPlayheadTrackBase map;
    map.slicerMode = KVSlicerMode::slices1; // one slice
    map.trackFactor = KVTrackFactor::x4;
    map.pitchMode = KVPitchMode::formantsOnly;
    map.pitchScale = 0x1234;
    map.pitch = -5;
    map.trim = true;
    map.offset = 0x0203;
    map.solo = true;
    map.mute = false;
    map.volume = 77;
    map.pan = -50;
    map.slices[0] = { 0, 9, true, 3, 55, -12 };

    // The slice's first member, its own index, is not written, as its place in the record implies
    // it; that leaves 13 + 5 = 18 bytes. The values 0x1234 and 0x0203 have unequal halves to
    // reveal the byte order, and -5, -50 and -12 appear in two's complement as 0xfb, 0xce and
    // 0xf4.
    const std::vector<uint8_t> expected{ 0, 4, 2, 0x34, 0x12, 0xfb, 1, 3, 2, 1, 0, 77, 0xce, 9, 1, 3, 55, 0xf4 };
    EXPECT_EQ (bytesOf (KVTrackRecord::serialize (map)), expected);
}

TEST (TrackRecord, RoundTripKeepsEverySlice)
{
    // The fixed seed repeats the same maps on every run. The ranges below stay within the limits
    // that reading clamps to, such as -12 to 12 for pitch and -50 to 50 for pan; a value outside
    // them would come back changed and fail the comparison.
    juce::Random random (7);

    for (int mode = 0; mode < 12; ++mode)
    {
        KVPlayheadTrackBase map;
        map.slicerMode = kvCode<KVSlicerMode> (mode);
        map.trackFactor = kvCode<KVTrackFactor> (random.nextInt (5));
        map.pitchMode = kvCode<KVPitchMode> (random.nextInt (3));
        map.pitchScale = (uint16_t)(1 + random.nextInt (67));
        map.pitch = (int8_t)(random.nextInt (25) - 12);
        map.trim = random.nextBool();
        map.offset = (int16_t)random.nextInt (64);
        map.solo = random.nextBool();
        map.mute = random.nextBool();
        map.volume = (uint8_t)random.nextInt (101);
        map.pan = (int8_t)(random.nextInt (101) - 50);

        for (int i = 0; i < KVGlobal::sliceCounts[mode]; ++i)
            map.slices[(size_t)i] = { (uint8_t)i,
                                      (uint8_t)random.nextInt (64),
                                      random.nextBool(),
                                      (uint8_t)random.nextInt (6),
                                      (uint8_t)random.nextInt (101),
                                      (int8_t)(random.nextInt (25) - 12) };

        const auto text = KVTrackRecord::serialize (map);
        EXPECT_EQ (bytesOf (text).size(), 13u + 5u * (size_t)KVGlobal::sliceCounts[mode]);

        KVPlayheadTrackBase read;
        read.deserialize (text, 2);
        EXPECT_EQ (read.serialize(), text);
        // Slices past the mode's count have their defaults in both maps, so comparing the whole
        // array also shows that reading leaves them alone.
        EXPECT_EQ (read.slices, map.slices);
    }
}

TEST (TrackRecord, VersionOneHasNoPanByte)
{
    KVPlayheadTrackBase map;
    map.pan = 20;
    auto bytes = defaultRecord (false);
    // Twelve bytes come before the slices, slice 3 starts at 12 + 15 = 27, and its volume is three
    // bytes on, at 30. Read with the layout that has a pan byte, index 30 would be slice 3's
    // density instead.
    bytes[12 + 5 * 3 + 3] = 40; // slice 3 volume
    ASSERT_TRUE (KVTrackRecord::deserialize (map, textOf (bytes), 1));
    // The 20 set beforehand has to become 0: a record of version 1 means a centred pan. This
    // differs from a field cut off by a short record, which keeps its old value.
    EXPECT_EQ (map.pan, 0);
    EXPECT_EQ (map.slices[3].volume, 40);
    EXPECT_EQ (map.slices[2].volume, 90);
}

TEST (TrackRecord, ShortRecordChangesOnlyTheFieldsItHolds)
{
    KVPlayheadTrackBase map;
    map.pitchScale = 21;
    map.offset = 0x0105;
    map.volume = 33;
    map.slices[0].volume = 12;

    ASSERT_TRUE (KVTrackRecord::deserialize (map, textOf ({ 5, 4, 1 }), 2));
    EXPECT_EQ (map.slicerMode, KVSlicerMode::slices8);
    EXPECT_EQ (map.trackFactor, KVTrackFactor::x4);
    EXPECT_EQ (map.pitchMode, KVPitchMode::pitchAndFormants);
    EXPECT_EQ (map.pitchScale, 21);
    EXPECT_EQ (map.volume, 33);
    EXPECT_EQ (map.slices[0].volume, 12);

    // A two-byte field with one byte left takes it as its low byte.
    ASSERT_TRUE (KVTrackRecord::deserialize (map, textOf ({ 5, 4, 1, 9, 0, 0, 0, 0x02 }), 2));
    // Bytes four and five make up the scale, pitch and trim follow, and the eighth byte lands in
    // the low half of the offset. The high half keeps the 0x01 of the earlier 0x0105, which gives
    // 0x0102.
    EXPECT_EQ (map.pitchScale, 9);
    EXPECT_EQ (map.offset, 0x0102);
}

TEST (TrackRecord, GarbageChangesNothing)
{
    auto wrongMode = defaultRecord();
    // Each of the three bad codes is one past the last valid one: 12 slicer modes, 5 factors and 3
    // pitch modes, counted from 0. A bad code rejects the whole record, whereas an out-of-range
    // number in a later field is clamped.
    wrongMode[0] = 12;
    auto wrongFactor = defaultRecord();
    wrongFactor[1] = 5;
    auto wrongPitchMode = defaultRecord();
    wrongPitchMode[2] = 3;
    const auto good = textOf (defaultRecord());

    // Several of these have a size and data that disagree: four characters too many, four too few,
    // or 12 announced in front of the data for 93 bytes. The last matters because a short record
    // is valid in itself, so it must be refused for the mismatch and not read as 12 bytes.
    const juce::StringArray garbage{ "",
                                     "hello",
                                     "93",
                                     "93.",
                                     ".abc",
                                     "-5.abc",
                                     "999999999999.abcd",
                                     "4000000000.abcd",
                                     good.replace (".", ".!"),
                                     good + "AAAA",
                                     good.dropLastCharacters (4),
                                     "12" + good.fromFirstOccurrenceOf (".", true, false),
                                     textOf (wrongMode),
                                     textOf (wrongFactor),
                                     textOf (wrongPitchMode) };

    for (const auto& text : garbage)
    {
        KVPlayheadTrackBase map;
        // Values that differ from the defaults, so that a record applied in part or a map reset on
        // failure would show in the comparison.
        map.volume = 11;
        map.slicerMode = KVSlicerMode::slices4;
        const auto before = KVTrackRecord::serialize (map);
        EXPECT_FALSE (KVTrackRecord::deserialize (map, text, 2)) << text;
        EXPECT_EQ (KVTrackRecord::serialize (map), before) << text;
    }
}

TEST (TrackRecord, OutOfRangeValuesAreClamped)
{
    auto bytes = defaultRecord();
    // The indices follow the layout with a pan byte. In the signed fields a byte above 127 is
    // negative, so 0x80 is -128 and goes to -50, while 250 in the unsigned volume goes to 100.
    bytes[5] = 100;       // pitch
    bytes[11] = 250;      // volume
    bytes[12] = 0x80;     // pan -128
    bytes[13 + 0] = 200;  // slice 0 target
    bytes[13 + 2] = 9;    // slice 0 density
    bytes[13 + 4] = 0x90; // slice 0 pitch -112

    KVPlayheadTrackBase map;
    ASSERT_TRUE (KVTrackRecord::deserialize (map, textOf (bytes), 2));
    EXPECT_EQ (map.pitch, 12);
    EXPECT_EQ (map.volume, 100);
    EXPECT_EQ (map.pan, -50);
    EXPECT_EQ (map.slices[0].target, 63);
    EXPECT_EQ (map.slices[0].density, 5);
    EXPECT_EQ (map.slices[0].pitch, -12);
}

//==============================================================================
// Track settings

struct TrackSettings : ::testing::Test
{
    KVTest::TempFolder temp;
    Rig rig;
    // These references are bound to the rig's members, so they must stay declared after it.
    KVTrack& track = rig.track;
    KVPlayheadTrackBase& map = rig.track.getMap();
};

TEST_F (TrackSettings, SlicerModeClampsTheDiceRanges)
{
    auto& dt = rig.dice.track (0);
    dt.setRange (KVUnitType::rearrange, juce::Range<int> (3, 12));
    dt.setValue (KVUnitType::rearrange, 12);
    dt.setRange (KVUnitType::reverse, juce::Range<int> (10, 14));
    Recorder recorder;
    track.addListener (&recorder);

    track.setSlicerMode (KVSlicerMode::slices8, true); // 8 slices
    EXPECT_EQ (map.sliceCount, 8);
    // Limits and ranges are indexed by unit, 0 for rearrange and 1 for reverse. The range 3 to 12
    // is cut to 3 to 8 and the value 12 follows to 8. The range 10 to 14 lies wholly above the new
    // limit, so both its ends land on 8 and it is left empty.
    EXPECT_EQ (dt.getLimits()[0], juce::Range<int> (0, 8));
    EXPECT_EQ (dt.getRange (0), juce::Range<int> (3, 8));
    EXPECT_EQ (dt.getValue (0), 8);
    EXPECT_EQ (dt.getRange (1), juce::Range<int> (8, 8));
    EXPECT_EQ (rig.dice.getFlexibleLimits().getEnd(), 16); // the other tracks still hold 16 slices
    EXPECT_EQ (recorder.events, juce::StringArray ("slicer 5"));
    EXPECT_EQ (map.offsetRange, 16); // 8 slices over factor 0.5

    // The recorder is a local that is destroyed before the fixture's track, so it has to be
    // unregistered before the test ends.
    track.removeListener (&recorder);
}

TEST_F (TrackSettings, TrackFactorMovesTheSegment)
{
    map.fileLength = 100000;
    map.fileLoopLength = 50000; // factor 0.5
    map.segment = 1;
    // Segment 1 starts at frame 50000, so the read position stands for frame 80000 of the file.
    // With the loop cut to 25000 frames, 80000 / 25000 = 3.2 puts it in segment 3.
    KVTrackTestAccess::readPosition (track) = 30000; // second half of the segment

    track.setTrackFactor (KVTrackFactor::xHalf); // 0.25
    EXPECT_EQ (map.segment, 3);
    EXPECT_EQ (map.fileLoopLength, 25000u);
    EXPECT_EQ (map.segmentCount, 4);

    track.setTrackFactor (KVTrackFactor::x1); // back to 0.5: 3 x 0.5 = 1.5 rounds to 2
    EXPECT_EQ (map.segment, 2);

    // At factor 1 the loop spans the whole file, so segment 0 is the only one left.
    track.setTrackFactor (KVTrackFactor::x2); // factor 1
    EXPECT_EQ (map.segment, 0);
    EXPECT_EQ (map.segmentCount, 1);

    track.setTrackFactor (KVTrackFactor::xHalf);
    map.segment = 2;
    // Halving the loop would normally double a segment of 2. With trim on the segment is not
    // carried over but goes to 0.
    track.setTrimmed (true);
    track.setTrackFactor (KVTrackFactor::xQuarter);
    EXPECT_EQ (map.segment, 0);
}

TEST_F (TrackSettings, TrackFactorWithNothingLoadedKeepsSegmentZero)
{
    // A leftover read position with a file loop length of 0 has nothing to be divided by, so the
    // segment must stay 0. The segment count comes from the factor alone: 1 / 0.125 = 8.
    KVTrackTestAccess::readPosition (track) = 12345;
    track.setTrackFactor (KVTrackFactor::xQuarter);
    EXPECT_EQ (map.segment, 0);
    EXPECT_EQ (map.fileLoopLength, 0u);
    EXPECT_EQ (map.segmentCount, 8);
}

struct AutoFactorCase
{
    double fileLoops; // file length in pattern loops
    KVTrackFactor expected;
};

struct TrackAutoFactor : ::testing::TestWithParam<AutoFactorCase>
{
    KVTest::TempFolder temp;
};

TEST_P (TrackAutoFactor, LoadChoosesTheFactorFromTheFileLength)
{
    Rig rig (240.0, KVQuantization::sixteenth); // a short pattern loop: 16 x 1/16 bar = 44100 samples
    const auto frames = (int64_t)std::llround (GetParam().fileLoops * rig.playhead.getLoopLengthExact());
    const auto source = writeWav (temp / "loop.wav", frames, 1, [] (int64_t, int) { return 0.1f; });
    // The track starts from a factor other than the expected one, so the test cannot pass when the
    // load leaves the factor as it was.
    rig.track.setTrackFactor (GetParam().expected == KVTrackFactor::xQuarter ? KVTrackFactor::x4
                                                                             : KVTrackFactor::xQuarter);
    ASSERT_TRUE (rig.load (source, true));
    EXPECT_EQ (rig.track.getMap().trackFactor, GetParam().expected) << GetParam().fileLoops;
}

// The expected factor is the largest one that keeps the file length times the factor within one
// pattern loop, with xQuarter to x4 standing for 0.125, 0.25, 0.5, 1 and 4. A file of 3 loops gets
// 0.25, as 0.5 would give 1.5; one of 0.3 loops gets 1, as 4 would give 1.2.
INSTANTIATE_TEST_SUITE_P (
    Lengths, TrackAutoFactor,
    ::testing::Values (AutoFactorCase{ 1.0, KVTrackFactor::x2 }, AutoFactorCase{ 2.0, KVTrackFactor::x1 },
                       AutoFactorCase{ 0.25, KVTrackFactor::x4 }, AutoFactorCase{ 4.0, KVTrackFactor::xHalf },
                       AutoFactorCase{ 8.0, KVTrackFactor::xQuarter }, AutoFactorCase{ 3.0, KVTrackFactor::xHalf },
                       AutoFactorCase{ 1.2, KVTrackFactor::x1 }, AutoFactorCase{ 0.9, KVTrackFactor::x2 },
                       AutoFactorCase{ 0.3, KVTrackFactor::x2 }));

TEST_F (TrackSettings, SimpleSettersNotifyOnlyOnChange)
{
    Recorder recorder;
    track.addListener (&recorder);

    track.setPitchSemitones (3, true);
    // The repeated value brings no second event. The 4 that follows is stored without one because
    // its flag is false, which is why the map is checked separately at the end.
    track.setPitchSemitones (3, true);
    track.setPitchSemitones (4, false);
    track.setPitchMode (KVPitchMode::formantsOnly);
    track.setTrimmed (true);
    track.setSolo (true);
    track.setMute (true);
    // The defaults, volume 90 here and pan 0 below, change nothing and so leave no event.
    track.setVolume (90);
    track.setVolume (60);
    track.setPan (0);
    track.setPan (-20);

    EXPECT_EQ (recorder.events,
               juce::StringArray ("pitch 3", "mode 2", "trim 1", "solo 1", "mute 1", "volume 60", "pan -20"));
    EXPECT_EQ (map.pitch, 4);
    track.removeListener (&recorder);
}

TEST_F (TrackSettings, RandomizeIsIgnoredOnALockedDiceTrack)
{
    auto& dt = rig.dice.track (0);
    for (const auto u : kvSliceUnits)
        dt.setActive (u, true);
    dt.setRange (KVUnitType::volume, juce::Range<int> (0, 100));
    dt.setLocked (true);
    const auto before = map.slices;
    track.randomize (nullptr);
    EXPECT_EQ (map.slices, before);

    // The counter-check: the same call with the same ranges must now change the slices, so it was
    // the lock that held them before and not a dice with nothing to do.
    dt.setLocked (false);
    track.randomize (nullptr);
    EXPECT_NE (map.slices, before);
}

TEST_F (TrackSettings, ResetFullRestoresPitchFactorVolumeAndTrim)
{
    track.setPitchSemitones (5, true);
    track.setTrackFactor (KVTrackFactor::x4);
    track.setVolume (10);
    track.setTrimmed (true);
    track.setPan (30);
    track.getPitchUnit().setSlice (2, 7);
    Recorder recorder;
    track.addListener (&recorder);

    track.reset (true);
    // The recorder was added after the setup, so these events belong to the reset. The pan is
    // absent because even a full reset keeps it at 30, and the slice pitch goes back to 0 without
    // an event of its own.
    EXPECT_EQ (recorder.events, juce::StringArray ("pitch 0", "factor 2", "volume 90", "trim 0"));
    track.removeListener (&recorder);
    EXPECT_EQ (map.pitch, 0);
    EXPECT_EQ (map.trackFactor, KVTrackFactor::x1);
    EXPECT_EQ (map.volume, 90);
    EXPECT_FALSE (map.trim);
    EXPECT_EQ (map.pan, 30);
    EXPECT_EQ (map.slices[2].pitch, 0);
}

//==============================================================================
// Loading a track from its state element

TEST_F (TrackSettings, LoadFromXmlRestoresMapAndLocksAndReportsAMissingSample)
{
    KVPopupService popups;
    // The popup service is declared first so that it outlives the track that holds a pointer to
    // it. This track has number 1, so its settings land in the playhead's map 1 and not in the
    // fixture's `map`.
    KVTrack withPopups (rig.playhead, 1, rig.dice, rig.pool, &popups);
    const auto missing = temp / "gone.wav";
    withPopups.setSampleResolver ([&] (juce::String ref, uint8_t) { return vek::File (temp / ref); });
    Recorder recorder;
    withPopups.addListener (&recorder);

    KVPlayheadTrackBase stored;
    stored.volume = 42;
    stored.pan = -10;
    stored.pitch = 2;
    stored.slices[4].target = 9;
    juce::XmlElement element ("Track");
    element.addTextElement (KVTrackRecord::serialize (stored));
    // One list per unit, each ended by 255: slice 3 for rearrange, none for reverse, 1 and 2 for
    // density, none for the fourth unit and 15 for pitch.
    element.setAttribute ("locked", textOf ({ 3, 255, 255, 1, 2, 255, 255, 15, 255 }));

    withPopups.loadFromXml (&element, "gone.wav", 2);
    // The missing sample is reported through the message loop, so the popup cannot be expected
    // straight after the call.
    KVTest::runMessageLoopUntil ([&] { return !popups.getOpenMessages().empty(); });

    ASSERT_EQ (popups.getOpenMessages().size(), 1u);
    EXPECT_EQ (popups.getOpenMessages()[0].type, KVPopupType::missingSamples);
    EXPECT_EQ (popups.getOpenMessages()[0].text, missing.getFullPathName());

    auto& m = rig.playhead.getMap (1);
    EXPECT_EQ (m.volume, 42);
    EXPECT_EQ (m.pan, -10);
    EXPECT_EQ (m.pitch, 2);
    EXPECT_EQ (m.slices[4].target, 9);
    EXPECT_TRUE (withPopups.getRearrangeUnit().isSliceLocked (3));
    EXPECT_FALSE (withPopups.getReverseUnit().isSliceLocked (3));
    EXPECT_TRUE (withPopups.getDensityUnit().isSliceLocked (1));
    EXPECT_TRUE (withPopups.getDensityUnit().isSliceLocked (2));
    EXPECT_TRUE (withPopups.getPitchUnit().isSliceLocked (15));
    // The map event closes the sequence, after those of the single settings.
    EXPECT_EQ (recorder.events[recorder.events.size() - 1], "map");
    EXPECT_TRUE (recorder.events.contains ("volume 42"));

    // The written lists read back the same.
    EXPECT_EQ (bytesOf (KVTrackRecord::serializeLocks (withPopups.getLockedSlices(), 16)),
               (std::vector<uint8_t>{ 3, 255, 255, 1, 2, 255, 255, 15, 255 }));
    withPopups.removeListener (&recorder);
}

struct LockCase
{
    std::vector<uint8_t> bytes;
    std::array<bool, 5> slice3Locked; // per unit, after loading over a track whose units all lock slice 3
};

struct TrackLocks : TrackSettings, ::testing::WithParamInterface<LockCase>
{
};

TEST_P (TrackLocks, LockedSliceListsReplaceOnlyTheUnitsTheyReach)
{
    // With slice 3 locked everywhere beforehand, a unit that ends up unlocked must have had its
    // list replaced.
    for (auto* unit : track.getDiceUnits())
        unit->setSliceLocked (3, true);

    juce::XmlElement element ("Track");
    element.addTextElement (KVTrackRecord::serialize (KVPlayheadTrackBase()));
    element.setAttribute ("locked", textOf (GetParam().bytes));
    track.loadFromXml (&element, "0", 2);

    for (size_t u = 0; u < 5; ++u)
        EXPECT_EQ (track.getDiceUnits()[u]->isSliceLocked (3), GetParam().slice3Locked[u]) << u;
}

// A lone 255 is a finished, empty list: it clears the first unit and leaves the other four as they
// were. In the fifth case 200 and 64 are dropped, so the first two units get empty lists and lose
// their lock on slice 3.
INSTANTIATE_TEST_SUITE_P (
    Lists, TrackLocks,
    ::testing::Values (LockCase{ { 255, 255, 255, 255, 255 }, { false, false, false, false, false } },
                       LockCase{ { 3, 255 }, { true, true, true, true, true } },
                       LockCase{ { 255 }, { false, true, true, true, true } },
                       LockCase{ { 7, 255, 3 }, { false, true, true, true, true } },          // data ends inside a list
                       LockCase{ { 200, 64, 255, 255 }, { false, false, true, true, true } }, // indices past 63 ignored
                       LockCase{ {}, { true, true, true, true, true } }));                    // empty: untouched

TEST_F (TrackSettings, UndecodableLockRecordLeavesTheLocks)
{
    // Text that does not decode must not be taken for empty lists, which would clear this lock.
    // The same lock has to survive all four texts in turn.
    track.getReverseUnit().setSliceLocked (5, true);

    for (const auto* text : { "", "garbage", "5.////", "999999.AAAA" })
    {
        juce::XmlElement element ("Track");
        element.setAttribute ("locked", text);
        track.loadFromXml (&element, "0", 2);
        EXPECT_TRUE (track.getReverseUnit().isSliceLocked (5)) << text;
    }
}

TEST_F (TrackSettings, LoadFromXmlWithoutElementOnlyTouchesTheSample)
{
    Recorder recorder;
    track.addListener (&recorder);
    // Without an element there are no settings to apply, so the map must not be announced as
    // changed.
    track.loadFromXml (nullptr, "0", 2);
    EXPECT_TRUE (recorder.events.isEmpty());
    track.removeListener (&recorder);
}

TEST_F (TrackSettings, LoadFromXmlLoadsTheResolvedSample)
{
    const auto source = writeWav (temp / "here.wav", 20000, 2, [] (int64_t, int) { return 0.2f; });
    track.setSampleResolver ([&] (juce::String ref, uint8_t) { return vek::File (temp / ref); });
    track.setTrackFactor (KVTrackFactor::x4);
    track.loadFromXml (nullptr, "here.wav", 2);
    // The load finishes while the message loop runs. The wait is an assertion because the file
    // details below mean nothing until then.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return track.getAudioFile().isLoaded(); }));
    EXPECT_EQ (track.getAudioFile().getFile().file, source);
    EXPECT_EQ (map.trackFactor, KVTrackFactor::x4); // no automatic factor on state loading
}

TEST_F (TrackSettings, RestoreFromAppliesEveryFieldAndAnnouncesTheScale)
{
    uint16_t announced = 0;
    // The scale has no listener event; the pitch unit's callback reports it, and only once the
    // message loop runs.
    track.getPitchUnit().setOnScaleChanged ([&] (uint16_t id) { announced = id; });
    Recorder recorder;
    track.addListener (&recorder);

    KVPlayheadTrackBase source;
    source.slicerMode = KVSlicerMode::slices32;
    source.trackFactor = KVTrackFactor::x2;
    source.pitchMode = KVPitchMode::pitchAndFormants;
    source.pitchScale = 12;
    source.pitch = -3;
    source.trim = true;
    source.offset = 5;
    source.solo = true;
    source.mute = true;
    source.volume = 70;
    source.pan = 25;
    source.slices[20].density = 4;
    track.restoreFrom (source);

    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return announced == 12; }));
    // Equal records cover the stored fields. The slice count is not stored but follows from the
    // slicer mode, so it is checked separately.
    EXPECT_EQ (map.serialize(), source.serialize());
    EXPECT_EQ (map.sliceCount, 32);
    // The order of events is part of the check and is not the order of the record: pitch comes
    // before pitch mode, and the factor after both. The changed slice has no event of its own and
    // is covered by the closing map event.
    EXPECT_EQ (recorder.events, juce::StringArray ("slicer 9", "pitch -3", "mode 1", "factor 3", "trim 1", "solo 1",
                                                   "mute 1", "volume 70", "pan 25", "map"));
    track.removeListener (&recorder);
}

// The door's settings setters are chosen by the field, never by its type: each settable field
// reaches its own engine setter and changes nothing else, and a table that leaves a field out
// fails its check at compile time.
#include "core/KVFieldSetters.h"
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Track = KVEditorModel::TrackSettings;
using Sequencer = KVEditorModel::SequencerSettings;

// Copies the twelve fields into a tuple, so one comparison covers them all. A field missing from
// this list could change unseen, and the tests below could no longer say that no other field
// moved.
auto fieldsOf (const Track& s)
{
    return std::tuple (s.slicerMode, s.sliceCount, s.trackFactor, s.pitchMode, s.pitchScale, s.pitch, s.trim, s.offset,
                       s.solo, s.mute, s.volume, s.pan);
}

auto fieldsOf (const Sequencer& s)
{
    return std::tuple (s.polyMode, s.smooth, s.applyEffectsInCueMode, s.masterVolume);
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body,
// before the FreshStorage is made. The caller writes the closing semicolon.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** One field set through the door, and what the engine then shows. */
template<typename Settings>
struct SetterCase
{
    const char* field;
    // The two calls of a row must describe the same change: set makes it through the model, expect
    // writes it into a copy of the settings read beforehand. The test then compares the whole of
    // both.
    std::function<void (KVEditorModel&)> set;
    std::function<void (Settings&)> expect;
};

TEST (KVDoorSetters, EachTrackFieldReachesItsOwnSetterAndNoOther)
{
    NEEDS_STORAGE();
    FreshStorage storage;
    KVProcessor processor;
    auto& model = processor.getEditorModel();
    // Being constexpr, it can be named in the lambdas below without a capture.
    constexpr KVTrackIndex t = 3;

    // sliceCount, pitchScale and offset have no row of their own but are compared in every row.
    // That is why the slicerMode row also expects a sliceCount of 64: choosing slices64 moves both
    // fields.
    const SetterCase<Track> cases[] = {
        { "solo", [] (auto& m) { m.setTrackSetting (t, &Track::solo, true); }, [] (auto& s) { s.solo = true; } },
        { "mute", [] (auto& m) { m.setTrackSetting (t, &Track::mute, true); }, [] (auto& s) { s.mute = true; } },
        { "trim", [] (auto& m) { m.setTrackSetting (t, &Track::trim, true); }, [] (auto& s) { s.trim = true; } },
        { "pan", [] (auto& m) { m.setTrackSetting (t, &Track::pan, -30); }, [] (auto& s) { s.pan = -30; } },
        { "pitch", [] (auto& m) { m.setTrackSetting (t, &Track::pitch, -7); }, [] (auto& s) { s.pitch = -7; } },
        { "volume", [] (auto& m) { m.setTrackSetting (t, &Track::volume, 37); }, [] (auto& s) { s.volume = 37; } },
        { "trackFactor", [] (auto& m) { m.setTrackSetting (t, &Track::trackFactor, KVTrackFactor::x4); },
          [] (auto& s) { s.trackFactor = KVTrackFactor::x4; } },
        { "slicerMode", [] (auto& m) { m.setTrackSetting (t, &Track::slicerMode, KVSlicerMode::slices64); },
          [] (auto& s) { s.slicerMode = KVSlicerMode::slices64, s.sliceCount = 64; } },
        { "pitchMode", [] (auto& m) { m.setTrackSetting (t, &Track::pitchMode, KVPitchMode::pitchAndFormants); },
          [] (auto& s) { s.pitchMode = KVPitchMode::pitchAndFormants; } },
    };

    for (const auto& c : cases)
    {
        const auto before = model.getTrackSettings (t);
        auto expected = before;
        c.expect (expected);
        // A row whose value is already set would pass even if its setter did nothing, so such a
        // row stops the test here.
        ASSERT_NE (fieldsOf (expected), fieldsOf (before)) << c.field << ": the case changes nothing";

        c.set (model);
        EXPECT_EQ (fieldsOf (model.getTrackSettings (t)), fieldsOf (expected)) << c.field;
        // The other five tracks were never touched, so they must still equal default settings. A
        // setter that ignored its track index would show here.
        for (KVTrackIndex other = 0; other < 6; ++other)
            if (other != t)
                EXPECT_EQ (fieldsOf (model.getTrackSettings (other)), fieldsOf (Track{}))
                    << c.field << ", track " << (int)other;

        // One undo must take back all that the row changed: for slicerMode that is the mode and
        // the slice count together. It also gives the next row the same starting point.
        model.undo();
        EXPECT_EQ (fieldsOf (model.getTrackSettings (t)), fieldsOf (before)) << c.field << " undone";
    }
}

TEST (KVDoorSetters, EachSequencerFieldReachesItsOwnSetterAndNoOther)
{
    NEEDS_STORAGE();
    FreshStorage storage;
    KVProcessor processor;
    auto& model = processor.getEditorModel();

    const SetterCase<Sequencer> cases[] = {
        { "polyMode", [] (auto& m) { m.setSequencerSetting (&Sequencer::polyMode, true); },
          [] (auto& s) { s.polyMode = true; } },
        { "smooth", [] (auto& m) { m.setSequencerSetting (&Sequencer::smooth, 55); }, [] (auto& s) { s.smooth = 55; } },
        { "masterVolume", [] (auto& m) { m.setSequencerSetting (&Sequencer::masterVolume, 33); },
          [] (auto& s) { s.masterVolume = 33; } },
        // Set by a call of its own, as no undo step: through this door it changes nothing.
        { "applyEffectsInCueMode", [] (auto& m) { m.setSequencerSetting (&Sequencer::applyEffectsInCueMode, false); },
          [] (auto&) {} },
    };

    for (const auto& c : cases)
    {
        const auto before = model.getSequencerSettings();
        // Read before the set, for the row that expects no change. An unwanted undo step shows
        // only if nothing could be undone before it, which is why the earlier rows each undo their
        // own step.
        const auto couldUndo = model.canUndo();
        auto expected = before;
        c.expect (expected);

        c.set (model);
        EXPECT_EQ (fieldsOf (model.getSequencerSettings()), fieldsOf (expected)) << c.field;

        // With no step made there is nothing of this row's to undo, and an undo here could only
        // reach an earlier change.
        if (fieldsOf (expected) == fieldsOf (before))
        {
            EXPECT_EQ (model.canUndo(), couldUndo) << c.field << ": no step for no change";
            continue;
        }
        model.undo();
        EXPECT_EQ (fieldsOf (model.getSequencerSettings()), fieldsOf (before)) << c.field << " undone";
    }
}

// A table's own check, on a structure of its own: one field without a row or a place among those
// set elsewhere, or one named twice, and the check fails.
struct Toy
{
    // level and depth share a type on purpose: a lookup by type alone would take one for the
    // other.
    bool on = false;
    uint8_t level = 0, depth = 0;
    int count = 0;
};

struct ToyTarget
{
    // The number of the setter that ran last: 0 for none, 1 for the row of on, 2 for the row of
    // level.
    int lastSetter = 0;
};

template<typename Value>
using ToyRow = KVFieldRow<Toy, ToyTarget, Value>;

// The setters ignore the value and only leave their number, since the tests ask which row was
// chosen. depth and count are left without a row.
constexpr std::tuple toyRows{ ToyRow<bool>{ &Toy::on, [] (ToyTarget& t, bool) { t.lastSetter = 1; } },
                              ToyRow<uint8_t>{ &Toy::level, [] (ToyTarget& t, uint8_t) { t.lastSetter = 2; } } };

static_assert (kvFieldCount<Toy> == 4);
// Two rows and two bare member pointers, the latter for fields set elsewhere, name each of the
// four fields once.
static_assert (kvListsEveryField<Toy> (std::tuple_cat (toyRows, std::tuple{ &Toy::depth, &Toy::count })));
static_assert (!kvListsEveryField<Toy> (std::tuple_cat (toyRows, std::tuple{ &Toy::count })),
               "depth, a second byte, has no row");
// on, level, level and count make four entries for four fields, so comparing the numbers alone
// would pass. The check must also notice that level comes twice and depth not at all.
static_assert (!kvListsEveryField<Toy> (std::tuple_cat (toyRows, std::tuple{ &Toy::level, &Toy::count })),
               "level named twice");

TEST (KVDoorSetters, AFieldWithoutARowSetsNothingThoughAnotherOfItsTypeHasOne)
{
    ToyTarget target;
    EXPECT_FALSE (kvHasRow (toyRows, &Toy::depth));
    // The value has the type that the row of level takes, yet the call must return false and run
    // no setter, leaving lastSetter at 0.
    EXPECT_FALSE (kvSetField (toyRows, target, &Toy::depth, (uint8_t)5));
    EXPECT_EQ (target.lastSetter, 0);

    EXPECT_TRUE (kvSetField (toyRows, target, &Toy::level, (uint8_t)5));
    EXPECT_EQ (target.lastSetter, 2);
    EXPECT_TRUE (kvSetField (toyRows, target, &Toy::on, true));
    EXPECT_EQ (target.lastSetter, 1);
}
} // namespace

#include "gui/sequencer/KVBottomPanel.h"
#include "tests/gui/sequencer/KVBottomFixture.h"

#include <gtest/gtest.h>

namespace
{
struct Keys : KVTest::BottomFixture
{
    KVBottomPanel bar{ model };
    KVPerformanceKeyboard& keyboard = bar.getKeyboard();
    Keys()
    {
        bar.setBounds (0, 0, 1064, 108);
        bar.setVisible (true);
    }

    /** A point on key `key`: white keys low, black keys in their upper part below the strip. */
    juce::Point<float> on (int key)
    {
        const auto r = keyboard.getRectangleForKey (key);
        const auto black = juce::MidiMessage::isMidiNoteBlack (key);
        return { r.getCentreX(), black ? r.getY() + r.getHeight() * 0.6f : r.getBottom() - 5.0f };
    }
    KVEditorModel::SnapshotSlot slot (int s) { return model.getPerformanceFlags().snapshots[(size_t)s]; }
};
} // namespace

// The C keys of each zone are labelled with the zone's octave minus 2.
TEST (KVPerformanceKeyboard, LabelsTheCKeysWithTheZoneOctaves)
{
    Keys k;
    EXPECT_EQ (k.keyboard.getWhiteNoteText (0), "C1");
    EXPECT_EQ (k.keyboard.getWhiteNoteText (12), "C2");
    EXPECT_EQ (k.keyboard.getWhiteNoteText (24), "C3");
    EXPECT_EQ (k.keyboard.getWhiteNoteText (36), "C4");
    EXPECT_EQ (k.keyboard.getStripHeight(), (int)(108 * 27.3 / 100));
}

// A press on an empty snapshot key stores the state there under recall; under lock it only
// inverts the slot's lock; shift stores under lock too.
TEST (KVPerformanceKeyboard, EmptySnapshotKeysStoreOrLock)
{
    Keys k;
    KVTest::Mouse::click (k.keyboard, k.on (30));
    EXPECT_TRUE (k.slot (6).valid);
    EXPECT_TRUE (k.slot (6).user);
    EXPECT_EQ (k.model.getPerformanceFlags().loadedSnapshot, 6);
    EXPECT_EQ (k.keyboard.getHeldSlot(), KVPerformanceKeyboard::noSlot);

    k.model.setSnapshotAction (KVSnapshotAction::lock);
    KVTest::Mouse::click (k.keyboard, k.on (31));
    EXPECT_FALSE (k.slot (7).valid);
    EXPECT_TRUE (k.slot (7).locked);
    KVTest::Mouse::click (k.keyboard, k.on (31), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (k.slot (7).valid);

    // Clear action: a press empties the slot.
    k.model.setSnapshotAction (KVSnapshotAction::clear);
    KVTest::Mouse::click (k.keyboard, k.on (30));
    EXPECT_FALSE (k.slot (6).valid);
    KVTest::snapshotAndSave (k.bar, "performance-keyboard-locked");
}

// Cue keys reach the model through the lock-free keyboard; the black keys of the cue half are
// never pressed: a press over one acts on the white key below it.
TEST (KVPerformanceKeyboard, CueKeysPressThroughTheModelsKeyboard)
{
    Keys k;
    const auto r = k.keyboard.getRectangleForKey (1); // the black key between cue keys 0 and 2
    KVTest::Mouse::press (k.keyboard, { r.getCentreX() - 3.0f, r.getY() + r.getHeight() * 0.6f });
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return k.model.getPerformanceFlags().cue[0]; }));
    EXPECT_TRUE (k.manager.getPerformanceManager().getKeyboardState().isNoteOn (0));
    EXPECT_FALSE (k.manager.getPerformanceManager().getKeyboardState().isNoteOn (1));
    EXPECT_EQ (k.keyboard.keyColour (0, false), KVColours::controlRed);
    KVTest::Mouse::release (k.keyboard, { r.getCentreX() - 3.0f, r.getY() });
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !k.model.getPerformanceFlags().cue[0]; }));
}

// A dropped "sk" drag moves the snapshot; a drop on its own key or the cue half changes nothing.
TEST (KVPerformanceKeyboard, DropsMoveSnapshots)
{
    Keys k;
    k.model.saveSnapshot (2);
    const auto drop = [&] (int key)
    {
        juce::DragAndDropTarget::SourceDetails d ("sk2", &k.keyboard, k.on (key).toInt());
        ASSERT_TRUE (k.keyboard.isInterestedInDragSource (d));
        k.keyboard.itemDropped (d);
    };
    drop (26);
    drop (5);
    EXPECT_TRUE (k.slot (2).valid);
    drop (40);
    EXPECT_FALSE (k.slot (2).valid);
    EXPECT_TRUE (k.slot (16).valid);
    EXPECT_FALSE (k.keyboard.isInterestedInDragSource ({ "p Fsomething", &k.keyboard, {} }));
}

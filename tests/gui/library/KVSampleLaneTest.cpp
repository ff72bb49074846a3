// The sample lanes: drops of samples, presets and files, their highlights and their undo steps.
#include "gui/library/KVSampleLane.h"
#include "tests/core/SettleModel.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/gui/library/LoopFile.h"
#include "tests/support/UndoSteps.h"

namespace
{
using Details = juce::DragAndDropTarget::SourceDetails;

// The loop folder sits under a temporary folder of its own, so temp must stay declared above
// folder, whose initialiser reads it. The base LibraryPage is built first, which is why the
// processor can be prepared here.
struct Lanes : LibraryPage
{
    KVTest::TempFolder temp;
    juce::File folder = temp.get().getChildFile ("Loops");

    Lanes()
    {
        processor.prepareToPlay (44100.0, 512);
        for (auto* name : { "Kick.wav", "Snare.wav", "Hat.wav", "Perc.wav" })
            writeLoop (folder.getChildFile (name));
    }

    bool loaded (int track, const juce::String& name)
    {
        // Matches the name without its extension, so "Snare.wav" is awaited as "Snare". It polls
        // through the message loop because a drop may return before its sample is in.
        return KVTest::runMessageLoopUntil ([&] { return model.getSampleName (track) == name; });
    }
};

struct ItemDropCase
{
    const char* prefix;
    bool interested;
};

TEST (KVSampleLane, SampleTextsLoadAsOneUndoStepEachAndOtherTextsAreRefused)
{
    NEEDS_STORAGE();
    Lanes page;
    auto& lane = page.panel->getLane (2);

    // The prefix alone decides here, as the path behind it is the same in each case. "slc" shows
    // that a leading s is not enough.
    for (const auto& c : { ItemDropCase{ "sf", true }, ItemDropCase{ "sb", true }, ItemDropCase{ "p", false },
                           ItemDropCase{ "slc", false } })
    {
        const Details details (juce::var (c.prefix + page.folder.getChildFile ("Snare.wav").getFullPathName()), nullptr,
                               {});
        EXPECT_EQ (lane.isInterestedInDragSource (details), c.interested) << c.prefix;
    }

    const auto before = KVTest::undoableSteps (page.model);
    const Details sf (juce::var ("sf" + page.folder.getChildFile ("Snare.wav").getFullPathName()), nullptr, {});
    lane.itemDragEnter (sf);
    EXPECT_TRUE (lane.highlighted);
    // A single sample text lights only the lane under the pointer, unlike the preset array in the
    // next test.
    EXPECT_FALSE (page.panel->getLane (1).highlighted);
    lane.itemDropped (sf);
    EXPECT_FALSE (lane.highlighted);
    // The load must be in before the steps are counted, since counting undoes and redoes the last
    // changes.
    ASSERT_TRUE (page.loaded (2, "Snare"));
    EXPECT_EQ (KVTest::undoableSteps (page.model), before + 1);

    const Details sb (juce::var ("sb" + page.folder.getChildFile ("Hat.wav").getFullPathName()), nullptr, {});
    // Dropped without a drag enter first: the drop does not depend on the highlight having been
    // set.
    lane.itemDropped (sb);
    EXPECT_TRUE (page.loaded (2, "Hat"));
}

TEST (KVSampleLane, APresetArrayHighlightsEveryLaneAndLoadsItsFirstPreset)
{
    NEEDS_STORAGE();
    Lanes page;
    for (auto* id : { "UOne", "UTwo", "UThree" })
        ASSERT_TRUE (page.presets.savePreset (id, { 0, 0, 0 }));

    // UTwo leads the array but is neither the first saved nor the first by name, so loading it can
    // only come from its place in the array. The leading p is the drag prefix, and "pUTwo" loads
    // "UTwo".
    juce::Array<juce::var> ids{ "pUTwo", "pUOne", "pUThree" };
    const Details details (juce::var (ids), nullptr, {});
    auto& lane = page.panel->getLane (4);
    ASSERT_TRUE (lane.isInterestedInDragSource (details));
    lane.itemDragEnter (details);
    // A preset concerns the whole page, so entering lane 4 lights lanes 0 to 5, and the drop must
    // clear the five others too.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (page.panel->getLane (i).highlighted) << i;
    lane.itemDropped (details);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (page.panel->getLane (i).highlighted) << i;
    EXPECT_EQ (page.model.getLoadedPreset(), "UTwo");
}

struct FileCase
{
    std::vector<const char*> names; // inside the loop folder; "." the folder itself
    bool interested;
};

// A folder counts only when it comes alone. Otherwise the first path decides: "notes.txt" in front
// refuses the audio file behind it, while behind "Kick.wav" it does no harm. Upper-case extensions
// and names with no extension pass.
const FileCase fileCases[] = {
    { { "." }, true },
    { { ".", "Kick.wav" }, false },
    { { "Kick.WAV" }, true },
    { { "notes.txt", "Kick.wav" }, false },
    { { "Kick.wav", "notes.txt" }, true },
    { { "noextension" }, true },
};

TEST (KVSampleLane, FileDragsAreJudgedByTheirFirstPath)
{
    NEEDS_STORAGE();
    Lanes page;
    auto& lane = page.panel->getLane (0);

    for (const auto& c : fileCases)
    {
        juce::StringArray paths;
        for (auto* name : c.names)
            paths.add (juce::String (name) == "." ? page.folder.getFullPathName()
                                                  : page.folder.getChildFile (name).getFullPathName());
        EXPECT_EQ (lane.isInterestedInFileDrag (paths), c.interested) << paths.joinIntoString (" ");
    }
}

TEST (KVSampleLane, SeveralFilesHighlightAndLoadTheLanesFromTheOneUnderThePointer)
{
    NEEDS_STORAGE();
    Lanes page;
    juce::StringArray paths;
    for (auto* name : { "Kick.wav", "Snare.wav", "Hat.wav", "Perc.wav" })
        paths.add (page.folder.getChildFile (name).getFullPathName());

    auto& lane = page.panel->getLane (3);
    lane.fileDragEnter (paths, 0, 0);
    // Four files from lane 3 take lanes 3, 4 and 5 and then wrap round to 0, which leaves 1 and 2
    // dark.
    const bool expected[] = { true, false, false, true, true, true };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (page.panel->getLane (i).highlighted, expected[i]) << i;

    const auto before = KVTest::undoableSteps (page.model);
    lane.filesDropped (paths, 0, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (page.panel->getLane (i).highlighted) << i;

    // Indexed by lane, not by file: the fourth file, Perc, lands in lane 0. The empty entries for
    // lanes 1 and 2 are not read by the loop below.
    const char* names[] = { "Perc", "", "", "Kick", "Snare", "Hat" };
    for (int i : { 3, 4, 5, 0 })
        EXPECT_TRUE (page.loaded (i, names[i])) << i;
    // Four tracks changed, yet one undo takes the whole drop back.
    EXPECT_EQ (KVTest::undoableSteps (page.model), before + 1);

    // A folder alone loads one of its files.
    page.panel->getLane (1).filesDropped ({ page.folder.getFullPathName() }, 0, 0);
    // Which of the four loops is picked is left open, so any name will do.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return page.model.getSampleName (1).isNotEmpty(); }));
}

// A file from the system that cannot load, or a folder with no audio file, is named, and the
// track keeps its sample.
struct LaneBadDrop
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* leaf;
    // Builds the bad item at the given path and returns false if that fails, so a broken setup is
    // not taken for a refused drop.
    bool (*make) (const juce::File&);
};

class KVSampleLaneBadDrop : public ::testing::TestWithParam<LaneBadDrop>
{
};

TEST_P (KVSampleLaneBadDrop, IsNamedAndTheTrackKeepsItsSample)
{
    NEEDS_STORAGE();
    Lanes page;
    // The test later expects exactly one open message, so those left from building the page are
    // answered first.
    while (!page.popups.getOpenMessages().empty())
        page.popups.answerTopMessage (0);
    auto& lane = page.panel->getLane (2);
    // A good sample goes in first, so that there is one to keep when the bad drop fails.
    lane.filesDropped ({ page.folder.getChildFile ("Kick.wav").getFullPathName() }, 0, 0);
    ASSERT_TRUE (page.loaded (2, "Kick"));
    KVTest::settle (page.processor.getManager());
    ASSERT_EQ (page.model.getSampleName (2), "Kick");

    const auto damaged = page.folder.getChildFile (GetParam().leaf);
    ASSERT_TRUE (GetParam().make (damaged));
    const auto before = KVTest::undoableSteps (page.model);
    // Entering first makes the later highlight check mean something: the drop has to clear it even
    // though nothing loads.
    lane.fileDragEnter ({ damaged.getFullPathName() }, 0, 0);
    lane.filesDropped ({ damaged.getFullPathName() }, 0, 0);
    // The expected outcome is an unchanged name, which gives no condition to wait for, so the
    // manager is left to settle instead.
    KVTest::settle (page.processor.getManager());

    const auto& messages = page.popups.getOpenMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KVPopupType::missingSamples);
    EXPECT_EQ (messages.front().text, damaged.getFullPathName());
    EXPECT_FALSE (lane.highlighted);
    EXPECT_EQ (page.model.getSampleName (2), "Kick");
    EXPECT_EQ (KVTest::undoableSteps (page.model), before);
}

// Three ways to fail: an audio extension over unreadable content, a folder with nothing in it, and
// a folder whose only file is text.
const LaneBadDrop laneBadDrops[] = {
    { "DamagedWav", "damaged.wav",
      [] (const juce::File& f) { return f.replaceWithText ("RIFF, then no WAVE chunk at all"); } },
    { "EmptyFolder", "empty folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    { "FolderOfText", "text folder",
      [] (const juce::File& f)
      { return f.createDirectory().wasOk() && f.getChildFile ("notes.txt").replaceWithText ("not audio"); } },
};
// The last part of each test name comes from the table, as in
// "IsNamedAndTheTrackKeepsItsSample/DamagedWav".
INSTANTIATE_TEST_SUITE_P (Drops, KVSampleLaneBadDrop, ::testing::ValuesIn (laneBadDrops),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (KVSampleLane, ButtonsFollowTheTrackAndClearAndLockAsTheModelSays)
{
    NEEDS_STORAGE();
    Lanes page;
    auto& lane = page.panel->getLane (0);
    lane.itemDropped (
        Details (juce::var ("sf" + page.folder.getChildFile ("Kick.wav").getFullPathName()), nullptr, {}));
    ASSERT_TRUE (page.loaded (0, "Kick"));
    EXPECT_EQ (lane.sampleButton.getButtonText(), "Kick");

    // Mute is checked from model to button and solo from button to model, so both directions are
    // covered.
    page.model.setTrackSetting (0, &KVEditorModel::TrackSettings::mute, true);
    EXPECT_TRUE (lane.muteButton.getToggleState());
    lane.soloButton.triggerClick();
    // triggerClick only posts the click, so the model must not be read before the messages have
    // run.
    KVTest::flushMessages();
    EXPECT_TRUE (page.model.getTrackSettings (0).solo);

    const auto before = KVTest::undoableSteps (page.model);
    ASSERT_TRUE (page.loaded (0, "Kick")); // counting undoes and redoes, which reloads the sample
    lane.lockButton.triggerClick();
    KVTest::flushMessages();
    EXPECT_TRUE (page.model.isSampleLocked (0));
    EXPECT_EQ (KVTest::undoableSteps (page.model), before) << "the lock is no undo step";
    // The count just above reloaded the sample again, so wait for it before clearing.
    ASSERT_TRUE (page.loaded (0, "Kick"));

    // The lock set above is still on, and the clear button empties the track all the same.
    lane.clearButton.triggerClick();
    KVTest::flushMessages();
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return page.model.getSampleName (0).isEmpty(); }));
    EXPECT_EQ (KVTest::undoableSteps (page.model), before + 1);

    // Without a sample the clear and dice buttons record nothing.
    lane.clearButton.triggerClick();
    lane.diceButton.triggerClick();
    KVTest::flushMessages();
    EXPECT_EQ (KVTest::undoableSteps (page.model), before + 1);
}
} // namespace

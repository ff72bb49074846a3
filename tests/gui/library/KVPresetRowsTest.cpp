// The preset list's rows: their controls, renaming, tags, favourites, deleting, opening and
// dragging presets out of a pack, over real preset files.
#include "tests/gui/library/PresetRows.h"
#include "tests/support/LibraryTestAccess.h"

namespace
{
// Runs the same checks over the initial, a factory, a user and an imported preset. The last two
// count as editable, the first two do not.
TEST (KVPresetRows, FactoryRowsHaveNoEditOrEraseAndFixedTags)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.browse (0);

    struct Case
    {
        const char* id;
        bool editable;
    };
    for (const auto& c :
         { Case{ "FINIT", false }, Case{ "FBeat 9", false }, Case{ "UZed", true }, Case{ "IDeep/Groove 1", true } })
    {
        SCOPED_TRACE (c.id);
        auto* row = f.component (c.id);
        ASSERT_NE (row, nullptr);
        // Every row owns both buttons, but a fixed row does not add them as children. The parent
        // is therefore compared, not the pointer. The name editor is different: a fixed row has
        // none at all.
        EXPECT_EQ (row->editButton->getParentComponent() == row, c.editable);
        EXPECT_EQ (row->eraseButton->getParentComponent() == row, c.editable);
        EXPECT_EQ (row->nameEditor != nullptr, c.editable);
        EXPECT_EQ (row->tagBoxes[0]->isEnabled(), c.editable);
        EXPECT_TRUE (row->loveButton->isVisible());
        EXPECT_TRUE (row->arrowButton->isVisible());
        EXPECT_TRUE (row->playButton->isVisible()) << "nothing is loaded";
    }
    EXPECT_TRUE (f.component ("UZed")->loveButton->getToggleState());
    // The shown name drops the origin letter and the folder, so "IDeep/Groove 1" reads "Groove 1".
    EXPECT_EQ (f.row ("IDeep/Groove 1")->displayName, "Groove 1");
}

// Loading a second preset has to update two rows, the one that gains the play button again and the
// one that loses it.
TEST (KVPresetRows, ALoadedRowHasNoPlayButtonUntilAnotherLoads)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.model.loadPreset ("UZed");
    EXPECT_FALSE (f.component ("UZed")->playButton->isVisible());
    f.model.loadPreset ("UAlpha 2");
    EXPECT_TRUE (f.component ("UZed")->playButton->isVisible());
    EXPECT_FALSE (f.component ("UAlpha 2")->playButton->isVisible());
}

// One row unit is 6 pixels here: a closed row is 7 units, 42 pixels, and an open one 47 units, 282
// pixels, which leaves 240 for the open part.
TEST (KVPresetRows, TheRowsLayOutInProportionToTheRowUnit)
{
    NEEDS_STORAGE();
    PresetRows f;
    auto* row = f.component ("UZed");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, row->getY(), 400, 42));
    // Scroll bar 8: the right edge at 392; buttons 29 wide from it, the play button 50.
    EXPECT_EQ (row->playButton->getBounds(), juce::Rectangle<int> (0, 0, 50, 42));
    // Each button starts 29 to the left of the one before: 392 - 29 = 363, then 334, 305 and 276.
    // The name takes what remains, from 50 to 268, which is 8 short of the edit button, and is
    // centred in height: (42 - 18) / 2 = 12.
    EXPECT_EQ (row->arrowButton->getBounds(), juce::Rectangle<int> (363, 0, 29, 42));
    EXPECT_EQ (row->loveButton->getBounds(), juce::Rectangle<int> (334, 0, 29, 42));
    EXPECT_EQ (row->eraseButton->getBounds(), juce::Rectangle<int> (305, 0, 29, 42));
    EXPECT_EQ (row->editButton->getBounds(), juce::Rectangle<int> (276, 0, 29, 42));
    EXPECT_EQ (row->nameEditor->getBounds(), juce::Rectangle<int> (50, 12, 218, 18));
    // The open part (240 high): tags 29 high at y 42 in a margin of 12, samples of 34 below them.
    EXPECT_EQ (row->tagBoxes[0]->getBounds(), juce::Rectangle<int> (12, 42, 120, 29));
    // Three boxes of 120 with gaps of 8 start at 12, 140 and 268 and end at 388, which leaves the
    // same margin of 12 on the right.
    EXPECT_EQ (row->tagBoxes[1]->getBounds(), juce::Rectangle<int> (140, 42, 120, 29));
    EXPECT_EQ (row->tagBoxes[2]->getBounds(), juce::Rectangle<int> (268, 42, 120, 29));
    // The first sample row starts below the tags at 42 + 29 = 71 and the sixth at 71 + 5 * 34 =
    // 241. It ends at 275, inside the open row's 282.
    EXPECT_EQ (row->sampleButtons[0]->getBounds(), juce::Rectangle<int> (-28, 71, 400, 34));
    EXPECT_EQ (row->sampleButtons[5]->getBounds(), juce::Rectangle<int> (-28, 241, 400, 34));
}

// A name typed over the user preset Zed, with the id and message that must follow. Refused names
// keep the id UZed.
struct RenameCase
{
    const char* typed;
    const char* expectedId; // the row's id afterwards
    int popup;              // the message raised, or -1
};

// Names are compared after trimming and without regard to case, across factory and user presets.
// "zed" is therefore refused because it collides with the row's own old name, while the exact
// "Zed" counts as no change and raises nothing.
const RenameCase renameCases[] = {
    { "  Night Drive ", "UNight Drive", -1 }, // trimmed
    { "   ", "UZed", -1 },                    // blank: the old name stays
    { "Zed", "UZed", -1 },                    // unchanged
    { "zed", "UZed", 8 },                     // only the case differs: the user set ignores case
    { "Beat 9", "UZed", 8 },                  // a factory preset's name
    { "alpha 10", "UZed", 8 },                // another user preset's name
};

// Each case runs as a test of its own, so a rename that succeeds does not change the files the
// next case starts from.
class KVPresetRename : public ::testing::TestWithParam<RenameCase>
{
};

// Follows one rename through the row, the popup, the model and the file. Whether the name is taken
// or refused, exactly one of the three user rows must answer to the expected id.
TEST_P (KVPresetRename, ReturnRenamesTheTrimmedNameOrKeepsTheOldOne)
{
    NEEDS_STORAGE();
    const auto& c = GetParam();
    PresetRows f;
    // The preset is loaded first so that a rename has to carry the loaded id along; otherwise the
    // model would go on naming a preset that no longer exists.
    f.model.loadPreset ("UZed");
    auto* row = f.component ("UZed");
    ASSERT_NE (row, nullptr);

    row->editButton->triggerClick();
    KVTest::flushMessages();
    EXPECT_TRUE (row->nameEditor->isVisible());
    EXPECT_EQ (row->nameEditor->getText(), "Zed");
    // The text is set without a change message, so commitRename is the one step that acts on it.
    row->nameEditor->setText (c.typed, false);
    row->commitRename();
    KVTest::flushMessages();

    EXPECT_EQ (f.topMessage(), c.popup);
    if (c.popup == 8)
        EXPECT_EQ (f.topText(), juce::String (c.typed).trim());
    EXPECT_NE (f.row (c.expectedId), nullptr);
    EXPECT_EQ (f.model.getLoadedPreset(), c.expectedId) << "the loaded preset follows a rename";
    EXPECT_TRUE (f.presets.getPresetFile (c.expectedId).existsAsFile());
    EXPECT_EQ (f.list->getRowIds().size(), 3) << "no row is lost or added";

    // The component is looked up again because a successful rename rebuilds the rows and the
    // earlier pointer may no longer be valid. After a refused name the editor must show the old
    // name again, not the text that was typed.
    auto* now = f.component (c.expectedId);
    ASSERT_NE (now, nullptr);
    EXPECT_FALSE (now->nameEditor->isVisible());
    EXPECT_EQ (now->nameEditor->getText(), f.row (c.expectedId)->displayName);
    EXPECT_FALSE (now->playButton->isVisible()) << "still the loaded row";
}

INSTANTIATE_TEST_SUITE_P (Cases, KVPresetRename, ::testing::ValuesIn (renameCases));

// Alpha 2 is the first row and becomes Zulu, which sorts after Zed, so the row has to move to the
// end instead of keeping its place. The pack holds ids, so its set needs the new one or the preset
// would drop out of the pack.
TEST (KVPresetRows, ARenamedRowTakesItsPlaceInTheOrder)
{
    NEEDS_STORAGE();
    PresetRows f;
    auto* row = f.component ("UAlpha 2");
    row->nameEditor->setText ("Zulu", false);
    row->commitRename();
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "Ualpha 10", "UZed", "UZulu" }));
    EXPECT_EQ (f.presets.getPacks()[(size_t)f.pack]->ids.count ("UZulu"), 1u) << "its pack follows";
}

// The three tags are stored together, so changing the middle one to 7 has to write back 3 and 5
// unchanged. The second half removes the file and checks that a failed change does not remain
// visible in the combo box.
TEST (KVPresetRows, ATagChangeRewritesTheFileOrShowsTheOldTagAgain)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.row ("UZed")->setOpen (true);
    auto* row = f.component ("UZed");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->tagBoxes[0]->getSelectedItemIndex(), 3) << "the open row shows the file's tags";
    EXPECT_EQ (row->tagBoxes[2]->getSelectedItemIndex(), 5);

    // The synchronous notification runs the row's handler before the call returns, so the file can
    // be read straight away.
    row->tagBoxes[1]->setSelectedItemIndex (7, juce::sendNotificationSync);
    std::array<uint8_t, 3> tags{};
    ASSERT_TRUE (f.model.readPresetTags ("UZed", tags));
    EXPECT_EQ (tags, (std::array<uint8_t, 3>{ 3, 7, 5 }));
    EXPECT_TRUE (f.presets.getPresetFile ("UZed")
                     .getParentDirectory()
                     .findChildFiles (juce::File::findFiles, false, "*.tmp")
                     .isEmpty())
        << "no temporary file is left behind";

    // The file has gone: nothing is written and the combo shows the tag it showed before.
    f.presets.getPresetFile ("UZed").deleteFile();
    // Index 9 is chosen but cannot be stored, so the box goes back to 7, the last value that was
    // written. The attempt must not create the file anew either.
    row->tagBoxes[1]->setSelectedItemIndex (9, juce::sendNotificationSync);
    EXPECT_EQ (row->tagBoxes[1]->getSelectedItemIndex(), 7);
    EXPECT_FALSE (f.presets.getPresetFile ("UZed").exists());
}

// All three user presets carry tag 3 at first. Changing it to 1 on UZed leaves that preset without
// a match, so its row has to go.
TEST (KVPresetRows, WithATagFilterATagChangeRebuildsAndTheRowMayLeave)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.list->tagFilter = 3;
    f.list->updateContent (true);
    EXPECT_EQ (f.list->getRowIds().size(), 3);
    f.row ("UZed")->setOpen (true);
    // The rows are compared directly after this call with no messages run in between, so the
    // rebuild has to happen within the change itself.
    f.component ("UZed")->tagBoxes[0]->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "UAlpha 2", "Ualpha 10" }));
}

// Text and tag have to match together, and a tag counts in any of the three positions: 3 is found
// in the first and 5 in the third. Tag 0 means no tag filter, and an empty text means no search.
TEST (KVPresetRows, SearchAndTagFiltersKeepMatchingIds)
{
    NEEDS_STORAGE();
    PresetRows f;
    // Clearing the tags of UAlpha 2 shows the combination at work: "alpha" with tag 3 finds only
    // Ualpha 10, although both names contain the text.
    f.presets.setTagsForPreset ("UAlpha 2", { 0, 0, 0 });
    f.browse (0);

    struct Case
    {
        const char* search;
        uint8_t tag;
        std::vector<const char*> rows;
    };
    const Case cases[] = {
        { "F", 0, { "FINIT", "FBeat 9", "FBeat 10" } }, // the origin letter is searched
        { "deep", 0, { "IDeep/Groove 1" } },            // a pack's name keeps its presets
        { "", 5, { "FBeat 9", "FBeat 10", "Ualpha 10", "UZed", "IDeep/Groove 1" } },
        { "", 4, {} },
        { "alpha", 3, { "Ualpha 10" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.search) + " " + juce::String (c.tag));
        // Both filters are plain fields, and setting them changes no rows until updateContent is
        // called.
        f.list->searchText = c.search;
        f.list->tagFilter = c.tag;
        f.list->updateContent (true);
        juce::StringArray expected;
        for (auto* id : c.rows)
            expected.add (id);
        EXPECT_EQ (f.list->getRowIds(), expected);
    }
}

// Uses real mouse clicks, since the press has to select the row as well as toggle the heart. The
// same toggle removes a row at once when favourites are being browsed, because UZed then no longer
// belongs there.
TEST (KVPresetRows, LoveMarksAFavouriteAndUnlovingInFavouritesDropsTheRow)
{
    NEEDS_STORAGE();
    PresetRows f;
    auto* row = f.component ("UAlpha 2");
    KVTest::Mouse::click (*row->loveButton, { 5.0f, 5.0f });
    EXPECT_EQ (f.presets.getFavouriteIds().count ("UAlpha 2"), 1u);
    EXPECT_TRUE (f.row ("UAlpha 2")->isSelected());

    f.browse (3);
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "UAlpha 2", "UZed" }));
    KVTest::Mouse::click (*f.component ("UZed")->loveButton, { 5.0f, 5.0f });
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "UAlpha 2" }));
}

// The question is raised twice: answer 0 has to leave the three rows alone, and answer 1 has to
// remove the row, the file and the favourite mark. A favourite left behind would name a preset
// that is gone.
TEST (KVPresetRows, EraseAsksAndYesDeletesTheRowAndItsFile)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.component ("UZed")->eraseButton->triggerClick();
    KVTest::flushMessages();
    ASSERT_EQ (f.topMessage(), 18);
    EXPECT_EQ (f.topText(), "Zed");
    f.popups.answerTopMessage (0);
    EXPECT_EQ (f.list->getRowIds().size(), 3);

    f.component ("UZed")->eraseButton->triggerClick();
    KVTest::flushMessages();
    f.popups.answerTopMessage (1);
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "UAlpha 2", "Ualpha 10" }));
    EXPECT_FALSE (f.presets.getPresetFile ("UZed").exists());
    EXPECT_EQ (f.presets.getFavouriteIds().count ("UZed"), 0u);
}

// Heights are counted in percent, from 7 closed to 47 open, so a row opens in eight steps of 5.
// Only one row may be open, which means a click on the second arrow starts two animations, one up
// and one down.
TEST (KVPresetRows, OpeningOneRowClosesTheOpenOneInStepsOfFivePercent)
{
    NEEDS_STORAGE();
    PresetRows f;
    auto* alpha = f.row ("UAlpha 2");
    auto* zed = f.row ("UZed");
    alpha->setOpen (true);
    EXPECT_EQ (alpha->targetHeight, 47);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return alpha->currentHeight == 47; }));
    // 47 units of 6 pixels give 282.
    EXPECT_EQ (alpha->getItemHeight(), 282);

    KVTest::Mouse::click (*f.component ("UZed")->arrowButton, { 5.0f, 5.0f });
    EXPECT_TRUE (zed->isOpen());
    EXPECT_FALSE (alpha->isOpen());
    EXPECT_FALSE (f.component ("UAlpha 2")->arrowButton->getToggleState());
    // The animation may have advanced by any number of steps when this runs, so the remainder is
    // checked and not an exact height: 7, 12, 17 and so on up to 47 all leave 2.
    EXPECT_EQ (zed->currentHeight % 5, 2) << "7 + 5k on the way";
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return zed->currentHeight == 47 && alpha->currentHeight == 7; }));

    // The open row's six sample buttons show the preset's samples ("---" for none).
    auto* row = f.component ("UZed");
    EXPECT_EQ (row->sampleButtons[0]->shownName(), "");
    // Opening a row preloads its preset without loading it, which is where the sample buttons get
    // their names.
    EXPECT_EQ (f.model.getPreloadedPreset().id, "UZed");

    // A rebuild that keeps the selection keeps the row open at full height at once.
    zed->setSelected (true, true);
    // The rebuild replaces the row items, so the row is fetched by id from here on. Passing true
    // keeps the selection and false clears it.
    f.list->updateContent (true);
    EXPECT_TRUE (f.row ("UZed")->isOpen());
    EXPECT_EQ (f.row ("UZed")->currentHeight, 47);
    f.list->updateContent (false);
    EXPECT_EQ (f.list->getNumSelectedItems(), 0);
}

// The presses land at x 100, between the play button and the edit button, so they reach the row
// itself and none of its controls.
TEST (KVPresetRows, ShiftAndCommandPressesExtendTheSelection)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.browse (0);
    KVTest::Mouse::press (*f.component ("FBeat 9"), { 100.0f, 20.0f });
    KVTest::Mouse::release (*f.component ("FBeat 9"), { 100.0f, 20.0f });
    KVTest::Mouse::press (*f.component ("UAlpha 2"), { 100.0f, 20.0f }, juce::ModifierKeys::shiftModifier);
    KVTest::Mouse::release (*f.component ("UAlpha 2"), { 100.0f, 20.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.list->getNumSelectedItems(), 3) << "Beat 9, Beat 10, Alpha 2";
    // Command adds a single row. Ualpha 10 lies between the range and UZed and stays unselected,
    // giving 4 and not 5.
    KVTest::Mouse::press (*f.component ("UZed"), { 100.0f, 20.0f }, juce::ModifierKeys::commandModifier);
    EXPECT_EQ (f.list->getNumSelectedItems(), 4);

    // A plain press on a selected row keeps the selection until the release.
    KVTest::Mouse::press (*f.component ("FBeat 9"), { 100.0f, 20.0f });
    // If the press already reduced the selection to one row, a drag of several presets could not
    // be started. The reduction therefore waits for the release.
    EXPECT_EQ (f.list->getNumSelectedItems(), 4);
    // The drag lists the selection in row order with the letter p before each id, the form a pack
    // row accepts. Its picture stacks the four rows, 4 * 42 = 168 pixels high.
    EXPECT_EQ (f.component ("FBeat 9")->dragDescription(),
               juce::var (juce::Array<juce::var> ({ "pFBeat 9", "pFBeat 10", "pUAlpha 2", "pUZed" })));
    EXPECT_EQ (f.component ("FBeat 9")->dragImage().getHeight(), 4 * 42);
    KVTest::Mouse::release (*f.component ("FBeat 9"), { 100.0f, 20.0f });
    EXPECT_EQ (f.list->getNumSelectedItems(), 1);
}

// What a drop outside does depends on the preset's origin. A user preset merely leaves the pack,
// while an imported one has to be deleted and is asked about first. Both are selected, and one
// component's drop acts on the whole selection.
TEST (KVPresetRows, PresetsDroppedOutsideLeaveTheBrowsedPackAndDeletedOnesLeaveTheList)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.browse (4);
    ASSERT_EQ (f.list->getRowIds(), juce::StringArray ({ "IDeep/Groove 1", "UAlpha 2" }));
    f.row ("IDeep/Groove 1")->setSelected (true, true);
    // The second argument tells whether other rows are deselected first; false adds this row to
    // the one selected above.
    f.row ("UAlpha 2")->setSelected (true, false);

    // A sample lane or a pack row takes the drop itself: the pack keeps both.
    juce::Component lane, pack, laneChild, elsewhere;
    lane.setComponentID ("sLComponent");
    // The child has no ID of its own, so a drop on it is recognised only if the target's parents
    // are searched as well.
    lane.addChildComponent (laneChild);
    pack.setComponentID ("pack");
    for (auto* target : { &lane, &laneChild, &pack })
        f.component ("UAlpha 2")->dropOutside (target);
    EXPECT_EQ (f.presets.getPacks()[(size_t)f.pack]->ids.size(), 2u);

    // This component has neither of the two IDs and no parent, so the drop counts as one outside.
    // UAlpha 2 goes without a question, and the message names the imported preset alone.
    f.component ("UAlpha 2")->dropOutside (&elsewhere);
    EXPECT_EQ (f.list->getRowIds(), juce::StringArray ({ "IDeep/Groove 1" })) << "the user preset left at once";
    ASSERT_EQ (f.topMessage(), 18);
    EXPECT_EQ (f.topText(), "Groove 1");
    f.popups.answerTopMessage (1);
    EXPECT_TRUE (f.list->getRowIds().isEmpty()) << "the deleted preset's row goes with the answer";
    EXPECT_FALSE (f.presets.getPresetFile ("IDeep/Groove 1").exists());
    // The library is written some time after the answer, so the message loop runs until the file
    // no longer mentions the preset.
    EXPECT_TRUE (KVTest::runMessageLoopUntil (
        [&] { return !KVPresetManagerTestAccess::libraryFile (f.presets).loadFileAsString().contains ("Groove 1"); }))
        << "and the library is saved without it";
}

// The counter shows that one double click runs the callback once, although it consists of two
// presses on the row.
TEST (KVPresetRows, ADoubleClickLoadsThePresetAndRunsTheListsCallback)
{
    NEEDS_STORAGE();
    PresetRows f;
    int loaded = 0;
    f.list->onPresetLoaded = [&] { ++loaded; };
    KVTest::Mouse::doubleClick (*f.component ("Ualpha 10"), { 100.0f, 20.0f });
    EXPECT_EQ (f.model.getLoadedPreset(), "Ualpha 10");
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (f.list->getRowIds().size(), 3) << "loading does not rebuild the list";
}

// The same button starts and ends the preview, and its toggle state has to follow the model both
// times. Each click is posted, so messages are flushed before the model is read.
TEST (KVPresetRows, ThePlayButtonPreviewsAndASecondClickEndsThePreview)
{
    NEEDS_STORAGE();
    PresetRows f;
    f.component ("UZed")->playButton->triggerClick();
    KVTest::flushMessages();
    EXPECT_EQ (f.model.getPreviewedPreset(), "UZed");
    EXPECT_TRUE (f.component ("UZed")->playButton->getToggleState());
    f.component ("UZed")->playButton->triggerClick();
    KVTest::flushMessages();
    EXPECT_TRUE (f.model.getPreviewedPreset().isEmpty());
    EXPECT_FALSE (f.component ("UZed")->playButton->getToggleState());
}
} // namespace

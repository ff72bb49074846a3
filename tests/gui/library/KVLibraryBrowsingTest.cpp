// Views, search, genre filter and the sample tree of the library page, over real folders.
#include "gui/library/KVBrowserButtons.h"
#include "gui/library/KVSampleTree.h"
#include "shared/KVColours.h"
#include "shared/KVPopupType.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/support/LibraryTestAccess.h"

namespace
{
TEST (KVLibraryPanel, HeadersSwitchViewsAndADoubleClickFlipsTheShownOne)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& p = *page.panel;
    ASSERT_EQ (p.getContentType(), KVLibraryPanel::presets);
    // The genre box goes with the presets view and is hidden in the samples view below.
    EXPECT_TRUE (p.getGenreBox().isVisible());
    // Opened without a click's pressed look, which an unpainted button would hold, with its timer.
    EXPECT_EQ (p.getHeader (KVLibraryPanel::presets).getState(), juce::Button::buttonNormal);

    p.prepareToShow (KVLibraryPanel::samples);
    EXPECT_EQ (p.getContentType(), KVLibraryPanel::samples);
    EXPECT_TRUE (p.getSampleList().isVisible());
    EXPECT_FALSE (p.getGenreBox().isVisible());
    EXPECT_TRUE (p.getHeader (KVLibraryPanel::samples).getToggleState());

    // Double-clicking the header of the view shown flips to the other; the other header's does not.
    auto& samplesHeader = p.getHeader (KVLibraryPanel::samples);
    // The callback is called directly, so no click timing is involved. Samples is shown and flips
    // to presets; the second call comes from a header whose view is no longer shown and changes
    // nothing; the presets header then flips back to samples.
    samplesHeader.onDoubleClick();
    EXPECT_EQ (p.getContentType(), KVLibraryPanel::presets);
    samplesHeader.onDoubleClick();
    EXPECT_EQ (p.getContentType(), KVLibraryPanel::presets);
    p.getHeader (KVLibraryPanel::presets).onDoubleClick();
    EXPECT_EQ (p.getContentType(), KVLibraryPanel::samples);

    // Switching to samples closes the save panel.
    p.setSavePresetPanelVisible (true);
    // Samples was showing, so opening the save panel also had to bring the presets view back.
    EXPECT_EQ (p.getContentType(), KVLibraryPanel::presets);
    EXPECT_TRUE (p.getSavePresetPanel().isVisible());
    p.showContent (KVLibraryPanel::samples, false);
    EXPECT_FALSE (p.getSavePresetPanel().isVisible());
}

TEST (KVLibraryPanel, SearchTakesFileNameCharactersAndTheGenreFilterResetsOnItsFirstEntry)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& box = page.panel->getSearchBox();
    juce::StringArray seen;
    // The panel's own callback is kept and called from the recorder; without it the panel would
    // not learn the text that `getSearchText` is checked for below.
    const auto panelSearch = box.onSearch;
    box.onSearch = [&] (juce::String text)
    {
        seen.add (text);
        panelSearch (text);
    };

    for (auto* typed : { "a", "/", "b", ".", "(c)" })
    {
        box.getEditor().insertTextAtCaret (typed);
        KVTest::flushMessages(); // the editor reports its changes from the message loop
    }
    EXPECT_EQ (box.getText(), "ab(c)");
    // The slash and the full stop are dropped and leave the text as it was, so five insertions
    // report three searches; "(c)" goes in as one change.
    EXPECT_EQ (seen, juce::StringArray ({ "a", "ab", "ab(c)" }));
    EXPECT_TRUE (box.getClearButton().isVisible());
    EXPECT_EQ (page.panel->getSearchText(), "ab(c)");

    // `triggerClick` posts the click, so nothing has happened until the messages are flushed.
    box.getClearButton().triggerClick();
    KVTest::flushMessages();
    EXPECT_TRUE (box.getText().isEmpty());
    // Clearing is reported as a search too, with empty text, so that the panel drops its filter.
    EXPECT_EQ (seen[seen.size() - 1], "");
    EXPECT_FALSE (box.getClearButton().isVisible());

    auto& genre = page.panel->getGenreBox();
    // The synchronous notification updates the filter before the next line reads it.
    genre.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (page.panel->getTagFilter(), 4);
    EXPECT_EQ (genre.findColour (juce::ComboBox::textColourId), KVColours::textActive);
    genre.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (page.panel->getTagFilter(), 0);
    // The first entry does not stay selected: id 0 is a combo box with no selection, which shows
    // the caption in grey again.
    EXPECT_EQ (genre.getSelectedId(), 0);
    EXPECT_EQ (genre.getText(), "Genre/Style");
    EXPECT_EQ (genre.findColour (juce::ComboBox::textColourId), KVColours::textGrey);
}

TEST (KVSampleTree, RowsListFoldersInNaturalOrderAndTheSelectionFollowsTheLibrary)
{
    NEEDS_STORAGE();
    LibraryPage page;
    KVTest::TempFolder temp;
    const auto custom = temp.get().getChildFile ("A very long folder name for the custom samples");
    // Created out of order, with numbers a plain text sort would list as 1, 10, 2.
    for (auto* name : { "Loop 10", "Loop 2", "Loop 1" })
        ASSERT_TRUE (custom.getChildFile (name).createDirectory().wasOk());
    // The folder goes straight into the manager's list, without a file chooser, and is saved and
    // confirmed in the library file before the page shows the samples.
    KVSampleManagerTestAccess::directories (page.samples).push_back (vek::File (custom));
    page.samples.saveContent();
    ASSERT_TRUE (
        LibraryPage::libraryFileHolds (KVSampleManagerTestAccess::libraryFile (page.samples), custom.getFileName()));
    page.panel->prepareToShow (KVLibraryPanel::samples);

    using Item = KVLibraryPanel::BrowserSampleItem;
    auto* root = page.panel->getSampleTree().getRootItem();
    juce::StringArray names;
    for (int i = 0; i < root->getNumSubItems(); ++i)
        names.add (static_cast<Item*> (root->getSubItem (i))->name);
    // No "Factory Samples" row in a home without factory content.
    juce::StringArray expected{ "All", "User Samples", "Favorites", "Imported Samples" };
    expected.add (custom.getFullPathName());
    expected.add ("Add Custom Folder +");
    EXPECT_EQ (names, expected);

    // Index 4 is the first row after the four fixed ones: "All", "User Samples", "Favorites" and
    // "Imported Samples".
    auto& row = *static_cast<Item*> (root->getSubItem (4));
    EXPECT_TRUE (row.mightContainSubItems());
    const auto shown = Item::shownName (row.name);
    // A long path keeps its first 12 and last 18 characters around two dots, 32 in all; here it
    // ends in "the custom samples".
    EXPECT_EQ (shown, row.name.substring (0, 12) + ".." + row.name.getLastCharacters (18));

    row.setOpen (true);
    // An assertion, because the lines below cast and use the three children by index.
    ASSERT_EQ (row.getNumSubItems(), 3);
    EXPECT_EQ (static_cast<Item*> (row.getSubItem (0))->name, "Loop 1");
    EXPECT_EQ (static_cast<Item*> (row.getSubItem (1))->name, "Loop 2");
    EXPECT_EQ (static_cast<Item*> (row.getSubItem (2))->name, "Loop 10");
    EXPECT_EQ (static_cast<Item*> (row.getSubItem (1))->depth, 1);

    // From tree to library: selecting "Loop 2" makes it the manager's browser folder, with its
    // path.
    row.getSubItem (1)->setSelected (true, true);
    EXPECT_EQ (page.samples.getBrowserFolderId(), KVSampleFolder::custom);
    EXPECT_EQ (page.samples.getBrowserFolder().file, custom.getChildFile ("Loop 2"));

    // From library to tree: the folder changes in the model, and the tree must move its selection
    // to "Favorites" and clear the old row.
    page.model.setSampleBrowserFolder (KVSampleFolder::favourites, {});
    EXPECT_TRUE (root->getSubItem (2)->isSelected());
    EXPECT_FALSE (row.getSubItem (1)->isSelected());

    // The add row cannot be selected.
    EXPECT_FALSE (root->getSubItem (5)->canBeSelected());
}

TEST (KVSampleTree, RemovingACustomFolderAsksAndKeepsItsFiles)
{
    NEEDS_STORAGE();
    LibraryPage page;
    KVTest::TempFolder temp;
    const auto custom = temp.get().getChildFile ("Mine");
    // Creating the file also creates the folder "Mine" around it.
    ASSERT_TRUE (custom.getChildFile ("keep.wav").create().wasOk());
    KVSampleManagerTestAccess::directories (page.samples).push_back (vek::File (custom));
    page.samples.saveContent();
    ASSERT_TRUE (
        LibraryPage::libraryFileHolds (KVSampleManagerTestAccess::libraryFile (page.samples), custom.getFileName()));
    page.panel->prepareToShow (KVLibraryPanel::samples);
    // Starts from "All", so that the "User Samples" folder found at the end can only come from the
    // removal.
    page.model.setSampleBrowserFolder (KVSampleFolder::all, {});

    // The row's component is built by hand around the custom folder's item, so its erase button
    // can be clicked without the tree laying out its rows.
    KVLibraryPanel::BrowserSampleItem::DirectoryComponent row (
        *static_cast<KVLibraryPanel::BrowserSampleItem*> (page.panel->getSampleTree().getRootItem()->getSubItem (4)));

    // Answer 0 declines and the folder stays in the list, which lets the second pass ask again;
    // answer 1 removes it.
    for (const auto answer : { 0, 1 })
    {
        row.eraseButton.triggerClick();
        KVTest::flushMessages();
        ASSERT_EQ (page.topMessage(), (int)KVPopupType::folderRemove);
        EXPECT_EQ (page.popups.getOpenMessages().back().text, custom.getFullPathName());
        page.popups.answerTopMessage (answer);
        EXPECT_EQ (page.samples.getDirectories().empty(), answer == 1);
    }

    EXPECT_TRUE (custom.getChildFile ("keep.wav").existsAsFile());
    EXPECT_EQ (page.samples.getBrowserFolderId(), KVSampleFolder::user);
    // The four fixed rows and the add row are left.
    EXPECT_EQ (page.panel->getSampleTree().getRootItem()->getNumSubItems(), 5);
}
} // namespace

// Pack rows and the pack header: erasing, renaming, creating and dropping presets, on real files.
#include "gui/library/KVPackHeader.h"
#include "gui/library/KVPresetTree.h"
#include "shared/KVPopupType.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/support/LibraryTestAccess.h"

namespace
{
using Item = KVLibraryPanel::BrowserPresetItem;

/** Two packs with presets of their own in "Imported", a user preset in the first, its imported
    samples, and a folder in "Imported" that no pack's presets name. */
struct Packs : LibraryPage
{
    // The base class is fully built before these members, so presets and samples can be used in
    // their initialisers.
    juce::File imported = KVPresetManagerTestAccess::importedFolder (presets);
    juce::File importedSamples = samples.getRootFolder().getChildFile ("Imported Samples");

    // Ids start with an origin letter: UAlpha is Alpha.kvq in the user folder, and IB/y is B/y.kvq
    // under the imported folder. The presets are saved before the packs refer to them, so each id
    // in a pack has a real file for the erase tests to look for.
    Packs()
    {
        for (auto* id : { "UAlpha", "IA/x", "IB/y" })
            EXPECT_TRUE (presets.savePreset (id, { 0, 0, 0 })) << id;
        // createPack returns the new pack's index. The tests use 0 for A and 1 for B both in
        // getPacks() and as tree rows, so the order of these two calls matters.
        EXPECT_EQ (presets.createPack ("A", "", "", {}), 0);
        EXPECT_EQ (presets.createPack ("B", "", "", {}), 1);
        // The id sets are assigned straight into the stored packs, replacing what was there.
        // UAlpha makes A a mixed pack, which lets the erase cases tell a user preset apart from an
        // imported one.
        KVPresetManagerTestAccess::packs (presets)[0]->ids = { "IA/x", "UAlpha" };
        KVPresetManagerTestAccess::packs (presets)[0]->sfolder = "A Samples";
        KVPresetManagerTestAccess::packs (presets)[1]->ids = { "IB/y" };
        EXPECT_TRUE (importedSamples.getChildFile ("A Samples/kick.wav").create().wasOk());
        // This file belongs to neither pack. It is what would be lost if erasing followed a pack's
        // name, which the rename test sets to "C".
        EXPECT_TRUE (imported.getChildFile ("C/keep.kvq").create().wasOk());
        presets.saveContent();
        // The page is shown after the pack data has reached the library file, so the tests start
        // from content on disk as well as in memory.
        EXPECT_TRUE (libraryFileHolds (KVPresetManagerTestAccess::libraryFile (presets), "A Samples"));
        panel->prepareToShow (KVLibraryPanel::presets);
        // The section opens animated; the rows' components exist once they are in view.
        panel->getConcertina().setPanelSize (&panel->getPresetTree(), panel->getConcertina().getHeight(), false);
        KVTest::flushMessages();
    }

    // The cast is unchecked, so i has to be the index of an existing pack. The fixed rows after
    // the packs are fetched as plain tree items instead: with two packs, index 2 is the new-pack
    // row.
    Item& packRow (int i) { return *static_cast<Item*> (panel->getPacksItem().getSubItem (i)); }

    // Gives null when the row has no component yet, as after a rebuild before messages have run,
    // or when the wrapper's first child is of another type. Callers fetch it again after anything
    // that rebuilds the rows, because an old pointer may refer to a deleted component.
    Item::PackComponent* packComponent (int i)
    {
        auto* wrapper = panel->getPresetTree().getItemComponent (&packRow (i));
        return wrapper != nullptr ? dynamic_cast<Item::PackComponent*> (wrapper->getChildComponent (0)) : nullptr;
    }
};

// One answer to the erase question and what has to be left on disk and in the library afterwards.
struct EraseCase
{
    int answer;
    // packGone also stands for the pack's folder under the imported folder, since both removing
    // answers take the imported presets with them.
    bool packGone, userPresetKept, samplesKept;
};

// The two removing answers differ in Alpha.kvq and kick.wav: answer 1 keeps both and answer 0
// deletes both. The cancelling answer must leave everything, the pack's own folder included.
const EraseCase eraseCases[] = {
    { 1, true, true, true },   // REMOVE ONLY PACK
    { 0, true, false, false }, // DELETE IMPORTED SAMPLES + USER PRESETS
    { -1, false, true, true }, // CANCEL
};

// Each case builds a new page, because an erase changes the files and the pack indexes that the
// next case would start from.
TEST (KVPackRows, EraseAsksAndRemovesOnlyWhatTheAnswerSays)
{
    NEEDS_STORAGE();

    for (const auto& c : eraseCases)
    {
        SCOPED_TRACE ("answer " + juce::String (c.answer));
        Packs page;
        auto* row = page.packComponent (0);
        ASSERT_NE (row, nullptr);
        // Dragging depends on this ID: a preset row's dropOutside leaves the drop to a target that
        // carries it.
        ASSERT_EQ (row->getComponentID(), "pack");

        // triggerClick posts the click as a message, so the question is not open until the
        // messages have been flushed.
        row->eraseButton.triggerClick();
        KVTest::flushMessages();
        ASSERT_EQ (page.topMessage(), (int)KVPopupType::packRemove);
        ASSERT_EQ (page.popups.getOpenMessages().back().text, "A");
        page.popups.answerTopMessage (c.answer);

        // The count drops from 2 to 1 when A goes. Both neighbouring folders are checked in every
        // case, so a removal that reaches too far fails whichever answer caused it.
        EXPECT_EQ (page.presets.getPacks().size(), c.packGone ? 1u : 2u);
        EXPECT_EQ (page.imported.getChildFile ("A").exists(), !c.packGone) << "the pack's own folder";
        EXPECT_TRUE (page.imported.getChildFile ("B/y.kvq").existsAsFile()) << "another pack's folder";
        EXPECT_TRUE (page.imported.getChildFile ("C/keep.kvq").existsAsFile()) << "a folder no pack names";
        EXPECT_EQ (KVPresetManagerTestAccess::userFolder (page.presets).getChildFile ("Alpha.kvq").existsAsFile(),
                   c.userPresetKept);
        EXPECT_EQ (page.importedSamples.getChildFile ("A Samples/kick.wav").existsAsFile(), c.samplesKept);
        // The rows follow: one per pack, then the three fixed rows.
        EXPECT_EQ (page.panel->getPacksItem().getNumSubItems(), (int)page.presets.getPacks().size() + 3);
        // After a removal row 0 has to be B, and after a cancel still A. Comparing with the stored
        // pack covers both without a branch.
        EXPECT_EQ (page.packRow (0).name, page.presets.getPacks()[0]->name);
    }
}

// After the rename the pack is called C while its imported preset still lies in folder A. Erasing
// has to remove A; going by the name would delete C/keep.kvq and leave A behind.
TEST (KVPackRows, ARenamedPackErasedRemovesItsOwnFolderAndNoOther)
{
    NEEDS_STORAGE();
    Packs page;
    // Selecting the row is what makes the model browse the pack, and that in turn shows the header
    // whose fields are edited below.
    page.packRow (0).setSelected (true, true);
    ASSERT_EQ (page.model.getPresetFolders().folder, KVPresetFolder::pack);
    auto& header = page.panel->getPackHeader();
    ASSERT_TRUE (header.isVisible());

    // Renamed after the folder no pack names: erasing must not follow the new name there.
    header.getEditButton (KVLibraryPanel::PackHeader::nameField).triggerClick();
    KVTest::flushMessages();
    header.getEditor (KVLibraryPanel::PackHeader::nameField).setText ("C");
    // confirm commits the field directly, standing in for the key press, so the stored name can be
    // checked on the next line.
    header.confirm (KVLibraryPanel::PackHeader::nameField);
    ASSERT_EQ (page.presets.getPacks()[0]->name, "C");
    EXPECT_EQ (page.packRow (0).name, "C");
    // The rename rebuilds the rows, so the row is looked up again. The selection has to carry over
    // to the new row or the header would lose its pack.
    EXPECT_TRUE (page.packRow (0).isSelected());
    KVTest::flushMessages(); // the rebuilt rows get their components

    auto* row = page.packComponent (0);
    ASSERT_NE (row, nullptr);
    row->eraseButton.triggerClick();
    KVTest::flushMessages();
    ASSERT_EQ (page.popups.getOpenMessages().back().text, "C");
    page.popups.answerTopMessage (1);

    EXPECT_FALSE (page.imported.getChildFile ("A").exists());
    EXPECT_TRUE (page.imported.getChildFile ("C/keep.kvq").existsAsFile());
    EXPECT_TRUE (page.imported.getChildFile ("B/y.kvq").existsAsFile());
    ASSERT_EQ (page.presets.getPacks().size(), 1u);
    EXPECT_EQ (page.presets.getPacks()[0]->name, "B");
}

// The question must remember the pack and not its position. It is asked when B has index 1; once A
// is removed B has index 0, so an answer applied to index 1 would find no pack and B would stay.
TEST (KVPackRows, AnAnswerAfterTheRowsWereRebuiltActsOnThePackAskedAbout)
{
    NEEDS_STORAGE();
    Packs page;
    page.packComponent (1)->eraseButton.triggerClick(); // asks about B
    KVTest::flushMessages();
    // Meanwhile A goes and the rows are rebuilt: B is now the first row.
    page.presets.removePack (0, false, false);
    // This rebuild replaces the row whose button asked, so the answer that follows cannot depend
    // on that row still existing.
    page.panel->packsUpdated();
    page.popups.answerTopMessage (1);
    EXPECT_TRUE (page.presets.getPacks().empty());
    EXPECT_EQ (page.panel->getPacksItem().getNumSubItems(), 3);
}

// Drops all four kinds of id on B at once and compares both packs' sets afterwards, so a preset
// that was copied where it should have moved shows up as well.
TEST (KVPackRows, DroppedPresetsJoinThePackAndThePackBrowsedRefusesThem)
{
    NEEDS_STORAGE();
    Packs page;
    ASSERT_TRUE (page.presets.savePreset ("UZed", { 0, 0, 0 }));
    // A preset drag carries an array of strings, each the letter p followed by the id. Text in
    // another form, like the single sample path below, has to be refused.
    juce::Array<juce::var> ids{ "pUAlpha", "pFBeat 9", "pIA/x", "pUZed" };
    const juce::DragAndDropTarget::SourceDetails details (juce::var (ids), nullptr, {});
    const juce::DragAndDropTarget::SourceDetails text (juce::var ("sf/tmp/x.wav"), nullptr, {});

    auto* b = page.packComponent (1);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (b->isInterestedInDragSource (details));
    EXPECT_FALSE (b->isInterestedInDragSource (text));
    // Entering sets the highlight and the drop has to clear it, since no separate exit call is
    // made here.
    b->itemDragEnter (details);
    EXPECT_TRUE (page.packRow (1).dropHighlight);
    b->itemDropped (details);
    EXPECT_FALSE (page.packRow (1).dropHighlight);

    // UAlpha moves from A to B, UZed joins from no pack, and the factory id is added beside them.
    // IA/x stays in A: an imported preset does not change packs by being dropped.
    const KVPresetManager::IdSet inB{ "FBeat 9", "IB/y", "UAlpha", "UZed" };
    EXPECT_EQ (page.presets.getPacks()[1]->ids, inB);
    EXPECT_EQ (page.presets.getPacks()[0]->ids, KVPresetManager::IdSet{ "IA/x" });

    page.packRow (1).setSelected (true, true);
    // Selecting B makes it the browsed pack, so the same drag that it took a moment ago is now
    // refused while A still accepts it.
    EXPECT_FALSE (page.packComponent (1)->isInterestedInDragSource (details)) << "the pack being browsed";
    EXPECT_TRUE (page.packComponent (0)->isInterestedInDragSource (details));
}

// Walks one header through both of its modes. While no pack exists the fields are a form, and
// confirming a name creates the pack; from then on the same fields edit the stored pack.
TEST (KVPackHeader, TheNewPackFormMakesAPackWithItsAuthorAndKeepsTypedSpaces)
{
    NEEDS_STORAGE();
    Packs page;
    // With two packs in the tree, index 2 is the first row after them, the one that opens the
    // form.
    auto& newPackRow = *page.panel->getPacksItem().getSubItem (2);
    newPackRow.setSelected (true, true);
    // A pack index of -1 in the pack folder means the form for a pack that does not exist yet.
    ASSERT_EQ (page.model.getPresetFolders().pack, -1);

    using Header = KVLibraryPanel::PackHeader;
    auto& header = page.panel->getPackHeader();
    EXPECT_EQ (header.getEditor (Header::authorField).getText(), Header::fullUserName());
    EXPECT_TRUE (Header::fullUserName().isNotEmpty());

    // A name another pack has is refused and the form's name cleared.
    header.getEditor (Header::nameField).setText ("B");
    header.confirm (Header::nameField);
    EXPECT_EQ (page.topMessage(), (int)KVPopupType::packNameExists);
    page.answerAll (0);
    EXPECT_TRUE (header.getEditor (Header::nameField).isEmpty());

    // The description is confirmed while there is still no pack to store it in, so the form has to
    // hold it until the name creates one.
    header.getEditor (Header::descriptionField).setText ("Dusty");
    header.confirm (Header::descriptionField);
    header.getEditor (Header::nameField).setText (" New ");
    header.confirm (Header::nameField);
    ASSERT_EQ (page.presets.getPacks().size(), 3u);
    EXPECT_EQ (page.presets.getPacks()[2]->name, " New ");
    EXPECT_EQ (page.presets.getPacks()[2]->description, "Dusty");
    // Creation switches the browser to the new pack at index 2. Without that, the edits below
    // would go to the form again instead of renaming this pack.
    EXPECT_EQ (page.model.getPresetFolders().pack, 2);
    EXPECT_TRUE (page.packRow (2).isSelected());

    // Renaming an existing pack trims; a blank name changes nothing.
    header.getEditor (Header::nameField).setText ("   ");
    header.confirm (Header::nameField);
    EXPECT_EQ (page.presets.getPacks()[2]->name, " New ");
    EXPECT_EQ (header.getEditor (Header::nameField).getText(), " New ");
    // The same text gives two results: " New " was stored with its spaces at creation, but
    // confirmed on an existing pack it becomes "New".
    header.getEditor (Header::nameField).setText (" New ");
    header.confirm (Header::nameField);
    EXPECT_EQ (page.presets.getPacks()[2]->name, "New");

    // Escape puts the stored author back.
    header.getEditor (Header::authorField).setText ("Somebody");
    header.cancel (Header::authorField);
    EXPECT_EQ (header.getEditor (Header::authorField).getText(), Header::fullUserName());
}

// A single white pixel on a clear image makes the blur's weights readable, because each result is
// that pixel's value times one weight per direction.
TEST (KVPackHeader, TheBackgroundBlurSpreadsColourSevenPixelsAndKeepsAlpha)
{
    juce::Image image (juce::Image::ARGB, 9, 9, true);
    image.setPixelAt (4, 4, juce::Colours::white);
    const auto blurred = KVLibraryPanel::PackHeader::BackgroundImage::blur (image);

    // 1-2-3-4-3-2-1 down the column then along the row: the centre keeps 255 x 4 x 4 / 256.
    EXPECT_EQ (blurred.getPixelAt (4, 4).getAlpha(), 255);
    // The constructor that takes an access mode wants a non-const image, hence the cast; the
    // pixels are only read.
    juce::Image::BitmapData data (const_cast<juce::Image&> (blurred), juce::Image::BitmapData::readOnly);
    // Red is the third byte of an ARGB pixel stored in little-endian order. The raw byte is needed
    // because getPixelAt divides by alpha and gives black wherever alpha is 0, which is the case
    // for every pixel but the centre.
    const auto red = [&] (int x, int y) { return (int)data.getPixelPointer (x, y)[2]; };
    // The division is done after each pass, so rounding happens twice: 255 * 4 / 16 = 63, then 63
    // * 4 / 16 = 15. Three pixels up it is 255 / 16 = 15, then 15 * 4 / 16 = 3. Four pixels up
    // lies beyond the weights and stays 0.
    EXPECT_EQ (red (4, 4), 255 * 4 / 16 * 4 / 16);
    EXPECT_EQ (red (4, 1), 255 * 1 / 16 * 4 / 16);
    EXPECT_EQ (red (4, 0), 0);
    EXPECT_EQ (blurred.getPixelAt (0, 0).getAlpha(), 0);
}
} // namespace

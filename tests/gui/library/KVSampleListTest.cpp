// The sample list: which files each browsed folder lists, the row layout, the row buttons and
// gestures, over real files and the real sample library.
#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/library/KVFileReveal.h"
#include "gui/library/KVListRows.h"
#include "gui/library/KVSampleComponent.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/library/LoopFile.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

namespace
{
// A macro rather than a function, because GTEST_SKIP returns from the function it stands in and
// must leave the test itself. Use it before a fixture is built, as the fixture already needs the
// storage.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** A sample list 400 x 600 (rows 42 high, scroll bar 8) over three user samples outside the
    library, one of them a favourite, and a favourite whose file is gone. Message thread. */
struct SampleRows
{
    // Declared first so that the fresh folder is in place before the processor starts and outlives
    // it.
    FreshStorage storage;
    KVProcessor processor;
    KVSampleManager& samples = processor.getManager().getSampleManager();
    KVEditorModel& model = processor.getEditorModel();
    KVTest::TempFolder temp;
    juce::File folder = temp.get().getChildFile ("Drums Kit");
    juce::File kick = folder.getChildFile ("Kick 10.wav"), snare = folder.getChildFile ("Kick 9.wav"),
               hat = folder.getChildFile ("Hat.wav"), gone = folder.getChildFile ("Gone.wav");
    // Must outlive the list, which keeps a pointer to it.
    KVDefaultLAF laf;
    std::unique_ptr<KVSampleList> list;

    SampleRows()
    {
        // "Gone.wav" is left out on purpose: it enters the favourites below but never the disk.
        for (const auto& f : { kick, snare, hat })
            writeLoop (f);
        // The entries go straight into the manager's sets, so the list has to be browsed
        // afterwards to show them.
        for (const auto& f : { kick, snare, hat })
            KVSampleManagerTestAccess::userSamples (samples).insert (vek::File (f));
        KVSampleManagerTestAccess::favoriteSamples (samples).insert (vek::File (hat));
        KVSampleManagerTestAccess::favoriteSamples (samples).insert (vek::File (gone));
        list = std::make_unique<KVSampleList> (model);
        list->setLookAndFeel (&laf);
        list->setBounds (0, 0, 400, 600);
        browse (2);
    }

    // The list goes first, while the model and look-and-feel it uses still exist.
    ~SampleRows() { list.reset(); }

    // The tests use 2 for user samples, 3 for favourites, 5 for exported loops and 6 for a custom
    // folder, the one case that passes a path. Flushing the messages lets the list rebuild before
    // it is read.
    void browse (int folderId, const juce::File& browsed = {})
    {
        model.setSampleBrowserFolder (kvCode<KVSampleFolder> (folderId), browsed);
        KVTest::flushMessages();
    }

    // Walks the rows until getRow returns null. The result is null when the file has no row, which
    // is how a test sees that a row was dropped. Look the row up again after a change instead of
    // keeping the pointer.
    KVSampleList::SampleItem* row (const juce::File& f) const
    {
        for (int i = 0; auto* r = list->getRow (i); ++i)
            if (r->file == f)
                return r;
        return nullptr;
    }

    // The tree holds a wrapper whose first child is the row's real component. The result is null
    // when the file has no row or the tree has made no component for it, for example because it is
    // scrolled out of view.
    KVSampleList::SampleItem::SampleComponent* component (const juce::File& f) const
    {
        KVTest::flushMessages();
        auto* r = row (f);
        auto* wrapper = r != nullptr ? list->getItemComponent (r) : nullptr;
        return wrapper != nullptr && wrapper->getNumChildComponents() > 0
                   ? dynamic_cast<KVSampleList::SampleItem::SampleComponent*> (wrapper->getChildComponent (0))
                   : nullptr;
    }
};

TEST (KVSampleList, EachFolderListsItsFilesInNaturalOrder)
{
    NEEDS_STORAGE();
    SampleRows f;
    // Numbers compare by value: "Kick 9" comes before "Kick 10", where a plain text order would
    // put 10 first.
    EXPECT_EQ (f.list->getRowFiles(), juce::Array<juce::File> ({ f.hat, f.snare, f.kick })) << "user samples";

    f.browse (3);
    EXPECT_EQ (f.list->getRowFiles(), juce::Array<juce::File> ({ f.gone, f.hat })) << "favourites";
    EXPECT_TRUE (f.row (f.gone)->isFavourite);
    EXPECT_FALSE (f.row (f.gone)->exists);

    // This folder is read from disk, so the missing "Gone.wav" does not appear although it is a
    // favourite of the same folder.
    f.browse (6, f.folder);
    EXPECT_EQ (f.list->getRowFiles(), juce::Array<juce::File> ({ f.hat, f.snare, f.kick })) << "a custom folder";
    EXPECT_TRUE (f.row (f.hat)->isFavourite);
    EXPECT_FALSE (f.row (f.kick)->isFavourite);

    const auto exported = f.model.getExportedLoopsFolder().getChildFile ("Loop 1.wav");
    // Written before the folder is browsed, so that the listing finds it.
    writeLoop (exported);
    f.browse (5);
    EXPECT_EQ (f.list->getRowFiles(), juce::Array<juce::File> ({ exported })) << "exported loops";
}

TEST (KVSampleList, TheSearchKeepsFilesWhoseOwnNameHoldsIt)
{
    NEEDS_STORAGE();
    SampleRows f;
    struct Case
    {
        const char* search;
        int rows;
    };
    // "drums" is only the folder's name, "wav" only the extension.
    for (const auto& c : { Case{ "KICK", 2 }, Case{ "k 1", 1 }, Case{ "drums", 0 }, Case{ "wav", 0 }, Case{ "", 3 } })
    {
        f.list->searchText = c.search;
        // Setting the text directly does not refresh the rows, so the update is asked for here.
        f.list->updateContent (true);
        // Case is ignored, so "KICK" finds both kicks. "k 1" spans the space and fits only "Kick
        // 10", and an empty search keeps all three files.
        EXPECT_EQ (f.list->getRowFiles().size(), c.rows) << c.search;
    }
}

TEST (KVSampleList, ARowLaysOutItsButtonsFromTheRight)
{
    NEEDS_STORAGE();
    SampleRows f;
    auto* row = f.component (f.kick);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getHeight(), 42);
    EXPECT_EQ (row->playButton->getBounds(), juce::Rectangle<int> (0, 0, 50, 42));
    // The 400 wide list less its scroll bar of 8 leaves 392. Each button takes 33 from the right:
    // 392 - 33 = 359, then 326, then 293.
    EXPECT_EQ (row->eraseButton->getBounds(), juce::Rectangle<int> (359, 0, 33, 42));
    EXPECT_EQ (row->locateButton->getBounds(), juce::Rectangle<int> (326, 0, 33, 42));
    EXPECT_EQ (row->loveButton->getBounds(), juce::Rectangle<int> (293, 0, 33, 42));

    f.browse (3);
    EXPECT_EQ (f.component (f.hat)->eraseButton, nullptr) << "only user samples and exported loops";
    EXPECT_EQ (f.component (f.gone)->playButton, nullptr) << "a missing file has no play, love or locate";
}

TEST (KVSampleList, LongNamesAreCutAndTheDragCarriesThePath)
{
    NEEDS_STORAGE();
    SampleRows f;
    // A name of 35 characters is kept whole; with one more, the first 34 stay and two dots follow.
    EXPECT_EQ (KVListRows::cut (juce::String::repeatedString ("a", 36), 35),
               juce::String::repeatedString ("a", 34) + "..");
    EXPECT_EQ (KVListRows::cut (juce::String::repeatedString ("a", 35), 35), juce::String::repeatedString ("a", 35));
    auto* row = f.component (f.kick);
    const auto image = row->dragImage();
    // The image is as wide as the whole list, scroll bar included, and one row high.
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 400, 42));
}

TEST (KVSampleList, ADoubleClickLoadsIntoTheActiveTrackAsOneUndoStep)
{
    NEEDS_STORAGE();
    SampleRows f;
    f.processor.prepareToPlay (44100.0, 512);
    const auto before = KVTest::undoableSteps (f.model);
    // x = 150 lies between the play button, which ends at 50, and the love button, which starts at
    // 293, so the row itself gets the clicks.
    KVTest::Mouse::doubleClick (*f.component (f.kick), { 150.0f, 20.0f });
    KVTest::flushMessages();
    EXPECT_EQ (KVTest::undoableSteps (f.model), before) << "ALL: nothing";

    // The active track counts one higher than the sample tracks, so 3 loads into index 2.
    f.model.setActiveTrack (3);
    KVTest::Mouse::doubleClick (*f.component (f.kick), { 150.0f, 20.0f });
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return f.model.getSampleName (2) == "Kick 10"; }));
    EXPECT_EQ (KVTest::undoableSteps (f.model), before + 1);
}

TEST (KVSampleList, LocateShowsTheFilesFolderAndEraseForgetsAUserSample)
{
    NEEDS_STORAGE();
    SampleRows f;
    juce::Array<juce::File> shown;
    // Records the folder instead of opening it. The lambda refers to a local array, so the opener
    // has to be reset before the test ends.
    KVFileReveal::setOpener ([&] (const juce::File& folder) { shown.add (folder); });
    f.component (f.snare)->locateButton->triggerClick();
    KVTest::flushMessages();
    KVFileReveal::setOpener ({});
    EXPECT_EQ (shown, juce::Array<juce::File> ({ f.folder }));
    // Locating a file also selects its row.
    EXPECT_TRUE (f.row (f.snare)->isSelected());

    KVTest::Mouse::click (*f.component (f.hat)->eraseButton, { 5.0f, 5.0f });
    EXPECT_EQ (f.list->getRowFiles(), juce::Array<juce::File> ({ f.snare, f.kick }));
    EXPECT_TRUE (f.hat.existsAsFile()) << "the file stays on disk";
    EXPECT_TRUE (f.row (f.snare)->isSelected()) << "the selection survives the rebuild";
}

TEST (KVSampleList, UnlovingAFavouriteDropsItsRowAndKeepsTheScrollPosition)
{
    NEEDS_STORAGE();
    SampleRows f;
    // With Hat and Gone this makes 32 rows of 42, 1344 in all against a view of 600. Even with one
    // row less, a scroll position of 300 stays in range.
    for (int i = 0; i < 30; ++i)
    {
        const auto file = f.folder.getChildFile ("Fav " + juce::String (i) + ".wav");
        writeLoop (file);
        KVSampleManagerTestAccess::favoriteSamples (f.samples).insert (vek::File (file));
    }
    f.browse (3);
    f.list->getViewport()->setViewPosition (0, 300);
    // Row 10 in natural order starts at 420, inside the view from 300 to 900, so it has a
    // component to click.
    const auto fav = f.folder.getChildFile ("Fav 10.wav");
    const auto favRow = f.component (fav);
    ASSERT_NE (favRow, nullptr);
    KVTest::Mouse::click (*favRow->loveButton, { 5.0f, 5.0f });
    EXPECT_EQ (f.row (fav), nullptr);
    EXPECT_EQ (f.samples.getFavoriteSamples().count (vek::File (fav)), 0u);
    EXPECT_EQ (f.list->getViewport()->getViewPositionY(), 300);
}

TEST (KVSampleList, PressesAreIgnoredAfterADragStartsUntilARowIsReleased)
{
    NEEDS_STORAGE();
    SampleRows f;
    // Set by hand in place of a real drag. While it is on, a press does not select; releasing over
    // a row turns it off and the next press selects again.
    f.list->dragInProgress = true;
    KVTest::Mouse::press (*f.component (f.kick), { 150.0f, 20.0f });
    EXPECT_FALSE (f.row (f.kick)->isSelected());
    KVTest::Mouse::release (*f.component (f.kick), { 150.0f, 20.0f });
    EXPECT_FALSE (f.list->dragInProgress);
    KVTest::Mouse::press (*f.component (f.kick), { 150.0f, 20.0f });
    EXPECT_TRUE (f.row (f.kick)->isSelected());
}
} // namespace

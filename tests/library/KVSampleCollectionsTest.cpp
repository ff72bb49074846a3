// User samples, favourites, custom folders and exported loops: what changes, what is saved and
// what is announced.
#include "tests/library/SampleLibraryFixture.h"
#include "tests/support/LibraryTestAccess.h"

using namespace KVTest;

namespace
{
// Notes each announcement as a word, in order of arrival. The tests read it straight after a call,
// so they also require the announcement to come before that call returns.
struct Announcements : KVSampleManager::Listener
{
    void samplesFolderChanged() override { calls.add ("folder"); }
    void userSamplesUpdated() override { calls.add ("user"); }
    void favoriteSamplesUpdated() override { calls.add ("favorite"); }
    void exportedSamplesUpdated() override { calls.add ("exported"); }
    void sampleDirectoriesUpdated() override { calls.add ("directories"); }

    // Reading clears the record, so each check sees only what happened since the previous one; an
    // empty string means nothing was announced.
    juce::String take()
    {
        const auto s = calls.joinIntoString (",");
        calls.clear();
        return s;
    }
    juce::StringArray calls;
};

struct Collections : SampleLibraryFixture
{
    // The manager belongs to the base class and outlives `heard`, so the destructor has to
    // unregister it.
    Collections() { samples->addListener (&heard); }
    ~Collections() { samples->removeListener (&heard); }

    // Waits for a pending save, then returns the writer's running total. Tests compare it with an
    // earlier total or, on a fresh fixture, with a plain number.
    int saves()
    {
        waitForSave();
        return KVSampleManagerTestAccess::writer (*samples).getWrites();
    }

    Announcements heard;
    TempFolder temp;
};
} // namespace

TEST (SampleCollections, UserSamplesComeFromOutsideTheLibraryOnly)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const auto dir = c.temp / "Custom";
    // Moving the root into the temporary folder leaves the factory folder outside it, so the
    // factory case below is refused by a rule of its own and not for lying in the root.
    c.writeLibraryFile ("<" + KVGlobal::sampleLibraryXmlTag + " path=\"" + (c.temp / "Samples").getFullPathName()
                        + "\"><Directories><D>" + dir.getFullPathName() + "</D></Directories></"
                        + KVGlobal::sampleLibraryXmlTag + ">");
    const auto saves = c.saves();

    struct Case
    {
        juce::File file;
        bool added;
    };
    // The order matters, since the list grows from case to case: "Other/z.wav" is accepted once
    // and then refused as a duplicate. None of these files is written, so only the paths can
    // decide.
    const Case cases[] = {
        { c.temp / "Samples/Loops/in.wav", false }, // inside the root
        { c.temp / "SamplesOld/x.wav", true },      // only shares the root's text
        { dir.getChildFile ("Sub/y.wav"), false },  // inside a custom folder
        { KVStorage::getInstance().getFactorySamplesFolder().getChildFile ("f.wav"),
          false }, // factory, root moved away
        { c.temp / "Other/z.wav", true },
        { c.temp / "Other/z.wav", false }, // already there: no second save or announcement
        { c.temp / "Other/Z.wav", true },  // another file on this system
    };
    // Rises by one for each accepted file, so a refused one that still caused a save fails at its
    // own case. Three are accepted in all.
    int expectedSaves = saves;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.file.getFullPathName());
        c.samples->addToUserSamples (vek::File (k.file));
        expectedSaves += k.added ? 1 : 0;
        EXPECT_EQ (c.heard.take(), k.added ? "user" : "");
        EXPECT_EQ (c.saves(), expectedSaves);
    }
    EXPECT_EQ (c.samples->getUserSamples().size(), 3u);
}

TEST (SampleCollections, FavouritesChangeOnlyOnAChange)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const vek::File file (c.temp / "fav.wav");

    // Clearing a favourite that was never set must do nothing, as must setting one twice below:
    // one announcement and one save for the two calls.
    c.samples->setFavorite (file, false);
    EXPECT_EQ (c.heard.take(), "");
    EXPECT_EQ (c.saves(), 0);
    c.samples->setFavorite (file, true);
    c.samples->setFavorite (file, true);
    EXPECT_EQ (c.heard.take(), "favorite");
    EXPECT_EQ (c.saves(), 1);
    c.samples->setFavorite (file, false);
    EXPECT_EQ (c.heard.take(), "favorite");
    EXPECT_EQ (c.saves(), 2);
    EXPECT_TRUE (c.samples->getFavoriteSamples().empty());
}

TEST (SampleCollections, RemovingAUserSampleDropsItsFavouriteAndKeepsTheFile)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const auto path = c.temp / "Outside/u.wav";
    ASSERT_TRUE (writeWav (path));
    c.samples->addToUserSamples (vek::File (path));
    c.samples->setFavorite (vek::File (path), true);
    // Drops the announcements of the setup so that the checks below see only the removals.
    c.heard.take();

    // A file that is not in the list is ignored without an announcement.
    c.samples->removeFromUserSamples (vek::File (c.temp / "Outside/never.wav"));
    EXPECT_EQ (c.heard.take(), "");
    c.samples->removeFromUserSamples (vek::File (path));
    // The favourite goes as well, but only "user" is announced, so listeners that show favourites
    // get no call of their own for it.
    EXPECT_EQ (c.heard.take(), "user");
    EXPECT_TRUE (c.samples->getUserSamples().empty());
    EXPECT_TRUE (c.samples->getFavoriteSamples().empty());
    EXPECT_TRUE (path.existsAsFile());
}

TEST (SampleCollections, RemovingACustomFolderTakesTheFirstOfEqualEntries)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    c.writeLibraryFile ("<" + KVGlobal::sampleLibraryXmlTag
                        + "><Directories><D>/d/one</D><D>/d/two</D><D>/d/one</D></Directories></"
                        + KVGlobal::sampleLibraryXmlTag + ">");
    // The browser shows "/d/two", a different folder from the one removed below, to prove that the
    // removal resets the browser all the same.
    c.samples->setBrowserFolder (KVSampleFolder::custom, vek::File (juce::File ("/d/two")));
    EXPECT_EQ (c.heard.take(), "folder");

    c.samples->removeDirectory (vek::File (juce::File ("/d/ONE"))); // another folder here
    EXPECT_EQ (c.heard.take(), "");
    EXPECT_EQ (c.samples->getBrowserFolderId(), KVSampleFolder::custom);

    c.samples->removeDirectory (vek::File (juce::File ("/d/one")));
    EXPECT_EQ (c.heard.take(), "directories,folder");
    // From one, two, one the first entry goes and two, one remain. Removing the last match would
    // leave one, two, and removing every match just two.
    ASSERT_EQ (c.samples->getDirectories().size(), 2u);
    EXPECT_EQ (c.samples->getDirectories()[0].file, juce::File ("/d/two"));
    EXPECT_EQ (c.samples->getDirectories()[1].file, juce::File ("/d/one"));
    EXPECT_EQ (c.samples->getBrowserFolderId(), KVSampleFolder::user);
    EXPECT_EQ (c.samples->getBrowserFolder().file, juce::File());
    // One write in total for the browser change and both removals.
    EXPECT_EQ (c.saves(), 1);
}

TEST (SampleCollections, ExportedLoopsAreDeletedOnlyInsideTheirFolder)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const auto exported = c.samples->getExportedFolder();
    ASSERT_TRUE (exported.isDirectory()); // made at start-up
    const auto loop = exported.getChildFile ("Loop 1.wav"), other = c.temp / "keep.wav";
    ASSERT_TRUE (writeWav (loop));
    ASSERT_TRUE (writeWav (other));
    c.samples->setFavorite (vek::File (loop), true);
    c.heard.take();
    // Waits for the favourite's save too, so that only the removals count from here on.
    const auto saves = c.saves();

    // A path outside the export folder must leave the file on disk untouched.
    c.samples->removeExportedSample (vek::File (other));
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (c.heard.take(), "");

    // Unlike removing a user sample, this deletes the file itself. The favourite goes in the same
    // single save, and only "exported" is announced.
    c.samples->removeExportedSample (vek::File (loop));
    EXPECT_FALSE (loop.existsAsFile());
    EXPECT_TRUE (c.samples->getFavoriteSamples().empty());
    EXPECT_EQ (c.heard.take(), "exported");
    EXPECT_EQ (c.saves(), saves + 1);
}

TEST (SampleCollections, ClearingExportedLoopsEmptiesTheFolderAndItsFavourites)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const auto exported = c.samples->getExportedFolder();
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_TRUE (writeWav (exported.getChildFile (name)));
    const auto outside = c.temp / "fav.wav";
    // One favourite inside the export folder and one outside, to show that clearing drops only the
    // former. The outside file need not exist.
    c.samples->setFavorite (vek::File (exported.getChildFile ("a.wav")), true);
    c.samples->setFavorite (vek::File (outside), true);
    c.heard.take();

    c.samples->clearExportedSamples();
    // Here the favourites get an announcement of their own, ahead of the one for the loops.
    EXPECT_EQ (c.heard.take(), "favorite,exported");
    EXPECT_TRUE (exported.isDirectory());
    // Counts subfolders as well as files; the folder itself has to survive.
    EXPECT_EQ (exported.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    ASSERT_EQ (c.samples->getFavoriteSamples().size(), 1u);
    EXPECT_EQ (c.samples->getFavoriteSamples().begin()->file, outside);

    c.samples->clearExportedSamples(); // nothing to remove: still saved and announced
    EXPECT_EQ (c.heard.take(), "favorite,exported");
}

TEST (SampleCollections, MovedRootGetsItsExportedLoopsFolderAtStartUp)
{
    SKIP_WITHOUT_TEST_HOME();
    Collections c;
    const auto root = c.temp / "Elsewhere";
    c.moveRoot (root);
    // The test never creates the export folder under the new root, so finding it below shows that
    // start-up made it.
    c.restart();
    EXPECT_EQ (c.samples->getRootFolder(), root);
    EXPECT_TRUE (root.getChildFile ("Exported Loops").isDirectory());
}

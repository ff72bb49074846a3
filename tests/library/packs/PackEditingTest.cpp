// Creating, renaming and editing packs, moving presets in and out, and removing packs, with the
// folders on disk checked after every answer.
#include "tests/library/packs/PackFixture.h"
#include "tests/support/LibraryTestAccess.h"

namespace
{
/** Every file and folder below `roots`, with file sizes and link targets: what a removal must not
    change. The library file itself is left out; it is rewritten on purpose. */
juce::StringArray tree (std::initializer_list<juce::File> roots)
{
    // Two calls give equal lists only if no entry was added, removed, resized or pointed elsewhere
    // in between.
    juce::StringArray entries;
    for (const auto& root : roots)
    {
        for (const auto& e : juce::RangedDirectoryIterator (
                 root, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto f = e.getFile();
            if (f.getFileName() == "library.kvx")
                continue;
            // A link is recorded with its target, so pointing it at another folder shows up even
            // though its own path stays the same.
            entries.add (f.getFullPathName()
                         + (f.isSymbolicLink() ? " -> " + f.getLinkedTarget().getFullPathName()
                                               : " " + juce::String (f.getSize())));
        }
    }
    // The order of directory iteration is not fixed, so the entries are sorted to make two
    // snapshots comparable.
    entries.sort (false);
    return entries;
}

juce::File importedSamples (PackFixture& f)
{
    return f.model.getSampleManager().getRootFolder().getChildFile ("Imported Samples");
}
} // namespace

TEST (PackEditing, CreatingKeepsTheTypedNameAndRefusesTakenOnes)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVPresetManager::PendingImage pending;
    pending.name = "cover";

    // A name of blanks alone is refused with -1, and no pack is added.
    EXPECT_EQ (f.presets.createPack ("   ", "me", "", pending), -1);
    EXPECT_TRUE (f.presets.getPacks().empty());

    // Success returns the index of the new pack, which also becomes the browsed one. The leading
    // blank is kept here, while renaming trims it.
    EXPECT_EQ (f.presets.createPack (" Beats", "me", "line\nbreak", pending), 0);
    EXPECT_EQ (f.presets.getBrowserPack(), 0);
    const auto& pack = *f.presets.getPacks()[0];
    EXPECT_EQ (pack.name, " Beats");
    EXPECT_EQ (pack.author, "me");
    EXPECT_EQ (pack.description, "line\nbreak");
    EXPECT_EQ (pack.imageName, "cover");
    // A newly created pack has no sample folder, and its preset folder does not exist yet either.
    EXPECT_TRUE (pack.sfolder.isEmpty());
    EXPECT_FALSE (KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile (" Beats").exists())
        << "nothing is made on disk";
    EXPECT_TRUE (f.libraryText().contains ("name=\" Beats\""));

    // A name already in use is refused with -1 and a message naming it, and the list keeps its one
    // pack.
    EXPECT_EQ (f.presets.createPack (" Beats", "", "", {}), -1);
    EXPECT_EQ (f.popups (KVPopupType::packNameExists, " Beats"), 1);
    EXPECT_EQ (f.presets.getPacks().size(), 1u);
    EXPECT_EQ (f.presets.createPack ("Beats", "", "", {}), 1) << "names compare exactly";
}

TEST (PackEditing, RenamingTrimsAndRefusesAnotherPacksName)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.addPack ("A", {});
    f.addPack ("B", {});

    // The return value is the name the pack has afterwards, so a refused rename gives back the old
    // one. A blank name is refused silently, and one taken by another pack with a message.
    EXPECT_EQ (f.presets.renamePack (0, "  C  "), "C");
    EXPECT_EQ (f.presets.renamePack (0, "   "), "C");
    EXPECT_EQ (f.presets.renamePack (0, "B"), "C");
    EXPECT_EQ (f.popups (KVPopupType::packNameExists, "B"), 1);
    EXPECT_EQ (f.presets.renamePack (0, "b"), "b") << "another pack's name in other letters is free";
    // An index outside the list gives an empty string and changes no pack.
    EXPECT_EQ (f.presets.renamePack (5, "x"), "");
    EXPECT_TRUE (f.libraryText().contains ("name=\"b\""));

    // Unlike the name, the author keeps its trailing blank and the description its line break. An
    // index of -1 is ignored.
    f.presets.setPackAuthor (1, "someone ");
    f.presets.setPackDescription (1, "two\nlines");
    f.presets.setPackAuthor (-1, "nobody");
    EXPECT_EQ (f.presets.getPacks()[1]->author, "someone ");
    EXPECT_EQ (f.presets.getPacks()[1]->description, "two\nlines");
}

TEST (PackEditing, PresetsMoveBetweenPacksAndPackPresetsStayInTheirs)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.writePreset ("IA/own");
    f.addPack ("A", { "Uuser", "IA/own" });
    f.addPack ("B", {});

    // Adding "Uuser" to pack 1 also takes it out of pack 0, so a user preset moves instead of
    // being shared. "IA/own" lives in a pack's own folder and stays where it is, and the repeated
    // "Uuser" has no further effect because the ids form a set.
    f.presets.addPresetsToPack (1, { "Uuser", "Ffactory", "IA/own", "Uuser" });
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IA/own" }));
    EXPECT_EQ (f.presets.getPacks()[1]->ids, (KVPresetManager::IdSet{ "Ffactory", "Uuser" }));
    EXPECT_TRUE (f.libraryText().contains ("<P>Ffactory</P>"));

    // Taking out: a user preset only leaves the set; a pack preset is deleted once confirmed.
    f.presets.takePresetsOutOfPack (1, { "Uuser" });
    EXPECT_EQ (f.presets.getPacks()[1]->ids, (KVPresetManager::IdSet{ "Ffactory" }));
    f.presets.takePresetsOutOfPack (0, { "IA/own" });
    ASSERT_EQ (f.popups (KVPopupType::presetDelete, "own"), 1);
    // Answer 0 keeps the file, so the preset has to be taken out a second time before answer 1 can
    // delete it.
    f.model.getPopupController().answerTopMessage (0);
    EXPECT_TRUE (f.presets.getPresetFile ("IA/own").existsAsFile());
    f.presets.takePresetsOutOfPack (0, { "IA/own" });
    f.model.getPopupController().answerTopMessage (1);
    EXPECT_FALSE (f.presets.getPresetFile ("IA/own").exists());
    EXPECT_TRUE (f.presets.getPacks()[0]->ids.empty());
    EXPECT_FALSE (f.libraryText().contains ("IA/own")) << "the confirmed deletion is saved";
}

TEST (PackEditing, RemovalAnswersDecideWhatLeavesTheDisk)
{
    NEEDS_STORAGE();
    // Answer -1 cancels. 1 removes the pack with its own folder but keeps user presets and
    // samples, and 0 removes those as well. The fixture is built anew in each round, so no answer
    // sees the effects of another.
    for (const int answer : { -1, 1, 0 })
    {
        SCOPED_TRACE (answer);
        PackFixture f;
        const auto own = f.writePreset ("IKit/a");
        f.writePreset ("IKit/b");
        // A file in the pack's folder that is not a preset: it survives a cancelled removal and
        // goes with the folder otherwise.
        const auto notes = KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("Kit/notes.txt");
        ASSERT_TRUE (notes.replaceWithText ("mine"));
        const auto user = f.writePreset ("Uuser");
        const auto factory = f.writePreset ("Ffact");
        const auto other = f.writePreset ("IOther/x");
        const auto sample = importedSamples (f).getChildFile ("Kit Samples/loop.wav");
        ASSERT_TRUE (sample.create());
        f.presets.updateContent();
        KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Uuser", "IKit/a" };
        f.addPack ("Other", { "IOther/x" });
        // The last argument ties the pack to its folder below "Imported Samples", where the sample
        // above was created.
        f.addPack ("Kit", { "IKit/a", "IKit/b", "Uuser", "Ffact" }, "Kit Samples");
        // Setting up may already have sent events. Clearing them lets the checks below count only
        // what the removal sends: nothing when cancelled, one "folder" event otherwise.
        f.heard.events.clear();

        f.presets.askToRemovePack (1);
        ASSERT_EQ (f.popups (KVPopupType::packRemove, "Kit"), 1);
        f.model.getPopupController().answerTopMessage (answer);

        // Factory presets and the presets of other packs must survive every answer, even though
        // this pack listed the factory one.
        EXPECT_TRUE (factory.existsAsFile());
        EXPECT_TRUE (other.existsAsFile());

        if (answer == -1)
        {
            EXPECT_EQ (f.presets.getPacks().size(), 2u);
            EXPECT_TRUE (own.existsAsFile() && notes.existsAsFile() && user.existsAsFile() && sample.existsAsFile());
            EXPECT_TRUE (f.heard.events.isEmpty());
            continue;
        }

        ASSERT_EQ (f.presets.getPacks().size(), 1u);
        EXPECT_EQ (f.presets.getPacks()[0]->name, "Other");
        EXPECT_FALSE (KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("Kit").exists())
            << "the pack's own folder goes";
        EXPECT_EQ (user.existsAsFile(), answer == 1);
        EXPECT_EQ (f.presets.getUserIds().count ("Uuser"), answer == 1 ? 1u : 0u);
        EXPECT_EQ (sample.existsAsFile(), answer == 1);
        // Only the pack's subfolder may go, never the shared folder above it, which holds the
        // samples of other packs.
        EXPECT_TRUE (importedSamples (f).isDirectory());
        // "IKit/a" leaves the favourites together with its file, and "Uuser" stays one only as
        // long as its preset exists.
        EXPECT_EQ (f.presets.getFavouriteIds(),
                   answer == 1 ? KVPresetManager::IdSet{ "Uuser" } : KVPresetManager::IdSet{});
        EXPECT_EQ (f.heard.events, juce::StringArray ({ "folder" }));
        const auto library = f.libraryText();
        // "Kit" occurs in the pack's name, its preset ids and its sample folder, so this one check
        // covers all three.
        EXPECT_FALSE (library.contains ("Kit"));
        EXPECT_TRUE (library.contains ("<P>IOther/x</P>"));
    }
}

TEST (PackEditing, TheAnswerAppliesToThePackAskedAboutWhereverItMoved)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.addPack ("A", {});
    f.addPack ("B", {});
    f.addPack ("C", {});
    f.presets.askToRemovePack (1); // B
    // Removing A moves B from index 1 to 0 and C to 1. If the open question remembered only the
    // index, the answer would remove C instead of B.
    f.presets.removePack (0, false, false);
    f.model.getPopupController().answerTopMessage (1);
    ASSERT_EQ (f.presets.getPacks().size(), 1u);
    EXPECT_EQ (f.presets.getPacks()[0]->name, "C");

    // Asked about a pack that has gone meanwhile: nothing is removed.
    f.presets.askToRemovePack (0);
    // C is removed while its question is open, and D then takes over index 0. The late answer must
    // not fall on D.
    f.presets.removePack (0, false, false);
    f.addPack ("D", {});
    f.model.getPopupController().answerTopMessage (1);
    EXPECT_EQ (f.presets.getPacks().size(), 1u);
}

TEST (PackEditing, TheBrowsedPackStaysInRange)
{
    NEEDS_STORAGE();
    PackFixture f;
    for (auto name : { "A", "B", "C" })
        f.addPack (name, {});
    // Index 1 is B at first. Once A is removed the index stays 1 and now means C. Removing C
    // leaves only B at index 0, and the browsed pack becomes -1 instead of moving to B.
    f.presets.setBrowserFolder (KVPresetFolder::pack, 1);
    f.presets.removePack (0, false, false);
    EXPECT_EQ (f.presets.getBrowserPack(), 1) << "now the former third pack";
    f.presets.removePack (1, false, false);
    EXPECT_EQ (f.presets.getBrowserPack(), -1);
}

TEST (PackEditing, ARenamedPackDeletesItsOwnFolderNotTheOneOfItsNewName)
{
    NEEDS_STORAGE();
    PackFixture f;
    // Pack "B" was renamed from "A" after another pack, once called "B", became "C".
    const auto mine = f.writePreset ("IA/one");
    const auto theirs = f.writePreset ("IB/two");
    f.addPack ("C", { "IB/two" });
    // The pack called "B" owns a preset in folder "A", while folder "B" belongs to pack "C". The
    // folder to delete must therefore come from the preset ids, as going by the pack's name would
    // delete the preset of "C".
    f.addPack ("B", { "IA/one" });

    f.presets.removePack (1, true, true);
    EXPECT_FALSE (mine.getParentDirectory().exists());
    EXPECT_TRUE (theirs.existsAsFile());
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IB/two" }));
}

TEST (PackEditing, DangerousFolderNamesLeaveTheFileSystemUntouched)
{
    NEEDS_STORAGE();
    struct Case
    {
        const char* name;
        const char* sfolder;
        std::vector<const char*> ids;
    };
    // Each row adds a pack whose name, sample folder or ids lead to a place it does not own.
    // "I../x", for example, points one level above the folder of imported presets. Removing such a
    // pack has to leave the disk as it was.
    const std::vector<Case> cases = {
        { "", "", {} },                       // a pack read without a name
        { "..", "..", { "I../x" } },          // the parent of Imported
        { ".", ".", { "I./x" } },             // Imported itself
        { "/abs", "OUTSIDE", { "I/abs/x" } }, // an absolute path
        { "a/../..", "../..", { "Ia/../../x" } },
        { "a\\b", "a\\b", {} },
        { "   ", "   ", { "I   /x" } },          // blank
        { "x", "shared", { "Ikeep/k" } },        // another pack's folders and preset
        { "link", "link", { "Ilink/missing" } }, // links to a folder elsewhere
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("name '") + c.name + "' sfolder '" + c.sfolder + "'");
        PackFixture f;
        KVTest::TempFolder outside;
        ASSERT_TRUE ((outside / "o.txt").replaceWithText ("outside"));
        const auto samples = importedSamples (f);

        // These files are the neighbours a removal that goes too far would hit: another pack's
        // preset, a loose file beside the pack folders, and samples both directly in the shared
        // folder and one level down.
        f.writePreset ("Ikeep/k");
        ASSERT_TRUE (
            KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("loose.txt").replaceWithText ("loose"));
        ASSERT_TRUE (samples.getChildFile ("s.wav").create());
        ASSERT_TRUE (samples.getChildFile ("shared/x.wav").create());
        // Both links lead to the outside folder, so deleting through them would reach "o.txt",
        // which the snapshot also covers.
        ASSERT_TRUE (outside.get().createSymbolicLink (
            KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("link"), true));
        ASSERT_TRUE (outside.get().createSymbolicLink (samples.getChildFile ("link"), true));
        // This pack stays and uses the same sample folder and preset as the "x" row, so neither
        // may go when that row's pack is removed.
        f.addPack ("Keeper", { "Ikeep/k" }, "shared");

        // The outside folder gets its path only at run time, so the table uses a placeholder for
        // it.
        auto sfolder = juce::String (c.sfolder).replace ("OUTSIDE", outside.get().getFullPathName());
        KVPresetManager::IdSet ids;
        for (auto id : c.ids)
            ids.insert (id);
        f.addPack (c.name, ids, sfolder);

        const auto roots = { vek::FileUtils::storagePath, KVStorage::getInstance().getLibraryFolder(), outside.get() };
        // The snapshot is taken after all setup, so a difference can only come from the removal.
        const auto before = tree (roots);
        // Without a minimum size, two empty listings would compare equal and the check below would
        // prove nothing.
        ASSERT_GT (before.size(), 8);

        // Both flags are set, as in the renamed pack test, where this call does delete the pack's
        // folder.
        f.presets.removePack (1, true, true);
        // Work still queued has to finish before the second snapshot, or a late deletion would go
        // unnoticed.
        f.settle();
        EXPECT_EQ (tree (roots), before);
        // The pack itself still leaves the list, even when nothing on disk may be deleted for it.
        EXPECT_EQ (f.presets.getPacks().size(), 1u);
    }
}

// Removing, renaming, favouring and tagging presets, and the browser's folder.
#include "tests/library/packs/PackFixture.h"
#include "tests/support/LibraryTestAccess.h"

TEST (PresetEditing, RemovingAFavouriteUserPresetInAPackDropsItEverywhereWithOneWrite)
{
    NEEDS_STORAGE();
    PackFixture f;
    const auto file = f.writePreset ("Ubass");
    f.presets.updateContent();
    KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Ubass", "Ukeep" };
    f.addPack ("A", { "Ubass", "Fx" });
    f.addPack ("B", { "Ubass" }); // a hostile file may list it twice: only the first pack loses it

    // The third argument asks for the library file to be written. It is true here and the file's
    // text is checked below; the next test passes false and expects the same text as before.
    EXPECT_TRUE (f.presets.removePreset ("Ubass", false, true));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (f.presets.getUserIds().count ("Ubass"), 0u);
    EXPECT_EQ (f.presets.getFavouriteIds(), (KVPresetManager::IdSet{ "Ukeep" }));
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "Fx" }));
    EXPECT_EQ (f.presets.getPacks()[1]->ids.size(), 1u);
    // Pack B still holds Ubass, so the bare name may stay in the file. The closing F element is
    // part of the search because that is how a favourite is written.
    EXPECT_FALSE (f.libraryText().contains ("Ubass</F>"));
}

TEST (PresetEditing, RemovingWithoutSaveLeavesTheLibraryFileAndAGoneFileStillLeavesTheSets)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Ugone" };
    // Puts Ugone into the library file first. The text compared below therefore still names it,
    // and equality shows that the removal changed only the sets in memory.
    f.presets.saveContent();
    const auto before = f.libraryText();

    // The file never existed: the preset still leaves the sets.
    EXPECT_TRUE (f.presets.removePreset ("Ugone", false, false));
    EXPECT_TRUE (f.presets.getFavouriteIds().empty());
    EXPECT_EQ (f.libraryText(), before);

    // An identifier that would escape its folder deletes nothing.
    const auto outside =
        KVPresetManagerTestAccess::userFolder (f.presets).getParentDirectory().getChildFile ("outside.kvq");
    ASSERT_TRUE (outside.replaceWithText ("x"));
    // Joined to the user folder, this id climbs one level and names the file just written in the
    // parent. If the path were followed, outside.kvq would be gone.
    KVPresetManagerTestAccess::favouriteIds (f.presets) = { "U../outside" };
    // The result is true although no file is deleted: the id leaves the favourites either way. A
    // caller must not read true as proof that a file was removed.
    EXPECT_TRUE (f.presets.removePreset ("U../outside", false, true));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (f.presets.getFavouriteIds().empty());
}

TEST (PresetEditing, RemovingThePreviewedPresetEndsThePreviewAndTheLoadedOneStaysLoaded)
{
    NEEDS_STORAGE();
    PackFixture f;
    // Each save stores the volume of that moment, so Ua holds 20 and Ub holds 60. Saving also
    // makes the preset the loaded one, which is why Ub counts as loaded at the end without an
    // explicit load.
    f.model.getSequencer().setMasterVolume (20);
    ASSERT_TRUE (f.presets.savePreset ("Ua", { 0, 0, 0 }));
    f.model.getSequencer().setMasterVolume (60);
    ASSERT_TRUE (f.presets.savePreset ("Ub", { 0, 0, 0 }));
    const auto stateBefore = f.model.getSequencer().getMasterVolume();

    f.presets.previewPreset ("Ua");
    ASSERT_EQ (f.presets.getPreviewedPreset(), "Ua");
    ASSERT_EQ (f.model.getSequencer().getMasterVolume(), 20);
    // The volume goes 60, then 20 while Ua is previewed, then back to 60. Removal has to end the
    // preview itself, or the sequencer would keep playing the state of a preset that no longer
    // exists.
    EXPECT_TRUE (f.presets.removePreset ("Ua", false, true));
    EXPECT_TRUE (f.presets.getPreviewedPreset().isEmpty());
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), stateBefore);

    EXPECT_TRUE (f.presets.removePreset ("Ub", false, true));
    // The loaded id outlives its file: the sequencer still holds that state, so deleting the file
    // neither clears the id nor switches to another preset.
    EXPECT_EQ (f.presets.getLoadedPreset(), "Ub");
}

TEST (PresetEditing, RemovingAPackPresetOfARenamedPackDropsItFromThePackThatHoldsIt)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.writePreset ("IOld/lead");
    f.addPack ("New", { "IOld/lead", "IOld/pad" });
    // This lookup compares the folder part of the id, Old, with the pack names, and the only pack
    // is called New. Removal therefore cannot rely on it to find the pack and has to go by the ids
    // that the packs hold.
    EXPECT_EQ (f.presets.getPackWithImportedPreset ("IOld/lead"), -1);

    EXPECT_TRUE (f.presets.removePreset ("IOld/lead", false, true));
    EXPECT_FALSE (KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("Old/lead.kvq").exists());
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IOld/pad" }));
}

TEST (PresetEditing, RenamingFollowsTheNameRules)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.writePreset ("Ubass");
    f.writePreset ("Ulead");
    f.writePreset ("IKit/one");
    f.writePreset ("IKit/two");
    f.presets.updateContent();
    f.addPack ("Kit", { "IKit/one", "IKit/two" });
    f.addPack ("Mine", { "Ulead" });
    KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Ulead" };

    // Letter case alone names the same user preset; the message shows the new name.
    EXPECT_FALSE (f.presets.renamePreset ("Ubass", "BASS"));
    EXPECT_EQ (f.popups (KVPopupType::presetNameExists, "BASS"), 1);
    EXPECT_FALSE (f.presets.renamePreset ("Ubass", "lead"));

    // A pack preset is never renamed over its neighbour.
    EXPECT_FALSE (f.presets.renamePreset ("IKit/one", "two"));
    // For an imported preset the message carries the folder too, Kit/two, while the user preset
    // above is shown by its bare name.
    EXPECT_EQ (f.popups (KVPopupType::presetNameExists, "Kit/two"), 1);
    EXPECT_TRUE (f.presets.getPresetFile ("IKit/one").existsAsFile());

    // Names that are not one plain file name move nothing.
    for (auto bad : { "", "a/b", "../x", "..", ".", "a\\b", "   " })
    {
        EXPECT_FALSE (f.presets.renamePreset ("Ubass", bad)) << bad;
        EXPECT_FALSE (f.presets.renamePreset ("IKit/one", bad)) << bad;
    }
    // Seven names were tried on Ubass, which gives seven messages about bass. The seven attempts
    // on IKit/one are not part of this count.
    EXPECT_EQ (f.popups (KVPopupType::presetSaveFailed, "bass"), 7);
    EXPECT_TRUE (f.presets.getPresetFile ("Ubass").existsAsFile());

    // The same name does nothing.
    f.heard.events.clear();
    // False means that nothing was renamed, which covers this harmless case as well as a refusal.
    // The return value alone does not tell a caller which of the two happened.
    EXPECT_FALSE (f.presets.renamePreset ("Ubass", "bass"));
    EXPECT_TRUE (f.heard.events.isEmpty());

    // A pack preset keeps its folder and its pack; a favourite user preset keeps its pack too.
    EXPECT_TRUE (f.presets.renamePreset ("IKit/one", "first"));
    EXPECT_TRUE (KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("Kit/first.kvq").existsAsFile());
    // Only the part after the slash is replaced, so IKit/one becomes IKit/first. The neighbour's
    // id stays as it was, and the set does not grow.
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IKit/first", "IKit/two" }));
    // Ulead is in three sets at once: the user ids, the pack Mine and the favourites. The rename
    // must replace it in each of them, since an old id left behind would point to a file that has
    // moved.
    EXPECT_TRUE (f.presets.renamePreset ("Ulead", "solo"));
    EXPECT_EQ (f.presets.getPacks()[1]->ids, (KVPresetManager::IdSet{ "Usolo" }));
    EXPECT_EQ (f.presets.getFavouriteIds(), (KVPresetManager::IdSet{ "Usolo" }));
    EXPECT_TRUE (f.presets.getUserIds().count ("Usolo") == 1 && f.presets.getUserIds().count ("Ulead") == 0);
    EXPECT_TRUE (f.libraryText().contains ("<F>Usolo</F>"));
}

TEST (PresetEditing, RenamingTheLoadedPresetAnnouncesItAndThePreviewedOneSilently)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.writePreset ("Ua");
    f.writePreset ("Ub");
    f.presets.updateContent();
    f.model.loadPreset ("Ua");
    f.presets.preloadPreset ("Ua");
    f.heard.events.clear();

    EXPECT_TRUE (f.presets.renamePreset ("Ua", "c"));
    // Ua is both loaded and preloaded, yet exactly one event is expected. The preloaded header
    // takes the new id without an announcement of its own.
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "loaded Uc" }));
    EXPECT_EQ (f.presets.getPreloadedHeader().id, "Uc");

    f.presets.previewPreset ("Ub");
    f.heard.events.clear();
    EXPECT_TRUE (f.presets.renamePreset ("Ub", "d"));
    EXPECT_EQ (f.presets.getPreviewedPreset(), "Ud");
    EXPECT_TRUE (f.heard.events.isEmpty());
    f.presets.previewPreset ({});
}

TEST (PresetEditing, FavouritesAnnounceAndSaveOnlyOnAChange)
{
    NEEDS_STORAGE();
    PackFixture f;
    // Clearing a mark that was not set must neither announce nor write. No preset file named Ux is
    // created in this test: a favourite is only an id, and it is accepted without one.
    f.presets.setFavorite ("Ux", false);
    EXPECT_TRUE (f.heard.events.isEmpty());
    EXPECT_FALSE (f.libraryText().contains ("Ux"));

    f.presets.setFavorite ("Ux", true);
    f.presets.setFavorite ("Ux", true);
    // Two calls give one event, because the second finds the mark already set.
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "favourites" }));
    EXPECT_TRUE (f.libraryText().contains ("<F>Ux</F>"));

    f.presets.setFavorite ("Ux", false);
    EXPECT_FALSE (f.libraryText().contains ("Ux"));
}

TEST (PresetEditing, TagsRewriteOnlyTheTagsOfOurOwnPresets)
{
    NEEDS_STORAGE();
    PackFixture f;
    // The file starts with t1 but without t0 and t2, so one call has to overwrite a tag and add
    // two others. The attribute extra stands for data that the tag code does not know and must
    // carry over.
    const auto file = f.writePreset ("Ua", "t1=\"9\" extra=\"keep\"");
    f.presets.updateContent();
    f.presets.preloadPreset ("Ua");
    f.heard.events.clear();

    f.presets.setTagsForPreset ("Ua", { 4, 5, 6 });
    const auto root = KVStateXml::readDocument (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("extra"), "keep");
    // Attribute indexes count from 0, so t1 is the third. Removing it and adding it again would
    // move it behind extra.
    EXPECT_EQ (root->getAttributeName (2), "t1"); // an existing attribute keeps its place
    EXPECT_EQ (KVPresetManager::readTag (*root, 0), 4);
    EXPECT_EQ (KVPresetManager::readTag (*root, 1), 5);
    EXPECT_EQ (KVPresetManager::readTag (*root, 2), 6);
    EXPECT_EQ (f.presets.getPreloadedHeader().tags, (std::array<uint8_t, 3>{ 4, 5, 6 }));
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "preloaded Ua" }));

    // The loaded preset's tags follow silently.
    f.model.loadPreset ("Ua");
    f.heard.events.clear();
    // Empties the preloaded id, so that Ua is now only the loaded preset. Otherwise the call would
    // announce the preloaded preset as it did above, and the silent path could not be checked.
    KVPresetManagerTestAccess::preloadedHeader (f.presets).id = {};
    f.presets.setTagsForPreset ("Ua", { 1, 2, 3 });
    EXPECT_EQ (f.presets.getLoadedTags(), (std::array<uint8_t, 3>{ 1, 2, 3 }));
    EXPECT_TRUE (f.heard.events.isEmpty());

    // A foreign or missing file is left alone.
    const auto foreign = f.presets.getPresetFile ("Uforeign");
    ASSERT_TRUE (foreign.replaceWithText ("<Other t0=\"1\"/>"));
    f.presets.setTagsForPreset ("Uforeign", { 7, 7, 7 });
    // The whole text is compared, so even writing the file back with the same values in another
    // layout would fail.
    EXPECT_EQ (foreign.loadFileAsString(), "<Other t0=\"1\"/>");
    f.presets.setTagsForPreset ("Umissing", { 7, 7, 7 });
    EXPECT_FALSE (f.presets.getPresetFile ("Umissing").exists());
}

TEST (PresetEditing, BrowserFolderKeepsAValidPackAndAlwaysAnnounces)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.addPack ("A", {});
    struct Case
    {
        KVPresetFolder folder;
        short pack;
        int16_t stored;
    };
    // Only pack 0 exists, so 7, -5 and 1, the first index past the end, are stored as -1, while 0
    // is kept. The third and fourth cases both end as the pack folder with -1: the fourth changes
    // nothing that is stored and must still announce.
    for (const auto& c : { Case{ KVPresetFolder::pack, 7, -1 }, Case{ KVPresetFolder::user, 0, 0 },
                           Case{ KVPresetFolder::pack, -5, -1 }, Case{ KVPresetFolder::pack, 1, -1 },
                           Case{ KVPresetFolder::pack, 0, 0 } })
    {
        f.heard.events.clear();
        f.presets.setBrowserFolder (c.folder, c.pack);
        EXPECT_EQ (f.presets.getBrowserFolder(), c.folder);
        EXPECT_EQ (f.presets.getBrowserPack(), c.stored) << c.pack;
        EXPECT_EQ (f.heard.events, juce::StringArray ({ "folder" }));
    }
}

TEST (PresetEditing, ThePackOfAPackPresetIsFoundByItsExactName)
{
    NEEDS_STORAGE();
    PackFixture f;
    f.addPack ("my pack", {});
    f.addPack ("My Pack", {});
    // The two pack names differ only in letter case. A search that ignored case would stop at
    // index 0.
    EXPECT_EQ (f.presets.getPackWithImportedPreset ("IMy Pack/lead"), 1);
    // An id without a slash is taken as a pack name as a whole.
    EXPECT_EQ (f.presets.getPackWithImportedPreset ("IMy Pack"), 1);
    EXPECT_EQ (f.presets.getPackWithImportedPreset ("UMy Pack/lead"), -1);
    EXPECT_EQ (f.presets.getPackWithImportedPreset ("IOther/lead"), -1);
    // An empty id has no place letter to look at, and it must also end in -1.
    EXPECT_EQ (f.presets.getPackWithImportedPreset (""), -1);
}

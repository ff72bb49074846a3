// The preset list's rows for each browsed folder, and stepping through them, over real preset files.
#include "gui/library/KVPresetList.h"
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself and before the fixture is created.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** A library with two factory presets, three user presets (one of them also in a pack), a pack
    with an imported preset, and one favourite, each a real file. */
struct Library
{
    // Members are built in this order and destroyed in reverse: the storage has to exist before
    // the processor and outlive it, and the two references need the processor first.
    FreshStorage storage;
    KVProcessor processor;
    KVPresetManager& presets = processor.getManager().getPresetManager();
    KVEditorModel& model = processor.getEditorModel();
    short pack = -1;

    Library()
    {
        // The names are chosen to strain the ordering: 9 against 10, 2 against 10, and "alpha" in
        // two spellings.
        for (auto* id : { "FBeat 10", "FBeat 9", "Ualpha 10", "UAlpha 2", "UZed", "IDeep/Groove 1" })
            EXPECT_TRUE (presets.savePreset (id, { 0, 0, 0 })) << id;
        // The factory set is the library's scan of its folder; these stand for what it found.
        KVPresetManagerTestAccess::factoryIds (presets) = { "FBeat 10", "FBeat 9" };
        pack = presets.createPack ("Deep", "", "", {});
        EXPECT_GE (pack, 0);
        presets.addPresetsToPack (pack, { "UAlpha 2" });
        // The imported id goes straight into the pack's set, whereas the user preset joins through
        // addPresetsToPack. Both have to be listed when the pack is browsed.
        KVPresetManagerTestAccess::packs (presets)[(size_t)pack]->ids.insert ("IDeep/Groove 1");
        presets.setFavorite ("UZed", true);
    }
};

struct FolderCase
{
    int folder;
    bool browsePack; // the pack's index, else -1
    std::vector<const char*> rows;
};

// Numbers sort by value, so Beat 9 precedes Beat 10, and case is ignored, so Alpha 2 precedes
// alpha 10. Folder 0 puts user presets before imported ones, while the pack lists its imported
// preset first. The pack folder with index -1 has no rows.
const FolderCase folderCases[] = {
    { 0, false, { "FINIT", "FBeat 9", "FBeat 10", "UAlpha 2", "Ualpha 10", "UZed", "IDeep/Groove 1" } },
    { 1, false, { "FINIT", "FBeat 9", "FBeat 10" } },
    { 2, false, { "UAlpha 2", "Ualpha 10", "UZed" } },
    { 3, false, { "UZed" } },
    { 4, true, { "IDeep/Groove 1", "UAlpha 2" } },
    { 4, false, {} },
    { 5, false, {} },
};

// One list lives through all the cases, so changing the browsed folder has to rebuild its rows
// without any call to the list.
TEST (KVPresetList, RowsFollowTheBrowsedFolderInTheBrowsersOrder)
{
    NEEDS_STORAGE();
    Library lib;
    KVPresetList list (lib.model);

    for (const auto& c : folderCases)
    {
        SCOPED_TRACE ("folder " + juce::String (c.folder));
        lib.presets.setBrowserFolder (kvCode<KVPresetFolder> (c.folder), c.browsePack ? lib.pack : (short)-1);
        juce::StringArray expected;
        for (auto* id : c.rows)
            expected.add (id);
        EXPECT_EQ (list.getRowIds(), expected);
    }
}

// An id is slipped into the user set behind the list's back and acts as a marker. If the favourite
// change rebuilt the rows in the user folder, the marker would appear as a fourth row; it has to
// wait for updateContent.
TEST (KVPresetList, FavouritesRebuildTheRowsOnlyWhileBrowsed)
{
    NEEDS_STORAGE();
    Library lib;
    KVPresetList list (lib.model);
    lib.presets.setBrowserFolder (KVPresetFolder::favourites, -1);
    lib.presets.setFavorite ("UAlpha 2", true);
    EXPECT_EQ (list.getRowIds(), juce::StringArray ({ "UAlpha 2", "UZed" }));

    lib.presets.setBrowserFolder (KVPresetFolder::user, -1);
    KVPresetManagerTestAccess::userIds (lib.presets)
        .insert ("UNot Yet Listed"); // as a save would, without telling the list
    lib.presets.setFavorite ("UZed", false);
    EXPECT_EQ (list.getRowIds(), juce::StringArray ({ "UAlpha 2", "Ualpha 10", "UZed" }));
    list.updateContent (true);
    EXPECT_EQ (list.getRowIds().size(), 4);
}

// The preset loaded beforehand, the direction of the step and the preset that must be loaded after
// it.
struct StepCase
{
    const char* loaded;
    int step;
    const char* expected;
};

// Over the user folder's rows UAlpha 2, Ualpha 10, UZed.
const StepCase stepCases[] = {
    { "UAlpha 2", 1, "Ualpha 10" }, { "Ualpha 10", 1, "UZed" },          { "UZed", 1, "UAlpha 2" },
    { "UAlpha 2", -1, "UZed" },     { "UZed", -1, "Ualpha 10" },         { "FBeat 9", 1, "UAlpha 2" },
    { "FBeat 9", -1, "UAlpha 2" },  { "IDeep/Groove 1", 1, "UAlpha 2" },
};

// Stepping wraps at both ends: from UZed, +1 gives UAlpha 2, and from UAlpha 2, -1 gives UZed. A
// loaded preset outside the rows leads to the first row in either direction, so FBeat 9 with -1
// gives UAlpha 2 and not the last row.
TEST (KVPresetList, NextAndPreviousWrapAndStartAtTheFirstRowWhenTheLoadedOneIsNotListed)
{
    NEEDS_STORAGE();
    Library lib;
    KVPresetList list (lib.model);
    lib.presets.setBrowserFolder (KVPresetFolder::user, -1);

    for (const auto& c : stepCases)
    {
        SCOPED_TRACE (juce::String (c.loaded) + " " + juce::String (c.step));
        lib.model.loadPreset (c.loaded);
        ASSERT_EQ (lib.model.getLoadedPreset(), c.loaded);
        list.loadNextPreset ((int8_t)c.step);
        EXPECT_EQ (lib.model.getLoadedPreset(), c.expected);
        EXPECT_TRUE (lib.model.getPreviewedPreset().isEmpty()) << "loaded, not previewed";
    }
}

// Browsing the pack folder with index -1 leaves no rows, so there is nothing to wrap round to.
// Both directions have to leave the loaded preset alone.
TEST (KVPresetList, AnEmptyListLoadsNothing)
{
    NEEDS_STORAGE();
    Library lib;
    KVPresetList list (lib.model);
    lib.presets.setBrowserFolder (KVPresetFolder::pack, -1);
    lib.model.loadPreset ("UZed");
    list.loadNextPreset (1);
    list.loadNextPreset (-1);
    EXPECT_EQ (lib.model.getLoadedPreset(), "UZed");
}
} // namespace

// The library page with the factory content, as a person sees it: snapshots for looking at, and
// the factory folders browsable from the trees.
#include "gui/library/KVPackHeader.h"
#include "gui/library/KVSampleTree.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
TEST (KVLibrarySnapshot, TheFactoryContentIsBrowsable)
{
    NEEDS_STORAGE();
    LibraryPage page (true);
    ASSERT_TRUE (page.factoryContent);
    ASSERT_FALSE (page.presets.getFactoryIds().empty());
    auto& p = *page.panel;

    // Presets: the factory folder browsed, the loaded preset's tracks in the lanes.
    page.model.loadPreset (*page.presets.getFactoryIds().begin());
    page.processor.prepareToPlay (44100.0, 512);
    KVTest::runMessageLoopUntil ([&] { return page.model.getSampleName (0).isNotEmpty(); });
    p.prepareToShow (KVLibraryPanel::presets);
    page.model.setPresetBrowserFolder (KVPresetFolder::factory, -1);
    p.getConcertina().setPanelSize (&p.getPresetTree(), p.getConcertina().getHeight(), false);
    page.model.setActiveTrack (2);
    KVTest::flushMessages();
    EXPECT_GT (p.getPresetList().getRowIds().size(), 1);
    EXPECT_TRUE (p.getPresetTree().getRootItem()->getSubItem (1)->isSelected());
    KVTest::snapshotAndSave (p, "library-presets");

    // Samples: the factory folder opened in the tree.
    p.prepareToShow (KVLibraryPanel::samples);
    p.getConcertina().setPanelSize (&p.getSampleTree(), p.getConcertina().getHeight(), false);
    auto* root = p.getSampleTree().getRootItem();
    auto* factory = static_cast<KVLibraryPanel::BrowserSampleItem*> (root->getSubItem (1));
    ASSERT_EQ (factory->name, "Factory Samples");
    factory->setSelected (true, true);
    factory->setOpen (true);
    EXPECT_GT (factory->getNumSubItems(), 0);
    EXPECT_EQ (page.model.getSampleFolders().folder, KVSampleFolder::factory);
    KVTest::flushMessages();
    KVTest::snapshotAndSave (p, "library-samples");

    // The save panel over a new pack's form.
    p.prepareToShow (KVLibraryPanel::presets);
    p.getConcertina().setPanelSize (&p.getPresetTree(), p.getConcertina().getHeight(), false);
    p.setSavePresetPanelVisible (true);
    KVTest::flushMessages();
    EXPECT_TRUE (p.getSavePresetPanel().isVisible());
    KVTest::snapshotAndSave (p, "library-save");
    page.model.setPresetBrowserFolder (KVPresetFolder::pack, -1);
    KVTest::flushMessages();
    EXPECT_TRUE (p.getPackHeader().isVisible());
    EXPECT_FALSE (p.getSavePresetPanel().isVisible());
    KVTest::snapshotAndSave (p, "library-new-pack");
}
} // namespace

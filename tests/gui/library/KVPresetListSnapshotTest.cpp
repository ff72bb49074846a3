// The preset list on the library page as a person sees it: factory presets, favourites and the
// tags and samples of an open row.
#include "gui/library/KVPresetComponent.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
TEST (KVPresetListSnapshot, FactoryPresetsWithFavouritesAndAnOpenRowsTags)
{
    NEEDS_STORAGE();
    LibraryPage page (true);
    ASSERT_TRUE (page.factoryContent);
    ASSERT_GE (page.presets.getFactoryIds().size(), 2u);
    auto& p = *page.panel;
    const auto first = *page.presets.getFactoryIds().begin();
    const auto second = *std::next (page.presets.getFactoryIds().begin());

    page.model.loadPreset (first);
    page.model.setPresetFavourite (second, true);
    page.model.setPresetFavourite ("F" + KVGlobal::initPresetName, true);
    p.prepareToShow (KVLibraryPanel::presets);
    page.model.setPresetBrowserFolder (KVPresetFolder::all, -1);
    p.getConcertina().setPanelSize (&p.getPresetTree(), p.getConcertina().getHeight(), false);

    auto& list = p.getPresetList();
    KVTest::flushMessages();
    ASSERT_GE (list.getRowIds().size(), 3);
    EXPECT_EQ (list.getRowIds()[0], "FINIT");

    // The second factory preset opened: its tags and samples show under it.
    list.getRow (2)->setOpen (true);
    KVTest::runMessageLoopUntil ([&] { return list.getRow (2)->currentHeight == 47; });
    KVTest::flushMessages();
    auto* wrapper = list.getItemComponent (list.getRow (2));
    ASSERT_NE (wrapper, nullptr);
    auto* row = dynamic_cast<KVPresetList::PresetItem::PresetComponent*> (wrapper->getChildComponent (0));
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->loveButton->getToggleState());
    EXPECT_TRUE (row->arrowButton->getToggleState()) << "the arrow points up on an open row";
    EXPECT_FALSE (row->tagBoxes[0]->isEnabled()) << "a factory preset's tags are fixed";
    EXPECT_NE (row->sampleButtons[0]->shownName(), "") << "the factory samples are installed";

    const auto image = KVTest::snapshotAndSave (p, "library-preset-list");
    // The loaded row's name is drawn in the active red.
    EXPECT_GT (KVTest::countColour (image, juce::Colour (0xffe33161), list.getBounds(), 40), 0);
}
} // namespace

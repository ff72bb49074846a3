/*
 * Builds the page, connects its parts and lays them out. User actions reach the page through
 * callbacks set in the constructor, and library changes through three listener registrations plus
 * a poll, all undone in the destructor. Which view is up is stored nowhere: it follows from
 * whether the preset list is visible. The layout therefore reads the panels' visibility, and code
 * that shows or hides the save panel or pack header has to call resized() for the list below to
 * move.
 */
#include "gui/library/KVLibraryPanel.h"

#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/library/KVBrowserButtons.h"
#include "gui/library/KVPackHeader.h"
#include "gui/library/KVPresetTree.h"
#include "gui/library/KVSampleLane.h"
#include "gui/library/KVSampleTree.h"
#include "shared/KVColours.h"
#include "shared/KVLook.h"

namespace
{
using KVLayout::percent;

// The page's proportions, in percent of its width (W) or height (H).
namespace Share
{
    constexpr float top = 13.5f;         // H: the strip with the search and genre boxes
    constexpr float searchBox = 20.0f;   // W
    constexpr float searchRow = 6.0f;    // H
    constexpr float genreBoxX = 21.0f;   // W: from the search box's left
    constexpr float genreBox = 11.0f;    // W
    constexpr float closeButton = 10.0f; // H
    constexpr float closeGap = 1.0f;     // H: below the close button, within the top strip
    // Across the page, the trees' 31, the lanes' 30 and two gaps of 0.3 leave 38.4 percent for the
    // middle. Downwards, six lanes of 10 below the 13.5 strip end at 73.5 percent.
    constexpr float trees = 31.0f;       // W: the preset and sample trees
    constexpr float treeHeader = 7.4f;   // H
    constexpr float lanes = 30.0f;       // W: the six sample lanes
    constexpr float lane = 10.0f;        // H
    constexpr float gap = 0.3f;          // W
    constexpr float randomizeY = 8.0f;   // H
    constexpr float savePanel = 25.0f;   // H
    constexpr float packHeader = 25.0f;  // H
} // namespace Share
} // namespace

KVLibraryPanel::KVLibraryPanel (KVEditorModel& m)
    : popups (m.getPopups()), trackButtonLAF (std::make_unique<KVTrackButtonLAF>()), model (m)
{
    using Item = BrowserPresetItem;

    presetsHeader = std::make_unique<BrowserHeader> (presets);
    samplesHeader = std::make_unique<BrowserHeader> (samples);
    presetRootItem = std::make_unique<Item> (this, Item::root, juce::String(), nullptr, true);
    sampleRootItem = std::make_unique<BrowserSampleItem> (this, BrowserSampleItem::root, (uint8_t)255, juce::File(),
                                                          "Samples", nullptr);
    lastImageFolder = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    lastExportFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    lastSampleFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    setOpaque (true);

    closeButton = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    closeButton->setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    closeButton->setShapeStyle (
        { .shape = true, .marginX = 30.0f, .marginY = 30.0f, .shapeColour = KVColours::controlExtra });
    closeButton->setImageStyle ({ .margin = 45 });
    addAndMakeVisible (*closeButton);

    presetList = std::make_unique<KVPresetList> (model);
    // triggerClick posts the click as a message, so the page closes after the list's own callback
    // has returned.
    presetList->onPresetLoaded = [this] { closeButton->triggerClick(); };
    // Added hidden, which makes getContentType() answer samples at first. The deferred opening of
    // the presets relies on this: showContent returns early when the view asked for is already up.
    addChildComponent (*presetList);
    packHeader = std::make_unique<PackHeader> (*this);
    addChildComponent (*packHeader);
    sampleList = std::make_unique<KVSampleList> (model);
    addChildComponent (*sampleList);

    presetTree = std::make_unique<juce::TreeView>();
    sampleTree = std::make_unique<juce::TreeView>();
    for (auto* tree : { presetTree.get(), sampleTree.get() })
    {
        tree->setRootItemVisible (false);
        tree->setColour (juce::TreeView::backgroundColourId, KVColours::controlExtra);
        tree->setColour (juce::TreeView::selectedItemBackgroundColourId, KVColours::controlBlack);
    }
    presetTree->setOpenCloseButtonsVisible (true);
    presetTree->setDefaultOpenness (true);
    presetTree->setIndentSize (0);
    buildPresetTree();
    presetTree->setRootItem (presetRootItem.get());

    sampleTree->setOpenCloseButtonsVisible (false);
    sampleTree->setIndentSize (5);
    sampleTree->setRootItem (sampleRootItem.get());

    presetsHeader->onClick = [this] { showContent (presets, true); };
    presetsHeader->onDoubleClick = [this]
    {
        // A double click on the header of the view that is up switches to the other view. Passing
        // false keeps showContent from resizing the concertina's sections.
        if (presetList->isVisible())
            showContent (samples, false);
    };
    samplesHeader->onClick = [this] { showContent (samples, true); };
    samplesHeader->onDoubleClick = [this]
    {
        if (!presetList->isVisible())
            showContent (presets, false);
    };

    concertina = std::make_unique<juce::ConcertinaPanel>();
    // The last argument, false, leaves the tree owned by the page, not by the concertina; the
    // headers are passed the same way. The destructor can then drop the concertina while both
    // still exist.
    concertina->addPanel (0, presetTree.get(), false);
    concertina->setCustomPanelHeader (presetTree.get(), presetsHeader.get(), false);
    addAndMakeVisible (*concertina);

    for (uint8_t i = 0; i < 6; ++i)
    {
        lanes[i] = std::make_unique<SampleLane> (i, this);
        addAndMakeVisible (*lanes[i]);
    }

    searchBox = std::make_unique<KVSearchBox>();
    searchBox->onSearch = [this] (juce::String text) { search (text); };
    addAndMakeVisible (*searchBox);

    randomizeButton = std::make_unique<RandomizeButton>();
    randomizeButton->onClick = [this] { randomizeAll(); };
    addAndMakeVisible (*randomizeButton);

    concertina->addPanel (1, sampleTree.get(), false);
    concertina->setCustomPanelHeader (sampleTree.get(), samplesHeader.get(), false);

    genreBox = std::make_unique<juce::ComboBox>();
    // Item ids start at 1 because a ComboBox uses 0 for no selection. An item's id is thus its
    // index plus one, which search and genreChanged both count on.
    genreBox->addItemList (KVLook::presetTags, 1);
    genreBox->setLookAndFeel (&tagComboLAF);
    genreBox->setText ("Genre/Style", juce::dontSendNotification);
    genreBox->setColour (juce::ComboBox::textColourId, KVColours::textGrey);
    genreBox->setWantsKeyboardFocus (false);
    genreBox->onChange = [this] { genreChanged(); };
    addChildComponent (*genreBox);

    savePresetPanel = std::make_unique<KVSavePresetPanel> (model, *presetList);
    savePresetPanel->getCloseButton().onClick = [this]
    {
        // The same steps as hideSavePanel: the preview is emptied, the panel hidden, and the
        // layout run again so that the list gets the panel's space back.
        model.previewPreset ({});
        savePresetPanel->setVisible (false);
        resized();
    };
    savePresetPanel->onSaved = [this] { closeButton->triggerClick(); };
    addChildComponent (*savePresetPanel);

    // The presets open as a click on their header would open them, once the page is laid out,
    // but without the click's pressed look: the page is parked unpainted, and a button holds that
    // look, with a 10 Hz timer to let it go, until it is painted.
    juce::MessageManager::callAsync (
        [page = juce::Component::SafePointer<KVLibraryPanel> (this)]
        {
            // The message may arrive after the page was deleted; the SafePointer is null then and
            // nothing is called.
            if (page != nullptr)
                page->presetsHeader->onClick();
        });

    // The casts pick one listener base each, since the page derives from three and a plain `this`
    // would fit more than one overload. A listener added here needs its matching removal in the
    // destructor.
    model.addListener (static_cast<KVPresetLibraryListener*> (this));
    model.addListener (static_cast<KVSampleLibraryListener*> (this));
    model.addListener (static_cast<KVManagerListener*> (this));
    animator->addPoll (this, [this] { return pollSounding(); });
}

KVLibraryPanel::~KVLibraryPanel()
{
    model.removeListener (static_cast<KVPresetLibraryListener*> (this));
    model.removeListener (static_cast<KVSampleLibraryListener*> (this));
    model.removeListener (static_cast<KVManagerListener*> (this));
    // The poll's lambda holds a bare `this`, so it has to be removed before the page's parts go.
    animator->removeTask (this);
    fileChooser.reset();

    genreBox->setLookAndFeel (nullptr);
    // The page owns the root items, so the trees let go of them first; the concertina then goes
    // before the trees and headers it points to.
    presetTree->setRootItem (nullptr);
    sampleTree->setRootItem (nullptr);
    concertina.reset();
    for (auto& lane : lanes)
        lane.reset();
}

juce::Button& KVLibraryPanel::getRandomizeButton() noexcept
{
    return *randomizeButton;
}

KVLibraryPanel::BrowserHeader& KVLibraryPanel::getHeader (ContentType content) noexcept
{
    return content == presets ? *presetsHeader : *samplesHeader;
}

void KVLibraryPanel::buildPresetTree()
{
    using Item = BrowserPresetItem;
    // The order of these rows is part of the contract: selectBrowsedPresetRow uses the folder's
    // enum index as the row number. The root item owns the rows, and packsItem is a plain pointer
    // to one of them. The rows below it come from packsUpdated.
    presetRootItem->addSubItem (new Item (this, Item::all, "All", nullptr, false));
    presetRootItem->addSubItem (new Item (this, Item::factory, "Factory Presets", nullptr, false));
    presetRootItem->addSubItem (new Item (this, Item::user, "User Presets", nullptr, false));
    presetRootItem->addSubItem (new Item (this, Item::favourites, "Favorites", KVImages::get ("love_off"), false));
    packsItem = new Item (this, Item::packs, "Packs", KVImages::get ("library_pack"), true);
    presetRootItem->addSubItem (packsItem);
}

//==============================================================================

void KVLibraryPanel::paint (juce::Graphics& g)
{
    // The constructor declares the page opaque, so the whole area has to be filled here; JUCE does
    // not paint what lies behind it.
    g.fillAll (KVColours::extraBackground);
}

void KVLibraryPanel::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto T = std::min (H, percent (H, Share::top));

    const auto sw = percent (W, Share::searchBox), sh = percent (H, Share::searchRow);
    const auto sx = (W - sw) / 2;
    // Centred in the strip, then raised by 0.8 percent of the height. With H = 1000 the strip is
    // 135 and the box 60 high, so sy = 37 - 8 = 29.
    const auto sy = (T - sh) / 2 - (int)((float)H * 0.8f / 100.0f);
    searchBox->setBounds (sx, sy, sw, sh);
    genreBox->setBounds (sx + percent (W, Share::genreBoxX), sy, percent (W, Share::genreBox), sh);

    const auto S = percent (H, Share::closeButton);
    // A square at the right edge, cut down when the page is narrower than it or the strip, less
    // its gap, is lower. With H = 1000 it may use 135 - 10 = 125, so it keeps its 100.
    closeButton->setBounds (W - std::min (W, S), 0, std::min (W, S),
                            std::min (T - std::min (T, percent (H, Share::closeGap)), S));

    const auto C = std::min (W, percent (W, Share::trees));
    concertina->setPanelHeaderSize (presetTree.get(), percent (H, Share::treeHeader));
    concertina->setPanelHeaderSize (sampleTree.get(), percent (H, Share::treeHeader));
    concertina->setBounds (0, T, C, H - T);

    const auto L = std::min (W - C, percent (W, Share::lanes));
    const auto G = percent (W, Share::gap);
    auto y = T;
    for (auto& lane : lanes)
    {
        // Each lane gets a slot and fills it except for the gap at its bottom. With W = H = 1000,
        // slots of 100 hold lanes 97 high, from 135 down to 735. On a page too low for six, the
        // later slots shrink to zero instead of running past the bottom.
        const auto slot = std::min (std::max (0, H - y), percent (H, Share::lane));
        lane->setBounds (W - L, y, L, std::max (0, slot - G));
        y += slot;
    }

    // The buttons' positions are relative to their lane and come from its own layout, so this has
    // to follow the loop above. The button then spans from the first lane's solo button to its
    // dice.
    const auto& first = *lanes[0];
    const auto left = first.getX() + first.soloButton.getX();
    const auto right = first.getX() + first.diceButton.getRight();
    randomizeButton->setBounds (left, percent (H, Share::randomizeY), std::max (0, right - left),
                                first.diceButton.getHeight());

    // What is left between the columns, with a gap on either side: for W = 1000, x = 313 and a
    // width of 1000 - 310 - 300 - 6 = 384.
    auto area = juce::Rectangle<int> (C + G, T, std::max (0, W - C - L - 2 * G), H - T);

    // Hidden panels are laid out too, so their texts have their fonts before they first show.
    const auto saveArea = area.withHeight (std::min (area.getHeight(), percent (H, Share::savePanel)));
    savePresetPanel->setBounds (saveArea.withTrimmedBottom (G));
    if (savePresetPanel->isVisible())
        area.removeFromTop (saveArea.getHeight());

    // Placed before the pack header takes its share, so that header never shortens the sample
    // list; a visible save panel does.
    sampleList->setBounds (area);

    const auto headerArea = area.withHeight (std::min (area.getHeight(), percent (H, Share::packHeader)));
    packHeader->setBounds (headerArea);
    if (packHeader->isVisible())
        area.removeFromTop (headerArea.getHeight());

    // The row unit is the full height below the strip, not the height left for the list, so it
    // stays the same when the save panel or pack header appears.
    presetList->setRowUnit (H - T);
    presetList->setBounds (area);
}

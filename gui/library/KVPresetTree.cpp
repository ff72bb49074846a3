/*
 * Gives the rows of the library's preset tree their look and behaviour. The row id picks the row's
 * component, takes part in deciding whether it can be selected and supplies the folder sent to the
 * model. A pack row knows its pack only by its place among its siblings, so pack rows must stand
 * in the order of the model's packs. Drop highlighting passes through a flag on the row, which
 * paintItem reads on the next repaint.
 */
#include "gui/library/KVPresetTree.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/library/KVPackHeader.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

void KVLibraryRows::paintRowText (juce::Graphics& g, const juce::Component& row, int panelWidth,
                                  const juce::String& text)
{
    const auto x = (int)((float)panelWidth * 0.04f);
    g.setColour (KVColours::textDark);
    g.setFont (KVFonts::bold ((float)row.getHeight() * 0.3f, 0.1f));
    g.drawText (text, x, 0, std::max (0, row.getWidth() - x), row.getHeight(), juce::Justification::centredLeft, true);
}

void KVLibraryRows::paintRowOutline (juce::Graphics& g, const juce::Component& row)
{
    const auto w = (float)row.getWidth(), h = (float)row.getHeight();
    g.setColour (KVColours::controlLight);
    // The outline runs from 3% to 93% of the width: a row 300 wide gets x 9 and width 270. The
    // clamps keep a tiny row from producing a negative size.
    g.drawRoundedRectangle (w * 0.03f, h * 0.05f, std::max (0.0f, std::max (0.0f, w * 0.94f) - w * 0.04f),
                            std::max (0.0f, h * 0.9f), h * 0.14f, 1.0f);
}

void KVLibraryRows::drawIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> area)
{
    if (icon == nullptr)
        return;
    if (icon->getDrawableBounds().isEmpty())
        icon->draw (g, 1.0f);
    else
        icon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

KVLibraryPanel::BrowserPresetItem::BrowserPresetItem (KVLibraryPanel* p, uint16_t rowId, const juce::String& rowName,
                                                      const juce::Drawable* rowIcon, bool subItems)
    : id (rowId), name (rowName), panel (p), icon (rowIcon), hasSubItems (subItems)
{
}

short KVLibraryPanel::BrowserPresetItem::position() const
{
    return (short)getIndexInParent();
}

juce::String KVLibraryPanel::BrowserPresetItem::shownName (const juce::String& text)
{
    // Only the painted text is cut. The name member stays whole, because exportPack finds its pack
    // by it and getUniqueName builds on it.
    return text.length() > 31 ? text.substring (0, 30) + ".." : text;
}

int KVLibraryPanel::BrowserPresetItem::getItemHeight() const
{
    return (int)((float)panel->getHeight() * 0.05f);
}

bool KVLibraryPanel::BrowserPresetItem::canBeSelected() const
{
    // The "Create New Pack +" row stays selectable; itemSelectionChanged turns its id into the
    // pack folder.
    return !hasSubItems && id != importRow && id != browseRow && id != 21;
}

std::unique_ptr<juce::Component> KVLibraryPanel::BrowserPresetItem::createItemComponent()
{
    // The returned component lies over the row. PackComponent has no paint method, so the text
    // drawn by paintItem shows through beneath its buttons. Rows that return null are painted and
    // clicked through the tree itself.
    switch (id)
    {
        case pack:
            return std::make_unique<PackComponent> (*this);
        case importRow:
            return std::make_unique<ImportButton> (panel);
        case browseRow:
            return std::make_unique<BrowsePacks> (panel);
        default:
            return nullptr;
    }
}

void KVLibraryPanel::BrowserPresetItem::paintItem (juce::Graphics& g, int, int h)
{
    // The layout follows the width of the whole tree, not the width passed in, and falls back to 0
    // while the row belongs to no view.
    const auto treeWidth = getOwnerView() != nullptr ? getOwnerView()->getWidth() : 0;
    const auto m = (int)((float)panel->getWidth() * 0.04f);

    if (dropHighlight)
        g.fillAll (KVColours::controlShapeOn);

    g.setColour (dropHighlight || isSelected() || hasSubItems ? KVColours::textWhite : KVColours::textGrey);
    g.setFont (KVFonts::bold ((float)h * 0.3f, 0.1f));
    g.drawText (shownName (name), m, 0, std::max (0, treeWidth - 2 * m), h, juce::Justification::centredLeft, true);

    if (icon != nullptr)
    {
        // The icon gets the middle fifth of the row's height: with h = 30, y is 12 and the height
        // 6.
        const auto y = (int)(0.4 * h);
        KVLibraryRows::drawIcon (
            g, icon, juce::Rectangle<int> ((int)(0.2 * treeWidth) + m, y, h, std::max (0, h - 2 * y)).toFloat());
    }
}

void KVLibraryPanel::BrowserPresetItem::itemSelectionChanged (bool isNowSelected)
{
    if (!isNowSelected || id == importRow)
        return;

    // Only a row whose parent is also a BrowserPresetItem changes the browsed folder, so selecting
    // the top item leaves it alone. The index is the pack's position for a pack row and -1 for the
    // rest; the new pack row therefore sends the pack folder with -1.
    if (dynamic_cast<BrowserPresetItem*> (getParentItem()) != nullptr)
        panel->getModel().setPresetBrowserFolder (kvCode<KVPresetFolder> (id == newPack ? (uint16_t)pack : id),
                                                  id == pack ? position() : (short)-1);

    panel->getPackHeader().updateImageButtons();
}

//==============================================================================

KVLibraryPanel::BrowserPresetItem::PackComponent::PackComponent (BrowserPresetItem& owner)
    : exportButton (juce::Colours::transparentBlack), eraseButton (juce::Colours::transparentBlack), item (owner)
{
    setComponentID ("pack");
    exportButton.setImages (KVImages::get ("export_off"), nullptr, KVImages::get ("export_on"));
    eraseButton.setImages (KVImages::get ("erase_off"), nullptr, KVImages::get ("erase_on"));

    for (auto* b : { &exportButton, &eraseButton })
    {
        b->setImageStyle ({ .margin = 33 });
        addAndMakeVisible (*b);
    }

    exportButton.onClick = [this] { exportPack(); };
    // The library asks, and acts on the pack itself whatever the rows look like by then.
    eraseButton.onClick = [this] { item.panel->getModel().askToRemovePack (item.position()); };
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::mouseDown (const juce::MouseEvent&)
{
    // This component covers the row and receives the click in the tree's place, so it must select
    // the row itself. The first argument selects, the second deselects the other rows.
    item.setSelected (true, true);
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::resized()
{
    const auto h = getHeight();
    const auto treeWidth = item.getOwnerView() != nullptr ? item.getOwnerView()->getWidth() : getWidth();
    // Space is handed out from the right, erase first. With a tree 300 wide and h = 40, r starts
    // at 288, erase takes 248 to 288 and export 208 to 248. In a tree 60 wide r starts at 48,
    // erase keeps its full 40 and export is left with 8.
    auto r = std::max (0, std::max (0, treeWidth) - (int)(0.3 * h));
    const auto e = std::min (r, h);
    eraseButton.setBounds (r - e, 0, e, h);
    r -= e;
    const auto x = std::min (r, h);
    exportButton.setBounds (r - x, 0, x, h);
}

bool KVLibraryPanel::BrowserPresetItem::PackComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto* ids = details.description.getArray();

    if (ids == nullptr || ids->isEmpty() || !(*ids)[0].toString().startsWith ("p"))
        return false;

    // The pack being browsed refuses the drop, since the presets in the list then already come
    // from it.
    const auto folders = item.panel->getModel().getPresetFolders();
    return !(folders.folder == KVPresetFolder::pack && folders.pack == item.position());
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::itemDragEnter (const SourceDetails&)
{
    item.dropHighlight = true;
    item.repaintItem();
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::itemDragExit (const SourceDetails&)
{
    item.dropHighlight = false;
    item.repaintItem();
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::itemDropped (const SourceDetails& details)
{
    juce::StringArray ids;

    // Each element loses its first character, and those that then begin with "I" are skipped:
    // "p12" adds "12", while "pI12" adds nothing.
    if (const auto* dragged = details.description.getArray())
        for (const auto& element : *dragged)
            if (const auto id = element.toString().substring (1); !id.startsWith ("I"))
                ids.add (id);

    auto& model = item.panel->getModel();
    model.addPresetsToPack (item.position(), ids);

    // While a pack is being browsed the list shows pack contents, so it is refreshed after the
    // model has taken the presets.
    if (model.getPresetFolders().folder == KVPresetFolder::pack)
        item.panel->getPresetList().updateContent (false);

    // A drop ends the drag without a call to itemDragExit, so the highlight has to be cleared here
    // as well.
    item.dropHighlight = false;
    item.repaintItem();
}

void KVLibraryPanel::BrowserPresetItem::PackComponent::exportPack()
{
    auto* panel = item.panel;
    const auto packName = item.name;
    // The panel owns the chooser because it must outlive this call while the dialog is open.
    // Assigning a new one destroys the previous chooser.
    panel->fileChooser = std::make_unique<juce::FileChooser> ("Export pack " + packName + "..",
                                                              panel->lastExportFolder.getChildFile (packName),
                                                              "*." + KVGlobal::packFileExtension, true);

    // The rows may be rebuilt while the dialog is open: the answer finds the pack by its name.
    panel->fileChooser->launchAsync (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
        [safe = juce::Component::SafePointer<KVLibraryPanel> (panel), packName] (const juce::FileChooser& chooser)
        {
            // Cancelling gives an empty result. The panel may also have been deleted meanwhile, in
            // which case the safe pointer is null.
            const auto result = chooser.getURLResult();
            if (safe == nullptr || result.isEmpty() || !result.isLocalFile())
                return;

            const auto file = result.getLocalFile();
            safe->lastExportFolder = file.getParentDirectory();
            const auto folders = safe->getModel().getPresetFolders();

            for (size_t i = 0; i < folders.packs.size(); ++i)
                if (folders.packs[i].name == packName)
                    safe->getModel().exportPack ((short)i, file);
        });
}

void KVLibraryPanel::BrowserPresetItem::ImportButton::paintButton (juce::Graphics& g, bool, bool)
{
    KVLibraryRows::paintRowText (g, *this, panel->getWidth(), "Import Pack +");
}

void KVLibraryPanel::BrowserPresetItem::BrowsePacks::paintButton (juce::Graphics& g, bool, bool)
{
    KVLibraryRows::paintRowOutline (g, *this);
    KVLibraryRows::paintRowText (g, *this, panel->getWidth(), "Browse More Packs");
}

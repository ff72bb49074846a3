#pragma once

#include "gui/library/KVLibraryPanel.h"

/**
    A row of the library's preset tree: a preset folder, "Packs", one pack, "Create New Pack +" or
    the two inert rows below it. Selecting a row browses its folder; a pack row carries export and
    erase buttons and takes presets dropped on it. Message thread only.
*/
class KVLibraryPanel::BrowserPresetItem : public juce::TreeViewItem
{
public:
    /** A folder row's id is its folder's code; the other rows come after every code. */
    enum Id : uint16_t
    {
        all = kvIndex (KVPresetFolder::all),
        factory = kvIndex (KVPresetFolder::factory),
        user = kvIndex (KVPresetFolder::user),
        favourites = kvIndex (KVPresetFolder::favourites),
        pack = kvIndex (KVPresetFolder::pack),
        root = 16,
        packs = 17,
        newPack = 18,
        importRow = 19,
        browseRow = 20
    };

    class PackComponent;
    class ImportButton;
    class BrowsePacks;

    /** Message thread. `icon` is the registry's image (not owned) or null. */
    BrowserPresetItem (KVLibraryPanel* panel, uint16_t id, const juce::String& name, const juce::Drawable* icon,
                       bool hasSubItems);

    const uint16_t id;
    const juce::String name;
    bool dropHighlight = false;

    /** Message thread. This row's place among its parent's rows (a pack row's pack index). */
    short position() const;
    /** Message thread. The row text as painted: names past 31 characters cut to 30 and "..". */
    static juce::String shownName (const juce::String& name);

    int getItemHeight() const override;
    bool mightContainSubItems() override { return hasSubItems; }
    bool canBeSelected() const override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemDoubleClicked (const juce::MouseEvent&) override {}
    void itemSelectionChanged (bool isNowSelected) override;
    juce::String getUniqueName() const override { return juce::String (id) + name; }

    KVLibraryPanel* const panel;

private:
    const juce::Drawable* const icon;
    const bool hasSubItems;
};

/** A pack row's component: export and erase buttons at the tree's right edge, and the drop target
    for presets dragged from the list. Its component ID is "pack". */
class KVLibraryPanel::BrowserPresetItem::PackComponent : public juce::Component, public juce::DragAndDropTarget
{
public:
    /** Message thread. */
    explicit PackComponent (BrowserPresetItem& item);

    KVDrawableButton exportButton, eraseButton;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    void exportPack();
    BrowserPresetItem& item;
};

/** The inert "Import Pack +" row. */
class KVLibraryPanel::BrowserPresetItem::ImportButton : public juce::Button
{
public:
    explicit ImportButton (KVLibraryPanel* p) : juce::Button ({}), panel (p) {}
    void paintButton (juce::Graphics& g, bool, bool) override;

private:
    KVLibraryPanel* const panel;
};

/** The inert "Browse More Packs" row. */
class KVLibraryPanel::BrowserPresetItem::BrowsePacks : public juce::Button
{
public:
    explicit BrowsePacks (KVLibraryPanel* p) : juce::Button ({}), panel (p) {}
    void paintButton (juce::Graphics& g, bool, bool) override;

private:
    KVLibraryPanel* const panel;
};

/** The text of an inert row of the library's trees, and the outline some of them draw. */
namespace KVLibraryRows
{
void paintRowText (juce::Graphics& g, const juce::Component& row, int panelWidth, const juce::String& text);
void paintRowOutline (juce::Graphics& g, const juce::Component& row);
/** Fits `icon` into `area` keeping its proportions; an icon without bounds is drawn as it is. */
void drawIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> area);
} // namespace KVLibraryRows

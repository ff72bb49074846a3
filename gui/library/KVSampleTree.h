#pragma once

#include "gui/library/KVLibraryPanel.h"

/**
    A row of the library's sample tree: a sample folder, a custom folder, a listed sub-folder or
    "Add Custom Folder +". Folder rows list their sub-folders from disk, in natural order, each time
    they open; selecting a row browses its folder. A top-level custom folder carries a button that
    takes it off the list after a question. Message thread only.
*/
class KVLibraryPanel::BrowserSampleItem : public juce::TreeViewItem
{
public:
    /** A folder row's id is its folder's code; the two other rows come after every code. */
    using Id = uint16_t;
    enum : Id
    {
        all = kvIndex (KVSampleFolder::all),
        factory = kvIndex (KVSampleFolder::factory),
        user = kvIndex (KVSampleFolder::user),
        favourites = kvIndex (KVSampleFolder::favourites),
        imported = kvIndex (KVSampleFolder::imported),
        exported = kvIndex (KVSampleFolder::exported),
        custom = kvIndex (KVSampleFolder::custom),
        root = 4096,
        addFolder = 4097
    };

    class DirectoryComponent;
    class AddDirectoryButton;

    /** Message thread. `icon` is the registry's image (not owned) or null. */
    BrowserSampleItem (KVLibraryPanel* panel, Id id, uint8_t depth, const juce::File& folder, const juce::String& name,
                       const juce::Drawable* icon);

    const Id id;
    const uint8_t depth;
    const juce::File folder;
    const juce::String name;

    /** Message thread. The row text as painted: names past 35 characters keep their first 12 and
        last 18 characters around "..". */
    static juce::String shownName (const juce::String& name);
    /** Message thread. Whether `folder` holds a sub-folder (stops at the first). */
    static bool hasSubFolder (const juce::File& folder);

    int getItemHeight() const override;
    bool mightContainSubItems() override { return hasSubItems; }
    juce::String getUniqueName() const override { return name; }
    bool canBeSelected() const override { return id != addFolder; }
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;
    std::unique_ptr<juce::Component> createItemComponent() override;

    KVLibraryPanel* const panel;

private:
    const juce::Drawable* const icon;
    const bool hasSubItems;
};

/** A top-level custom folder's remove button; presses elsewhere on the row reach the tree. */
class KVLibraryPanel::BrowserSampleItem::DirectoryComponent : public juce::Component
{
public:
    /** Message thread. */
    explicit DirectoryComponent (BrowserSampleItem& item);

    KVDrawableButton eraseButton;

    void resized() override;

private:
    BrowserSampleItem& item;
};

/** The inert "Add Custom Folder +" row. */
class KVLibraryPanel::BrowserSampleItem::AddDirectoryButton : public juce::Button
{
public:
    explicit AddDirectoryButton (KVLibraryPanel* p) : juce::Button ({}), panel (p) {}
    void paintButton (juce::Graphics& g, bool, bool) override;

private:
    KVLibraryPanel* const panel;
};

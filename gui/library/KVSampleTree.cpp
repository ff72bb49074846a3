/*
 * Builds and paints the rows of a folder tree that fills itself as it is opened. Opening a row
 * reads its sub-folders and adds a child row for each, while selecting one hands its folder code
 * and path to the model. Painting and click handling share one layout, measured in hundredths of
 * the panel's width, so a change to the columns must be made in both.
 */
#include "gui/library/KVSampleTree.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/library/KVPresetTree.h"
#include "shared/KVColours.h"

// Whether an arrow is drawn is settled here, and just for imported and custom rows: a sub-folder
// made later brings no arrow until the row is built anew.
KVLibraryPanel::BrowserSampleItem::BrowserSampleItem (KVLibraryPanel* p, Id rowId, uint8_t rowDepth,
                                                      const juce::File& rowFolder, const juce::String& rowName,
                                                      const juce::Drawable* rowIcon)
    : id (rowId), depth (rowDepth), folder (rowFolder), name (rowName), panel (p), icon (rowIcon),
      hasSubItems ((rowId == imported || rowId == custom) && hasSubFolder (rowFolder))
{
}

bool KVLibraryPanel::BrowserSampleItem::hasSubFolder (const juce::File& f)
{
    if (f == juce::File() || !f.isDirectory())
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*", juce::File::findDirectories))
    {
        juce::ignoreUnused (entry);
        return true;
    }
    return false;
}

juce::String KVLibraryPanel::BrowserSampleItem::shownName (const juce::String& text)
{
    // A name of 36 characters shrinks to 12 + 2 + 18 = 32, while one of 35 stays whole.
    return text.length() > 35 ? text.substring (0, 12) + ".." + text.getLastCharacters (18) : text;
}

int KVLibraryPanel::BrowserSampleItem::getItemHeight() const
{
    return (int)((float)panel->getHeight() * 0.05f);
}

void KVLibraryPanel::BrowserSampleItem::itemOpennessChanged (bool isNowOpen)
{
    if (!isNowOpen || folder == juce::File() || !folder.isDirectory())
        return;

    // The old children go first, so reopening a row does not double them and picks up changes on
    // disk.
    clearSubItems();
    auto subFolders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    std::sort (subFolders.begin(), subFolders.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareNatural (b.getFullPathName()) < 0; });

    // Children get the custom id even below the imported folder, so selecting one browses it as a
    // custom folder. Their depth is at least 1, which keeps the remove button off them.
    for (const auto& sub : subFolders)
        addSubItem (new BrowserSampleItem (panel, custom, (uint8_t)(depth + 1), sub, sub.getFileName(), nullptr));
}

void KVLibraryPanel::BrowserSampleItem::paintItem (juce::Graphics& g, int, int h)
{
    const auto P = panel->getWidth();
    const auto T = getOwnerView() != nullptr ? getOwnerView()->getWidth() : 0;
    // x is the left edge of the next piece and a the width left; pieces are cut to a, so a narrow
    // tree gives zero widths, not negative ones. With a panel 1000 wide, a tree 300 wide and depth
    // 0, they start at 10 and 270; arrow column 30, folder icon 11 and gap 9 put the name at 60
    // with 220 left.
    auto x = (depth + 1) * P / 100;
    auto a = std::max (0, std::max (0, T - x) - 2 * P / 100);

    const auto c = std::min (a, 3 * P / 100);
    if (hasSubItems)
    {
        const auto k = 16 * h / 100;
        if (auto* arrow = (isOpen() ? KVImages::get ("pointer_down_on") : KVImages::get ("pointer_right_off")))
            arrow->drawWithin (g, juce::Rectangle<int> (x + (c - k) / 2, (h - k) / 2, k, k).toFloat(),
                               juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    x += c;
    a -= c;

    if (id == factory || id == imported || id == exported || id == custom)
    {
        const auto f = std::min (a, (int)(1.18 * P / 100));
        KVLibraryRows::drawIcon (
            g,
            (hasSubItems && isOpen() ? KVImages::get ("library_folder_open") : KVImages::get ("library_folder_closed")),
            juce::Rectangle<int> (x, 0, f, h).toFloat());
        x += f;
        a -= f;
        const auto gap = std::min (a, (int)(0.9 * P / 100));
        x += gap;
        a -= gap;
    }

    if (icon != nullptr)
    {
        // This icon takes no width from the name: x and a stay as they are.
        const auto y = 37 * h / 100;
        KVLibraryRows::drawIcon (g, icon,
                                 juce::Rectangle<int> (x + (int)(0.2 * T), y, h, std::max (0, h - 2 * y)).toFloat());
    }

    // AddDirectoryButton paints this row's text.
    if (id == addFolder)
        return;

    g.setColour (isSelected() ? KVColours::textWhite : KVColours::textGrey);
    g.setFont (KVFonts::bold ((float)h * 0.3f, 0.1f));
    g.drawText (shownName (name), x, 0, a, h, juce::Justification::centredLeft, true);
}

// The limit is where paintItem ends the arrow column: at depth 0 with a panel 1000 wide, 10 + 30 =
// 40.
void KVLibraryPanel::BrowserSampleItem::itemClicked (const juce::MouseEvent& e)
{
    // The indent and arrow column open and close every row, with or without an arrow drawn.
    if (e.position.x < (float)((depth + 4) * panel->getWidth() / 100))
        setOpen (!isOpen());
}

void KVLibraryPanel::BrowserSampleItem::itemSelectionChanged (bool isNowSelected)
{
    // Rows selected during a rebuild must not report back to the model as a new choice of folder.
    if (isNowSelected && id != addFolder && !panel->isRebuildingSampleRows())
        panel->getModel().setSampleBrowserFolder (kvCode<KVSampleFolder> (id), folder);
}

std::unique_ptr<juce::Component> KVLibraryPanel::BrowserSampleItem::createItemComponent()
{
    if (id == custom && depth == 0)
        return std::make_unique<DirectoryComponent> (*this);
    if (id == addFolder)
        return std::make_unique<AddDirectoryButton> (panel);
    return nullptr;
}

KVLibraryPanel::BrowserSampleItem::DirectoryComponent::DirectoryComponent (BrowserSampleItem& owner)
    : eraseButton (juce::Colours::transparentBlack), item (owner)
{
    // Only the button takes presses: the rest of the row selects and opens it through the tree.
    setInterceptsMouseClicks (false, true);
    eraseButton.setImages (KVImages::get ("erase_off"), nullptr, KVImages::get ("erase_on"));
    eraseButton.setImageStyle ({ .margin = 33 });
    addAndMakeVisible (eraseButton);

    eraseButton.onClick = [this]
    {
        // The answer names the folder, not the row: rows may be rebuilt before it comes.
        auto& model = item.panel->getModel();
        // The callback copies the folder but refers to the model, which must therefore outlive an
        // open question. Any answer but 1 leaves the folder listed.
        item.panel->popups.addPopupMessage (KVPopupType::folderRemove, item.name,
                                            [&model, folder = item.folder] (int answer)
                                            {
                                                if (answer == 1)
                                                    model.removeSampleDirectory (folder);
                                            });
    };
}

void KVLibraryPanel::BrowserSampleItem::DirectoryComponent::resized()
{
    const auto h = getHeight();
    const auto T = item.getOwnerView() != nullptr ? item.getOwnerView()->getWidth() : getWidth();
    // Half a row height stays free at the right: a tree 300 wide and a row 24 high put the button
    // from 264 to 288. A tree narrower than that margin gives it no width.
    const auto r = std::max (0, std::max (0, T) - h / 2);
    const auto s = std::min (r, h);
    eraseButton.setBounds (r - s, 0, s, h);
}

void KVLibraryPanel::BrowserSampleItem::AddDirectoryButton::paintButton (juce::Graphics& g, bool, bool)
{
    KVLibraryRows::paintRowOutline (g, *this);
    KVLibraryRows::paintRowText (g, *this, panel->getWidth(), "Add Custom Folder +");
}

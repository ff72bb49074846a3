// The settings page's MIDI mapping list: one row per learnable command.
#include "gui/common/KVFonts.h"
#include "gui/common/KVLayout.h"
#include "gui/editor/KVSettingsPanel.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
using KVLayout::percent;
} // namespace

KVSettingsPanel::MappingComboLAF::MappingComboLAF() : KVPresetTagComboLAF (false)
{
    setBoxStyle (
        { .menuColour = KVColours::controlBlack, .textMargin = 0, .arrowSize = 0, .textSize = 35, .showArrow = false });
    selectedColour = KVColours::controlOn;
}

// Text and separator flag are ignored, so all items of a popup get one size. The height is cut to
// a whole number: a standard height of 24 gives 14.4, so 14. The width is 0 when the options name
// no target component.
void KVSettingsPanel::MappingComboLAF::getIdealPopupMenuItemSizeWithOptions (const juce::String&, bool,
                                                                             int standardMenuItemHeight,
                                                                             int& idealWidth, int& idealHeight,
                                                                             const juce::PopupMenu::Options& options)
{
    idealHeight = (int)((float)standardMenuItemHeight * 0.6f);
    const auto* target = options.getTargetComponent();
    idealWidth = target != nullptr ? target->getWidth() : 0;
}

//==============================================================================
int KVSettingsPanel::MidiMappingsListModel::getNumRows()
{
    return (int)KVGlobal::midiCommands.size();
}

// The list box owns the returned component and may hand it back as `existing` for another row
// after scrolling.
juce::Component* KVSettingsPanel::MidiMappingsListModel::refreshComponentForRow (int row, bool,
                                                                                 juce::Component* existing)
{
    auto* item = reuseRow<MidiMappingsListItem> (existing, row, getNumRows(),
                                                 [this] { return new MidiMappingsListItem (page); });
    if (item != nullptr)
    {
        // The ID comes first because refresh() finds its command through it, and it is set on each
        // call because a reused row may still carry the ID of the row it showed before.
        item->setComponentID ("mm" + juce::String (row));
        item->refresh();
    }
    return item;
}

//==============================================================================
namespace
{
/** A number combo: "-" (none, item ID 255), then the 128 numbers as `name` gives them (IDs 1-128). */
std::unique_ptr<juce::ComboBox> makeNumberCombo (const juce::String& id, juce::LookAndFeel& look,
                                                 const std::function<juce::String (int)>& name)
{
    auto combo = std::make_unique<juce::ComboBox>();
    // Positions differ from item IDs: "-" is at position 0 and number n at n + 1, so 7 is at
    // position 8. The rows and the page select and read by position. JUCE keeps ID 0 for no
    // selection, hence IDs from 1.
    combo->addItem ("-", 255);
    for (int n = 0; n < 128; ++n)
        combo->addItem (name (n), n + 1);
    combo->setLookAndFeel (&look);
    combo->setSelectedItemIndex (1, juce::dontSendNotification);
    combo->setComponentID (id);
    return combo;
}
} // namespace

// The row is built without a command: the list model gives it its ID afterwards and then calls
// refresh(), which fills in the name and picks the visible combo. The page is added as listener
// last, so nothing done while setting up reaches its handlers.
KVSettingsPanel::MidiMappingsListItem::MidiMappingsListItem (KVSettingsPanel& p) : page (p)
{
    setInterceptsMouseClicks (false, true);

    nameLabel = std::make_unique<juce::Label>();
    nameLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*nameLabel);

    auto& t = *(modeToggle = std::make_unique<KVTextButton> (juce::Colours::transparentBlack));
    t.setShapeStyle ({ .shape = true,
                       .outline = true,
                       .marginY = 15.0f,
                       .shapeColour = juce::Colours::transparentBlack,
                       .onColour = KVColours::controlActive,
                       .disabledColour = KVColours::controlDark });
    t.setTextStyle ({ .textColour = KVColours::textWhite, .textOnColour = KVColours::textWhite });
    t.setClickingTogglesState (true);
    t.setButtonText ("KEY");
    t.setToggledText ("CC");
    t.setComponentID ("mmToggle");
    addAndMakeVisible (t);

    ccCombo = makeNumberCombo ("mmCC", page.mappingLook, [] (int n) { return "CC" + juce::String (n); });
    // Sharps, with the octave, and middle C in octave 3: note 60 reads C3 and note 0 reads C-2.
    noteCombo = makeNumberCombo ("mmKey", page.mappingLook,
                                 [] (int n) { return juce::MidiMessage::getMidiNoteName (n, true, true, 3); });
    addChildComponent (*ccCombo);
    addChildComponent (*noteCombo);

    t.addListener (&page);
    ccCombo->addListener (&page);
    noteCombo->addListener (&page);
}

int KVSettingsPanel::MidiMappingsListItem::getCommandIndex() const
{
    // "mm12" gives 12. An ID without the prefix gives -1, which callers take as no command.
    const auto id = getComponentID();
    return id.startsWith ("mm") ? id.getTrailingIntValue() : -1;
}

void KVSettingsPanel::MidiMappingsListItem::refresh()
{
    const auto index = getCommandIndex();
    if (index < 0 || index >= (int)page.controllers.size())
        return;

    const auto& command = KVGlobal::midiCommands[(size_t)index];
    const auto& record = page.controllers[(size_t)index];
    const auto ccMode = record.mode == 1;

    // The controls are set without notification, so showing the stored assignment is not taken for
    // an edit and sent back to the model.
    nameLabel->setText (command.name, juce::dontSendNotification);
    modeToggle->setToggleState (ccMode, juce::dontSendNotification);
    modeToggle->setEnabled (command.acceptsNote());
    // 255 means none and selects "-" at position 0; controller 7 selects position 8. The page's
    // comboBoxChanged() undoes this by subtracting 1.
    ccCombo->setSelectedItemIndex (record.cc == 255 ? 0 : record.cc + 1, juce::dontSendNotification);
    noteCombo->setSelectedItemIndex (record.note == 255 ? 0 : record.note + 1, juce::dontSendNotification);
    ccCombo->setVisible (ccMode);
    noteCombo->setVisible (!ccMode);
}

void KVSettingsPanel::MidiMappingsListItem::resized()
{
    // Widths are taken from the right: combo, gap, toggle, and the name gets the rest. At a width
    // of 400 the margin is 12 and each control 60, so the combo starts at 328, the toggle at 256,
    // and the label spans 24 to 224. The jmin and jmax limits keep widths from going negative in a
    // narrow row.
    const auto Wr = (float)getWidth();
    const auto h = getHeight();
    const auto p = percent (Wr, Share::mappingMargin), gap = percent (Wr, Share::mappingMargin),
               share = percent (Wr, Share::mappingControl);
    const auto inner = juce::jmax (0, getWidth() - 2 * p);

    const auto comboW = juce::jmin (share, inner);
    const auto comboX = p + inner - comboW;
    ccCombo->setBounds (comboX, 0, comboW, h);
    noteCombo->setBounds (comboX, 0, comboW, h);

    const auto gapW = juce::jmin (gap, inner - comboW);
    const auto toggleW = juce::jmin (share, inner - comboW - gapW);
    modeToggle->setBounds (comboX - gapW - toggleW, 0, toggleW, h);

    const auto labelW =
        juce::jmax (0, inner - comboW - gapW - toggleW - 2 * gap - percent (Wr, Share::mappingLabelEnd));
    nameLabel->setBounds (p + gap, 0, labelW, h);
    nameLabel->setFont (KVFonts::bold ((float)h * 35.0f / 100.0f, 0.1f));
}

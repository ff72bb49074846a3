/*
 * Styles the preset tag combos and their popup menus, with filterMode choosing between two
 * configurations. The constructor puts colours and sizes into the box style, which the painting
 * code reads back, so a change there reaches both the combo and its menu. The popup options carry
 * the combo as target component, and the item size callback takes its width from that target.
 */
#include "gui/library/KVPresetTagComboLAF.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

KVPresetTagComboLAF::KVPresetTagComboLAF (bool filter) : filterMode (filter), selectedColour (KVColours::controlHeader)
{
    setBoxStyle ({ .boxColour = KVColours::controlDark,
                   .menuColour = KVColours::controlBlack,
                   .textMargin = 0,
                   .arrowSize = filter ? 50 : 0,
                   .textSize = filter ? 28 : 35 });
}

void KVPresetTagComboLAF::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (getBoxStyle().menuColour);
}

void KVPresetTagComboLAF::getIdealPopupMenuItemSizeWithOptions (const juce::String&, bool, int standardMenuItemHeight,
                                                                int& idealWidth, int& idealHeight,
                                                                const juce::PopupMenu::Options& options)
{
    idealHeight = (int)((double)standardMenuItemHeight * (filterMode ? 0.9 : 1.1));
    const auto* target = options.getTargetComponent();
    idealWidth = target != nullptr ? target->getWidth() : 0;
}

juce::Rectangle<float> KVPresetTagComboLAF::arrowArea (float width, float height, float top, float bandHeight)
{
    // The arrow keeps a margin of 0.27 of the height on both sides. A 200 by 40 combo gives a =
    // 28, x = 182.8 and a width of 6.4; a combo too narrow for both margins gets width 0 instead
    // of a negative one.
    const auto a = std::min (width, height * 0.7f);
    return { width - a + height * 0.27f, top, std::max (0.0f, a - height * 0.54f), bandHeight };
}

void KVPresetTagComboLAF::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float)box.getWidth(), h = (float)box.getHeight();
    const auto drawArrow = [&] (juce::Rectangle<float> area)
    {
        auto* image = (box.isPopupActive() ? KVImages::get ("pointer_down_on") : KVImages::get ("pointer_down_off"));
        if (image == nullptr)
            return;
        if (image->getDrawableBounds().isEmpty())
            image->draw (g, 1.0f);
        else
            image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    };

    if (filterMode)
    {
        drawArrow (arrowArea (w, h, 0.0f, h));
        return;
    }

    const auto bandHeight = std::max (0.0f, h - h * 0.3f);
    g.setColour (box.getSelectedItemIndex() == 0 ? getBoxStyle().boxColour : selectedColour);
    g.fillRoundedRectangle (0.0f, h * 0.15f, w, bandHeight, bandHeight * 0.16f);

    if (getBoxStyle().showArrow)
        drawArrow (arrowArea (w, h, h * 0.15f, h * 0.7f));
}

juce::PopupMenu::Options KVPresetTagComboLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    const auto screen = box.getScreenBounds();
    // These calls must follow the base ones, which allow a single column and aim at the combo
    // itself. The area moves left by two combo widths: a combo at x 500 that is 100 wide gives
    // 300.
    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label)
        .withMinimumNumColumns (5)
        .withMaximumNumColumns (7)
        .withTargetScreenArea (screen.withX (screen.getX() - 2 * box.getWidth()));
}

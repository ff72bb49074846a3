/*
 * Sizes and paints combo boxes and their popup menus in proportion to the box, so both scale
 * together. JUCE first asks for the ideal size of each menu entry, then has the background, items
 * and headers painted; the link back to the box is the target component in the menu's options.
 * Without a target, sizes come from the base class and text heights from the entry's own height.
 * The box itself is drawn apart from its label, which positionComboBoxText places so that room is
 * left for the arrow.
 */
#include "gui/common/KVComboLAF.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

namespace
{
// The box's proportions, in percent of its or its menu's height (H) or width (W).
namespace Share
{
    constexpr float separator = 34.0f;   // H: a menu separator's margin above and below
    constexpr float itemInset = 5.0f;    // W: a menu item's text, at most 5 pixels
    constexpr float itemText = 45.0f;    // H: a menu item's text without a target box
    constexpr float arrowArea = 110.0f;  // H
    constexpr float arrowMargin = 42.0f; // H
    constexpr float corner = 16.0f;      // H
} // namespace Share

using KVLayout::percent;
} // namespace

KVComboLAF::KVComboLAF() = default;

void KVComboLAF::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (style.menuColour);
}

int KVComboLAF::getPopupMenuBorderSize()
{
    // With no border the items reach the menu's edge, and the one-pixel inset in the item painting
    // leaves the rim around a highlight.
    return 0;
}

void KVComboLAF::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                               const juce::PopupMenu::Item& item,
                                               const juce::PopupMenu::Options& options)
{
    const juce::Rectangle<int> r (area.getX() + 1, area.getY() + 1, juce::jmax (0, area.getWidth() - 2),
                                  juce::jmax (0, area.getHeight() - 2));

    if (item.isSeparator)
    {
        // The margin comes from the full height but is taken off the inset one: an entry 34 high
        // gives a margin of 11 and a bar of 32 - 22 = 10. The lower limit of 0 covers very low
        // entries.
        const auto s = (int)percent<float> ((float)area.getHeight(), Share::separator);
        g.setColour (KVColours::controlDark);
        g.fillRect (r.getX(), r.getY() + s, r.getWidth(), juce::jmax (r.getHeight() - 2 * s, 0));
        return;
    }

    if (isHighlighted && item.isEnabled)
    {
        g.setColour (KVColours::controlDark);
        g.fillRect (r);
    }

    // The inset grows with the width up to 100 pixels, where 5 percent reaches the limit of 5.
    const auto inset = (int)juce::jmin (percent<float> ((float)r.getWidth(), Share::itemInset), 5.0f);
    const juce::Rectangle<int> textArea (r.getX() + inset, r.getY(), juce::jmax (r.getWidth() - 2 * inset, 0),
                                         r.getHeight());

    auto font = getPopupMenuFont();
    // The same share of the box's height as in positionComboBoxText, so the items match the text
    // in the box.
    if (auto* target = options.getTargetComponent())
        font.setHeight (percent<float> ((float)target->getHeight(), (float)style.textSize));
    else
        font.setHeight (percent<float> ((float)area.getHeight(), Share::itemText));

    g.setColour (item.isTicked ? KVColours::textActive : KVColours::textWhite);
    g.setFont (font);
    g.drawFittedText (item.text, textArea, juce::Justification::centred, 1);
}

void KVComboLAF::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                        const juce::String& sectionName,
                                                        const juce::PopupMenu::Options& options)
{
    // No menu of the program adds section headers without a target; the fallback keeps a sane size.
    const auto* target = options.getTargetComponent();
    const auto targetHeight = target != nullptr ? (float)target->getHeight() : (float)area.getHeight();
    auto font = getPopupMenuFont();
    // The factor 0.8 is the one used for the header's height in
    // getIdealPopupMenuItemSizeWithOptions; change both together to keep the text in proportion.
    font.setHeight (targetHeight * 0.8f * (float)style.textSize / 100.0f);
    g.setColour (KVColours::textGrey);
    g.setFont (font);
    g.drawFittedText (sectionName, area, juce::Justification::centred, 1);
}

juce::Font KVComboLAF::getPopupMenuFont()
{
    // The painting methods here replace this height, so 20 counts just where the font is used as
    // it comes, as in the base class's sizing without a target.
    return KVFonts::bold (20.0f, 0.1f);
}

void KVComboLAF::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                       int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                                       const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    if (target == nullptr)
    {
        juce::LookAndFeel_V4::getIdealPopupMenuItemSizeWithOptions (text, isSeparator, standardMenuItemHeight,
                                                                    idealWidth, idealHeight, options);
        return;
    }

    const auto tw = (float)target->getWidth();
    const auto th = (float)target->getHeight();
    // JUCE passes -1 for section headers, which takes the second branch. With a box of 100 by 30
    // and an item size of 115, an item becomes 100 by 34 and a header 50 by 27, fractions being
    // cut off. A separator gets the full item height, as isSeparator is not looked at here.
    if (standardMenuItemHeight >= 0)
    {
        idealWidth = (int)tw;
        idealHeight = (int)(th * (float)style.itemSize / 100.0f);
    }
    else
    {
        idealWidth = (int)(tw * 50.0f / 100.0f);
        idealHeight = (int)(th * 0.8f * (float)style.itemSize / 100.0f);
    }
}

juce::Rectangle<float> KVComboLAF::getArrowArea (int width, int height)
{
    const auto w = (float)width, h = (float)height;
    // The arrow's strip sits at the right end and loses a margin on both sides. A box of 120 by 40
    // has a strip of 44 and margins of 16.8, so the area starts at 92.8 and is 10.4 wide; in a box
    // too narrow for both margins the width becomes 0.
    const auto a = juce::jmin (w, percent<float> (h, Share::arrowArea));
    const auto m = percent<float> (h, Share::arrowMargin);
    return { w - a + m, 0.0f, juce::jmax (a - 2.0f * m, 0.0f), h };
}

void KVComboLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto open = box.isPopupActive();

    if (!style.boxColour.isTransparent())
    {
        const auto radius = percent<float> ((float)height, Share::corner);
        juce::Path body;
        // The last two flags are the bottom corners: they are square while the menu is open and
        // rounded once it is closed.
        body.addRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, radius, radius, true, true, !open, !open);
        g.setColour (style.boxColour);
        g.fillPath (body);
    }

    if (style.showArrow)
        if (auto* arrow = (open ? KVImages::get ("pointer_down_on") : KVImages::get ("pointer_down_off")))
            arrow->drawWithin (g, getArrowArea (width, height), juce::RectanglePlacement::centred, 1.0f);
}

void KVComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto w = box.getWidth();
    const auto h = (float)box.getHeight();
    label.setFont (KVFonts::bold (percent<float> (h, (float)style.textSize), 0.1f));
    // The text margin is served first and the arrow gets at most what remains, so the label's
    // width cannot go negative. At 120 by 40 with the default style that is 14 and 30, leaving 76.
    // The arrow's room is kept even when the arrow is not shown.
    const auto l = juce::jmin (w, (int)percent<float> (h, (float)style.textMargin));
    const auto a = juce::jmin (w - l, (int)percent<float> (h, (float)style.arrowSize));
    label.setBounds (l, 0, w - l - a, box.getHeight());
    label.setJustificationType (juce::Justification::centred);
}

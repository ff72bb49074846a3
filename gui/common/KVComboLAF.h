#pragma once

#include "shared/KVColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Combo boxes and their popup menus in the program's flat style. Every measure is a percentage of
    the combo box's height, so the look scales with the editor (see BoxStyle). Message thread only.
*/
class KVComboLAF : public juce::LookAndFeel_V4
{
public:
    KVComboLAF();

    /** How the box and its menu look. Owners and derived classes name a style once and set it
        whole. */
    struct BoxStyle
    {
        juce::Colour boxColour = KVColours::controlMid;  ///< fill of the box body; nothing is filled when transparent
        juce::Colour menuColour = KVColours::controlMid; ///< background of the popup menu
        int textMargin = 35;                             ///< left inset of the box text
        int arrowSize = 75;                              ///< room kept for the arrow right of the text
        int textSize = 33;                               ///< height of the box font and of the menu item font
        int itemSize = 115;                              ///< height of a menu item
        bool showArrow = true;                           ///< draw the drop-down arrow image
    };

    /** Message thread. */
    const BoxStyle& getBoxStyle() const noexcept { return style; }
    /** Message thread. Replaces the whole style; boxes and menus show it when next painted. */
    void setBoxStyle (const BoxStyle& newStyle) { style = newStyle; }

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item,
                                       const juce::PopupMenu::Options& options) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    /** The rectangle the arrow image is fitted into, for a box of the given size. */
    static juce::Rectangle<float> getArrowArea (int width, int height);

private:
    BoxStyle style;
};

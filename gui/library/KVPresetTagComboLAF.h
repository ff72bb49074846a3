#pragma once

#include "gui/common/KVComboLAF.h"

/**
    The look of every combo that picks one of the preset tags: the tag combos (a filled box that
    shows whether a tag is set) and the genre filter (only its text and arrow). The long tag table
    opens in five to seven columns, beside the combo. The owner keeps it alive as long as its
    combos. Message thread only.
*/
class KVPresetTagComboLAF : public KVComboLAF
{
public:
    /** Message thread. `filter` chooses the genre filter's configuration. */
    explicit KVPresetTagComboLAF (bool filter);

    const bool filterMode;
    juce::Colour selectedColour; ///< box fill while a tag other than "-" is chosen

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;

    /** The area the arrow image is fitted into, in a combo of the given size over the band
        from `top` of height `bandHeight`. */
    static juce::Rectangle<float> arrowArea (float width, float height, float top, float bandHeight);
};

#pragma once

#include "gui/common/KVButtonMouse.h"

/** A push button with a text, painted with the program's shape. Fires on mouse-down unless the
    owner switches that off. Message thread only. */
class KVTextButton : public KVButtonMouse<juce::TextButton>
{
public:
    explicit KVTextButton (const juce::Colour& background);
    ~KVTextButton() override;

    /** How the text looks. Owners name a style once and set it whole. */
    struct TextStyle
    {
        float fontSize = 32.0f;                                ///< text height, percent of the button's height
        juce::Colour textColour = KVColours::textGrey;         ///< text in the normal state
        juce::Colour textOnColour = KVColours::textActive;     ///< text while pressed or toggled on
        juce::Colour textDisabledColour = KVColours::textDark; ///< text while disabled
    };

    /** Message thread. */
    const TextStyle& getTextStyle() const noexcept { return textStyle; }
    /** Message thread. Replaces the whole text style; the owner repaints if the button shows. */
    void setTextStyle (const TextStyle& newStyle) { textStyle = newStyle; }
    /** Message thread. Shown instead of the button text while toggled on, unless empty. */
    void setToggledText (const juce::String& text) { toggledText = text; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    TextStyle textStyle;
    juce::String toggledText;
};

#pragma once

#include "gui/common/KVButtonMouse.h"

/** A push button with a text, painted with the program's shape. Fires on mouse-down unless the
    owner switches that off. Message thread only. */
class KVTextButton : public KVButtonMouse<juce::TextButton>
{
public:
    explicit KVTextButton (const juce::Colour& background);
    ~KVTextButton() override;

    float fontSize = 32.0f;          ///< text height, percent of the button's height
    juce::String toggledText;        ///< shown instead of the button text while toggled on, unless empty
    juce::Colour textColour;         ///< text in the normal state
    juce::Colour textOnColour;       ///< text while pressed or toggled on
    juce::Colour textDisabledColour; ///< text while disabled

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

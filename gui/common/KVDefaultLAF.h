#pragma once

#include "gui/common/KVComboLAF.h"

/**
    The editor's look-and-feel: the combo style plus the palette's colour ids, text-button text,
    text-editor background, tooltips, the resize corner and the window title bar. The editor owns
    one and sets it on itself, so every panel inherits it. Message thread only.
*/
class KVDefaultLAF : public KVComboLAF
{
public:
    KVDefaultLAF();

    bool areScrollbarButtonsVisible() override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDragging) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

    /** Any thread. A tooltip's text: centred, wrapped by words in the book font at 14 pixels with
        extra kerning 0.1, balanced lines at most 400 pixels wide. */
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
};

/*
 * Gives JUCE's standard widgets the program's colours and flat shapes. The constructor stores
 * colours that components look up by id, while the overrides paint what colours alone cannot
 * change. Tooltips take two steps: JUCE asks getTooltipBounds for a window size, then drawTooltip
 * fills it, and both go through layoutTooltipText so that the measured lines are the drawn ones.
 * The other drawing methods work out their measures afresh from the size they are given.
 */
#include "gui/common/KVDefaultLAF.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

#include <cmath>

KVDefaultLAF::KVDefaultLAF()
{
    // Set after the base has derived its colour ids, so only code that reads the scheme sees it.
    getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground,
                                          KVColours::editorBackground);

    const juce::Colour transparent (0x00000000);
    setColour (juce::DrawableButton::backgroundOnColourId, transparent);
    setColour (juce::ScrollBar::backgroundColourId, transparent);
    setColour (juce::ScrollBar::thumbColourId, KVColours::scrollBarThumb);
    setColour (juce::TextEditor::backgroundColourId, KVColours::controlDark);
    // JUCE draws the outline as a plain rectangle, which would show square corners around the
    // rounded background filled below; both outline colours are therefore transparent.
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::textColourId, KVColours::textWhite);
    setColour (juce::TextEditor::highlightColourId, KVColours::controlRed);
    setColour (juce::CaretComponent::caretColourId, KVColours::controlGrey);
}

bool KVDefaultLAF::areScrollbarButtonsVisible()
{
    return false;
}

void KVDefaultLAF::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
    // The program's buttons paint their own shapes.
}

juce::Font KVDefaultLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return KVFonts::bold ((float)buttonHeight * 35.0f / 100.0f, 0.1f);
}

void KVDefaultLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.getToggleState() || isDown ? KVColours::textWhite : KVColours::textGrey);
    // One line only: longer text is squeezed to no less than 80 percent of its width, then cut
    // with an ellipsis.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                      1, 0.8f);
}

void KVDefaultLAF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Looked up through the editor, so a colour set on a single editor wins over the one from the
    // constructor.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, (float)height * 16.0f / 100.0f);
}

juce::TextLayout KVDefaultLAF::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, KVFonts::fonts().bookFont.withHeight (14.0f).withExtraKerningFactor (0.1f), colour);

    juce::TextLayout layout;
    // Text wraps at 400 pixels at most, with the breaks chosen to give lines of similar length
    // rather than a short last one.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> KVDefaultLAF::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                     juce::Rectangle<int> parentArea)
{
    // The colour does not affect the measurements, so any would do here.
    const auto layout = layoutTooltipText (text, juce::Colours::black);
    // The extra 14 and 6 pixels become the padding around the text, which drawTooltip centres in
    // the window.
    const auto w = (int)(layout.getWidth() + 14.0f);
    const auto h = (int)(layout.getHeight() + 6.0f);
    const auto cx = parentArea.getX() + parentArea.getWidth() / 2;
    const auto cy = parentArea.getY() + parentArea.getHeight() / 2;
    // The tip opens towards the middle of the parent. In a parent of 800 by 600 at the origin, a
    // tip of 120 by 20 for the point (700, 100) goes left to x = 700 - 132 = 568 and down to y =
    // 106. The final constraint pulls in a tip that would still stick out.
    const auto x = screenPos.x > cx ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > cy ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void KVDefaultLAF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float)width, h = (float)height;
    const auto radius = 0.1f * h;
    g.setColour (KVColours::panelBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius);
    g.setColour (KVColours::controlMid);
    // The half-pixel inset keeps the one-pixel stroke inside the window instead of having its
    // outer half clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), radius, 1.0f);
    layoutTooltipText (text, KVColours::textGrey).draw (g, { 0.0f, 0.0f, w, h });
}

void KVDefaultLAF::drawCornerResizer (juce::Graphics& g, int width, int height, bool, bool)
{
    const auto w = (float)width, h = (float)height;
    const auto t = juce::jmin (w, h) * 0.075f;

    for (const auto f : { 0.35f, 0.55f, 0.75f, 0.95f })
    {
        g.setColour (KVColours::controlGrey);
        // Each line runs from the bottom edge to the right edge, one pixel beyond both so that its
        // ends are clipped. At 20 by 20 the first goes from (7, 21) to (21, 7), and a larger
        // factor brings it nearer the corner. The dark line beside it is shifted by the thickness,
        // 1.5 here.
        g.drawLine (w * f, h + 1.0f, w + 1.0f, h * f, t);
        g.setColour (KVColours::controlDark);
        g.drawLine (w * f + t, h + 1.0f, w + 1.0f, h * f + t, t);
    }
}

void KVDefaultLAF::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                               int titleSpaceX, int titleSpaceW, const juce::Image*,
                                               bool drawTitleTextOnLeft)
{
    if (width == 0 || height == 0)
        return;

    g.fillAll (KVColours::editorBackground);
    const auto font = KVFonts::bold (0.6f * (float)height, 0.1f);
    const auto name = window.getName();
    // Rounded up, because a width cut below the text's own would make drawText shorten the name; a
    // name wider than the title space does end in an ellipsis.
    const auto tw = juce::jmin ((int)std::ceil (font.getStringWidthFloat (name)), titleSpaceW);
    // The name is centred on the whole window, then pushed back into the title space. For a width
    // of 400, a space of 300 from x = 10 and a name of 280, x starts at 60 and moves to 30.
    auto x = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (width - tw) / 2);
    if (x + tw > titleSpaceX + titleSpaceW)
        x = titleSpaceX + titleSpaceW - tw;

    g.setFont (font);
    g.setColour (KVColours::textGrey);
    g.drawText (name, x, 0, tw, height, juce::Justification::centredLeft, true);
}

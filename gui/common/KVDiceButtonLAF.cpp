/*
 * Paints the dice face as stacked ellipses scaled from the area's height. drawDrawableButton picks
 * area and colour from the button's images and down state, then hands over to drawShape, where the
 * colour's opacity alone selects the resting or the pressed face.
 */
#include "gui/common/KVDiceButtonLAF.h"

#include "shared/KVColours.h"

void KVDiceButtonLAF::drawShape (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto h = area.getHeight();
    g.setColour (KVColours::controlMid);
    // This disc stays visible as a ring: at a height of 100 it is inset by 7.5 and the face by
    // 14.5, leaving a rim 7 wide.
    g.fillEllipse (area.reduced (0.075f * h));

    const auto inner = area.reduced (0.145f * h);
    const auto ih = inner.getHeight();
    const auto centre = inner.getCentre();
    const juce::Point<float> topCentre (centre.x, inner.getY());

    if (colour.isOpaque())
    {
        g.setColour (colour);
        g.fillEllipse (inner);
        // A grey sheen over the top, then the face again, leaving the sheen only at the rim.
        g.setGradientFill (juce::ColourGradient (
            juce::Colour ((juce::uint8)153, (juce::uint8)153, (juce::uint8)153, (juce::uint8)255), topCentre,
            juce::Colour ((juce::uint8)204, 204, 204, (juce::uint8)0), { centre.x, inner.getY() + 0.3f * ih }, false));
        g.fillEllipse (inner);
        // Radial and opaque out to 95% of the radius, then falling to alpha 0x66 (0xff & 0x66,
        // 40%) at the edge.
        juce::ColourGradient face (colour, centre, colour.withAlpha ((juce::uint8) (colour.getAlpha() & 0x66)),
                                   topCentre, true);
        face.addColour (0.95, colour);
        g.setGradientFill (face);
        g.fillEllipse (inner);
        return;
    }

    g.setGradientFill (juce::ColourGradient (KVColours::controlRed.brighter (0.1f), centre, KVColours::controlRed,
                                             { 0.09f * ih, centre.y }, true));
    g.fillEllipse (inner);
}

void KVDiceButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool down)
{
    const auto w = button.getWidth(), h = button.getHeight();
    const bool hasImage =
        button.getNormalImage() != nullptr || (button.getToggleState() && button.getCurrentImage() != nullptr);
    // A 100 by 40 button with an image gets a 40 pixel square at x = 30.
    if (hasImage)
        drawShape (g, juce::Rectangle<int> ((w - h) / 2, 0, h, h).toFloat(),
                   down ? KVColours::controlRed : KVColours::controlActive);
    else
        drawShape (g, button.getLocalBounds().toFloat(), down ? juce::Colour (0x00000000) : KVColours::controlRed);
}

/*
 * Draws a link tile and opens its address when clicked. The top four fifths hold the image and the
 * bottom fifth the label, all sized from the tile's height, while hovering swaps the image and the
 * label's colour. The launcher starts as the default browser and can be replaced later; the images
 * are plain pointers the tile does not own, so they must outlive it.
 */
#include "gui/common/KVFonts.h"
#include "gui/editor/KVInfoPanel.h"
#include "shared/KVColours.h"

KVInfoPanel::KVHyperlinkButton::KVHyperlinkButton (const juce::String& l, const juce::URL& u,
                                                   const juce::Drawable* normal, const juce::Drawable* hover)
    : juce::Button (juce::String()), label (l), url (u),
      launcher ([] (const juce::URL& address) { return address.launchInDefaultBrowser(); }), normalImage (normal),
      hoverImage (hover)
{
}

void KVInfoPanel::KVHyperlinkButton::clicked()
{
    // Calling an empty std::function throws, so without a launcher the click does nothing.
    if (!url.isEmpty() && launcher)
        launcher (url); // a browser that does not open leaves nothing to undo or report
}

void KVInfoPanel::KVHyperlinkButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto radius = h / 100.0f;

    juce::Path top;
    top.addRoundedRectangle (0.0f, 0.0f, w, 0.8f * h, radius, radius, true, true, false, false);
    g.setColour (KVColours::controlDark);
    g.fillPath (top);

    juce::Path strip;
    strip.addRoundedRectangle (0.0f, 0.8f * h, w, 0.2f * h, radius, radius, true, true, false, false);
    g.setColour (KVColours::controlHeader);
    g.fillPath (strip);

    if (const auto* image = isMouseOver ? hoverImage : normalImage)
    {
        // At a height of 100 the margin is 23 and the image area 34 high (80 - 46); the clamps
        // stop a narrow tile from giving a negative width.
        const auto m = 0.23f * h;
        const juce::Rectangle<float> area (m, m, juce::jmax (0.0f, w - 2.0f * m),
                                           juce::jmax (0.0f, 0.8f * h - 2.0f * m));
        if (image->getDrawableBounds().isEmpty())
            image->draw (g, 1.0f);
        else
            image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }

    const auto b = juce::jmin (getHeight(), (int)(0.2f * h));
    g.setFont (KVFonts::bold (0.07f * h, 0.1f));
    g.setColour (isMouseOver ? KVColours::controlRed : KVColours::textWhite);
    g.drawText (label, juce::Rectangle<int> (0, getHeight() - b, getWidth(), b), juce::Justification::centred, true);
}

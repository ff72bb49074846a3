#include "gui/sequencer/KVOverlayPage.h"

#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

// In percent of the page's width: the page starts this far above its top edge, and its strip
// below is as high.
constexpr float pageOverhang = 1.0f;
} // namespace

KVOverlayPage::KVOverlayPage (juce::Colour page, juce::Colour closeSquare)
    : juce::Button ({}), pageColour (page), closeColour (closeSquare)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

void KVOverlayPage::paintPage (juce::Graphics& g) const
{
    // The page starts above its top edge, so only its bottom corners show rounded.
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto strip = juce::jmin (percent (w, pageOverhang), getHeight());
    g.setColour (KVColours::editorBackground);
    g.fillRect (0, getHeight() - strip, getWidth(), strip);
    const auto above = (float)percent (w, pageOverhang);
    g.setColour (pageColour);
    g.fillRoundedRectangle (0.0f, -above, w, h + above, w * 0.4f / 100.0f);
}

void KVOverlayPage::paintCloseSquare (juce::Graphics& g) const
{
    const auto w = (float)getWidth();
    const auto side = w * 2.8f / 100.0f;
    const juce::Rectangle<float> square (w * 97.3f / 100.0f - side, w * 2.1f / 100.0f, side, side);
    g.setColour (closeColour);
    g.fillRoundedRectangle (square, side * 0.16f);

    if (auto* image = (isDown() ? KVImages::get ("close_on") : KVImages::get ("close_off")))
        image->drawWithin (g, square.reduced (side * 0.37f), juce::RectanglePlacement::centred, 1.0f);
}

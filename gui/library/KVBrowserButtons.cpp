/*
 * Paints two kinds of library button from their bounds and state: a section header with an
 * oversized background picture, and a randomize button split into a text part and a dice box.
 * Sizes and offsets are fractions of the button's width or height, so the drawing scales with the
 * layout. Both draw their pictures through one helper, which tolerates a missing image.
 */
#include "gui/library/KVBrowserButtons.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
void drawImage (juce::Graphics& g, KVImageKey key, juce::Rectangle<float> area, juce::RectanglePlacement placement,
                float opacity)
{
    auto* image = KVImages::get (key);
    if (image == nullptr)
        return;
    // Empty bounds give no size to scale from, so such an image is drawn without placement.
    if (image->getDrawableBounds().isEmpty())
        image->draw (g, opacity);
    else
        image->drawWithin (g, area, placement, opacity);
}

bool isDisabled (const juce::Component& c)
{
    return !c.isEnabled(); // false also when a parent is disabled
}
} // namespace

KVLibraryPanel::BrowserHeader::BrowserHeader (ContentType content) : juce::Button ({}), contentType (content) {}

void KVLibraryPanel::BrowserHeader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void KVLibraryPanel::BrowserHeader::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (on ? KVColours::controlActive : KVColours::controlHeader);

    const auto presetsSection = contentType == presets;
    // The picture's area grows by this much on every side: at height 40, presets add 44 and
    // samples 4.84, so it extends past the bar and is clipped there.
    const auto e = h * (presetsSection ? 1.1f : 0.121f);
    const auto dx = w * (presetsSection ? -0.027f : 0.021f);
    const auto dy = h * (presetsSection ? 0.024f : -0.062f);
    const auto images = presetsSection ? KVImageToggle ("library_presets") : KVImageToggle ("library_samples");
    drawImage (g, on ? images.on : images.off, getLocalBounds().toFloat().expanded (e).translated (dx, dy),
               juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 0.5f);

    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::bold (h * 0.22f, 0.1f));
    g.drawText (presetsSection ? "Presets & Packs" : "Samples", getLocalBounds(), juce::Justification::centred, true);
}

juce::Rectangle<float> KVLibraryPanel::RandomizeButton::diceBox (float w, float h)
{
    // The text takes 66% of the width, cut to whole pixels. At 200 by 40 the dice part starts at
    // 132, and the 2.8 inset leaves a box 62.4 wide and 34.4 high.
    const auto t = (float)std::min ((int)w, (int)(w * 0.66f));
    return juce::Rectangle<float> (t, 0.0f, w - t, h).reduced (h * 0.07f);
}

void KVLibraryPanel::RandomizeButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto disabled = isDisabled (*this);
    g.setColour (KVColours::controlExtra);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), h * 0.1f);

    // Must stay the same split as in diceBox, or the text and dice would no longer line up with
    // the box.
    const auto t = std::min (getWidth(), (int)(w * 0.66f));
    g.setColour (disabled ? KVColours::textDark : KVColours::textGrey);
    g.setFont (KVFonts::bold (h * 0.32f, 0.1f));
    g.drawText ("Randomize All", 0, 0, t, getHeight(), juce::Justification::centred, true);

    const auto box = diceBox (w, h);
    g.setColour (down ? KVColours::controlRed : KVColours::controlHeader);
    g.fillRoundedRectangle (box, h * 0.1f);
    // The dice is inset from the whole right part, not from the box; both share one centre, so it
    // sits in the box's middle.
    const auto rest = juce::Rectangle<float> ((float)t, 0.0f, w - (float)t, h);
    drawImage (g, down ? KVImageKey ("dice_on") : KVImageKey ("dice_off"), rest.reduced (h * 0.32f),
               juce::RectanglePlacement::centred, disabled ? 0.7f : 1.0f);
}

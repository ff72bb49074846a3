/*
 * Lays out and paints a button from three layers: the shape at the back, the image in a square
 * computed from the button's size, and an optional label over the right 70%. The label also
 * affects the image, since getImageBounds moves a centred image left to make room.
 */
#include "gui/common/KVDrawableButton.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

KVDrawableButton::KVDrawableButton (const juce::Colour& background)
    : KVButtonMouse (background, juce::String(), juce::DrawableButton::ImageFitted)
{
}

KVDrawableButton::~KVDrawableButton() = default;

juce::Rectangle<float> KVDrawableButton::getImageBounds() const
{
    const auto w = getWidth(), h = getHeight();
    // At 200 by 40 with margin 30, m is 12 and the square's side is 16; a margin of 50 or more
    // gives side 0.
    const auto m = (float)imageStyle.margin * (float)h / 100.0f;
    const auto s = juce::jmax (0.0f, (float)h - 2.0f * m);
    juce::Point<float> origin;

    if (imageStyle.placement == juce::Justification::left)
    {
        origin = { 0.0f, m };
    }
    else if (imageStyle.placement == juce::Justification::centred)
    {
        // A label reserves half the height on the right. At 200 by 40 with margin 30, the image
        // starts at x = 92 without a label and at 82 with one.
        const auto r = label.isEmpty() ? 0 : (int)(50.0f * (float)h / 100.0f);
        const auto a = juce::jmax (0, w - r);
        origin = { (float)((a - h) / 2) + m, m };
    }
    else
    {
        return {};
    }

    const juce::Point<float> offset ((float)w * (float)imageStyle.offsetX / 100.0f,
                                     (float)h * (float)imageStyle.offsetY / 100.0f);
    return juce::Rectangle<float> (s, s).withPosition (origin + offset);
}

void KVDrawableButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A toggling button shows its state through the toggle, so holding it down does not paint it
    // as pressed.
    const auto pressed = down && !getClickingTogglesState();
    paintShape (this, g, pressed);
    juce::DrawableButton::paintButton (g, highlighted, pressed);

    if (label.isNotEmpty())
    {
        const auto w = (float)getWidth(), h = (float)getHeight();
        g.setFont (KVFonts::bold (h * 35.0f / 100.0f, 0.1f));
        g.setColour (getToggleState() ? KVColours::textActive : KVColours::textGrey);
        g.drawText (label, juce::Rectangle<float> (0.3f * w, 0.0f, 0.7f * w, h), juce::Justification::centred, true);
    }
}

std::unique_ptr<KVDrawableButton> KVDrawableButton::withImages (KVImageToggle images, bool toggles,
                                                                juce::Colour background)
{
    auto b = std::make_unique<KVDrawableButton> (background);
    auto* on = KVImages::get (images.on);

    // The "on" image goes into the toggled-on slot for a toggle and into the down slot for a
    // one-shot button.
    if (toggles)
        b->setImages (KVImages::get (images.off), nullptr, nullptr, nullptr, on);
    else
        b->setImages (KVImages::get (images.off), nullptr, on);

    b->setClickingTogglesState (toggles);
    return b;
}

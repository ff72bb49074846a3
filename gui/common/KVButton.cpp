/*
 * Paints a button's rounded shape from percentages and runs mouse callbacks behind JUCE's own
 * handling. A repaint fills the background, takes the rectangle from getShapeArea, then draws the
 * body or toggled-on indicator and last the outline. The background colour decides both the opaque
 * flag and the fill, and the two must agree.
 */
#include "gui/common/KVButton.h"

#include "shared/KVColours.h"

KVButton::KVButton (juce::Colour background) : backgroundColour (background) {}

void KVButton::initialise (juce::Button& button) const
{
    // JUCE skips painting behind an opaque component, so this test must match the one before
    // fillAll in paintShape.
    button.setOpaque (backgroundColour.isOpaque());
    button.setTriggeredOnMouseDown (true);
}

juce::Rectangle<float> KVButton::getShapeArea (int width, int height) const
{
    const auto w = (float)width, h = (float)height;
    const auto mx = h * style.marginX / 100.0f;
    const auto my = h * style.marginY / 100.0f;
    auto x = mx + (float)style.trimLeft;
    auto y = my + (float)style.trimTop;
    auto aw = juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, w - 2.0f * mx) - (float)style.trimLeft)
                                    - (float)style.trimRight);
    auto ah = juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, h - 2.0f * my) - (float)style.trimTop)
                                    - (float)style.trimBottom);

    // The shorter side wins and the spare length is halved: 100 by 40 with 5 percent margins
    // leaves 96 by 36, so x = 2 + 30 = 32.
    if (style.square)
    {
        const auto s = juce::jmin (aw, ah);
        x += (aw - s) / 2.0f;
        y += (ah - s) / 2.0f;
        aw = ah = s;
    }
    return { x, y, aw, ah };
}

void KVButton::paintShape (juce::Button* button, juce::Graphics& g, bool pressed)
{
    const auto H = (float)button->getHeight();

    if (backgroundColour.isOpaque())
        g.fillAll (backgroundColour);

    if (!style.shape)
        return;

    const auto area = getShapeArea (button->getWidth(), button->getHeight());
    const auto radius = style.cornerSize * area.getHeight() / 100.0f;
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                              style.roundTopLeft, style.roundTopRight, style.roundBottomLeft, style.roundBottomRight);

    const auto on = button->getToggleState();

    if (style.innerSize > 0.0f && on)
    {
        g.setColour (style.shapeColour);
        g.fillPath (path);
        const auto d = style.innerSize * H / 100.0f;
        const auto iw = juce::jmax (0.0f, area.getWidth() - 2.0f * d);
        const auto ih = juce::jmax (0.0f, area.getHeight() - 2.0f * d);
        g.setColour (style.onColour);
        g.fillRoundedRectangle (area.getX() + d, area.getY() + d, iw, ih, style.innerCornerSize * ih / 100.0f);
    }
    else
    {
        // Disabled beats toggled on, which beats pressed; a disabled or pressed colour that is not
        // opaque is passed over.
        auto colour = style.shapeColour;
        if (!button->isEnabled() && style.disabledColour.isOpaque())
            colour = style.disabledColour;
        else if (on)
            colour = style.onColour;
        else if (pressed && style.pressedColour.isOpaque())
            colour = style.pressedColour;
        g.setColour (colour);
        g.fillPath (path);
    }

    if (style.outline)
    {
        // A stroke straddles its path, so the path moves in by half the thickness: height 100 at 3
        // percent gives an inset of 1.5 and a stroke of 2.91.
        const auto t = area.getHeight() * 0.5f * style.outlineSize / 100.0f;
        const auto ow = juce::jmax (0.0f, area.getWidth() - 2.0f * t);
        const auto oh = juce::jmax (0.0f, area.getHeight() - 2.0f * t);
        g.setColour (style.outlineColour);
        g.drawRoundedRectangle (area.getX() + t, area.getY() + t, ow, oh, style.cornerSize * oh / 100.0f,
                                oh * style.outlineSize / 100.0f);
    }
}

void KVButton::afterMouse (juce::Component& button, const std::function<void()>& base,
                           const std::function<void()>& callback)
{
    // The base handler can run a click that deletes the button. The callback may be the button's
    // own member, so the pointer is tested before it is touched.
    juce::Component::SafePointer<juce::Component> alive (&button);
    base();
    if (alive != nullptr && callback)
        callback();
}

/*
 * Builds the pieces a row needs for its text, its love button and its drags, and keeps no state
 * between calls. For a drag, isHeldStill judges the press, dragImage and dragTextColour give the
 * picture, and startDrag hands it to the enclosing container.
 */
#include "gui/library/KVListRows.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

namespace KVListRows
{
juce::String cut (const juce::String& text, int limit)
{
    // With a limit of 35, a 36-character name becomes its first 34 characters plus the two dots.
    return text.length() > limit ? text.substring (0, limit - 1) + ".." : text;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontSize)
{
    g.setFont (KVFonts::bold (fontSize, 0.1f));
    g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 1.0f);
}

juce::Image dragImage (int width, int height, juce::uint8 alpha)
{
    // Sides are raised to at least 1, so a row without a size still gives a valid image.
    juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    juce::Graphics g (image);
    g.fillAll (KVColours::controlMid.withAlpha (alpha));
    return image;
}

juce::Colour dragTextColour()
{
    return KVColours::textWhite.withAlpha ((juce::uint8)0x80);
}

std::unique_ptr<KVDrawableButton> loveButton (bool favourite, std::function<void (bool)> changed)
{
    auto button = KVDrawableButton::withImages ("love", true);
    button->setImageStyle ({ .margin = 38 });
    button->setTriggeredOnMouseDown (false);
    button->setToggleState (favourite, juce::dontSendNotification);
    // The button owns this callback, so a raw pointer back to the button is enough here.
    button->onClick = [b = button.get(), changed = std::move (changed)] { changed (b->getToggleState()); };
    return button;
}

bool isHeldStill (double limit)
{
    const auto pointer = juce::Desktop::getInstance().getMouseSource (0);

    if (pointer == nullptr || !pointer->getCurrentModifiers().isAnyMouseButtonDown())
        return false;

    return (double)pointer->getScreenPosition().getDistanceFrom (pointer->getLastMouseDownPosition()) < limit;
}

bool startDrag (juce::Component& source, const juce::var& description, const juce::Image& image,
                juce::Point<int> imageOffset)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&source);

    if (container == nullptr)
        return false;

    container->startDragging (description, &source, juce::ScaledImage (image, 1.0), false, &imageOffset);
    return true;
}
} // namespace KVListRows

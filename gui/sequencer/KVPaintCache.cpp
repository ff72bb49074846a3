/*
 * Redraws only the parts of a component that are out of date and takes the rest from an image. The
 * invalidate calls merely take areas out of validArea; the next paint draws what is missing, marks
 * the whole bounds valid and copies the image out.
 */
#include "gui/sequencer/KVPaintCache.h"

KVPaintCache::KVPaintCache (juce::Component& c) : owner (c)
{
    jassert (owner.isOpaque());
}

void KVPaintCache::paint (juce::Graphics& g)
{
    const auto bounds = owner.getLocalBounds();
    const auto newScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto imageBounds = (bounds.toFloat() * newScale).getSmallestIntegerContainer();

    if (image.isNull() || newScale != scale || image.getBounds() != imageBounds)
    {
        scale = newScale;
        image = juce::Image (juce::Image::RGB, juce::jmax (1, imageBounds.getWidth()),
                             juce::jmax (1, imageBounds.getHeight()), false);
        // The new image is uncleared, so nothing drawn before may count as valid.
        validArea.clear();
    }

    if (!validArea.containsRectangle (bounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));
        // Leaves only the stale parts in the clip; the scale comes first because these areas are
        // in component coordinates.
        for (const auto& r : validArea)
            context.excludeClipRectangle (r);
        owner.paintEntireComponent (imageGraphics, true);
        validArea = bounds;
        ++rebuilds;
    }

    // Scaled back by exactly the factor it was drawn at: the copy lands pixel on pixel.
    g.setColour (juce::Colours::black);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
}

bool KVPaintCache::invalidateAll()
{
    validArea.clear();
    // True lets JUCE pass the repaint on, so that paint gets called.
    return true;
}

bool KVPaintCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void KVPaintCache::releaseResources()
{
    image = {};
    validArea.clear();
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    An opaque component's paint kept in an image at the display's pixel scale. Only what the
    component asked to repaint is drawn again (all of it when its size or the scale change); a
    sibling that repaints over it, such as the playhead, then costs a copy of the image instead of
    a redraw. The image holds exactly what a direct paint leaves: the component is opaque, so its
    pixels do not depend on what lies below, and they are copied back one to one.

    Install it with `setCachedComponentImage` (the component owns it). Message thread only.
*/
class KVPaintCache : public juce::CachedComponentImage
{
public:
    /** Message thread. `owner` must be opaque. */
    explicit KVPaintCache (juce::Component& owner);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** Message thread. How many times the image was drawn again, wholly or in part. */
    int getRebuilds() const noexcept { return rebuilds; }

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    float scale = 1.0f;
    int rebuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPaintCache)
};

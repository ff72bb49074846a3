/*
 * Keeps the shadow's drop in step with the window: resized() measures the top-level component,
 * which is this one while it has no parent.
 */
#include "gui/common/KVShadow.h"

KVShadow::KVShadow()
{
    setInterceptsMouseClicks (false, false);
}

void KVShadow::resized()
{
    const auto* top = getTopLevelComponent();
    shadow.offset = { 0, (int)((float)top->getHeight() / 100.0f) };
}

void KVShadow::paint (juce::Graphics& g)
{
    if (fillColour.isOpaque())
        g.fillAll (fillColour);
    shadow.drawForPath (g, path);
}

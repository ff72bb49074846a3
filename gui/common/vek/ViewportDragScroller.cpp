/*
 * Turns a followed pointer's drag into vertical view positions. begin() listens for mouse events
 * desktop-wide, mouseDrag() feeds the distance from the press into offset, and each change of
 * offset, by the drag or by the momentum after end(), arrives in positionChanged(), which moves
 * the view relative to viewStart.
 */
#include "gui/common/vek/ViewportDragScroller.h"

#include <cmath>
#include <limits>

namespace vek
{
ViewportDragScroller::ViewportDragScroller (juce::Viewport& v) : viewport (v)
{
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    constexpr auto far = std::numeric_limits<double>::max();
    offset.setLimits ({ -far, far });
    offset.behaviour.setFriction (1.0 - damping);
    offset.behaviour.setMinimumVelocity (minimumVelocity);
    offset.addListener (this);
}

ViewportDragScroller::~ViewportDragScroller()
{
    offset.removeListener (this);

    if (listening)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void ViewportDragScroller::begin()
{
    offset.setPosition (offset.getPosition()); // stops a glide where it is

    if (!listening)
        juce::Desktop::getInstance().addGlobalMouseListener (this);

    listening = true;
}

void ViewportDragScroller::end()
{
    // A press that never passed the threshold has no velocity to release, so a plain tap starts no
    // glide.
    if (dragging)
        offset.endDrag();

    dragging = false;

    if (listening)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);

    listening = false;
}

void ViewportDragScroller::mouseDrag (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != sourceIndex)
        return;

    const auto dx = juce::roundToInt (e.getDistanceFromDragStartX());
    const auto dy = juce::roundToInt (e.getDistanceFromDragStartY());

    if (!dragging)
    {
        // Horizontal movement counts toward the threshold, though only vertical movement scrolls.
        if (std::hypot ((double)dx, (double)dy) <= (double)threshold)
            return;

        dragging = true;
        viewStart = viewport.getViewPosition();
        // viewStart must be stored first: setPosition calls positionChanged at once when the
        // offset differs from 0, and an old viewStart would make the view jump. With viewStart.y
        // at 100, a drag of 30 down shows y 70.
        offset.setPosition (0.0);
        offset.beginDrag();
    }

    offset.drag ((double)dy);
}

void ViewportDragScroller::mouseUp (const juce::MouseEvent& e)
{
    if (e.source.getIndex() == sourceIndex)
        end();
}

void ViewportDragScroller::positionChanged (Offset&, double position)
{
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition (viewStart.x, viewStart.y - (int)position);
}
} // namespace vek

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace vek
{
/**
    Touch-style scrolling of a viewport: started by a press, it follows that pointer anywhere on
    the screen, scrolls the view vertically by the distance dragged once the pointer has moved more
    than 8 pixels, and after the release lets the scroll run on and slow down. Lists start it from
    a touch press on a row, so that a touch drag scrolls the list instead of dragging the row.
    Message thread only; the momentum runs on the toolkit's timer.
*/
class ViewportDragScroller
    : private juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>::Listener,
      public juce::MouseListener
{
public:
    /** Message thread. Takes over `viewport`'s own drag scrolling (switched off). */
    explicit ViewportDragScroller (juce::Viewport& viewport);
    /** Message thread. */
    ~ViewportDragScroller() override;

    /** Message thread. A press: stops a running momentum where it is and follows the primary
        pointer until its release. */
    void begin();
    /** Message thread. Ends the current gesture as a release does (the momentum may run on). */
    void end();

    /** Message thread. Global mouse events while a gesture is followed. */
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Message thread. Whether the pointer has moved past the threshold and not been released. */
    bool isDragging() const noexcept { return dragging; }

    static constexpr int threshold = 8;             ///< pixels of movement before the view follows
    static constexpr double damping = 0.92;         ///< velocity kept per animation step
    static constexpr double minimumVelocity = 60.0; ///< pixels per second below which the glide stops

private:
    using Offset = juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>;

    void positionChanged (Offset&, double position) override;

    juce::Viewport& viewport;
    Offset offset;
    juce::Point<int> viewStart;
    uint8_t sourceIndex = 0;
    bool dragging = false;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (ViewportDragScroller)
};
} // namespace vek

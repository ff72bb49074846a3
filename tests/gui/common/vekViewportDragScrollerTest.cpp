/*
 * Feeds made-up mouse events to a drag scroller and reads back the viewport's position. A gesture
 * runs from begin() through mouseDrag() to mouseUp() or end(), and its offsets are measured from
 * the press. Dragging is checked at once after each event, whereas the glide after a release needs
 * the message loop to run.
 */
#include "gui/common/vek/ViewportDragScroller.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A viewport 100 x 200 over content 100 x 2000, scrolled to y 1000, with its scroller. */
struct Scrolled
{
    juce::Viewport viewport;
    juce::Component content;
    // Declared after the viewport it works on, so it is destroyed first.
    std::unique_ptr<vek::ViewportDragScroller> scroller;
    juce::Time pressTime = juce::Time::getCurrentTime();

    Scrolled()
    {
        content.setSize (100, 2000);
        viewport.setViewedComponent (&content, false);
        // Without a horizontal bar the full 200 px of height stay visible, so the lowest view
        // position is 2000 - 200 = 1800. Starting at 1000 leaves room to scroll both ways.
        viewport.setScrollBarsShown (true, false);
        viewport.setBounds (0, 0, 100, 200);
        viewport.setViewPosition (0, 1000);
        scroller = std::make_unique<vek::ViewportDragScroller> (viewport);
    }

    /** A global event of the primary pointer pressed at (50, 100) and now `dx`, `dy` away. */
    juce::MouseEvent at (float dx, float dy)
    {
        const juce::Point<float> down (50.0f, 100.0f);
        // The event carries the press point as well as the current one, so the distance between
        // them is exactly dx, dy. The press time is shared by all events of one gesture.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), down + juce::Point<float> (dx, dy),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &content, &content, juce::Time::getCurrentTime(), down, pressTime, 1, true);
    }

    // The moves are offsets from the press, not from one another: { 0, -20 }, { 0, -40 } ends 40
    // px up, not 60.
    void dragThrough (std::initializer_list<juce::Point<float>> moves)
    {
        scroller->begin();
        for (auto m : moves)
            scroller->mouseDrag (at (m.x, m.y));
    }

    int viewY() const { return viewport.getViewPositionY(); }
};

struct SmallMove
{
    float dx, dy;
};

class ViewportDragScrollerThreshold : public ::testing::TestWithParam<SmallMove>
{
};

TEST_P (ViewportDragScrollerThreshold, AMovementOfEightPixelsOrLessScrollsNothing)
{
    Scrolled s;
    const auto m = GetParam();
    s.dragThrough ({ { m.dx, m.dy } });
    EXPECT_FALSE (s.scroller->isDragging());
    EXPECT_EQ (s.viewY(), 1000);
    s.scroller->mouseUp (s.at (m.dx, m.dy));
    EXPECT_EQ (s.viewY(), 1000);
}

// Exactly 8 px is still no drag. The diagonal moves are about 7.8 and 7.6 px long in a straight
// line, though their x and y parts add up to more than 8, so a plain sum would fail here.
INSTANTIATE_TEST_SUITE_P (Moves, ViewportDragScrollerThreshold,
                          ::testing::Values (SmallMove{ 0, 8 }, SmallMove{ 0, -8 }, SmallMove{ 8, 0 },
                                             SmallMove{ 5, 6 }, SmallMove{ -5.4f, -5.4f }));

TEST (vekViewportDragScroller, TheViewFollowsVerticalMovementPastTheThreshold)
{
    Scrolled s;
    s.dragThrough ({ { 0, 9 } });
    EXPECT_TRUE (s.scroller->isDragging());
    // The full 9 px count, not just the 1 px past the threshold: 1000 - 9. Later events are
    // likewise taken from the start position, as in 1000 - 109 = 891.
    EXPECT_EQ (s.viewY(), 991) << "the crossing event moves the view already";
    s.scroller->mouseDrag (s.at (0, 109));
    EXPECT_EQ (s.viewY(), 891) << "dragging down scrolls towards the top";
    s.scroller->mouseDrag (s.at (0, -500));
    EXPECT_EQ (s.viewY(), 1500);
    s.scroller->mouseDrag (s.at (0, -5000));
    EXPECT_EQ (s.viewY(), 1800) << "limited to the content";
}

TEST (vekViewportDragScroller, HorizontalMovementCountsForTheThresholdButNeverScrolls)
{
    Scrolled s;
    s.content.setSize (1000, 2000);
    s.dragThrough ({ { 30, 0 }, { 60, 0 } });
    EXPECT_TRUE (s.scroller->isDragging());
    EXPECT_EQ (s.viewport.getViewPosition(), juce::Point<int> (0, 1000));
}

TEST (vekViewportDragScroller, AFlickGlidesOnAndANewPressStopsTheGlide)
{
    Scrolled s;
    s.dragThrough ({ { 0, -20 }, { 0, -40 } });
    s.scroller->mouseUp (s.at (0, -40));
    EXPECT_FALSE (s.scroller->isDragging());
    const auto released = s.viewY();
    // The flick went upwards, so the view keeps moving down the content, beyond the 1040 reached
    // by the drag.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return s.viewY() > released; })) << "momentum after the release";

    s.scroller->begin();
    const auto stopped = s.viewY();
    EXPECT_TRUE (KVTest::runTimersDueWithin (100)); // past the glide's next steps, had it run on
    EXPECT_EQ (s.viewY(), stopped);
    s.scroller->end();
}

TEST (vekViewportDragScroller, ItTakesOverTheViewportsOwnDragScrolling)
{
    Scrolled s;
    // With JUCE's own drag scrolling left on, two mechanisms would move the view for the same
    // drag.
    EXPECT_EQ (s.viewport.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
}
} // namespace

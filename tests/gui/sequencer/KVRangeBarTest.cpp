#include "tests/gui/sequencer/GridFixture.h"

#include <gtest/gtest.h>

namespace
{
using KVTest::Mouse;

struct RangeNotices : KVPlayheadListener
{
    void rangeChanged (const juce::Range<double>&) override { ++count; }
    int count = 0;
};

// With snap on, the right end dragged to 37 % of the loop lands on 0.375 (6 of 16 steps); the bar
// writes the range without a notice and the drag is one undo step.
TEST (KVRangeBar, SnappedRightEndDraggedTo37PercentGivesThreeEighths)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& bar = g.panel->getRangeBar();
    RangeNotices notices;
    g.model.addListener (&notices);
    const auto w = (float)bar.getWidth();
    const auto before = g.steps();

    const juce::Point<float> end (w - 1.0f, 2.0f);
    Mouse::press (bar, end);
    Mouse::drag (bar, end, { 0.6f * w, 2.0f });
    Mouse::drag (bar, end, { 0.37f * w, 2.0f });
    Mouse::release (bar, { 0.37f * w, 2.0f });

    EXPECT_EQ (g.model.getPlaybackRange(), juce::Range<double> (0.0, 0.375));
    EXPECT_EQ (bar.getShownRange(), juce::Range<double> (0.0, 0.375));
    EXPECT_EQ (notices.count, 0);
    EXPECT_EQ (g.steps(), before + 1);

    // The left end onto the same step as the right end: refused.
    Mouse::press (bar, { 1.0f, 2.0f });
    Mouse::drag (bar, { 1.0f, 2.0f }, { 0.36f * w, 2.0f });
    Mouse::release (bar, { 0.36f * w, 2.0f });
    EXPECT_EQ (g.model.getPlaybackRange(), juce::Range<double> (0.0, 0.375));

    // A range set elsewhere (an undo) reaches the bar through the playhead's notice.
    g.model.undo();
    KVTest::flushMessages();
    EXPECT_EQ (bar.getShownRange(), juce::Range<double> (0.0, 1.0));
    g.model.removeListener (&notices);
}

struct MoveCase
{
    const char* name;
    float by; // pointer movement in widths of the bar
    juce::Range<double> expected;
};

// A range of a quarter moved past either end of the loop stays a quarter, pinned at that end.
TEST (KVRangeBar, AMovedRangeKeepsItsLengthAgainstTheEnds)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& bar = g.panel->getRangeBar();
    const auto w = (float)bar.getWidth();
    const std::vector<MoveCase> cases{ { "right", 0.9f, { 0.75, 1.0 } },
                                       { "left", -0.9f, { 0.0, 0.25 } },
                                       { "a step", 0.0625f, { 0.4375, 0.6875 } } };
    for (const auto& c : cases)
    {
        bar.setRange (0.375, 0.625);
        Mouse::release (bar, {});
        const juce::Point<float> middle (0.5f * w, 2.0f);
        Mouse::press (bar, middle);
        Mouse::drag (bar, middle, { juce::jlimit (0.0f, w - 1.0f, middle.x + c.by * w), 2.0f });
        Mouse::release (bar, middle);
        EXPECT_EQ (g.model.getPlaybackRange(), c.expected) << c.name;
    }

    // A double-click plays the whole loop again.
    Mouse::doubleClick (bar, { 0.1f * w, 2.0f });
    EXPECT_EQ (g.model.getPlaybackRange(), juce::Range<double> (0.0, 1.0));
}
} // namespace

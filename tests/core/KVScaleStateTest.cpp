/*
 * Checks how a 384-bar window moves over a range that widens with the scale: 384, 576, 768, 1152
 * and 1536 bars for scales 0 to 4. Zooming, scrolling and limiting must each leave the start bar
 * and the view fractions in step.
 */
#include "core/KVScaleState.h"

#include <gtest/gtest.h>

namespace
{
// Writes the fields directly, so a test can begin from values that zoom or scrollTo would not
// accept.
KVScaleState at (int scale, int startBar)
{
    KVScaleState s;
    s.scale = scale;
    s.startBar = startBar;
    s.updateView();
    return s;
}
} // namespace

TEST (KVScaleState, ZoomsAroundTheAnchor)
{
    struct Case
    {
        int fromScale, fromStart, toScale;
        double anchor;
        bool changed;
        int scale, start;
    };

    // The new start is start x ratio + anchor x (ratio - 1) x 384: from scale 2, start 10, to 0 it
    // is 5 - 96 = -91, so 0.
    const Case cases[] = {
        { 0, 0, 1, 0.5, true, 1, 96 },                                     // 0.5 x 0.5 x 384
        { 4, 1100, 3, 0.0, true, 3, 767 },                                 // 825 limited to 1152 - 385
        { 4, 0, 7, 0.5, false, 4, 0 },                                     // 7 is taken as 4: unchanged
        { 1, 96, 0, 0.5, true, 0, 0 },                                     // a negative start becomes 0
        { 0, 0, 4, 1.0, true, 4, 1151 },                                   // 1152 limited to 1536 - 385
        { 2, 10, -3, 0.5, true, 0, 0 },    { 0, 0, 2, 0.25, true, 2, 96 }, // 0.25 x 1 x 384
    };

    for (const auto& c : cases)
    {
        auto s = at (c.fromScale, c.fromStart);
        EXPECT_EQ (s.zoom (c.toScale, c.anchor), c.changed) << c.fromScale << " -> " << c.toScale;
        EXPECT_EQ (s.scale, c.scale);
        EXPECT_EQ (s.startBar, c.start) << c.fromScale << " -> " << c.toScale;
    }

    // No updateView call follows: zoom itself must refresh the fractions.
    auto s = at (0, 0);
    s.zoom (1, 0.5);
    EXPECT_DOUBLE_EQ (s.viewStart, 96.0 / 576.0);
    EXPECT_DOUBLE_EQ (s.viewEnd, 480.0 / 576.0);
}

TEST (KVScaleState, HalvesRoundAwayFromZero)
{
    // 1 x 1.5 + 0 = 1.5 rounds to 2.
    auto s = at (0, 1);
    // Set by hand, as scrollTo holds the start at 0 here.
    s.startBar = 1;
    ASSERT_TRUE (s.zoom (1, 0.0));
    EXPECT_EQ (s.startBar, 2);
}

TEST (KVScaleState, ScrollsWithinTheLastFullWindow)
{
    auto s = at (0, 0);
    EXPECT_FALSE (s.scrollTo (1000)) << "always 0 at zoom 0";
    EXPECT_EQ (s.startBar, 0);

    s = at (1, 0);
    EXPECT_TRUE (s.scrollTo (1000));
    EXPECT_EQ (s.startBar, 192);
    EXPECT_DOUBLE_EQ (s.viewStart, 192.0 / 576.0);
    EXPECT_DOUBLE_EQ (s.viewEnd, 1.0);
    // Already at the limit, 576 - 384, so nothing changes.
    EXPECT_FALSE (s.scrollTo (192));
}

TEST (KVScaleState, LimitsValuesFromADocument)
{
    // The start's limit depends on the limited scale, 4, not on 9.
    const auto a = at (9, 99999).limited();
    EXPECT_EQ (a.scale, 4);
    EXPECT_EQ (a.startBar, 1536 - 384);
    EXPECT_DOUBLE_EQ (a.viewEnd, 1.0);

    const auto b = at (-2, -5).limited();
    EXPECT_EQ (b.scale, 0);
    EXPECT_EQ (b.startBar, 0);
    EXPECT_DOUBLE_EQ (b.viewStart, 0.0);
    EXPECT_DOUBLE_EQ (b.viewEnd, 1.0);
}

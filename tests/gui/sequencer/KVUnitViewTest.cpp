#include "tests/gui/sequencer/GridFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using KVTest::Mouse;

struct FastDragCase
{
    const char* name;
    KVUnitType unit;
    int from, to;                      // about the values at slices 2 and 6: the nearest that a pointer height gives
    int (*valueAt) (float y, float h); // the editor's mapping of the pointer's height
};

void PrintTo (const FastDragCase& c, std::ostream* os)
{
    *os << c.name;
}

int valueOf (const KVEditorModel::SliceValues& s, KVUnitType unit)
{
    return unit == KVUnitType::density ? s.density : unit == KVUnitType::volume ? s.volume : s.pitch;
}

class KVValueViewFastDrag : public ::testing::TestWithParam<FastDragCase>
{
};

// A drag that jumps from slice 2 to slice 6 fills slices 3-5 on the straight line between the two
// values, and the whole drag is one undo step.
TEST_P (KVValueViewFastDrag, FillsTheSkippedSlicesOnAStraightLine)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    const auto& c = GetParam();
    KVTest::Grid g;
    g.model.setActiveUnit (c.unit);
    auto& view = g.panel->getUnitView (1, c.unit);
    const auto h = (float)view.getHeight();
    const auto yFor = [&] (int v)
    {
        int best = 0;
        for (int y = 0; y < view.getHeight(); ++y)
            if (std::abs (c.valueAt ((float)y, h) - v) < std::abs (c.valueAt ((float)best, h) - v))
                best = y;
        return (float)best;
    };
    const auto slice = (float)view.getWidth() / 16.0f;
    const juce::Point<float> a (2.5f * slice, yFor (c.from)), b (6.5f * slice, yFor (c.to));
    const auto before = g.steps();

    Mouse::press (view, a);
    Mouse::drag (view, a, b);
    Mouse::release (view, b);

    const auto from = c.valueAt (a.y, h), to = c.valueAt (b.y, h);
    ASSERT_GE (std::abs (to - from), 4) << "the line has a value of its own at every slice";
    const auto s = g.model.getTrackSlices (1).slices;
    EXPECT_EQ (valueOf (s[2], c.unit), from);
    for (int j = 3; j <= 5; ++j)
        EXPECT_EQ (valueOf (s[(size_t)j], c.unit),
                   (int)std::rint ((float)(j - 2) * (float)(to - from) / 4.0f + (float)from))
            << "slice " << j;
    EXPECT_EQ (valueOf (s[6], c.unit), to);
    EXPECT_EQ (valueOf (g.model.getTrackSlices (0).slices[4], c.unit), valueOf ({}, c.unit))
        << "other tracks untouched";
    EXPECT_EQ (g.steps(), before + 1);
}

int volumeAt (float y, float h)
{
    return juce::jlimit (0, 100, (int)std::rint ((1.0f - y / h) * 100.0f));
}

int pitchAt (float y, float h)
{
    return juce::jlimit (-12, 12, (int)std::rint ((0.5f - y / h) * 25.0f));
}

int densityAt (float y, float h)
{
    return juce::jlimit (0, 5, (int)std::rint ((1.0f - y / h) * 6.0f));
}

INSTANTIATE_TEST_SUITE_P (Editors, KVValueViewFastDrag,
                          ::testing::Values (FastDragCase{ "volume", KVUnitType::volume, 20, 60, volumeAt },
                                             FastDragCase{ "pitch", KVUnitType::pitch, -4, 4, pitchAt },
                                             FastDragCase{ "density", KVUnitType::density, 1, 5, densityAt }));

// Drops on the re-arrange editor: a copy makes the destination play the source's slice, a swap
// exchanges the two, and a drop onto a slice that already plays the same one is no undo step.
TEST (KVRearrangeView, DropsCopyOrSwapAndAnEqualTargetRecordsNothing)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    g.model.setActiveUnit (KVUnitType::rearrange);
    g.model.setSlice (0, KVUnitType::rearrange, 5, 3); // slice 5 plays slice 3
    auto& view = dynamic_cast<KVRearrangeView&> (g.panel->getUnitView (0, KVUnitType::rearrange));
    const auto slice = view.getWidth() / 16;
    const auto drop = [&] (const juce::String& description, int onto)
    {
        const juce::DragAndDropTarget::SourceDetails d (description, &view, { onto * slice + slice / 2, 10 });
        ASSERT_TRUE (view.isInterestedInDragSource (d));
        view.itemDragMove (d);
        EXPECT_EQ (view.getHoverSlice(), onto);
        view.itemDropped (d);
    };
    const auto target = [&] (int s) { return (int)g.model.getTrackSlices (0).slices[(size_t)s].target; };
    const auto before = g.steps();

    drop ("slc3", 5); // already plays 3
    EXPECT_EQ (g.steps(), before);
    EXPECT_EQ (target (5), 3);

    drop ("slc2", 5);
    EXPECT_EQ (target (5), 2);
    EXPECT_EQ (g.steps(), before + 1);

    drop ("sls2", 7);
    EXPECT_EQ (target (7), 2);
    EXPECT_EQ (target (2), 7);
    EXPECT_EQ (g.steps(), before + 2);
    EXPECT_EQ (view.getHoverSlice(), 255);

    // The lowest fifth of a moved slice plays it itself again.
    const juce::Point<float> reset ((float)(7 * slice + slice / 2), (float)view.getHeight() - 2.0f);
    Mouse::press (view, reset);
    Mouse::release (view, reset);
    EXPECT_EQ (target (7), 7);
    EXPECT_EQ (g.steps(), before + 3);
    EXPECT_FALSE (juce::DragAndDropTarget::SourceDetails ("p12", &view, {}).description.toString().startsWith ("sl"));
}

// The reverse editor: a press flips one slice, a drag gives that flag to the slices along the path.
TEST (KVReverseView, APressFlipsAndADragSpreadsTheFlag)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    g.model.setActiveUnit (KVUnitType::reverse);
    auto& view = g.panel->getUnitView (2, KVUnitType::reverse);
    const auto slice = (float)view.getWidth() / 16.0f;
    const juce::Point<float> a (4.5f * slice, 20.0f), b (8.5f * slice, 20.0f);
    Mouse::press (view, a);
    Mouse::drag (view, a, b);
    Mouse::release (view, b);
    const auto s = g.model.getTrackSlices (2).slices;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (s[(size_t)i].reverse, i >= 4 && i <= 8) << "slice " << i;

    // A press exactly on the right edge takes the last slice, never one past it.
    Mouse::press (view, { (float)view.getWidth(), 20.0f });
    Mouse::release (view, { (float)view.getWidth(), 20.0f });
    EXPECT_TRUE (g.model.getTrackSlices (2).slices[15].reverse);
    EXPECT_FALSE (g.model.getTrackSlices (2).slices[16].reverse);
}
} // namespace

// The grid as a musician sees it: the factory preset's six loops, their slices and the pattern,
// at two editor heights, and while the transport runs (playhead, level meters).
#include "gui/editor/KVEditor.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/sequencer/GridFixture.h"
#include "tests/gui/sequencer/PresetEditor.h"

#include <gtest/gtest.h>

namespace
{
using KVTest::PresetEditor;

class KVGridSnapshot : public ::testing::TestWithParam<int>
{
};

TEST_P (KVGridSnapshot, TheFactoryPresetShowsSixWaveformsOverItsPattern)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    PresetEditor f (GetParam());
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return f.waveformsReady(); }));
    KVTest::flushMessages();

    auto& grid = f.editor->getGridPanel();
    const auto image = KVTest::snapshotAndSave (grid, "grid-preset-" + juce::String (GetParam()));
    const auto pattern = f.model.getPattern();

    // Each lane holds bars of its track's colour in its active steps, and neutral bars elsewhere.
    for (int t = 0; t < 6; ++t)
    {
        const auto lane = grid.getWaveformView (t).getBounds();
        int active = 0;
        for (int s = 0; s < 16; ++s)
            active += pattern[(size_t)s][(size_t)t] ? 1 : 0;
        const auto own = KVTest::countColour (image, KVColours::track[(size_t)t], lane, 2);
        const auto neutral = KVTest::countColour (image, KVColours::waveform, lane, 2);
        EXPECT_EQ (own > 0, active > 0) << "track " << t;
        EXPECT_EQ (neutral > 0, active < 16) << "track " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Heights, KVGridSnapshot, ::testing::Values (600, 800));

TEST (KVGridSnapshot, WhilePlayingThePlayheadAndTheMetersMove)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    PresetEditor f (800);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return f.waveformsReady(); }));

    f.startPlaying();
    f.render (60); // about 0.7 s: into the second step's half at 110 bpm
    f.editor->getAnimator().tick();

    auto& grid = f.editor->getGridPanel();
    auto& head = grid.getPlayheadView();
    EXPECT_GT (head.getLastPosition(), 0.0);
    EXPECT_LT (head.getLastPosition(), 1.0);
    int meters = 0;
    for (int t = 0; t < 6; ++t)
        meters += grid.getTrackView (t).getLevelIndicator().level > 0.0f ? 1 : 0;
    EXPECT_GT (meters, 0);

    const auto image = KVTest::snapshotAndSave (grid, "grid-preset-playing");
    // The line: the one column of the lanes that is near white nearly top to bottom (its edges are
    // smoothed over two pixels), where the position puts it.
    const auto whiteIn = [&] (int x)
    {
        int n = 0;
        for (int y = head.getY(); y < head.getBottom(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            n += c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200 ? 1 : 0;
        }
        return n;
    };
    int best = -1, bestCount = 0;
    for (int x = head.getX(); x < head.getRight(); ++x)
        if (const auto n = whiteIn (x); n > bestCount)
        {
            best = x;
            bestCount = n;
        }
    EXPECT_GT (bestCount, head.getHeight() * 9 / 10);
    EXPECT_NEAR (best, head.getX() + head.getLastPosition() * head.getWidth(), 2.0);

    f.model.setPlaying (false);
    f.processor.releaseResources();
}
} // namespace

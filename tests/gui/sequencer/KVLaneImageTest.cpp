// The waveform lanes are drawn once into images and copied while the playhead moves over them:
// an image is drawn again for what changes the lane (its sample, slices, zoom, the display's
// scale) and never for the playhead, it looks exactly as the lane drawn directly, and a playing
// editor repaints nothing but the playhead's strips and the meters that changed, which paint the
// same pixels as a whole paint.
#include "tests/gui/sequencer/PresetEditor.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using KVTest::PresetEditor;

/** A factory preset editor whose six waveforms are ready. */
struct ReadyEditor : PresetEditor
{
    ReadyEditor() : PresetEditor (800)
    {
        ready = KVTest::runMessageLoopUntil ([&] { return waveformsReady(); });
        KVTest::flushMessages();
    }

    KVSequencerPanel& grid() { return editor->getGridPanel(); }

    std::array<int, 6> rebuilds()
    {
        std::array<int, 6> r{};
        for (int t = 0; t < 6; ++t)
            r[(size_t)t] = grid().getWaveformView (t).getImageRebuilds();
        return r;
    }

    bool ready = false;
};

/** Records every area that asks the component it is installed on to repaint, in its coordinates,
    and paints the component as usual. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::Array<juce::Rectangle<int>> areas;
};

TEST (KVLaneImage, IsDrawnAgainForItsSampleSlicesZoomAndScaleButNotForThePlayhead)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ReadyEditor f;
    ASSERT_TRUE (f.ready);
    auto& grid = f.grid();
    KVTest::snapshot (grid);
    const auto drawn = f.rebuilds();
    for (auto n : drawn)
        ASSERT_GE (n, 1);

    // Playing: the playhead crosses the lanes; each of its paints copies the images.
    f.startPlaying();
    auto& head = grid.getPlayheadView();
    for (int i = 0; i < 20; ++i)
    {
        f.render (4);
        f.editor->getAnimator().tick();
        KVTest::snapshot (grid);
    }
    EXPECT_GT (head.getLastPosition(), 0.0);
    EXPECT_EQ (f.rebuilds(), drawn);

    struct Change
    {
        const char* what;
        std::function<void()> make;
        float scale;
        std::array<bool, 6> redrawn;
    };
    constexpr std::array<bool, 6> all{ true, true, true, true, true, true };
    constexpr std::array<bool, 6> first{ true, false, false, false, false, false };
    const Change changes[] = {
        { "a slice reversed, then the unit reset",
          [&]
          {
              f.model.setSlice (0, KVUnitType::reverse, 1, 1); // silent: its editor repaints the lane
              f.grid().getWaveformView (0).refresh();
              KVTest::snapshot (f.grid());
              f.model.resetTrackUnit (0, KVUnitType::reverse); // with a notice
          },
          1.0f, first },
        { "zoomed in", [&] { f.model.setScale (1, 0.0); }, 1.0f, all },
        { "display scale 2", [] {}, 2.0f, all },
        { "sample cleared",
          [&]
          {
              f.model.clearSample (0);
              ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return f.model.getWaveform (0, 0) == nullptr; }));
          },
          2.0f, first },
    };
    for (const auto& c : changes)
    {
        const auto before = f.rebuilds();
        c.make();
        f.render (2); // a command reaches the model at the next block while blocks render
        KVTest::flushMessages();
        KVTest::snapshot (grid, c.scale);
        const auto after = f.rebuilds();
        for (size_t t = 0; t < 6; ++t)
            EXPECT_EQ (after[t] > before[t], c.redrawn[t]) << c.what << ", track " << t;
    }
}

class KVLaneImageScale : public ::testing::TestWithParam<float>
{
};

TEST_P (KVLaneImageScale, ALaneCopiedFromItsImageEqualsTheLaneDrawnDirectly)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ReadyEditor f;
    ASSERT_TRUE (f.ready);
    const auto scale = GetParam();
    auto& grid = f.grid();
    KVTest::snapshot (grid, scale); // draws the images
    const auto fromImages = KVTest::snapshot (grid, scale);

    for (int t = 0; t < 6; ++t)
    {
        auto& lane = grid.getWaveformView (t);
        const auto direct = KVTest::snapshot (lane, scale); // the lane's own paint, not its image
        const auto at = (lane.getPosition().toFloat() * scale).roundToInt();
        int differing = 0;
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x)
                differing += direct.getPixelAt (x, y) != fromImages.getPixelAt (at.x + x, at.y + y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "track " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, KVLaneImageScale, ::testing::Values (1.0f, 2.0f));

TEST (KVGridRepaints, APlayingEditorRepaintsOnlyThePlayheadsStripsAndTheMetersThatMoved)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ReadyEditor f;
    ASSERT_TRUE (f.ready);
    auto& editor = *f.editor;
    auto& grid = f.grid();
    auto& head = grid.getPlayheadView();
    f.startPlaying();
    f.render (40);
    editor.getAnimator().tick();
    KVTest::flushMessages();

    editor.setVisible (true); // as in a host's window: repaints of a hidden component go nowhere
    auto* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder);
    recorder->areas.clear();

    // From one step to the next at 110 bpm (about 0.14 s), one tick of the clock per 20 ms.
    juce::RectangleList<int> strips, meters;
    for (int t = 0; t < 6; ++t)
        meters.add (editor.getLocalArea (&grid.getTrackView (t).getLevelIndicator(),
                                         grid.getTrackView (t).getLevelIndicator().getLocalBounds()));
    for (int i = 0; i < 8; ++i)
    {
        f.render (2);
        editor.getAnimator().tick();
        strips.add (editor.getLocalArea (&head, head.getRepaintArea()));
    }

    ASSERT_FALSE (recorder->areas.isEmpty());
    int onStrips = 0;
    for (const auto& r : recorder->areas)
    {
        const auto onStrip = strips.containsRectangle (r), onMeter = meters.containsRectangle (r);
        onStrips += onStrip ? 1 : 0;
        EXPECT_TRUE (onStrip || onMeter) << "repainted " << r.toString();
    }
    EXPECT_GT (onStrips, 0);
    editor.setCachedComponentImage (nullptr);
}

TEST (KVGridRepaints, PaintingOnlyWhatAPlayingEditorMarksGivesTheWholePaintsPixels)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ReadyEditor f;
    ASSERT_TRUE (f.ready);
    auto& editor = *f.editor;
    f.startPlaying();
    f.render (40);
    editor.getAnimator().tick();
    KVTest::flushMessages();

    editor.setVisible (true);
    auto* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder);
    const auto paintWhole = [&]
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        return image;
    };

    // A window keeps what it showed and paints only the marked areas over it, as here.
    auto shown = paintWhole();
    for (int i = 0; i < 12; ++i)
    {
        recorder->areas.clear();
        f.render (2);
        editor.getAnimator().tick();
        {
            juce::RectangleList<int> marked;
            for (const auto& r : recorder->areas)
                marked.add (r);
            juce::Graphics g (shown);
            if (g.reduceClipRegion (marked))
                editor.paintEntireComponent (g, false);
        }
        const auto whole = paintWhole();
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != shown.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "tick " << i;
    }
    EXPECT_GT (f.grid().getPlayheadView().getLastPosition(), 0.0);
    editor.setCachedComponentImage (nullptr);
}
} // namespace

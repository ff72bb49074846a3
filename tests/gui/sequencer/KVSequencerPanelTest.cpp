#include "shared/KVColours.h"
#include "tests/gui/sequencer/GridFixture.h"

#include <gtest/gtest.h>

namespace
{
using KVTest::Mouse;

TEST (KVSequencerPanel, SevenFilesDroppedOverRowFourFillSixRowsFromThereAsOneUndoStep)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    KVTest::TempFolder temp;
    juce::StringArray paths;
    for (int i = 0; i < 7; ++i)
    {
        const auto file = temp / ("loop" + juce::String (i) + ".wav");
        ASSERT_TRUE (KVTest::writeTone (file));
        paths.add (file.getFullPathName());
    }

    auto& panel = *g.panel;
    ASSERT_TRUE (panel.isInterestedInFileDrag (paths));
    const auto before = g.steps();
    const auto at = g.inLane (4, 0.5f);
    panel.fileDragEnter (paths, at.x, at.y);
    panel.fileDragMove (paths, at.x, at.y);

    // Six rows light up, from row 4 on and round to row 3, each in its own track's colour.
    const auto image = KVTest::snapshotAndSave (panel, "grid-file-drag");
    for (int row = 0; row < 6; ++row)
    {
        const auto p = g.inLane (row, 0.02f);
        const auto tint =
            KVColours::sequencerBackground.overlaidWith (KVColours::track[(size_t)row].withAlpha ((juce::uint8)0x99));
        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (p.x, p.y), tint, 4)) << "row " << row;
    }

    panel.filesDropped (paths, at.x, at.y);
    const std::array<const char*, 6> expected{ "loop2", "loop3", "loop4", "loop5", "loop6", "loop1" };
    const auto loaded = [&]
    {
        for (int t = 0; t < 6; ++t)
            if (g.model.getSampleName (t) != expected[(size_t)t])
                return false;
        return true;
    };
    EXPECT_TRUE (KVTest::runMessageLoopUntil (loaded));
    EXPECT_EQ (g.steps(), before + 1);
    EXPECT_TRUE (panel.getLaneArea().contains (at)); // the drop state is cleared: nothing drawn over
}

// A file dropped from the system that cannot load (gone since the drag started, or a WAV its
// reader refuses), or a folder with no audio file to load, is named in a message, and the track
// keeps its sample: a load that fails would empty it. JUCE's own drop path, when the editor is a
// window of its own, comes straight here.
struct BadFile
{
    const char* name;
    bool (*make) (const juce::File&);
    const char* leaf = "bad one.wav";
};

class KVSequencerPanelBadFile : public ::testing::TestWithParam<BadFile>
{
};

TEST_P (KVSequencerPanelBadFile, DroppedOnARowIsNamedAndTheTrackKeepsItsSample)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    KVTest::TempFolder temp;
    const auto good = temp / "kept.wav";
    ASSERT_TRUE (KVTest::writeTone (good));
    auto& panel = *g.panel;
    const auto at = g.inLane (2, 0.5f);
    panel.filesDropped ({ good.getFullPathName() }, at.x, at.y);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return g.model.getSampleName (2) == "kept"; }));

    KVTest::settle (g.processor.getManager());
    ASSERT_EQ (g.model.getSampleName (2), "kept");
    const auto bad = temp / GetParam().leaf;
    ASSERT_TRUE (GetParam().make (bad));
    const auto before = g.steps();
    panel.fileDragEnter ({ bad.getFullPathName() }, at.x, at.y);
    panel.filesDropped ({ bad.getFullPathName() }, at.x, at.y);
    KVTest::settle (g.processor.getManager());

    const auto& messages = g.processor.getManager().getPopupController().getOpenMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KVPopupType::missingSamples);
    EXPECT_EQ (messages.front().text, bad.getFullPathName());
    EXPECT_EQ (g.model.getSampleName (2), "kept");
    EXPECT_EQ (g.steps(), before);
}

const BadFile badFiles[] = {
    { "DamagedWav", [] (const juce::File& f) { return f.replaceWithText ("RIFF, then no WAVE chunk at all"); } },
    { "VanishedFile", [] (const juce::File& f) { return !f.exists(); } },
    { "EmptyFolder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "empty folder" },
    { "FolderOfText",
      [] (const juce::File& f)
      { return f.createDirectory().wasOk() && f.getChildFile ("notes.txt").replaceWithText ("not audio"); },
      "text folder" },
};
INSTANTIATE_TEST_SUITE_P (Files, KVSequencerPanelBadFile, ::testing::ValuesIn (badFiles),
                          [] (const auto& info) { return std::string (info.param.name); });

struct InterestCase
{
    const char* name;
    juce::StringArray paths;
    bool accepted;
};

TEST (KVSequencerPanel, OnlyAudioFilesOrOneFolderAreTaken)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    KVTest::TempFolder temp;
    const auto a = temp / "a", b = temp / "b";
    ASSERT_TRUE (a.createDirectory() && b.createDirectory());
    const std::vector<InterestCase> cases{
        { "wav", { (temp / "x.wav").getFullPathName() }, true },
        { "upper case", { (temp / "x.WAV").getFullPathName() }, true },
        { "flac then text", { (temp / "x.flac").getFullPathName(), (temp / "y.txt").getFullPathName() }, true },
        { "text", { (temp / "x.txt").getFullPathName() }, false },
        { "no extension", { (temp / "x").getFullPathName() }, false },
        { "one folder", { a.getFullPathName() }, true },
        { "two folders", { a.getFullPathName(), b.getFullPathName() }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (g.panel->isInterestedInFileDrag (c.paths), c.accepted) << c.name;
}

// A drag from S of track 2 (index 1) down over the rows below solos each, as one step; going back
// over an entered row changes nothing more.
TEST (KVSequencerPanel, SoloDraggedOverRowsThreeToSixSolosThemAllAsOneUndoStep)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    const auto before = g.steps();
    auto& solo = g.panel->getTrackView (1).getSoloButton();
    const auto r = (float)g.panel->getGeometry().rowHeight;
    const juce::Point<float> start (4.0f, 4.0f);

    Mouse::press (solo, start);
    for (int row : { 2, 3, 4, 5, 4 })
        Mouse::drag (solo, start, { 4.0f, (float)(row - 1) * r + r / 2.0f });
    Mouse::release (solo, { 4.0f, 4.5f * r });

    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (g.model.getTrackSettings (t).solo, t >= 1) << "track " << t;
    EXPECT_EQ (g.steps(), before + 1);
}

// Dragging the OFFSET label 1.3 arrow heights to the right lowers every selected track's offset by
// three (one step per 0.4 heights), in one undo step.
TEST (KVSequencerPanel, TheOffsetLabelDraggedRightLowersTheOffsetInOneStep)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    for (uint8_t t = 0; t < 6; ++t)
        g.model.setOffset (t, 5);
    const auto before = g.steps();

    auto& panel = *g.panel;
    const auto left = panel.getOffsetLeft().getBounds(), right = panel.getOffsetRight().getBounds();
    const juce::Point<float> label ((float)(left.getRight() + right.getX()) / 2.0f, (float)left.getCentreY());
    const auto h = (float)left.getHeight();

    Mouse::press (panel, label);
    Mouse::drag (panel, label, label.translated (0.3f * h, 0.0f)); // under 0.4 heights: nothing yet
    EXPECT_EQ (g.model.getTrackSettings (0).offset, 5);
    Mouse::drag (panel, label, label.translated (1.3f * h, 0.0f));
    Mouse::release (panel, label.translated (1.3f * h, 0.0f));

    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (g.model.getTrackSettings (t).offset, 2) << "track " << t;
    EXPECT_EQ (g.steps(), before + 1);

    // A press elsewhere on the panel's surface drags nothing.
    Mouse::press (panel, { 2.0f, (float)left.getCentreY() });
    Mouse::drag (panel, { 2.0f, 0.0f }, { 200.0f, 0.0f });
    Mouse::release (panel, { 200.0f, 0.0f });
    EXPECT_EQ (g.model.getTrackSettings (0).offset, 2);
}

TEST (KVSequencerPanel, ZoomButtonsStopAtBothEndsAndTheScrollBarFollows)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& panel = *g.panel;
    const std::array<int, 5> length{ 384, 576, 768, 1152, 1536 };
    for (int scale : { 0, 1, 2, 3, 4, 2, 0 })
    {
        g.model.setScale (scale, 0.5);
        EXPECT_EQ (panel.getZoomIn().isEnabled(), scale < 4) << scale;
        EXPECT_EQ (panel.getZoomOut().isEnabled(), scale > 0) << scale;
        EXPECT_EQ (panel.getZoomScrollBar().getMaximumRangeLimit(), length[(size_t)scale]);
        EXPECT_EQ (panel.getZoomScrollBar().getCurrentRangeSize(), 384.0);
        EXPECT_TRUE (panel.getZoomScrollBar().isVisible());
        EXPECT_NEAR (panel.getGeometry().contentWidth, panel.getLaneArea().getWidth() * length[(size_t)scale] / 384.0,
                     0.01);
    }
}

// The sequencer page and a unit page lay the header out differently (the SLICE combo shows on unit
// pages); two unit pages share one layout.
TEST (KVSequencerPanel, UnitPagesShowTheirEditorsAndTheSliceCombo)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& panel = *g.panel;
    const auto sequencerStepper = panel.getPitchStepper().getBounds();
    EXPECT_FALSE (panel.getSliceCombo().isVisible());

    g.model.setActiveUnit (KVUnitType::volume);
    EXPECT_TRUE (panel.getSliceCombo().isVisible());
    const auto unitStepper = panel.getPitchStepper().getBounds();
    EXPECT_LT (unitStepper.getX(), sequencerStepper.getX());
    for (int t = 0; t < 6; ++t)
        for (auto u : kvSliceUnits)
            EXPECT_EQ (panel.getUnitView (t, u).isVisible(), u == KVUnitType::volume);

    g.model.setActiveUnit (KVUnitType::rearrange);
    EXPECT_EQ (panel.getPitchStepper().getBounds(), unitStepper);
    EXPECT_TRUE (panel.getUnitView (5, KVUnitType::rearrange).isVisible());
    EXPECT_FALSE (panel.getUnitView (5, KVUnitType::volume).isVisible());
    KVTest::snapshotAndSave (panel, "grid-rearrange-page");

    g.model.setActiveUnit (KVUnitType::sequencer);
    EXPECT_EQ (panel.getPitchStepper().getBounds(), sequencerStepper);
    EXPECT_FALSE (panel.getSliceCombo().isVisible());
}

// A press on a cell toggles it and a drag paints the same value along the path, as one step; a
// command-drag on a unit page paints the pattern through the unit editor.
TEST (KVSequencerPanel, TheStepGridPaintsOneValueAlongADragAlsoFromAUnitPage)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& steps = g.panel->getSequenceView();
    const auto& geo = g.panel->getGeometry();
    const auto cell = [&] (int step, int track)
    { return juce::Point<float> ((step + 0.5f) * geo.stepWidth, (track + 0.5f) * (float)geo.rowHeight); };
    const auto before = g.steps();

    Mouse::press (steps, cell (1, 2));
    Mouse::drag (steps, cell (1, 2), cell (2, 2));
    Mouse::drag (steps, cell (1, 2), cell (2, 2)); // the same cell again: no second toggle
    Mouse::drag (steps, cell (1, 2), cell (3, 3));
    Mouse::release (steps, cell (3, 3));
    const auto pattern = g.model.getPattern();
    EXPECT_TRUE (pattern[1][2] && pattern[2][2] && pattern[3][3]);
    EXPECT_EQ (g.steps(), before + 1);

    g.model.setActiveUnit (KVUnitType::pitch);
    auto& pitch = g.panel->getUnitView (0, KVUnitType::pitch);
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const auto x = [&] (int step) { return (step + 0.5f) * geo.stepWidth; };
    Mouse::press (pitch, { x (5), 10.0f }, cmd);
    Mouse::drag (pitch, { x (5), 10.0f }, { x (6), 10.0f + (float)geo.rowHeight });
    Mouse::release (pitch, { x (6), 10.0f + (float)geo.rowHeight });
    const auto after = g.model.getPattern();
    EXPECT_TRUE (after[5][0] && after[6][1]);
    EXPECT_EQ (g.model.getTrackSlices (0).slices[5].pitch, 0) << "the pitch editor itself changed nothing";
    EXPECT_EQ (g.steps(), before + 2);
}
} // namespace

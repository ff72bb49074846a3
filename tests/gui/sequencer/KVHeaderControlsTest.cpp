#include "tests/gui/sequencer/GridFixture.h"

#include <gtest/gtest.h>

namespace
{
using KVTest::Mouse;

// With ALL selected, a drag of W / 12 upwards on the pitch stepper transposes all six tracks by one
// semitone, and a click on TRIM trims all six: one undo step each.
TEST (KVGridHeader, WithAllSelectedPitchAndTrimChangeEveryTrackInOneStep)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& panel = *g.panel;
    auto& pitch = panel.getPitchStepper();
    const auto before = g.steps();
    const auto centre = pitch.getLocalBounds().toFloat().getCentre();
    const auto up = centre.translated (0.0f, -(float)pitch.getWidth() / 12.0f - 0.5f);

    Mouse::press (pitch, centre);
    Mouse::drag (pitch, centre, up);
    Mouse::release (pitch, up);
    EXPECT_EQ (pitch.getValue(), 1);
    EXPECT_EQ (pitch.textFromValue (pitch.getValue()), "+1");
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (g.model.getTrackSettings (t).pitch, 1) << "track " << t;
    EXPECT_EQ (g.steps(), before + 1);

    Mouse::click (panel.getTrimToggle(), { 3.0f, 3.0f });
    for (int t = 0; t < 6; ++t)
        EXPECT_TRUE (g.model.getTrackSettings (t).trim) << "track " << t;
    EXPECT_EQ (g.steps(), before + 2);

    // Selecting one track shows its values; with LOCK on the factor switch stops following the model.
    g.model.setTrackSetting (4, &KVEditorModel::TrackSettings::trackFactor, KVTrackFactor::x4);
    g.model.setActiveTrack (5);
    EXPECT_EQ (panel.getFactorSwitch().getSelectedOption(), 4);
    EXPECT_TRUE (panel.getSampleButton (5).isVisible());
    EXPECT_FALSE (panel.getSampleButton (0).isVisible());
    EXPECT_FALSE (panel.getAllToggle().getToggleState());
    panel.getLockToggle().setToggleState (true, juce::dontSendNotification);
    g.model.setTrackSetting (4, &KVEditorModel::TrackSettings::trackFactor, KVTrackFactor::xHalf);
    EXPECT_EQ (panel.getFactorSwitch().getSelectedOption(), 4);
}

// A track without a sample shows no name, and its arrows load nothing and record nothing.
TEST (KVSampleButton, ATrackWithoutASampleStepsNowhere)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& all = g.panel->getSampleButton (0);
    auto& two = g.panel->getSampleButton (2);
    EXPECT_EQ (all.getButtonText(), "Selected: ALL");
    EXPECT_EQ (all.getComponentID(), "sbc0");
    EXPECT_EQ (two.getButtonText(), "");
    const auto before = g.steps();
    two.getNextButton().triggerClick();
    ASSERT_NE (two.getDiceButton(), nullptr);
    two.getDiceButton()->triggerClick();
    KVTest::flushMessages();
    EXPECT_EQ (g.steps(), before);
    EXPECT_EQ (g.model.getSampleName (1), "");
}

// The playback range darkens the loop outside it: with [0.25, 0.5] at zoom 0 the left quarter and
// the right half of the lanes; in dice lock mode red dashes mark both edges.
TEST (KVPlayheadView, TheRangeMasksTheLoopOutsideIt)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    KVTest::Grid g;
    auto& head = g.panel->getPlayheadView();
    const auto alphaAt = [&] (float along)
    {
        const auto image = KVTest::snapshot (head);
        return image.getPixelAt ((int)(along * (float)image.getWidth()), image.getHeight() / 2).getAlpha();
    };
    EXPECT_EQ (alphaAt (0.1f), 0);

    g.panel->getRangeBar().setRange (0.25, 0.5);
    g.panel->getRangeBar().mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                                      {},
                                      {},
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      &head,
                                      &head,
                                      juce::Time(),
                                      {},
                                      juce::Time(),
                                      1,
                                      false });
    EXPECT_GT (alphaAt (0.1f), 0x60);
    EXPECT_EQ (alphaAt (0.4f), 0);
    EXPECT_GT (alphaAt (0.8f), 0x60);

    // Stopped: no line, and a tick repaints nothing.
    head.poll();
    EXPECT_EQ (head.getLastPosition(), -1.0);
}
} // namespace

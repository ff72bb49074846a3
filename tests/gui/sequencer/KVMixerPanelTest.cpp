#include "gui/sequencer/KVMixerPanel.h"
#include "tests/gui/sequencer/KVBottomFixture.h"

#include <gtest/gtest.h>

namespace
{
struct Mixer : KVTest::BottomFixture
{
    KVMixerPanel mixer{ model };
    Mixer()
    {
        mixer.setBounds (0, 0, 1000, 419);
        mixer.setVisible (true);
    }

    uint8_t volume (int t) { return model.getTrackSettings (t).volume; }
    juce::Point<float> column (int t, float y) { return { 160.0f + 90.0f * (float)t + 45.0f, y }; }
};
} // namespace

// The page's geometry at the size the editor gives it at 1000 pixels wide.
TEST (KVMixerPanel, LaysOutItsColumnsSlidersAndResetButton)
{
    Mixer m;
    EXPECT_EQ (m.mixer.getTrackSliderArea(), juce::Rectangle<int> (160, 119, 540, 268));
    EXPECT_EQ (m.mixer.getMasterSliderArea(), juce::Rectangle<int> (750, 119, 90, 268));
    EXPECT_EQ (m.mixer.getResetButton().getBounds(), juce::Rectangle<int> (854, 362, 90, 33));
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (m.mixer.getSoloButton (t).getBounds(), juce::Rectangle<int> (160 + 90 * t, 20, 90, 29));
        EXPECT_EQ (m.mixer.getMuteButton (t).getBounds(), juce::Rectangle<int> (160 + 90 * t, 49, 90, 29));
        EXPECT_EQ (m.mixer.getPanStepper (t).getBounds(), juce::Rectangle<int> (160 + 90 * t, 78, 90, 29));
    }

    // The capsule of track 1 (x = 160 + 9 + 31, 9 wide) is drawn full to 90 % in its colour.
    const auto image = KVTest::snapshotAndSave (m.mixer, "mixer-page");
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (204, 300), KVColours::track[0]));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (204, 125), KVColours::controlDark));
}

// Typed pans, as a person types them into the stepper's field.
TEST (KVMixerPanel, PanSteppersShowAndReadLeftCentreRight)
{
    EXPECT_EQ (KVMixerPanel::panToText (-25), "L25");
    EXPECT_EQ (KVMixerPanel::panToText (0), "C");
    EXPECT_EQ (KVMixerPanel::panToText (7), "R7");

    struct Typed
    {
        const char* text;
        int pan;
    };
    Mixer m;
    for (auto c : { Typed{ "l25", -25 }, Typed{ "L60", -50 }, Typed{ "R12", 12 }, Typed{ "c", 0 }, Typed{ "25", 25 } })
    {
        auto& stepper = m.mixer.getPanStepper (2);
        KVTest::Mouse::doubleClick (stepper, stepper.getLocalBounds().getCentre().toFloat());
        auto* editor = stepper.getTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (c.text);
        editor->onReturnKey();
        EXPECT_EQ (m.model.getTrackSettings (2).pan, c.pan) << c.text;
        EXPECT_EQ (stepper.getValue(), c.pan) << c.text;
    }
}

// A press on a slider sets the value under it; a drag carries the edit across the columns; a
// press on the master never writes a track.
TEST (KVMixerPanel, SliderDragsMoveAcrossTracksAsOneStep)
{
    Mixer m;
    KVTest::Mouse::press (m.mixer, m.column (1, 119.0f));
    EXPECT_EQ (m.volume (1), 100);
    KVTest::Mouse::drag (m.mixer, m.column (1, 119.0f), m.column (3, 119.0f + 235.0f));
    KVTest::Mouse::drag (m.mixer, m.column (1, 119.0f), { 990.0f, 500.0f });
    KVTest::Mouse::release (m.mixer, { 990.0f, 500.0f });
    EXPECT_EQ (m.volume (3), 0);
    EXPECT_EQ (m.volume (5), 0) << "beyond the last column the last track is written";
    EXPECT_EQ (m.volume (0), 90);

    m.model.undo();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (m.volume (t), 90) << "one undo step for the whole drag";

    KVTest::Mouse::click (m.mixer, { 795.0f, 200.0f });
    EXPECT_LT (m.model.getSequencerSettings().masterVolume, 90);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (m.volume (t), 90);

    KVTest::Mouse::doubleClick (m.mixer, { 795.0f, 200.0f });
    EXPECT_EQ (m.model.getSequencerSettings().masterVolume, 90);
}

// Pressing S of track 1 and dragging across the M row solos every column passed, as one step.
TEST (KVMixerPanel, SoloDragPaintsEveryColumnPassed)
{
    Mixer m;
    auto& s = m.mixer.getSoloButton (0);
    const auto start = s.getLocalBounds().getCentre().toFloat();
    KVTest::Mouse::press (s, start);
    for (int t = 1; t <= 3; ++t)
        KVTest::Mouse::drag (s, start, start + juce::Point<float> (90.0f * (float)t, 30.0f));
    KVTest::Mouse::release (s, start + juce::Point<float> (270.0f, 30.0f));

    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (m.model.getTrackSettings (t).solo, t <= 3) << t;
        EXPECT_EQ (m.mixer.getSoloButton (t).getToggleState(), t <= 3) << t;
    }
    m.model.undo();
    for (int t = 0; t < 4; ++t)
        EXPECT_FALSE (m.model.getTrackSettings (t).solo);
}

// RESET clears solo and mute, restores every volume to 90 and keeps the pans.
TEST (KVMixerPanel, ResetRestoresTheDefaultMixButKeepsPans)
{
    Mixer m;
    m.model.setTrackSetting (1, &KVEditorModel::TrackSettings::solo, true);
    m.model.setTrackSetting (2, &KVEditorModel::TrackSettings::mute, true);
    m.model.setTrackSetting (3, &KVEditorModel::TrackSettings::volume, 40);
    m.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 20);
    m.model.setTrackSetting (4, &KVEditorModel::TrackSettings::pan, -30);
    KVTest::Mouse::centreClick (m.mixer.getResetButton());

    for (int t = 0; t < 6; ++t)
    {
        const auto s = m.model.getTrackSettings (t);
        EXPECT_FALSE (s.solo || s.mute);
        EXPECT_EQ (s.volume, 90);
    }
    EXPECT_EQ (m.model.getSequencerSettings().masterVolume, 90);
    EXPECT_EQ (m.model.getTrackSettings (4).pan, -30);
    EXPECT_FALSE (m.mixer.getSoloButton (1).getToggleState());
    EXPECT_FALSE (m.mixer.getMuteButton (2).getToggleState());
}

// A press above the sliders (but not on a control) or right of them, released over the page, is
// the click that closes it; the band just above the sliders does nothing.
TEST (KVMixerPanel, OnlyPressesFarFromTheSlidersClickThePage)
{
    struct Press
    {
        juce::Point<float> at;
        bool click;
    };
    Mixer m;
    for (auto c : { Press{ { 100.0f, 10.0f }, true }, Press{ { 960.0f, 200.0f }, true },
                    Press{ { 300.0f, 110.0f }, false }, Press{ { 100.0f, 300.0f }, false } })
    {
        int clicks = 0;
        m.mixer.onClick = [&] { ++clicks; };
        KVTest::Mouse::click (m.mixer, c.at);
        EXPECT_EQ (clicks, c.click ? 1 : 0) << c.at.toString();
    }
}

// The meters follow the levels the render publishes: a playing track and the main output move,
// a silent track stays at 0.
TEST (KVMixerPanel, MetersFollowTheRenderedLevels)
{
    Mixer m;
    ASSERT_TRUE (m.loadTrack (0));
    for (uint8_t step = 0; step < 16; ++step)
        m.model.setTrackActiveOnStep (0, step, true);
    m.model.setSyncToHost (false);
    m.model.setPlaying (true);

    juce::AudioBuffer<float> buffer (m.processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 400 && m.model.readDisplay().meters[0] <= 0.0f; ++block)
    {
        const juce::ScopedLock sl (m.processor->getCallbackLock());
        m.processor->processBlock (buffer, midi);
    }

    m.mixer.pollMeters();
    const auto display = m.model.readDisplay();
    EXPECT_GT (m.mixer.getMeter (0).level, 0.0f);
    EXPECT_EQ (m.mixer.getMeter (0).level, display.meters[0]);
    EXPECT_EQ (m.mixer.getMeter (1).level, 0.0f);
    EXPECT_GT (m.mixer.getMeter (6).level, 0.0f);
    EXPECT_EQ (m.mixer.getMeter (7).level, display.meters[7]);
    EXPECT_FALSE (m.mixer.getMeter (6).clip);
    KVTest::snapshotAndSave (m.mixer, "mixer-page-playing");
}

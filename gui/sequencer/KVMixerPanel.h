#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVStepper.h"
#include "gui/common/KVTextButton.h"
#include "gui/common/vek/Animator.h"
#include "gui/sequencer/KVLevelIndicator.h"
#include "gui/sequencer/KVOverlayPage.h"

#include <array>
#include <memory>

/**
    The mixer page over the track grid: per track a solo "S" and a mute "M" button, a pan stepper,
    a level meter and a vertical volume slider with the track's icon and number; a master slider
    with a two-channel meter; RESET. Every edit is one undo step through the model's door (a drag
    across sliders or S and M buttons is one); the page redraws from the tracks' and sequencer's
    notices and polls the meters on the shared 20 ms clock while it shows.

    The page itself is a button: a press right of the track sliders or well above them, released
    over it, is its click, which the editor answers by closing it. Message thread only.
*/
class KVMixerPanel : public KVOverlayPage, private KVSequencerListener, private KVTrackListener
{
public:
    /** The vertical level bar the track rows use too. */
    using LevelIndicator = KVLevelIndicator;

    /** Message thread. */
    explicit KVMixerPanel (KVEditorModel& model);
    /** Message thread. */
    ~KVMixerPanel() override;

    /** Any thread. A pan as its stepper shows it: "C", "L25", "R7". */
    static juce::String panToText (int pan);
    /** Any thread. A typed pan: text beginning with "C" is 0, else its trailing number, negative
        when it begins with "L" (either case); the stepper clamps it. */
    static int panFromText (const juce::String& text);

    /** Message thread. The children, for the editor's MIDI-learn layer and tests. */
    KVTextButton& getSoloButton (int track) { return *solo[(size_t)track]; }
    KVTextButton& getMuteButton (int track) { return *mute[(size_t)track]; }
    KVStepper& getPanStepper (int track) { return *pan[(size_t)track]; }
    KVTextButton& getResetButton() { return *reset; }
    LevelIndicator& getMeter (int index); ///< 0-5 the tracks, 6 and 7 the master's left and right
    juce::Rectangle<int> getTrackSliderArea() const noexcept { return trackArea; }
    juce::Rectangle<int> getMasterSliderArea() const noexcept { return masterArea; }

    /** Message thread. One meter poll, as the clock makes it while the page shows. */
    bool pollMeters();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;
    void visibilityChanged() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    /** The page's proportions, in percent of its width (W), its height (H) or a column's width (C). */
    struct Share
    {
        static constexpr float column = 9.0f;        // W
        static constexpr float marginX = 16.0f;      // W
        static constexpr float marginY = 5.0f;       // H
        static constexpr float buttonsGap = 3.0f;    // H: between the buttons and the sliders
        static constexpr float buttonRow = 7.0f;     // H: solo, mute and pan rows
        static constexpr float meter = 2.0f;         // C
        static constexpr float meterBottom = 8.0f;   // H: the meters stop this far above the sliders' end
        static constexpr float masterMeter = 20.0f;  // C: the master's first meter from its column's left
        static constexpr float resetButton = 8.0f;   // H
        static constexpr float resetDrop = 2.0f;     // H: the reset button below the master column
        static constexpr float sliderInset = 10.0f;  // C
        static constexpr float sliderNarrow = 20.0f; // C
        static constexpr float labelHeight = 8.0f;   // H
        static constexpr float labelDrop = 1.0f;     // H
        static constexpr float labelTrim = 2.0f;     // H
        static constexpr float thumb = 30.0f;        // C
        static constexpr float textInset = 1.2f;     // H
        static constexpr float textTrim = 2.4f;      // H
        static constexpr float scaleX = 35.0f;       // C
        static constexpr float valueText = 2.0f;     // H: the slider's value text
        static constexpr float grabAbove = 5.0f;     // H: presses this far above the sliders still grab them
    };

    void masterVolumeChanged (uint8_t volume) override;
    void soloChanged (uint8_t track, bool on) override;
    void muteChanged (uint8_t track, bool on) override;
    void volumeChanged (uint8_t track, uint8_t volume) override;
    void panChanged (uint8_t track, int8_t value) override;

    void drawSlider (juce::Graphics& g, juce::Rectangle<float> r, uint8_t index) const;
    void buildTrack (int track);
    std::unique_ptr<KVTextButton> makeTrackButton (int track, bool isSolo);
    int columnAt (int x) const;
    uint8_t volumeAt (float y) const;
    void paintAcross (const juce::MouseEvent& e);

    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    int columnWidth = 0;
    juce::Rectangle<int> trackArea, masterArea;
    std::array<std::unique_ptr<KVTextButton>, 6> solo, mute;
    std::array<std::unique_ptr<KVStepper>, 6> pan;
    std::array<std::unique_ptr<juce::Drawable>, 6> icons;
    std::array<std::unique_ptr<LevelIndicator>, 8> meters; // tracks 1-6, master left and right
    std::unique_ptr<KVTextButton> reset;
    std::array<uint8_t, 7> volumes{}; // master, then tracks 1-6: what the sliders draw, kept from the notices
    bool volumeDrag = false;
    juce::Point<int> pressPosition;
    KVEditorModel::Gesture gesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVMixerPanel)
};

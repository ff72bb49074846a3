#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVTextButton.h"

#include <memory>

/**
    The header's transport strip: play/stop at the left, the tempo in the middle, SYNC at the right.
    Its controls keep no state of their own: they show the transport as the model reports it, and a
    tempo drag or a typed tempo is one undo step. Message thread only.
*/
class KVTransportController : public juce::Component, KVPlayheadListener, KVStateListener
{
public:
    /** The tempo number: a drag moves it in whole beats per minute, a typed value keeps its
        hundredths; text that is not a number leaves the tempo alone. */
    class TempoSlider : public juce::Slider
    {
    public:
        TempoSlider();
        /** Message thread. */
        double snapValue (double value, juce::Slider::DragMode mode) override;
        /** Message thread. The typed number, or the current value for text that is not one. */
        double getValueFromText (const juce::String& text) override;
    };

    /** Draws only the tempo's number, in the program's font and colours. */
    class TempoSliderLAF : public KVDefaultLAF
    {
    public:
        /** The number's text editor: a little taller than the label, so the caret fits. */
        class SliderTextBox : public juce::Label
        {
        public:
            void resized() override;
            juce::TextEditor* createEditorComponent() override;
        };

        float fontHeightPercent = 30.0f; ///< of the label's height

        juce::Font getLabelFont (juce::Label& label) override;
        void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                               juce::Slider&) override;
        juce::Label* createSliderTextBox (juce::Slider& slider) override;
    };

    /** Message thread. Shows the model's transport and follows it from then on. */
    explicit KVTransportController (KVEditorModel& model);
    /** Message thread. A tempo gesture still open ends as one step. */
    ~KVTransportController() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The controls, for the editor's MIDI-learn overlay and tests. */
    juce::Button& getPlayButton() noexcept { return *playButton; }
    juce::Button& getSyncButton() noexcept { return *syncButton; }
    TempoSlider& getTempoSlider() noexcept { return *tempoSlider; }

private:
    void syncToHostChanged (bool sync) override;
    void transportChanged (bool playing) override;
    void tempoChanged (double bpm) override;
    void stateReplaced() override;

    void showSync (bool sync);
    void playClicked();
    void syncClicked();

    TempoSliderLAF tempoSliderLAF; // first: it outlives the slider
    KVEditorModel& model;
    std::unique_ptr<KVDrawableButton> playButton;
    std::unique_ptr<KVTextButton> syncButton;
    std::unique_ptr<TempoSlider> tempoSlider;
    KVEditorModel::Gesture tempoGesture; // open from a drag's press (or a typed change) to its end

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVTransportController)
};

#pragma once

#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVTextButton.h"
#include "gui/library/KVLibraryPanel.h"

/**
    One track's strip in the library page: a tall track button that previews the track's sample
    while held, solo, mute, dice, lock and clear buttons, the sample's name with previous and next
    arrows (a click opens a file dialog), and a drop target for samples, presets and files. It
    follows the track's solo, mute, sample lock and sample, and is highlighted while its track is
    the active one or while a drag would land on it. Its component IDs begin with "sL", which a
    preset row's drag reads. Message thread only.
*/
class KVLibraryPanel::SampleLane : public juce::Component,
                                   public juce::DragAndDropTarget,
                                   public juce::FileDragAndDropTarget,
                                   KVAudioFileListener,
                                   KVTrackListener,
                                   KVDiceTrackListener
{
public:
    /** The dice icon the page flashes over the dice button after "Randomize All". */
    class BlinkImage : public juce::Component
    {
    public:
        BlinkImage() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;
    };

    /** The sample's name between previous and next arrows; acts on release. */
    class SampleButton : public juce::Button
    {
    public:
        SampleButton (KVEditorModel& model, uint8_t track);
        KVDrawableButton previousButton, nextButton;
        void resized() override;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        KVEditorModel& model;
        const uint8_t track;
    };

    /** Message thread. */
    SampleLane (uint8_t index, KVLibraryPanel* panel);
    ~SampleLane() override;

    const uint8_t index;
    bool highlighted = false;

    juce::TextButton trackButton;
    KVTextButton soloButton, muteButton;
    KVDrawableButton diceButton, lockButton, clearButton;
    SampleButton sampleButton;
    BlinkImage blinkImage;

    /** Message thread. Highlights this lane, or for presets all six, while an item drag is over it. */
    void setHighlited (const SourceDetails& details, bool on);
    /** Message thread. Highlights the lanes that dragged files would load into. */
    void setHighlited (const juce::StringArray& paths, bool on);

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void fileUpdated() override;
    void soloChanged (uint8_t, bool on) override;
    void muteChanged (uint8_t, bool on) override;
    void diceTrackSampleLockedChanged (uint8_t, bool on) override;
    void openSampleDialog();
    void setHighlight (bool on);

    KVLibraryPanel* const panel;
    KVEditorModel& model;
};

/** The look of the lanes' track buttons: the track's colour while held, the sample icon and the
    number, lit while the track sounds. The track index is the trailing number of the button's ID. */
class KVLibraryPanel::KVTrackButtonLAF : public KVDefaultLAF
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
};

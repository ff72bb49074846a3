#pragma once

#include "gui/common/KVDrawableButton.h"
#include "gui/library/KVSampleList.h"

#include <memory>

/**
    The controls of a visible sample row: the file name, a play button held to preview, a love
    button, a locate button that shows the file in the file manager and, among the user samples
    and exported loops, an erase button. A press selects the row, a double-click loads the file
    into the active track, a drag (or a press held still for 400 ms) carries the file to the lanes.
    Message thread only.
*/
class KVSampleList::SampleItem::SampleComponent : public juce::Button, juce::Timer
{
public:
    /** Message thread. */
    explicit SampleComponent (SampleItem& item);
    ~SampleComponent() override;

    /** Message thread. The image of a drag of this row. */
    juce::Image dragImage() const;
    /** Message thread. Starts dragging the file, when it exists. */
    void startDragging();

    SampleItem& item;
    std::unique_ptr<KVDrawableButton> playButton, loveButton, locateButton; ///< only for an existing file
    std::unique_ptr<KVDrawableButton> eraseButton; ///< only among user samples and exported loops

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void paintButton (juce::Graphics&, bool, bool) override;

private:
    void timerCallback() override;
    void selectAlone();

    KVEditorModel& model;
    const juce::String text; ///< the file name without extension

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleComponent)
};

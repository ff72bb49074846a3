#pragma once

#include "core/KVEditorModel.h"
#include "gui/sequencer/KVSampleButton.h"

#include <array>
#include <memory>

/** The step grid: the area of the track grid where the pattern is painted. */
class KVSequenceView : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

/**
    The track grid: the six tracks' header, lanes and step grid. This version holds what the editor
    reads of it (the seven sample buttons, the step view and the zoom scroll bar, where the wheel
    zooms) and follows the grid's zoom; the grid's own editing comes with its panels.
    Message thread only.
*/
class KVSequencerPanel : public juce::Component, private KVManagerListener
{
public:
    /** Message thread. */
    explicit KVSequencerPanel (KVEditorModel& model);
    ~KVSequencerPanel() override;

    /** Message thread. Selection `index`: 0 ALL, 1-6 the tracks. */
    KVSampleButton& getSampleButton (int index) { return *sampleButtons[(size_t)juce::jlimit (0, 6, index)]; }
    /** Message thread. The step view, whose screen bounds the wheel zoom reads. */
    KVSequenceView& getSequenceView() noexcept { return sequenceView; }
    /** Message thread. The horizontal zoom scroll bar (visible range: fractions of the loop). */
    juce::ScrollBar& getZoomScrollBar() noexcept { return zoomScrollBar; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void scaleStateChanged() override;
    void activeTrackChanged (uint8_t track) override;
    void showZoom();

    KVEditorModel& model;
    std::array<std::unique_ptr<KVSampleButton>, 7> sampleButtons;
    KVSequenceView sequenceView;
    juce::ScrollBar zoomScrollBar{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSequencerPanel)
};

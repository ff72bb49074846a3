#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/vek/Animator.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The transparent overlay over the lanes: darkens the loop outside the playback range, draws the
    playhead line while the transport runs and marks dice lock mode with red dashed edges. Polls the
    audio thread's published display copy on the editor's clock and repaints only the strips the
    line leaves and enters. Deaf to the mouse. Message thread only.
*/
class KVPlayheadView : public juce::Component, private KVDiceListener, private KVPlayheadListener
{
public:
    /** Message thread. */
    explicit KVPlayheadView (KVEditorModel& model);
    ~KVPlayheadView() override;

    /** Message thread. The range the range bar just wrote (its writes send no notice). */
    void setRange (juce::Range<double> range);
    /** Message thread. One tick of the clock: follows the display copy; true when the line or the
        visible window moved. */
    bool poll();
    /** Message thread. The line's place as a fraction of the visible window, -1 when none. */
    double getLastPosition() const noexcept { return lastPosition; }
    /** Message thread. The area of the last partial repaint (after a wrap, the bounds of its two strips). */
    juce::Rectangle<int> getRepaintArea() const noexcept { return repaintArea; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void diceLockModeChanged (bool) override { repaint(); }
    void rangeChanged (const juce::Range<double>& r) override { setRange (r); }
    juce::Rectangle<int> stripAround (double from, double to) const;

    static constexpr double lineWidth = 0.002; // of the view's width
    static constexpr int edgePixels = 2;

    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    juce::Range<double> range{ 0.0, 1.0 };
    juce::Range<double> window{ 0.0, 1.0 };
    double lastPosition = -1.0;
    bool lastPlaying = false;
    int64_t lastSamplePosition = 0;
    juce::Rectangle<int> repaintArea;
    float contentWidth = 0.0f, dash = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPlayheadView)
};

#pragma once

#include "core/KVEditorModel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    The playback range above the lanes: the red part of the loop that the transport plays. Either
    end or the whole range drags, a click beside it moves the nearer end there, a double-click
    plays the whole loop again; with snap on, ends land on whole steps. Follows the grid's zoom.
    Each gesture that changes the range is one undo step. Message thread only.
*/
class KVRangeBar : public juce::Component, private KVPlayheadListener
{
public:
    /** Message thread. */
    explicit KVRangeBar (KVEditorModel& model);
    ~KVRangeBar() override;

    /** Message thread. The one writer of the playback range from the editor: snaps, refuses empty
        and unchanged ranges, opens the gesture's undo step, writes without a notice. */
    void setRange (double start, double end);
    /** Message thread. The range shown. */
    juce::Range<double> getShownRange() const noexcept { return { start, end }; }
    /** Message thread. Re-reads the range (after a whole-state change). */
    void refresh();

    /** Called after each write of the bar's own (which sends no notice). */
    std::function<void (juce::Range<double>)> onRangeWritten;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    enum Mode
    {
        leftEdge,
        rightEdge,
        move,
        jump,
        none
    };

    void rangeChanged (const juce::Range<double>& range) override;
    float xOf (double fraction) const;
    double fractionAt (float x) const;
    int zoneAt (float x) const; // 0 left handle, 1 right handle, -1 neither

    KVEditorModel& model;
    KVEditorModel::Gesture gesture;
    int mode = none;
    double start = 0.0, end = 1.0;
    double moveStart = 0.0, moveEnd = 1.0;
    float reachLeft = 0.0f, reachRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVRangeBar)
};

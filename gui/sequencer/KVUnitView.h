#pragma once

#include "core/KVEditorModel.h"
#include "gui/sequencer/KVGridGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KVSequenceView;
class KVWaveformView;

/**
    The base of the slice unit editors that cover a track's lane while their unit is active: the
    slice geometry at the current zoom, the painting frame (slice lines, lock strips), a copy of
    the track's slices, and the forwarding of command-key gestures to the step grid.
    Transparent; takes the mouse. Message thread only.
*/
class KVUnitView : public juce::Component, protected KVTrackListener, protected KVUnitListener
{
public:
    /** Message thread. `stepGrid` receives command-key gestures; `lane` (may be null) is the
        track's waveform lane, repainted after edits that change what it draws. */
    KVUnitView (uint8_t track, KVUnitType type, KVEditorModel& model, KVSequenceView* stepGrid, KVWaveformView* lane);
    ~KVUnitView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. Re-reads the track's slices and repaints (notices, whole-state changes). */
    void refresh();

    const uint8_t track;
    const KVUnitType type;

protected:
    void slicerModeChanged (uint8_t, KVSlicerMode) override { refresh(); }
    void mapUpdated (uint8_t) override { refresh(); }
    void unitUpdated() override { refresh(); }

    /** Draws one slice into its column; the base draws nothing. */
    virtual void paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area);

    /** The slice under `x`, kept within the slices the track plays (a pointer on the right edge
        takes the last one). */
    int sliceAt (float x) const;
    int sliceCount() const { return juce::jlimit (1, 64, slices.sliceCount); }
    bool isLocked (int slice) const
    {
        return slices.locked[(size_t)kvIndex (type)][(size_t)juce::jlimit (0, 63, slice)];
    }
    /** Repaints the strip of `delta` slices ending at the pointer (and, with `lane`, the lane's). */
    void repaintStrip (float x, int delta, bool lane);
    /** Re-reads the slices after an own edit, which sends no notice. */
    void reread() { slices = model.getTrackSlices (track); }
    /** Starts forwarding when the command key is down; true when it did. */
    bool forwardDown (const juce::MouseEvent& e);
    bool forwardDrag (const juce::MouseEvent& e);
    bool forwardUp (const juce::MouseEvent& e);
    /** Gives slices after `lastSlice` up to `slice` the lock state of `lastSlice`. */
    void spreadLock (int slice);

    KVEditorModel& model;
    KVSequenceView* stepGrid;
    KVWaveformView* lane;
    KVEditorModel::TrackSlices slices;
    KVEditorModel::Gesture gesture;
    float sliceFraction = 1.0f / 16.0f, contentWidth = 0.0f, sliceWidth = 0.0f;
    uint8_t firstVisible = 0, lastVisible = 15;
    uint8_t lastSlice = 255;
    bool forwarding = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVUnitView)
};

/** A unit editor that holds a number per slice: the value follows the pointer's height, drags
    fill skipped slices on a straight line, the right button paints the default. */
class KVValueUnitView : public KVUnitView
{
public:
    using KVUnitView::KVUnitView;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

protected:
    virtual int valueFromY (float y) const = 0;
    virtual int defaultValue() const = 0;
    virtual int valueOf (uint8_t slice) const = 0;
    /** The value box's top edge for value `v` in an editor `h` high. */
    virtual float boxTop (int v, float h) const = 0;
    virtual juce::String label (int v) const { return juce::String (v); }
    void paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area) override;
    void write (int slice, int value);
};

/** The Pitch unit's editor: semitones -12..12 per slice. */
class KVPitchView : public KVValueUnitView
{
public:
    /** Message thread. */
    KVPitchView (uint8_t track, KVEditorModel& model, KVSequenceView* stepGrid)
        : KVValueUnitView (track, KVUnitType::pitch, model, stepGrid, nullptr)
    {
    }

protected:
    int valueFromY (float y) const override;
    int defaultValue() const override { return 0; }
    int valueOf (uint8_t s) const override { return slices.slices[s].pitch; }
    float boxTop (int v, float h) const override;
    juce::String label (int v) const override { return v > 0 ? "+" + juce::String (v) : juce::String (v); }
};

/** The Volume unit's editor: 0-100 per slice. */
class KVVolumeView : public KVValueUnitView
{
public:
    /** Message thread. */
    KVVolumeView (uint8_t track, KVEditorModel& model, KVSequenceView* stepGrid)
        : KVValueUnitView (track, KVUnitType::volume, model, stepGrid, nullptr)
    {
    }

protected:
    int valueFromY (float y) const override;
    int defaultValue() const override;
    int valueOf (uint8_t s) const override { return slices.slices[s].volume; }
    float boxTop (int v, float h) const override;
};

/** The Density unit's editor: a repeat index 0-5 per slice; repaints the lane, whose drawing
    shows the repeats. */
class KVDensityView : public KVValueUnitView
{
public:
    /** Message thread. */
    KVDensityView (uint8_t track, KVEditorModel& model, KVSequenceView* stepGrid, KVWaveformView* lane)
        : KVValueUnitView (track, KVUnitType::density, model, stepGrid, lane)
    {
    }

protected:
    int valueFromY (float y) const override;
    int defaultValue() const override { return 0; }
    int valueOf (uint8_t s) const override { return slices.slices[s].density; }
    float boxTop (int v, float h) const override;
    juce::String label (int v) const override;
};

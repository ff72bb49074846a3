#pragma once

#include "core/KVEditorModel.h"
#include "gui/sequencer/KVGridGeometry.h"
#include "gui/sequencer/KVPaintCache.h"
#include "gui/sequencer/KVSequenceView.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    One track's waveform lane: a bar per display point, drawn as the track plays it (offset,
    segment, Re-arrange, Reverse and Density applied) from the waveform summary, in the track's
    colour inside active steps; on the sequencer page it also marks the track's locked steps.
    Opaque over the step grid, whose part under the lane it draws as its backdrop, and kept with
    that backdrop in an image (`KVPaintCache`) that is drawn again only when the lane repaints: for
    its sample, slices, pattern, zoom, page, size or scale. The playhead moving over it costs a copy.
    Deaf to the mouse: the step grid below takes the clicks, the unit editors lie above.
    Message thread only.
*/
class KVWaveformView : public juce::Component,
                       private KVSequencerListener,
                       private KVTrackListener,
                       private KVAudioFileListener,
                       private KVUnitListener
{
public:
    /** Message thread. */
    KVWaveformView (uint8_t track, KVEditorModel& model, const KVGridGeometry& geometry,
                    const KVSequenceView& backdrop);
    ~KVWaveformView() override;

    /** Message thread. Re-reads the track's slices, pattern row and cue flags, then repaints `area`
        (the whole lane when empty). The unit editors call it after their silent edits. */
    void refresh (juce::Rectangle<int> area = {});

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. How many times the lane's image was drawn again, wholly or in part. */
    int getImageRebuilds() const noexcept { return cache->getRebuilds(); }

    const uint8_t track;

private:
    void sequenceUpdated() override { refresh(); }
    void applyEffectsInCueModeChanged (bool) override;
    void cueFlagChanged (uint8_t index, bool on) override;
    void stepChanged (uint8_t) override { refresh(); }
    void trackFactorChanged (uint8_t, KVTrackFactor) override { refresh(); }
    void unitUpdated() override { refresh(); }
    void waveformUpdated() override { repaint(); }
    void paintLocks (juce::Graphics& g);

    static constexpr KVUnitType laneUnits[] = { KVUnitType::sequencer, KVUnitType::rearrange, KVUnitType::reverse,
                                                KVUnitType::density }; // position, re-arrange, reverse, density

    KVEditorModel& model;
    const KVGridGeometry& geometry;
    const KVSequenceView& backdrop;
    KVPaintCache* cache; // owned by the component
    KVEditorModel::TrackSlices slices;
    KVEditorModel::Steps pattern{}, locks{};
    std::array<bool, 7> cue{};
    bool applyEffectsInCue = true;
    float pointWidth = 0.0f;
    juce::Rectangle<float> bar;
    juce::RectangleList<float> inactiveBars, activeBars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVWaveformView)
};

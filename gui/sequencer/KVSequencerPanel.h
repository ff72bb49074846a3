#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVComboLAF.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVSwitch.h"
#include "gui/common/KVTextButton.h"
#include "gui/sequencer/KVGridGeometry.h"
#include "gui/sequencer/KVPitchStepper.h"
#include "gui/sequencer/KVPlayheadView.h"
#include "gui/sequencer/KVRangeBar.h"
#include "gui/sequencer/KVRearrangeView.h"
#include "gui/sequencer/KVReverseView.h"
#include "gui/sequencer/KVSampleButton.h"
#include "gui/sequencer/KVSequenceView.h"
#include "gui/sequencer/KVTrackView.h"
#include "gui/sequencer/KVUnitView.h"
#include "gui/sequencer/KVWaveformView.h"

#include <array>
#include <memory>

/**
    The track grid: the header bar with the selected track's controls and the range bar, six
    track rows (header row, waveform lane, step grid or the active unit's editors) and the zoom
    strip. Owns every child, lays them out as proportions of its size, keeps the grid geometry the
    lanes share, follows the active unit, the zoom and the selected track, and loads audio files
    and folders dropped on its rows or on the sample button. Message thread only.
*/
class KVSequencerPanel : public juce::Component,
                         public juce::FileDragAndDropTarget,
                         private KVManagerListener,
                         private KVTrackListener,
                         private KVStateListener,
                         private juce::ScrollBar::Listener
{
public:
    /** The zoom scroll bar's look: a thin dark track with a red thumb. */
    class ScrollBarLAF : public KVDefaultLAF
    {
    public:
        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                            int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    };

    /** The SLICE combo's look. Its value has only the room right of the SLICE label, so its text
        box has no insets (the default ones would shorten "16" to ".."). */
    class SliceComboLAF : public KVComboLAF
    {
    public:
        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    };

    /** Message thread. */
    explicit KVSequencerPanel (KVEditorModel& model);
    ~KVSequencerPanel() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    void fileDragEnter (const juce::StringArray& paths, int x, int y) override;
    void fileDragMove (const juce::StringArray& paths, int x, int y) override;
    void fileDragExit (const juce::StringArray& paths) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** Message thread. A drag from an S, M, lock or erase button of a track row: gives the rows
        the pointer enters that button's setting. */
    void onTrackButtonDrag (const juce::MouseEvent& e);

    // Children, for the editor (wheel, sample buttons, MIDI-learn boxes) and for tests.
    /** Message thread. Selection `index`: 0 ALL, 1-6 the tracks. */
    KVSampleButton& getSampleButton (int index) { return *sampleButtons[(size_t)juce::jlimit (0, 6, index)]; }
    KVSequenceView& getSequenceView() noexcept { return *sequenceView; }
    juce::ScrollBar& getZoomScrollBar() noexcept { return *zoomScrollBar; }
    KVTrackView::TrackToggle& getAllToggle() noexcept { return *allToggle; }
    KVPitchStepper& getPitchStepper() noexcept { return *pitchStepper; }
    KVTextButton& getTrimToggle() noexcept { return *trimToggle; }
    KVTextButton& getLockToggle() noexcept { return *lockToggle; }
    KVDrawableButton& getOffsetLeft() noexcept { return *offsetLeft; }
    KVDrawableButton& getOffsetRight() noexcept { return *offsetRight; }
    KVSwitch& getFactorSwitch() noexcept { return *factorSwitch; }
    juce::ComboBox& getSliceCombo() noexcept { return *sliceCombo; }
    KVDrawableButton& getMagnet() noexcept { return *magnet; }
    KVRangeBar& getRangeBar() noexcept { return *rangeBar; }
    KVTextButton& getZoomIn() noexcept { return *zoomIn; }
    KVTextButton& getZoomOut() noexcept { return *zoomOut; }
    KVTrackView& getTrackView (int t) { return *trackViews[(size_t)juce::jlimit (0, 5, t)]; }
    KVWaveformView& getWaveformView (int t) { return *waveformViews[(size_t)juce::jlimit (0, 5, t)]; }
    /** Unit editor of track `t` for the slice unit `unit`. */
    KVUnitView& getUnitView (int t, KVUnitType unit)
    {
        return *unitViews[(size_t)juce::jlimit (0, 5, t)][(size_t)juce::jlimit (0, 4, kvIndex (unit))];
    }
    KVPlayheadView& getPlayheadView() noexcept { return *playheadView; }
    const KVGridGeometry& getGeometry() const noexcept { return geometry; }
    /** The lane area: the six rows' lanes, in the panel's coordinates. */
    juce::Rectangle<int> getLaneArea() const noexcept { return laneArea; }

private:
    /** The panel's proportions, in percent of its width (W) or height (H). */
    struct Share
    {
        static constexpr float row = 13.5f;            // H: the header and each track row
        static constexpr float leftColumn = 7.4f;      // W: the track buttons; the zoom buttons' columns too
        static constexpr float rangeBar = 5.5f;        // H
        static constexpr float headerTop = 1.6f;       // H: above the header's controls
        static constexpr float headerInset = 3.0f;     // W: the header's controls inside the lanes' width
        static constexpr float headerInsetWide = 7.9f; // W: the same while the slice box is hidden
        static constexpr float sampleButton = 20.2f;   // W
        static constexpr float pitchStepper = 10.4f;   // W
        static constexpr float sliceBox = 9.8f;        // W
        static constexpr float factorSwitch = 21.0f;   // W
        static constexpr float trimToggle = 7.4f;      // W
        static constexpr float offsetArrow = 40.0f;    // of the room left between pitch and slots
    };

    // KVSequencerPanel.cpp
    void createLanes();
    void updateGeometry();
    void showZoom();
    void activeUnitChanged (KVUnitType unit) override;
    void scaleStateChanged() override;
    void stateReplaced() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    // KVSequencerPanelHeader.cpp
    void createHeader();
    void layoutHeader();
    void paintHeader (juce::Graphics& g);
    void showTrack (int track);
    void activeTrackChanged (uint8_t track) override;
    void snapRangeToGridChanged (bool on) override;
    void slicerModeChanged (uint8_t track, KVSlicerMode mode) override;
    void trackFactorChanged (uint8_t track, KVTrackFactor factor) override;
    void trimChanged (uint8_t track, bool on) override;
    void pitchChanged (uint8_t track, int8_t pitch) override;
    bool follows (uint8_t track) const;
    void shiftOffsets (int by);

    // KVSequencerPanelFiles.cpp
    juce::Rectangle<int> sampleButtonArea() const { return sampleButtons[0]->getBounds(); }

    KVEditorModel& model;
    ScrollBarLAF scrollBarLAF;
    SliceComboLAF comboLAF;

    KVGridGeometry geometry;
    KVUnitType activeUnit = KVUnitType::sequencer;
    juce::Rectangle<int> laneArea;
    int headerHeight = 0, leftColumn = 0;

    juce::StringArray dragFiles;
    uint8_t dropRow = 255; // also the last row a track-button drag entered
    bool sampleButtonDrop = false;
    bool offsetDrag = false;
    int offsetDragValue = 0;
    KVEditorModel::Gesture offsetGesture;

    std::unique_ptr<KVTrackView::TrackToggle> allToggle;
    std::array<std::unique_ptr<KVSampleButton>, 7> sampleButtons;
    std::unique_ptr<KVPitchStepper> pitchStepper;
    std::unique_ptr<KVTextButton> trimToggle;
    std::unique_ptr<KVDrawableButton> offsetLeft, offsetRight;
    std::unique_ptr<KVSwitch> factorSwitch;
    std::unique_ptr<juce::ComboBox> sliceCombo;
    std::unique_ptr<KVDrawableButton> magnet;
    std::unique_ptr<KVRangeBar> rangeBar;
    std::unique_ptr<juce::ScrollBar> zoomScrollBar;
    std::array<std::unique_ptr<KVTrackView>, 6> trackViews;
    std::unique_ptr<KVSequenceView> sequenceView;
    std::array<std::unique_ptr<KVWaveformView>, 6> waveformViews;
    std::array<std::array<std::unique_ptr<KVUnitView>, 5>, 6> unitViews;
    std::unique_ptr<KVPlayheadView> playheadView;
    std::unique_ptr<KVTextButton> zoomIn, zoomOut;
    std::unique_ptr<KVTextButton> lockToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSequencerPanel)
};

// The unit bars on a real model in the control panel at the editor's default size: their layout,
// the dice steppers' typed values and limits, the shift drag, the pitch bar's mode and fit to
// scale, and a snapshot of each bar.
#include "tests/gui/editor/ControlPanelFixture.h"
#include "tests/gui/support/GuiTestSupport.h"

#include "gui/editor/KVDensityBar.h"
#include "gui/editor/KVPitchBar.h"
#include "gui/editor/KVSequenceBar.h"
#include "shared/KVColours.h"

namespace
{
using Rect = juce::Rectangle<int>;
constexpr auto s16 = KVSlicerMode::slices16, s64 = KVSlicerMode::slices64;

// Drives the real control panel's bars through mouse and typed input and reads the results from
// the model. The counts from undoable() are totals since the last history reset, so a test that
// sets something up through the model resets the history before it counts.
struct UnitBars : ControlPanelFixture
{
    // Units are numbered from -1: the sequence bar is index 0 of unitBars, rearrange (0) is index
    // 1 and pitch (4) is index 5. The static_casts below are unchecked, so a change to the order
    // of the bars has to be matched here.
    KVUnitBar& bar (int unit) { return *panel->unitBars[(size_t)(unit + 1)]; }
    KVSequenceBar& sequence() { return static_cast<KVSequenceBar&> (bar (-1)); }
    KVDensityBar& density() { return static_cast<KVDensityBar&> (bar (2)); }
    KVPitchBar& pitch() { return static_cast<KVPitchBar&> (bar (4)); }

    /** Tracks cut into the given slicer modes; the history empty. */
    void cut (const std::array<KVSlicerMode, 6>& modes)
    {
        // Each slicer change is an undo step of its own, hence the reset after the loop.
        for (uint8_t t = 0; t < 6; ++t)
            model.setTrackSetting (t, &KVEditorModel::TrackSettings::slicerMode, modes[t]);
        manager.getActionManager().reset();
    }

    /** Types `text` into a stepper as a person does: double-click, the keys, return. */
    static void type (KVStepper& s, const juce::String& text)
    {
        KVTest::Mouse::doubleClick (s, s.getLocalBounds().toFloat().getCentre());
        auto* editor = s.getTextEditor();
        // A fatal assertion in a helper leaves only the helper: the calling test goes on with the
        // value unchanged.
        ASSERT_TRUE (editor != nullptr && editor->isVisible());
        editor->insertTextAtCaret (text); // through the editor's input filter
        // Called directly so that the value is committed before type() returns; a return key press
        // would be answered later, through the message loop.
        editor->onReturnKey();
    }
};

TEST (KVUnitBars, LayOutAsTheirPartsGiveAt1050By40)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& s = f.sequence();
    auto& d = f.density();
    auto& p = f.pitch();
    auto& r = f.bar (0);

    // Bounds are relative to each component's parent, so the three inner steppers count from the
    // dice stepper's left edge: 79 wide with gaps of 40 puts them at 0, 119 and 238, and the last
    // ends at 317, the full width. Vertically, 6 + 28 + 6 fills the 40 pixels.
    const std::pair<juce::Component*, Rect> cases[] = {
        { s.quantizationBox.get(), { 86, 6, 78, 28 } },
        { s.shiftLeftButton.get(), { 179, 6, 40, 28 } },
        { s.shiftRightButton.get(), { 239, 6, 40, 28 } },
        { s.polySwitch.get(), { 294, 6, 100, 28 } },
        { s.optionSwitch.get(), { 409, 6, 239, 28 } },
        { s.smoothStepper.get(), { 719, 6, 87, 28 } },
        { s.anchorStepper.get(), { 877, 6, 87, 28 } },
        { r.optionSwitch.get(), { 289, 6, 155, 28 } },
        { r.diceStepper.get(), { 444, 6, 317, 28 } },
        { r.diceStepper->valueStepper.get(), { 0, 0, 79, 28 } },
        { r.diceStepper->minStepper.get(), { 119, 0, 79, 28 } },
        { r.diceStepper->maxStepper.get(), { 238, 0, 79, 28 } },
        { d.densitySlicesStepper.get(), { 283, 6, 76, 28 } },
        { d.optionSwitch.get(), { 388, 6, 155, 28 } },
        { d.diceStepper.get(), { 543, 6, 317, 28 } },
        { p.pitchModeSwitch.get(), { 73, 6, 189, 28 } },
        { p.optionSwitch.get(), { 289, 6, 155, 28 } },
        { p.diceStepper.get(), { 444, 6, 317, 28 } },
        { p.fitToScaleButton.get(), { 788, 6, 42, 28 } },
        { p.scaleBox.get(), { 830, 6, 147, 28 } },
    };
    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected) << component->getParentComponent()->getName();

    // The unit area spans the option switch and the dice stepper together: 155 + 317 = 472, from
    // the switch's left edge.
    EXPECT_EQ (r.unitArea, Rect (289, 6, 472, 28));
    EXPECT_EQ (d.unitArea, Rect (388, 6, 472, 28));
    EXPECT_EQ (p.unitArea, Rect (289, 6, 472, 28));
    // The drag span is the distance that covers a stepper's range. The anchor uses its own width,
    // smooth twice its width (2 * 87), and volume five times its height (5 * 28).
    EXPECT_EQ (s.anchorStepper->getDragSpan(), 87.0f);
    EXPECT_EQ (s.smoothStepper->getDragSpan(), 174.0f);
    EXPECT_EQ (f.bar (3).diceStepper->minStepper->getDragSpan(), 140.0f) << "Volume: 500 % of the height";

    for (auto& bar : f.panel->unitBars)
        for (const auto size : { juce::Point<int> (60, 10), { 0, 0 } })
        {
            // Sizes smaller than the margins must not give a child a negative width or height.
            // This comes last because it destroys the layout checked above.
            bar->setSize (size.x, size.y);
            for (auto* child : bar->getChildren())
                EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
        }
}

// Density shows repeat factors and reads a typed factor back; its keys are the factors only.
TEST (KVUnitBars, DensityTypedSixStoresFourAndFiveIsRefused)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    f.model.setUnitDiceFixed (KVUnitType::density, true);
    // Switching to fixed is itself an undo step, so it is cleared before the typed values are
    // counted.
    f.manager.getActionManager().reset();
    auto& value = *f.density().diceStepper->valueStepper;
    ASSERT_TRUE (value.isEnabled());

    f.type (value, "6");
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (f.model.getUnitDice (t, KVUnitType::density).value, 4) << "all tracks selected: " << t;
    // The stored value and the shown text differ: the model holds 4, which the stepper writes as
    // "6". Compare the model with stored values and the display with factors.
    EXPECT_EQ (value.textFromValue (value.getValue()), "6");
    EXPECT_EQ (f.undoable(), 1);

    f.type (value, "5");
    EXPECT_EQ (f.model.getUnitDice (0, KVUnitType::density).value, 4) << "5 is no repeat factor";
    // Still the one step from typing 6: refused text leaves both the value and the history alone.
    EXPECT_EQ (f.undoable(), 1);

    auto& pitchMin = *f.pitch().diceStepper->minStepper;
    EXPECT_EQ (pitchMin.textFromValue (12), "+12");
    EXPECT_EQ (pitchMin.textFromValue (-12), "-12");
    EXPECT_EQ (pitchMin.textFromValue (0), "0");
}

// Each value a slice drag passes is a step of its own; a FIXED/VARIABLE choice over all tracks is one.
TEST (KVUnitBars, DensitySliceDragStepsEachValueAndTheSwitchIsOneStep)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& slices = *f.density().densitySlicesStepper;
    f.model.setDensitySlices (2);
    f.manager.getActionManager().reset();
    ASSERT_EQ (slices.getValue(), 2);

    // The offsets below are measured from this point and are not added up: 10 px passes one value,
    // 19 px two and 29 px three, so the slices go 2, 3, 4, 5.
    const juce::Point<float> start (38.0f, 14.0f); // 16 values over 152 px: one per 9.5 px
    KVTest::Mouse::press (slices, start);
    for (const auto dx : { 10.0f, 19.0f, 29.0f })
        KVTest::Mouse::drag (slices, start, start.translated (dx, 0.0f));
    KVTest::Mouse::release (slices, start.translated (29.0f, 0.0f));
    EXPECT_EQ (f.model.getDensitySlices (5), 5);
    EXPECT_EQ (f.undoable(), 3);

    f.manager.getActionManager().reset();
    // x = 10 falls in the left option of the 155 pixel wide switch, which is the fixed one.
    KVTest::Mouse::click (*f.bar (1).optionSwitch, { 10.0f, 14.0f });
    for (int t = 0; t < 6; ++t)
        EXPECT_TRUE (f.model.getUnitDice (t, KVUnitType::reverse).fixed) << t;
    EXPECT_EQ (f.undoable(), 1);
}

// The displays follow new limits without writing the model: selecting a track is no edit.
TEST (KVUnitBars, ClampingADisplayNeverWritesTheModel)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    // Only track 1 has 64 slices. With all tracks selected the display takes the widest limits,
    // while each track still keeps to its own.
    f.cut ({ s16, s64, s16, s16, s16, s16 });
    f.model.setUnitDiceFixed (KVUnitType::rearrange, true);
    auto& dice = *f.bar (0).diceStepper;
    EXPECT_EQ (dice.valueStepper->getRange(), juce::Range<int> (0, 64)) << "all tracks: the flexible limits";

    f.type (*dice.valueStepper, "40");
    EXPECT_EQ (f.model.getUnitDice (1, KVUnitType::rearrange).value, 40);
    EXPECT_EQ (f.model.getUnitDice (0, KVUnitType::rearrange).value, 8) << "beyond the 16-slice track's limits";

    // A minimum above the maximum takes the maximum along, in the same step.
    f.model.setUnitDiceFixed (KVUnitType::rearrange, false);
    f.type (*dice.minStepper, "30");
    EXPECT_EQ (f.model.getGlobalRange (KVUnitType::rearrange), juce::Range<int> (30, 30));
    EXPECT_EQ (dice.maxStepper->getValue(), 30);
    EXPECT_EQ (f.model.getUnitDice (0, KVUnitType::rearrange).range, juce::Range<int> (0, 16))
        << "the 16-slice track: its end, at most";
    // Two switches between fixed and variable and two typed values; the maximum that was pushed
    // along adds no fifth step.
    EXPECT_EQ (f.undoable(), 4);

    f.manager.getActionManager().reset();
    // setActiveTrack counts from 1, with 0 for all tracks, whereas getUnitDice counts from 0. So 1
    // shows the value 8 of track 0, and 2 shows the 40 of track 1.
    f.model.setActiveTrack (1);
    EXPECT_EQ (dice.valueStepper->getValue(), 8);
    EXPECT_EQ (dice.valueStepper->getRange(), juce::Range<int> (0, 16));
    f.model.setActiveTrack (2);
    EXPECT_EQ (dice.valueStepper->getValue(), 40);
    f.model.setActiveTrack (0);
    EXPECT_EQ (f.undoable(), 0) << "selecting tracks records nothing";
    EXPECT_EQ (f.model.getUnitDice (1, KVUnitType::rearrange).value, 40);

    // The largest track shrinks: the model clamps its values, the display follows.
    f.model.setTrackSetting (1, &KVEditorModel::TrackSettings::slicerMode, KVSlicerMode::slices16);
    // All tracks are selected again here, so the limits shrink only because the last 64-slice
    // track is gone; the shown 40 comes down to 16 with them.
    EXPECT_EQ (dice.valueStepper->getRange(), juce::Range<int> (0, 16));
    EXPECT_EQ (dice.valueStepper->getValue(), 16);
    EXPECT_EQ (f.undoable(), 1) << "the slice count's own step only";

    // Density's slice stepper follows the same rule.
    auto& slices = *f.density().densitySlicesStepper;
    f.model.setTrackSetting (1, &KVEditorModel::TrackSettings::slicerMode, KVSlicerMode::slices64);
    f.model.setDensitySlices (40);
    f.model.setTrackSetting (1, &KVEditorModel::TrackSettings::slicerMode, KVSlicerMode::slices16);
    f.manager.getActionManager().reset();
    f.model.setActiveTrack (2);
    EXPECT_EQ (slices.getValue(), 16);
    // Unlike the dice value above, the stored density slices survive the smaller slice count: 40
    // stays in the model and only the display stops at 16.
    EXPECT_EQ (f.model.getDensitySlices (1), 40);
    EXPECT_EQ (f.undoable(), 0);
}

// One step for every 20 pixels; a pointer that jumps gets every step it passed.
TEST (KVUnitBars, ShiftDragMovesOneStepPerHalfBarHeight)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& s = f.sequence();
    for (int step = 0; step < 16; ++step)
        for (uint8_t t = 0; t < 6; ++t)
            f.model.setTrackActiveOnStep (t, (uint8_t)step, false);
    // A single active step on track 0 marks the pattern's position, so at() can read the shift as
    // the index of the first row where that track is on.
    f.model.setTrackActiveOnStep (0, 0, true);
    f.manager.getActionManager().reset();
    const auto at = [&]
    {
        // A local copy, so that begin and end belong to the same pattern. With no active step the
        // result would be the pattern's size, which matches no expected position.
        const auto pattern = f.model.getPattern();
        return (int)(std::find_if (pattern.begin(), pattern.end(), [] (const auto& row) { return row[0]; })
                     - pattern.begin());
    };

    // The middle of the 20 pixel gap between the arrows, which runs from 219 (179 + 40) to 239.
    // The press goes to the bar itself, not to a button.
    const juce::Point<float> start (229.0f, 20.0f);
    KVTest::Mouse::press (s, start);
    ASSERT_TRUE (s.dragging);
    // Offsets from the press point with the resulting position. Part steps are dropped, so 19 px
    // gives 0; going from 20 to 60 makes two shifts at once, returning to 19 takes all three back,
    // and -20 wraps from step 0 to 15.
    const std::pair<float, int> moves[] = { { 19.0f, 0 }, { 20.0f, 1 }, { 60.0f, 3 }, { 19.0f, 0 }, { -20.0f, 15 } };
    for (const auto& [dx, step] : moves)
    {
        KVTest::Mouse::drag (s, start, start.translated (dx, 0.0f));
        EXPECT_EQ (at(), step) << "dx " << dx;
    }
    KVTest::Mouse::release (s, start);
    EXPECT_EQ (f.undoable(), 1) << "the whole drag";

    // A press outside the field starts nothing; a press without movement records nothing.
    KVTest::Mouse::press (s, { 219.0f, 20.0f });
    EXPECT_FALSE (s.dragging);
    KVTest::Mouse::click (s, start);
    EXPECT_EQ (f.undoable(), 1);

    // The drag left the active step at 15, so one shift to the right wraps it to 0.
    KVTest::Mouse::centreClick (*s.shiftRightButton);
    EXPECT_EQ (at(), 0);
    EXPECT_EQ (f.undoable(), 2);
    // Showing a MIDI button presses the matching button on screen; the call with false at the end
    // lets it go again.
    EXPECT_TRUE (f.panel->showMidiButton (KVMidiButton::shiftLeft, 0, true));
    EXPECT_EQ (s.shiftLeftButton->getState(), juce::Button::buttonDown);
    f.panel->showMidiButton (KVMidiButton::shiftLeft, 0, false);
}

TEST (KVUnitBars, SequenceControlsEditAndFollowTheModel)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& s = f.sequence();
    // The synchronous notification runs the box's handler before the next line reads the model.
    s.quantizationBox->setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (f.model.getTransport().quantization, KVQuantization::sixteenth);
    KVTest::Mouse::click (*s.optionSwitch, { 10.0f, 14.0f });
    EXPECT_EQ (f.model.getSequenceMode(), KVDiceSequenceMode::subtle);
    KVTest::Mouse::centreClick (*s.anchorStepper->getRightArrow());
    EXPECT_EQ (f.model.getSequenceAnchorTrack(), 1);
    EXPECT_EQ (f.undoable(), 3);

    f.model.setQuantization (KVQuantization::half);
    f.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 55);
    f.model.setSequencerSetting (&KVEditorModel::SequencerSettings::polyMode, true);
    EXPECT_EQ (s.quantizationBox->getSelectedId(), 2);
    EXPECT_EQ (s.smoothStepper->getValue(), 55);
    EXPECT_EQ (s.polySwitch->getSelectedOption(), 1);
    // Three edits through the controls and three through the model. A control that answered a
    // model change with an edit of its own would raise the count.
    EXPECT_EQ (f.undoable(), 6) << "following the model records nothing more";
}

TEST (KVUnitBars, FormantWithAllTracksIsOneStepAndFitToScaleKeepsLockedSlices)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& p = f.pitch();

    // x = 170 of 189 lands in the switch's option 2, formants only.
    KVTest::Mouse::click (*p.pitchModeSwitch, { 170.0f, 14.0f });
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (f.model.getTrackSettings (t).pitchMode, KVPitchMode::formantsOnly) << t;
    EXPECT_EQ (f.undoable(), 1);

    // Selects the track with index 2, so the scale chosen next reaches that track alone and track
    // 1 keeps its 4.
    f.model.setActiveTrack (3);
    p.scaleBox->setSelectedId (3, juce::sendNotificationSync); // "MAJOR"
    EXPECT_EQ (f.model.getTrackSettings (2).pitchScale, 3);
    EXPECT_EQ (f.model.getTrackSettings (1).pitchScale, 4);
    EXPECT_EQ (p.scaleBox->getItemText (0), "CHROMATIC");

    // In the major scale 1 lies between 0 and 2, and 6 between 5 and 7. Both are halfway, and both
    // are expected to move up. Slice 2 holds the same 1 as slice 0 but is locked, which shows that
    // the lock alone makes the difference.
    f.model.setSlice (2, KVUnitType::pitch, 0, 1);
    f.model.setSlice (2, KVUnitType::pitch, 1, 6);
    f.model.setSlice (2, KVUnitType::pitch, 2, 1);
    f.model.setSliceLocked (2, KVUnitType::pitch, 2, true);
    f.manager.getActionManager().reset();
    KVTest::Mouse::centreClick (*p.fitToScaleButton);
    const auto& slices = f.model.getTrackSlices (2).slices;
    EXPECT_EQ (slices[0].pitch, 2);
    EXPECT_EQ (slices[1].pitch, 7);
    EXPECT_EQ (slices[2].pitch, 1) << "locked";
    EXPECT_EQ (f.undoable(), 1);

    // A change of another track leaves the display alone.
    f.model.setTrackSetting (4, &KVEditorModel::TrackSettings::pitchMode, KVPitchMode::pitchOnly);
    EXPECT_EQ (p.pitchModeSwitch->getSelectedOption(), 2);
}

TEST (KVUnitBars, ScalePopupOpensAsAGridLeftOfTheBox)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    auto& p = f.pitch();
    juce::Label label;
    label.setSize (147, 28);
    // Asks the look and feel for its options directly, so no popup has to open. The target area is
    // the box moved left by three of its own widths, 441 pixels.
    const auto options = p.scaleLAF.getOptionsForComboBoxPopupMenu (*p.scaleBox, label);
    EXPECT_EQ (options.getMinimumNumColumns(), 4);
    EXPECT_EQ (options.getMaximumNumColumns(), 6);
    EXPECT_EQ (options.getTargetScreenArea(), p.scaleBox->getScreenBounds().translated (-3 * 147, 0));
}

TEST (KVUnitBars, SnapshotOfEachBar)
{
    PANEL_NEEDS_STORAGE();
    UnitBars f;
    f.model.setUnitDiceFixed (KVUnitType::reverse, true);
    // In the order of unitBars, which is indexed directly here, without the offset that bar()
    // adds.
    const char* names[] = { "sequence", "rearrange", "reverse", "density", "volume", "pitch" };

    for (int i = 0; i < 6; ++i)
    {
        auto& bar = *f.panel->unitBars[(size_t)i];
        bar.setVisible (true);
        const auto image = KVTest::snapshotAndSave (bar, juce::String ("unit-bar-") + names[i], 2.0f);
        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (4, 4), KVColours::panelBackground)) << names[i];
        // The image is drawn at double scale, so the unit area is doubled to match its pixels: 944
        // by 56, of which 5000 is a little under a tenth. The sequence bar, index 0, is left out
        // of this check.
        if (i > 0)
            EXPECT_GT (KVTest::countColour (image, KVColours::controlMid, bar.unitArea * 2, 10), 5000) << names[i];
    }
}
} // namespace

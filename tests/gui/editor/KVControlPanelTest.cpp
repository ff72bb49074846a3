// The control panel on a real model: its layout at the editor's default size, the dice buttons,
// the loop counters, the unit controllers' drag, and the panel following the model.
#include "tests/gui/editor/ControlPanelFixture.h"
#include "tests/gui/support/GuiTestSupport.h"

#include "gui/editor/KVEditor.h"
#include "gui/editor/KVEditorFlashes.h"
#include "shared/KVColours.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/support/DiceTestAccess.h"
#include "tests/support/MidiTestAccess.h"
#include "tests/support/SequencerTestAccess.h"

namespace
{
using Rect = juce::Rectangle<int>;

// Compares every child's bounds with fixed pixel values at the fixture's 1064 x 203, so a change
// to the layout's proportions or rounding shows up as a named component and its rectangle.
TEST (KVControlPanel, LaysOutEveryChildAtTheDefaultSize)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& p = *f.panel;

    const std::pair<juce::Component*, Rect> cases[] = {
        { p.diceButton.get(), { 492, 10, 79, 79 } },
        { p.diceModeSwitch.get(), { 373, 29, 107, 41 } },
        { p.momentaryButton.get(), { 583, 29, 41, 41 } },
        { p.modeSwitch.get(), { 18, 34, 103, 31 } },
        { p.mixerButton.get(), { 135, 34, 95, 31 } },
        { p.lockButton.get(), { 244, 34, 61, 31 } },
        { p.lockResetButton.get(), { 305, 34, 30, 31 } },
        { p.disintegrationButton.get(), { 688, 34, 53, 31 } },
        { p.disintegrationStepper.get(), { 741, 34, 75, 31 } },
        { p.infinityButton.get(), { 830, 34, 53, 31 } },
        { p.infinityStepper.get(), { 883, 34, 75, 31 } },
        { p.exportButton.get(), { 972, 34, 74, 31 } },
        { p.unitSwitch.get(), { 0, 127, 1026, 27 } },
        { p.resetButton.get(), { 1026, 100, 38, 54 } },
    };

    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected) << component->getName();

    for (int i = 0; i < 6; ++i)
    {
        // Controllers repeat every 171 px and are 170 wide, which leaves a one-pixel gap: the last
        // starts at 855 and ends at 1025, just before the reset button at 1026. The bars all share
        // one place, so visibility alone decides which is seen.
        EXPECT_EQ (f.controller (i).getBounds(), Rect (171 * i, 100, 170, 26)) << "controller " << i;
        EXPECT_EQ (p.unitBars[(size_t)i]->getBounds(), Rect (7, 159, 1050, 40)) << "bar " << i;
        EXPECT_EQ (p.unitBars[(size_t)i]->isVisible(), i == 0) << "only the sequencer's bar shows";
    }

    auto& c = f.controller (1);
    // The three buttons fill the controller's width without a gap, 56 + 58 + 56 = 170, and the
    // blink image sits one pixel inside the dice button.
    EXPECT_EQ (c.diceButton->getBounds(), Rect (0, 0, 56, 26));
    EXPECT_EQ (c.resetButton->getBounds(), Rect (56, 0, 58, 26));
    EXPECT_EQ (c.activeButton->getBounds(), Rect (114, 0, 56, 26));
    EXPECT_EQ (c.blinkImage.getBounds(), Rect (1, 1, 54, 24));

    // Tiny panels: nothing comes out negative.
    for (const auto size : { juce::Point<int> (200, 60), { 3, 2 }, { 0, 0 } })
    {
        p.setSize (size.x, size.y);
        for (auto* child : p.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
    }
}

// Loads a factory preset from the built plug-in bundle, so the bundle must exist before this test
// runs. The single pixels are chosen in gaps between the controls, where only a background or
// frame colour can be expected.
TEST (KVControlPanel, SnapshotWithTheFactoryPreset)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    const juce::File preset (juce::String (TAVORIN_VST3_BUNDLE)
                             + "/Contents/Resources/Factory Content/Presets/Factory/Future Beat 02 - 110bpm.kvq");
    ASSERT_TRUE (preset.existsAsFile());
    const auto doc = juce::parseXML (preset);
    ASSERT_NE (doc, nullptr);
    f.manager.loadStateFromXml (doc.get(), true);

    const auto image = KVTest::snapshotAndSave (*f.panel, "control-panel-factory-preset");
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (5, 50), KVColours::panelBackground)) << "the top band";
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (2, 180), KVColours::controlActive)) << "the unit bar's frame";
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (4, 140), KVColours::controlActive)) << "SEQUENCER's cell";
    // The rectangle is the dice button's own, 79 x 79 = 6241 pixels, so about a quarter of it has
    // to be red.
    EXPECT_GT (KVTest::countColour (image, KVColours::controlRed, { 492, 10, 79, 79 }, 20), 1500) << "the red dice";
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (1040, 150), KVColours::panelBackground)) << "behind the reset";
}

// Compares whole copies of the pattern and slices from before the press, during the hold and after
// the release; a restore that misses a single step or slice fails.
TEST (KVControlPanel, MomentaryDiceRestoresExactlyAndRecordsNothing)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    // Gives the pattern some content, so that the restore is checked against more than an empty
    // pattern.
    f.manager.getSequencer().setTrackActiveOnStep (2, 3, true);
    const auto before = f.diced();
    auto& button = *f.panel->momentaryButton;
    const auto centre = button.getLocalBounds().toFloat().getCentre();

    KVTest::Mouse::press (button, centre);
    EXPECT_NE (f.diced(), before);
    EXPECT_EQ (f.panel->diceButton->getState(), juce::Button::buttonDown) << "the global dice shows pressed";
    const auto diced = f.diced();
    f.model.setMomentaryDiceDown (true); // a second "on" (a controller moving up) while held
    EXPECT_EQ (f.diced(), diced) << "no second throw, no copy of a diced state";
    KVTest::Mouse::release (button, centre);
    EXPECT_EQ (f.diced(), before);
    EXPECT_NE (f.panel->diceButton->getState(), juce::Button::buttonDown);
    EXPECT_EQ (f.undoable(), 0);

    // A release with no press before it (a note-off, a controller resting at 0) restores nothing.
    f.manager.getSequencer().setTrackActiveOnStep (4, 9, true);
    // Copied after the new edit: if the earlier press had left its saved state behind, the lone
    // release would bring that back and lose this edit.
    const auto edited = f.diced();
    f.model.setMomentaryDiceDown (false);
    EXPECT_EQ (f.diced(), edited);
}

// Presses one controller's active button and drags across others without letting go. Each one
// reached takes on the pressed button's new state, and the whole gesture must undo at once.
TEST (KVControlPanel, ADragAcrossControllersIsOneUndoStep)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    // Switched off on all six tracks, so that the press on controller 1 turns its unit on and the
    // drag then spreads "on". This goes straight to the dice, past the undo history, as the check
    // below confirms.
    for (int t = 0; t < 6; ++t)
        f.manager.getDice().track (t).setActive (KVUnitType::rearrange, false);
    ASSERT_EQ (f.undoable(), 0);

    auto& active = *f.controller (1).activeButton;
    const auto start = active.getLocalBounds().toFloat().getCentre();
    KVTest::Mouse::press (active, start);
    for (const int c : { 2, 4, 5, 4 }) // REVERSE, VOLUME, PITCH, and VOLUME again
    {
        const auto target = f.controller (c).getBounds().getCentre();
        // Mouse positions are relative to the component that was pressed, even when the pointer is
        // over another one, so each target's centre is converted from the panel's space to the
        // button's.
        KVTest::Mouse::drag (active, start, active.getLocalPoint (f.panel.get(), target).toFloat());
    }
    KVTest::Mouse::release (active, start);

    for (int t = 0; t < 6; ++t)
        for (const int u : { 0, 1, 3, 4 })
            EXPECT_TRUE (f.model.getDiceTrackSettings (t).active[(size_t)u]) << "track " << t << " unit " << u;
    for (const int c : { 1, 2, 4, 5 })
        EXPECT_TRUE (f.controller (c).activeButton->getToggleState()) << "controller " << c;

    f.model.undo();
    for (int t = 0; t < 6; ++t)
        for (const int u : { 0, 1, 3, 4 })
            EXPECT_FALSE (f.model.getDiceTrackSettings (t).active[(size_t)u]) << "track " << t << " unit " << u;
    EXPECT_FALSE (f.model.canUndo()) << "press, drag and release were one step";
    EXPECT_FALSE (f.controller (5).activeButton->getToggleState());
}

// A click from code comes without the mouse press and release that frame a gesture. If its undo
// step stayed open, the dice mode change after it would join that step and the count would be 1.
TEST (KVControlPanel, AnActiveButtonClickedFromCodeClosesItsStep)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    f.controller (3).activeButton->triggerClick();
    // triggerClick only posts the click, so the message loop has to run before there is anything
    // to undo.
    KVTest::runMessageLoopUntil ([&] { return f.model.canUndo(); });
    f.model.setDiceMode (KVDiceMode::remix);
    EXPECT_EQ (f.undoable(), 2) << "the dice mode is a step of its own";
}

// Plays the engine's part by hand: the test writes the counter and announces a loop start, and the
// panel's overlay has to show the number. No audio runs, so the countdown is exact.
TEST (KVControlPanel, DisintegrationCountsDownThenSwitchesOff)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& dice = f.manager.getDice();
    auto& stepper = *f.panel->disintegrationStepper;
    f.model.setDisintegrationFactor (4);
    f.model.setDisintegrationActive (true);
    EXPECT_TRUE (f.panel->disintegrationButton->getToggleState());
    EXPECT_EQ (stepper.getValue(), 4);
    EXPECT_FALSE (stepper.getOverlay().isVisible()) << "no counter while stopped";

    f.model.setPlaying (true);
    for (const int left : { 4, 3, 2, 1 })
    {
        KVDiceTestAccess::disintegrationCounter (dice) = (uint8_t)left; // as the audio thread counts at a loop end
        KVSequencerTestAccess::loopStart (f.manager.getSequencer());
        EXPECT_TRUE (stepper.getOverlay().isVisible());
        EXPECT_EQ (stepper.getOverlay().getText(), juce::String (left));
    }

    KVDiceTestAccess::disintegrationCounter (dice) = 4; // the engine switches it off after the last loop
    // Set on the dice itself and not through the model, as the panel must also follow changes it
    // did not ask for.
    dice.setDisintegrationActive (false);
    EXPECT_FALSE (f.panel->disintegrationButton->getToggleState());
    EXPECT_FALSE (stepper.getOverlay().isVisible());
    EXPECT_FALSE (stepper.isDynamic());
    KVSequencerTestAccess::loopStart (f.manager.getSequencer());
    EXPECT_FALSE (stepper.getOverlay().isVisible()) << "a feature that is off stays off";
}

// The infinity controls show the whole sequence's settings or one track's, depending on the active
// track and unit. The test switches between these targets and checks the toggle, value and counter
// after each switch.
TEST (KVControlPanel, InfinityFollowsItsTarget)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& stepper = *f.panel->infinityStepper;
    f.model.setPlaying (true);
    f.model.setInfinityFactor (2);
    f.model.setInfinityActive (true);
    EXPECT_EQ (f.model.getDiceSettings().sequenceInfinityFactor, 2);
    // The counter is not the factor: with a factor of 2 the overlay reads 1.
    EXPECT_EQ (stepper.getOverlay().getText(), "1");

    // Track 3 with a slice unit: its own settings show.
    f.manager.getDice().track (2).setInfinityFactor (7);
    // The active track counts from 1, with 0 for all tracks, while the dice count from 0: track 3
    // here is track (2) above.
    f.model.setActiveTrack (3);
    f.model.setActiveUnit (KVUnitType::reverse);
    EXPECT_FALSE (f.panel->infinityButton->getToggleState());
    EXPECT_EQ (stepper.getValue(), 7);
    EXPECT_TRUE (f.panel->unitBars[2]->isVisible());
    EXPECT_FALSE (f.panel->unitBars[0]->isVisible());

    // All tracks: toggle and value stay, the counter goes.
    f.model.setInfinityActive (true);
    // Only the active track is changed; its neighbour proves that the setting did not spread.
    EXPECT_TRUE (f.model.getDiceTrackSettings (2).infinityActive);
    EXPECT_FALSE (f.model.getDiceTrackSettings (1).infinityActive);
    f.model.setActiveTrack (0);
    EXPECT_TRUE (f.panel->infinityButton->getToggleState());
    EXPECT_FALSE (stepper.getOverlay().isVisible());

    f.model.setPlaying (false);
    EXPECT_FALSE (f.panel->disintegrationStepper->getOverlay().isVisible());
}

// Changes the engine directly and checks that each control shows the new value without calling its
// handler. A handler run here would send the change back to the model as if the user had made it.
TEST (KVControlPanel, FollowingTheModelRunsNoHandler)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& p = *f.panel;
    int calls = 0;
    // The counter replaces the panel's own handlers, so this has to come after the panel is built
    // and before the first change.
    p.modeSwitch->onChange = p.diceModeSwitch->onChange = [&] (uint8_t) { ++calls; };
    p.lockButton->onClick = p.disintegrationButton->onClick = p.infinityButton->onClick = [&] { ++calls; };
    p.disintegrationStepper->onValueChange = p.infinityStepper->onValueChange = [&] (int) { ++calls; };

    auto& dice = f.manager.getDice();
    dice.setMode (KVDiceMode::remix);
    dice.setLockMode (true);
    f.manager.getPlayhead().setPerformanceMode (true);
    dice.setDisintegrationActive (true);
    dice.setSequenceInfinityActive (true);
    dice.setDisintegrationFactor (40); // beyond what the counter shows: shown clamped, kept as is

    EXPECT_EQ (p.diceModeSwitch->getSelectedOption(), 1);
    EXPECT_TRUE (p.lockButton->getToggleState());
    EXPECT_EQ (p.modeSwitch->getSelectedOption(), 1);
    EXPECT_TRUE (p.disintegrationButton->getToggleState());
    EXPECT_TRUE (p.infinityButton->getToggleState());
    // 40 is shown as 16, the most the stepper takes, and the next line checks that the clamped
    // number was not written back.
    EXPECT_EQ (p.disintegrationStepper->getValue(), 16);
    EXPECT_EQ (dice.getDisintegrationFactor(), 40);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (f.undoable(), 0);
}

// Clicks real buttons in sequence and counts undo steps at two points: none after LOCK and the
// mode switch, then one each for the lock reset, the dice mode and the full reset.
TEST (KVControlPanel, SwitchesLocksAndResetsAsUndoSteps)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& p = *f.panel;
    f.manager.getSequencer().setStepLocked (1, 2, true);
    f.manager.getSequencer().setTrackActiveOnStep (0, 0, true);

    KVTest::Mouse::centreClick (*p.lockButton);
    EXPECT_TRUE (f.model.getDiceSettings().lockMode);
    // The switch is 103 px wide, so x = 80 is well inside its right half, the second option.
    KVTest::Mouse::click (*p.modeSwitch, { 80.0f, 15.0f });
    EXPECT_TRUE (f.model.getTransport().performanceMode);
    EXPECT_EQ (f.undoable(), 0) << "LOCK and the mode switch are no steps";

    KVTest::Mouse::centreClick (*p.lockResetButton);
    // The array is indexed the other way round from the setter: setStepLocked (1, 2) is read back
    // as [2][1].
    EXPECT_FALSE (f.model.getLockedSteps()[2][1]);
    KVTest::Mouse::click (*p.diceModeSwitch, { 53.0f, 20.0f }); // x = trunc (width / 2) chooses R
    EXPECT_EQ (f.model.getDiceSettings().mode, KVDiceMode::remix);
    KVTest::Mouse::centreClick (*p.resetButton);
    EXPECT_FALSE (f.model.getPattern()[0][0]);
    EXPECT_EQ (p.diceModeSwitch->getSelectedOption(), 0) << "the reset's dice mode shows";
    EXPECT_EQ (f.undoable(), 3);
}

// The mixer button's toggle stands for an open page. Pressing a unit cell must select the unit at
// once and also turn that toggle off, which happens through a posted click.
TEST (KVControlPanel, AUnitCellPressClosesAnOpenPageAndSelects)
{
    PANEL_NEEDS_STORAGE();
    ControlPanelFixture f;
    auto& p = *f.panel;
    // Set silently, so the button's own handler does not run and the test starts from the bare
    // toggle state.
    p.mixerButton->setToggleState (true, juce::dontSendNotification);
    const auto cell = p.unitSwitch->getWidth() / 6;
    // The switch is 1026 px wide, so a cell is 171 and x = 171 * 5 + 3 = 858 falls just inside the
    // sixth cell, index 5.
    KVTest::Mouse::click (*p.unitSwitch, { (float)(cell * 5 + 3), 10.0f });
    EXPECT_EQ (f.model.getEditorState().activeUnit, KVUnitType::pitch);
    EXPECT_EQ (p.unitSwitch->getCurrent(), 5);
    EXPECT_TRUE (p.unitBars[5]->isVisible());
    KVTest::runMessageLoopUntil ([&] { return !p.mixerButton->getToggleState(); });
    EXPECT_FALSE (p.mixerButton->getToggleState()) << "the triggered click turned the page's toggle off";
    EXPECT_EQ (f.undoable(), 0) << "the unit selection is no step";
}

// Follows a controller message from the mapping to the dice button, then repeats it while the
// editor is closed. The editor and the panel are destroyed at the moments when a flash could still
// refer to them.
TEST (KVControlPanel, MidiFlashesReachOnlyAnOpenEditor)
{
    PANEL_NEEDS_STORAGE();
    // Built by hand instead of with the fixture, since a whole editor is opened on the processor;
    // the storage again comes first so that it outlives it.
    FreshStorage storage;
    KVProcessor processor;
    auto& mapping = processor.getManager().getMidiManager().getMapping();
    mapping.setControllerCC (0, 20); // Global Dice
    auto editor = KVTest::openEditor (processor);
    auto& dice = *editor->getControlPanel().diceButton;

    mapping.handleMessage (juce::MidiMessage::controllerEvent (1, 20, 127));
    // Delivered directly, so the pressed state can be checked on the next line without the message
    // loop, which could already end the flash.
    KVMidiMappingTestAccess::flashes (mapping).deliverNow();
    EXPECT_EQ (dice.getState(), juce::Button::buttonDown);
    KVTest::runMessageLoopUntil ([&] { return dice.getState() == juce::Button::buttonNormal; });
    EXPECT_EQ (dice.getState(), juce::Button::buttonNormal) << "back after the flash";

    // Closed mid-flash: nothing freed is touched.
    mapping.handleMessage (juce::MidiMessage::controllerEvent (1, 20, 127));
    KVMidiMappingTestAccess::flashes (mapping).deliverNow();
    editor.reset();
    mapping.handleMessage (juce::MidiMessage::controllerEvent (1, 20, 127));
    KVMidiMappingTestAccess::flashes (mapping).deliverNow();
    // The loop has to run on after the editor is gone: the end of the flash is the step that would
    // reach for the destroyed button.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !KVMidiMappingTestAccess::flashes (mapping).isFlashing(); }))
        << "the flash ends, touching nothing";

    // A target whose panel went first does nothing.
    auto panel = std::make_unique<KVControlPanel> (processor.getEditorModel());
    KVEditorFlashes flashes (*panel);
    // The flashes object outlives the panel it was given, so the call below must find its target
    // gone and return.
    panel.reset();
    flashes.setMidiButtonDown (KVMidiButton::globalDice, 0, true);
}
} // namespace

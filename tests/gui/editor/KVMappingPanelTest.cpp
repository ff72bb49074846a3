#include "tests/gui/editor/MidiPages.h"

#include "gui/editor/KVMidiLearnTag.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <map>
#include <set>

namespace
{
using KVTest::MidiPages;

int indexOf (uint16_t id)
{
    return KVGlobal::getMidiCommandIndex (id);
}

std::set<uint16_t> visibleBoxes (KVMappingPanel& overlay)
{
    std::set<uint16_t> ids;
    for (const auto& command : KVGlobal::midiCommands)
        if (auto* box = overlay.getBox (command.id); box != nullptr && box->isVisible())
            ids.insert (command.id);
    return ids;
}

/** Stand-ins for a unit bar's controls, marked as the bars mark theirs. */
struct BarControls
{
    juce::Component a, b, c, stepper;

    BarControls (juce::Component& bar, uint16_t base, std::initializer_list<uint16_t> ids)
    {
        juce::Component* controls[] = { &a, &b, &c };
        auto x = 10;
        size_t i = 0;
        for (auto id : ids)
        {
            KVMidiLearnTag::mark (*controls[i], id);
            controls[i]->setBounds (x, 5, 40, 20);
            bar.addAndMakeVisible (*controls[i++]);
            x += 50;
        }
        if (base == 0)
            return; // the sequence bar has no dice stepper
        KVMidiLearnTag::markDiceStepper (stepper, base);
        stepper.setBounds (200, 5, 100, 20);
        bar.addAndMakeVisible (stepper);
    }
};

// Which boxes a layout shows, after the active unit and the mixer page.
TEST (KVMappingPanel, BoxesFollowTheActiveUnitAndTheMixer)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    auto& bars = p.editor->getControlPanel().unitBars;
    BarControls pitch (*bars[5], 120, { 127, 128, 129 });
    BarControls volume (*bars[4], 100, { 103 });
    BarControls sequence (*bars[0], 0, { 23, 24, 27 });

    p.model.setActiveUnit (KVUnitType::pitch);
    p.toggleMidiLearn();
    auto& overlay = p.overlay();
    ASSERT_TRUE (overlay.isVisible());
    auto shown = visibleBoxes (overlay);
    for (uint16_t id : { 127, 128, 129, 124, 125, 126, 570, 571, 0, 1, 10, 500, 512, 1000, 1054, 2030 })
        EXPECT_TRUE (shown.count (id)) << id;
    for (uint16_t id : { 103, 23, 24, 25, 26, 1002, 1100 })
        EXPECT_FALSE (shown.count (id)) << id;
    for (int n = 0; n < 6; ++n)
        EXPECT_FALSE (shown.count ((uint16_t)(1006 + 10 * n))) << "the track dice have no control";

    // Boxes lie over their controls, in the overlay's coordinates.
    EXPECT_EQ (overlay.getBox (128)->getBounds(), overlay.getLocalArea (&pitch.b, pitch.b.getLocalBounds()));
    const auto s = overlay.getLocalArea (&pitch.stepper, pitch.stepper.getLocalBounds());
    EXPECT_EQ (overlay.getBox (124)->getBounds(), s.withWidth (25));
    EXPECT_EQ (overlay.getBox (125)->getBounds(), s.withX (s.getX() + 37).withWidth (25));
    EXPECT_EQ (overlay.getBox (126)->getBounds(), s.withTrimmedLeft (75));
    auto& grid = p.editor->getGridPanel();
    EXPECT_EQ (overlay.getBox (1001)->getBounds(),
               overlay.getLocalArea (&grid.getTrackView (0).getMuteButton(),
                                     grid.getTrackView (0).getMuteButton().getLocalBounds()));
    p.toggleMidiLearn();

    // The sequencer, over the open mixer.
    p.model.setActiveUnit (KVUnitType::sequencer);
    p.click (*p.editor->getControlPanel().mixerButton);
    p.toggleMidiLearn();
    ASSERT_TRUE (p.editor->getMixerPanel().isVisible()) << "the mixer stays open under the overlay";
    shown = visibleBoxes (overlay);
    for (uint16_t id : { 23, 24, 25, 26, 27, 1000, 1001, 1002, 1005, 1052, 1100, 1101 })
        EXPECT_TRUE (shown.count (id)) << id;
    for (uint16_t id : { 570, 571, 127, 10, 500, 510, 1003, 1004, 1006 })
        EXPECT_FALSE (shown.count (id)) << id;
    EXPECT_EQ (overlay.getBox (1000)->getBounds(),
               overlay.getLocalArea (&p.editor->getMixerPanel().getSoloButton (0),
                                     p.editor->getMixerPanel().getSoloButton (0).getLocalBounds()));
    KVTest::snapshotAndSave (*p.editor, "midi-learn-over-mixer");
}

// Clicks choose the learn target; a second click, a double-click or a right-click end learning;
// hiding the overlay ends it too and writes the defaults file, learning or not.
TEST (KVMappingPanel, ClicksChooseAndEndTheLearnTarget)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    KVTest::DefaultsWrites writes;
    p.toggleMidiLearn();
    auto& overlay = p.overlay();
    auto& a = *overlay.getBox (0);
    auto& b = *overlay.getBox (2);
    ASSERT_TRUE (a.isVisible());
    ASSERT_TRUE (b.isVisible());

    KVTest::Mouse::centreClick (a);
    EXPECT_EQ (p.model.getMidiLearnIndex(), 0);
    KVTest::Mouse::centreClick (b);
    EXPECT_FALSE (a.getToggleState());
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (p.model.getMidiLearnIndex(), 2);
    KVTest::Mouse::centreClick (b);
    EXPECT_FALSE (b.getToggleState());
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);

    // Right-click clears a mapping whether or not its box is the target.
    p.model.setMidiControllerCC (0, 7);
    KVTest::Mouse::click (a, a.getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (p.model.getMidiControllers()[0].cc, 255);
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);

    p.model.setMidiControllerCC (0, 9);
    KVTest::Mouse::doubleClick (a, a.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (p.model.getMidiControllers()[0].cc, 255);
    EXPECT_FALSE (a.getToggleState());
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);

    EXPECT_EQ (writes.take(), 0);
    KVTest::Mouse::centreClick (b);
    p.toggleMidiLearn();
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);
    EXPECT_EQ (writes.take(), 1);
    p.toggleMidiLearn();
    p.toggleMidiLearn();
    EXPECT_EQ (writes.take(), 1) << "hidden without a learn target";
}

// A box shows its command's controller in the active text colour, a note in the box colour.
TEST (KVMappingPanel, BoxesShowTheirControllerOrNote)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.model.setMidiControllerCC ((uint16_t)indexOf (1100), 7);
    p.model.setMidiControllerMode (0, false);
    p.model.setMidiControllerNote (0, 60);
    p.toggleMidiLearn();
    auto& overlay = p.overlay();

    const auto boxShot = [&] (uint16_t id, const juce::String& name)
    { return KVTest::snapshotAndSave (*overlay.getBox (id), name); };
    const auto plain = boxShot (2, "midi-box-unmapped");
    EXPECT_EQ (KVTest::countColour (plain, KVColours::controlDark, plain.getBounds()), 0) << "no plate";
    const auto note = boxShot (0, "midi-box-note-C3");
    EXPECT_GT (KVTest::countColour (note, KVColours::controlDark, note.getBounds()), 200);
    EXPECT_GT (KVTest::countColour (note, KVColours::mappingBox, note.getBounds(), 60), 10);
    EXPECT_EQ (juce::MidiMessage::getMidiNoteName (60, true, true, 3), "C3");

    p.click (*p.editor->getControlPanel().mixerButton); // closes the overlay
    p.toggleMidiLearn();
    ASSERT_TRUE (overlay.isVisible());
    const auto cc = boxShot (1100, "midi-box-cc7");
    EXPECT_GT (KVTest::countColour (cc, KVColours::textActive, cc.getBounds(), 60), 3);
    EXPECT_EQ (KVTest::countColour (cc, KVColours::mappingBox, cc.getBounds(), 60), 0) << "no note colour";
}

// A round trip: a click on a box, a controller from the host, the settings page's row shows it;
// learning goes on through a reload of the table, its box still on.
TEST (KVMappingPanel, LearnsAControllerFromTheHost)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.toggleMidiLearn();
    auto& box = *p.overlay().getBox (2);
    KVTest::Mouse::centreClick (box);
    p.sendController (21, 64);
    KVTest::flushMessages();
    EXPECT_EQ (p.model.getMidiControllers()[2].cc, 21);
    KVTest::snapshotAndSave (*p.editor, "midi-learn-over-grid");

    p.model.resetMidiMapping(); // as a state or preset read replaces the table
    EXPECT_TRUE (box.getToggleState()) << "the box follows the learning that goes on";
    EXPECT_EQ (p.model.getMidiLearnIndex(), 2);
    p.sendController (22, 64);
    KVTest::flushMessages();

    p.openSettings(); // closes the overlay, which ends learning
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);
    EXPECT_EQ (p.shownNumber (2), "CC22");
}

// Closing the editor mid-learning leaves MIDI commands running, and the learnt mapping saved.
TEST (KVMappingPanel, ClosingTheEditorWhileLearningLeavesCommandsDispatching)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    const auto volume = indexOf (1100);
    p.click (*p.editor->getControlPanel().mixerButton);
    p.toggleMidiLearn();
    ASSERT_TRUE (p.overlay().getBox (1100)->isVisible());
    KVTest::Mouse::centreClick (*p.overlay().getBox (1100));
    p.sendController (20, 127);
    EXPECT_EQ (p.model.getMidiControllers()[(size_t)volume].cc, 20);
    ASSERT_EQ (p.model.getMidiLearnIndex(), volume);

    KVTest::DefaultsWrites writes;
    p.editor.reset();
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);
    EXPECT_EQ (writes.take(), 1);

    p.sendController (20, 0);
    KVTest::flushMessages();
    EXPECT_EQ (p.model.getSequencerSettings().masterVolume, 0) << "the command ran";
}
} // namespace

namespace
{
// Every box the overlay shows, over the grid and over the mixer, learns the controller that
// arrives while it is the target; once the overlay closes, those controllers play the commands.
TEST (KVMappingPanel, EveryShownBoxLearnsAndThenPlays)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    std::map<uint16_t, int> learnt; // command id, controller
    auto learnShownBoxes = [&]
    {
        p.toggleMidiLearn();
        ASSERT_TRUE (p.overlay().isVisible());
        for (auto id : visibleBoxes (p.overlay()))
        {
            const auto cc = learnt.emplace (id, (int)learnt.size()).first->second;
            auto& box = *p.overlay().getBox (id);
            KVTest::Mouse::centreClick (box);
            ASSERT_EQ (p.model.getMidiLearnIndex(), indexOf (id)) << id;
            p.sendController (cc, 64);
            KVTest::Mouse::centreClick (box);
            EXPECT_EQ (p.model.getMidiControllers()[(size_t)indexOf (id)].cc, cc) << id;
        }
        p.toggleMidiLearn();
    };
    learnShownBoxes();
    p.click (*p.editor->getControlPanel().mixerButton);
    learnShownBoxes();
    EXPECT_GE (learnt.size(), 87u); // every control but the unit bars' (which join by their marks)
    EXPECT_EQ (p.model.getMidiLearnIndex(), -1);

    // Played: a value command follows its controller; the others run without harm.
    p.sendController (learnt.at (1100), 0);
    EXPECT_EQ (p.model.getSequencerSettings().masterVolume, 0);
    for (const auto& [id, cc] : learnt)
    {
        p.sendController (cc, 127);
        p.sendController (cc, 0);
    }
    KVTest::flushMessages();
    EXPECT_EQ (p.model.getMidiControllers()[(size_t)indexOf (1100)].cc, learnt.at (1100)) << "nothing learnt now";
}
} // namespace

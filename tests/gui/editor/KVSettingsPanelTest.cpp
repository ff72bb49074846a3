#include "tests/gui/editor/MidiPages.h"

#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
using KVTest::MidiPages;

int commandIndex (uint16_t id)
{
    return KVGlobal::getMidiCommandIndex (id);
}

// At the default editor height every child sits where the layout puts it.
TEST (KVSettingsPanel, LaysOutAtTheDefaultSize)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.openSettings();
    auto& page = p.page();
    ASSERT_TRUE (page.isVisible());
    EXPECT_EQ (page.getLocalBounds(), juce::Rectangle<int> (0, 0, 1066, 758));

    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        { &page.getCloseButton(), { 991, 0, 75, 75 } },          { &page.getDeviceBox(), { 42, 105, 225, 37 } },
        { &page.getMapChannelStepper(), { 287, 105, 225, 37 } }, { &page.getPerformanceList(), { 42, 195, 470, 240 } },
        { &page.getInputsList(), { 42, 488, 470, 240 } },        { &page.getResetButton(), { 926, 75, 98, 30 } },
        { &page.getMappingList(), { 554, 105, 470, 623 } },
    };
    for (const auto& [child, bounds] : cases)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();

    EXPECT_EQ (page.getPerformanceList().getRowHeight(), 60);
    EXPECT_EQ (page.getInputsList().getRowHeight(), 45);
    EXPECT_EQ (page.getMappingList().getRowHeight(), 37);
    EXPECT_EQ (page.getDeviceBox().getText(), "Host Audio");
    EXPECT_FALSE (page.getDeviceBox().isEnabled());

    // A row of the mapping list 460 wide (the list less its scroll bar's room, here set directly).
    auto* row = p.mappingRow (0);
    ASSERT_NE (row, nullptr);
    row->setBounds (0, 0, 460, 37);
    EXPECT_EQ (row->ccCombo->getBounds(), juce::Rectangle<int> (378, 0, 69, 37));
    EXPECT_EQ (row->noteCombo->getBounds(), row->ccCombo->getBounds());
    EXPECT_EQ (row->modeToggle->getBounds(), juce::Rectangle<int> (296, 0, 69, 37));
    EXPECT_EQ (row->nameLabel->getBounds(), juce::Rectangle<int> (26, 0, 234, 37));

    auto* zone =
        dynamic_cast<KVSettingsPanel::PerformanceListItem*> (page.getPerformanceList().getComponentForRowNumber (0));
    ASSERT_NE (zone, nullptr);
    zone->setBounds (0, 0, 470, 60);
    EXPECT_EQ (zone->channelStepper->getBounds(), juce::Rectangle<int> (211, 21, 95, 33));
    EXPECT_EQ (zone->rootCombo->getBounds(), juce::Rectangle<int> (352, 21, 95, 33));

    KVTest::snapshotAndSave (page, "settings-page");
}

// The channel steppers show 0 as OMNI; a stepper edit reaches the model and a model change the
// stepper. The zones start OMNI on C1 to C4; an octave another zone holds swaps with it.
TEST (KVSettingsPanel, ChannelsAndZonesFollowAndEditTheModel)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.openSettings();
    auto& stepper = p.page().getMapChannelStepper();
    ASSERT_TRUE (stepper.textFromValue);
    EXPECT_EQ (stepper.textFromValue (0), "OMNI");
    EXPECT_EQ (stepper.textFromValue (16), "16");
    EXPECT_EQ (stepper.getRange(), juce::Range<int> (0, 16));
    EXPECT_EQ (stepper.getValue(), 0);

    stepper.onValueChange (5);
    EXPECT_EQ (p.model.getMidiSettings().mappingChannel, 5);
    p.model.setMidiMappingChannel (9);
    EXPECT_EQ (stepper.getValue(), 9) << "a change from elsewhere shows at once";

    auto zone = [&] (int z)
    {
        return dynamic_cast<KVSettingsPanel::PerformanceListItem*> (
            p.page().getPerformanceList().getComponentForRowNumber (z));
    };
    for (int z = 0; z < 4; ++z)
    {
        ASSERT_NE (zone (z), nullptr);
        EXPECT_EQ (zone (z)->rootCombo->getText(), "C" + juce::String (z + 1));
        EXPECT_EQ (zone (z)->channelStepper->textFromValue (zone (z)->channelStepper->getValue()), "OMNI");
    }

    p.model.setMidiZoneOctaves ({ 3, 4, 5, 6 });
    zone (2)->rootCombo->setSelectedItemIndex (5, juce::sendNotificationSync); // REMIXES 1 on C3
    zone (0)->rootCombo->setSelectedItemIndex (5, juce::sendNotificationSync); // STEMS takes C3 back
    EXPECT_EQ (p.model.getMidiSettings().zoneOctaves, (std::array<uint8_t, 4>{ 5, 4, 3, 6 }));
    EXPECT_EQ (zone (0)->rootCombo->getText(), "C3");
    EXPECT_EQ (zone (2)->rootCombo->getText(), "C1");
    EXPECT_EQ (zone (1)->rootCombo->getText(), "C2");

    zone (1)->channelStepper->onValueChange (16);
    EXPECT_EQ (p.model.getMidiSettings().zoneChannels, (std::array<uint8_t, 4>{ 0, 16, 0, 0 }));
}

// With no MIDI device on the machine only the host's MIDI is listed; a click switches it.
TEST (KVSettingsPanel, InputsListShowsOnlyHostMidiWithoutDevices)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.openSettings();
    auto& list = p.page().getInputsList();
    ASSERT_NE (list.getModel(), nullptr);
    EXPECT_EQ (list.getModel()->getNumRows(), 1);
    EXPECT_TRUE (p.model.getMidiSettings().hostInput);

    const auto shot = KVTest::snapshot (list);
    EXPECT_GT (KVTest::countColour (shot, KVColours::controlOn, { 3, 3, 464, 42 }), 464 * 30) << "on: highlighted";

    const auto rowCentre = list.getRowPosition (0, true).getCentre();
    KVTest::Mouse::clickAt (list, rowCentre);
    EXPECT_FALSE (p.model.getMidiSettings().hostInput);
    EXPECT_EQ (KVTest::countColour (KVTest::snapshot (list), KVColours::controlOn, { 3, 3, 464, 42 }), 0);
    KVTest::Mouse::clickAt (list, rowCentre);
    EXPECT_TRUE (p.model.getMidiSettings().hostInput);
}

// CC7 chosen for one command takes it from the command that held it; a note reads as C3 for 60
// and comes back after a trip to CC mode; RESET clears every row.
TEST (KVSettingsPanel, MappingRowsEditAndFollowTheTable)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    p.openSettings();
    auto* first = p.mappingRow (0);
    auto* second = p.mappingRow (1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (p.page().getMappingList().getModel()->getNumRows(), 127);
    EXPECT_EQ (first->nameLabel->getText(), "Global Dice");
    EXPECT_EQ (p.shownNumber (0), "-");

    first->ccCombo->setSelectedItemIndex (8, juce::sendNotificationSync);
    EXPECT_EQ (p.shownNumber (0), "CC7");
    second->ccCombo->setSelectedItemIndex (8, juce::sendNotificationSync);
    EXPECT_EQ (p.shownNumber (1), "CC7");
    EXPECT_EQ (p.shownNumber (0), "-") << "the first holder lost it at once";
    EXPECT_EQ (p.model.getMidiControllers()[0].cc, 255);

    // "Dice Mode: Regular/Remix" is a toggle: it may follow a note.
    ASSERT_TRUE (second->modeToggle->isEnabled());
    p.click (*second->modeToggle);
    EXPECT_EQ (p.model.getMidiControllers()[1].mode, 0);
    second->noteCombo->setSelectedItemIndex (61, juce::sendNotificationSync);
    EXPECT_EQ (p.shownNumber (1), "C3");
    p.click (*second->modeToggle);
    EXPECT_EQ (p.shownNumber (1), "CC7");
    p.click (*second->modeToggle);
    EXPECT_EQ (p.shownNumber (1), "C3");
    EXPECT_EQ (p.model.getMidiControllers()[1], (KVMidiController{ 1, 0, 7, 60 }));

    // Value commands cannot switch to notes.
    const auto masterVolume = commandIndex (1100);
    p.page().getMappingList().scrollToEnsureRowIsOnscreen (masterVolume);
    auto* volume = p.mappingRow (masterVolume);
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume->nameLabel->getText(), "Master Volume");
    EXPECT_FALSE (volume->modeToggle->isEnabled());

    p.page().getMappingList().scrollToEnsureRowIsOnscreen (0);
    p.click (p.page().getResetButton());
    EXPECT_EQ (p.shownNumber (1), "-");
    EXPECT_TRUE (p.mappingRow (1)->modeToggle->getToggleState());
    EXPECT_EQ (p.model.getMidiControllers()[1], (KVMidiController{ 1, 1, 255, 255 }));
}

// Every way of closing the page writes the defaults file once; opening writes nothing; closing
// the editor with the page open saves what was set.
TEST (KVSettingsPanel, EachCloseWritesTheDefaultsFileOnce)
{
    MIDI_PAGES_NEED_STORAGE();
    MidiPages p;
    KVTest::DefaultsWrites writes;
    ASSERT_TRUE (writes.watching());
    auto& header = p.editor->getHeader();

    const std::pair<const char*, juce::Button*> closers[] = {
        { "close button", &p.page().getCloseButton() },
        { "settings toggle", &header.getSettingsButton() },
        { "another page", &header.getInfoButton() },
        { "MIDI learn", &header.getMidiButton() },
    };
    for (const auto& [name, closer] : closers)
    {
        SCOPED_TRACE (name);
        p.openSettings();
        ASSERT_TRUE (p.page().isVisible());
        EXPECT_EQ (writes.take(), 0) << "opening writes nothing";
        p.click (*closer);
        EXPECT_FALSE (p.page().isVisible());
        EXPECT_EQ (writes.take(), 1);
        if (p.overlay().isVisible())
            p.toggleMidiLearn();
        if (p.editor->getCurrentExtraPanel() != KVEditor::none)
            p.click (header.getInfoButton());
        writes.take();
    }

    p.openSettings();
    p.model.setMidiMappingChannel (12);
    p.editor.reset();
    EXPECT_EQ (writes.take(), 1) << "the editor closed with the page open";

    KVProcessor again;
    EXPECT_EQ (again.getEditorModel().getMidiSettings().mappingChannel, 12);
}
} // namespace

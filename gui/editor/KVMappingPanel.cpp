/*
 * Lets the user pick a command to learn by clicking its box, and shows what each command is mapped
 * to. Clicks go to the model as a learn index or a reset; the model's notices come back to refresh
 * the panel's own copy of the mapping table, which the boxes paint from. Boxes are stored by
 * command id, but the model and the table copy are addressed by row, so the code translates
 * between the two. Hiding or destroying the panel ends learning.
 */
#include "gui/editor/KVMappingPanel.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <juce_audio_basics/juce_audio_basics.h>

KVMappingPanel::MappingBox::MappingBox (KVMappingPanel& o, uint16_t index)
    : juce::Button ({}), commandIndex (index), owner (o)
{
    // Together these make the press itself, not the release, switch the box on.
    setTriggeredOnMouseDown (true);
    setClickingTogglesState (true);
    setRadioGroupId (radioGroup);
    setTooltip (KVGlobal::midiCommands[index].name);
}

void KVMappingPanel::MappingBox::mouseDown (const juce::MouseEvent& e)
{
    // A right-click shares the double-click's path: it clears the mapping and ends learning.
    if (e.mods.isRightButtonDown())
    {
        mouseDoubleClick (e);
        return;
    }

    if (getToggleState())
    {
        // The learn target clicked again: learning ends, and the button's own press is skipped so
        // that it does not turn the box on again.
        owner.model.setMidiLearnIndex (-1);
        setToggleState (false, juce::dontSendNotification);
        return;
    }

    owner.model.setMidiLearnIndex (commandIndex);
    juce::Button::mouseDown (e); // on at once; the radio group turns the previous target off
}

void KVMappingPanel::MappingBox::mouseDoubleClick (const juce::MouseEvent&)
{
    // The two presses of a double-click have already switched learning twice, so a box that began
    // as the target is the target again by now. Learning and the toggle are therefore both
    // switched off explicitly.
    owner.model.resetMidiController (commandIndex); // its notice repaints the box
    owner.model.setMidiLearnIndex (-1);
    setToggleState (false, juce::dontSendNotification);
}

void KVMappingPanel::MappingBox::paintButton (juce::Graphics& g, bool, bool)
{
    // The cast selects the 0 to 255 alpha overload: 0x33 is 51 of 255, one fifth opaque.
    g.fillAll (KVColours::mappingBox.withAlpha ((uint8_t)0x33));

    const auto& c = owner.controllers[commandIndex];
    const auto ccMode = c.mode == 1;
    // 255 stands for unassigned, and only the field of the current mode counts; an unassigned box
    // gets no plate.
    if ((ccMode && c.cc != 255) || (!ccMode && c.note != 255))
    {
        // Sized from the whole overlay, so plates match whatever the size of their boxes: a height
        // of 1000 gives 36 by 28.
        const auto H = (float)owner.getHeight();
        const auto pw = H * 3.6f / 100.0f, ph = H * 2.8f / 100.0f;
        const auto plate =
            juce::Rectangle<float> (pw, ph).withCentre ({ (float)(getWidth() / 2), (float)(getHeight() / 2) });
        g.setColour (KVColours::controlDark);
        g.fillRoundedRectangle (plate, ph * 0.1f);

        g.setColour (ccMode ? KVColours::textActive : KVColours::mappingBox);
        g.setFont (KVFonts::bold (ph * 0.5f, 0.1f));
        // Middle C is octave 3 here, so note 60 reads "C3", while controller 7 reads "7".
        const auto text = ccMode ? juce::String (c.cc) : juce::MidiMessage::getMidiNoteName (c.note, true, true, 3);
        g.drawText (text, plate, juce::Justification::centred, true);
    }

    if (getToggleState())
    {
        g.setColour (KVColours::controlRed);
        g.drawRect (getLocalBounds(), 2);
    }
    else
    {
        g.setColour (KVColours::mappingBox.withAlpha ((uint8_t)0x99));
        g.drawRect (getLocalBounds(), 1);
    }
}

//==============================================================================
KVMappingPanel::KVMappingPanel (KVEditorModel& m, KVControlPanel& cp, KVSequencerPanel& gp, KVMixerPanel& mp,
                                KVBottomPanel& bp)
    : model (m), controlPanel (cp), sequencerPanel (gp), mixerPanel (mp), bottomPanel (bp),
      controllers (m.getMidiControllers())
{
    for (size_t i = 0; i < KVGlobal::midiCommands.size(); ++i)
    {
        auto box = std::make_unique<MappingBox> (*this, (uint16_t)i);
        // Added hidden; a box shows only once it is made visible.
        addChildComponent (*box);
        mappingBoxes[KVGlobal::midiCommands[i].id] = std::move (box);
    }
    model.addListener (static_cast<KVMidiMappingListener*> (this));
}

KVMappingPanel::~KVMappingPanel()
{
    // Unregistered first, so the model calls below cannot send notices to a panel being destroyed.
    model.removeListener (static_cast<KVMidiMappingListener*> (this));

    // The editor closing mid-learning would otherwise leave every MIDI command held back by a
    // learn target no overlay shows; and what was learnt is kept as a hide would keep it.
    model.setMidiLearnIndex (-1);
    // Hiding already saves in visibilityChanged, so only a panel still showing has to save here.
    if (isVisible())
        model.saveMidiDefaults();
}

KVMappingPanel::MappingBox* KVMappingPanel::getBox (uint16_t id) const
{
    const auto found = mappingBoxes.find (id);
    return found != mappingBoxes.end() ? found->second.get() : nullptr;
}

void KVMappingPanel::resetBoxes()
{
    controllers = model.getMidiControllers();
    for (auto& [id, box] : mappingBoxes)
    {
        box->setVisible (false);
        box->setToggleState (false, juce::dontSendNotification);
    }
    // Called directly because the panel's size may not have changed, yet the boxes just hidden
    // need laying out again.
    resized();
}

void KVMappingPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((uint8_t)0x33));
}

void KVMappingPanel::visibilityChanged()
{
    if (isVisible())
        return;

    model.setMidiLearnIndex (-1);
    model.saveMidiDefaults();
}

void KVMappingPanel::followLearnTarget()
{
    const auto learning = model.getMidiLearnIndex();
    if (learning < 0 || learning >= (int)KVGlobal::midiCommands.size())
        return;

    auto* box = getBox (KVGlobal::midiCommands[(size_t)learning].id);
    // A target without a visible box would leave the user learning a command they cannot see, so
    // learning stops instead.
    if (box != nullptr && box->isVisible())
        box->setToggleState (true, juce::dontSendNotification);
    else
        model.setMidiLearnIndex (-1);
}

void KVMappingPanel::midiControllerUpdated (uint16_t index, const KVMidiController& controller)
{
    if (index >= controllers.size())
        return;

    // Stored before the repaint, because paintButton reads this copy rather than the model.
    controllers[index] = controller;
    if (auto* box = getBox (KVGlobal::midiCommands[index].id))
        box->repaint();
}

void KVMappingPanel::midiMappingUpdated()
{
    // Boxes off and laid out again; learning that goes on keeps its box on.
    resetBoxes();
}

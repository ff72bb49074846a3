#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class KVControlPanel;
class KVSequencerPanel;
class KVMixerPanel;
class KVBottomPanel;

/**
    The MIDI-learn layer over the control strip, the grid (or the mixer), and the performance bar:
    dims them and puts one box over each control a learnable command drives. A box shows the
    controller or note its command follows; a click makes its command the learn target, a second
    click, a double-click or a right-click ends learning (the latter two also clear the mapping).
    Hiding the layer, or closing the editor while it shows, ends learning and saves the defaults
    file. While shown it takes every click in its area. Message thread only.
*/
class KVMappingPanel : public juce::Component, private KVMidiMappingListener
{
public:
    /** One command's box; on while its command is the learn target (radio group 48). */
    class MappingBox : public juce::Button
    {
    public:
        /** Message thread. */
        MappingBox (KVMappingPanel& owner, uint16_t commandIndex);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        const uint16_t commandIndex; // the command's row in the command table
    private:
        KVMappingPanel& owner;
    };

    static constexpr int radioGroup = 48;

    /** Message thread. The four panels it covers outlive it. */
    KVMappingPanel (KVEditorModel& model, KVControlPanel& controlPanel, KVSequencerPanel& gridPanel,
                    KVMixerPanel& mixerPanel, KVBottomPanel& bottomPanel);
    /** Message thread. Ends learning; saves the defaults file when it goes while showing. */
    ~KVMappingPanel() override;

    /** Message thread. Every box hidden and off, then laid out: ready for a new learning session. */
    void resetBoxes();
    /** Message thread. The box of command `id`, or null for an id the table lacks. */
    MappingBox* getBox (uint16_t id) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    using Placements = std::vector<std::pair<uint16_t, juce::Rectangle<int>>>; // id, overlay coordinates

    void midiControllerUpdated (uint16_t index, const KVMidiController& controller) override;
    void midiMappingUpdated() override;

    void placeControlPanel (Placements& out) const;
    void placeUnitBar (Placements& out) const;
    void placeGrid (Placements& out) const;
    void placeMixer (Placements& out) const;
    void placeBottom (Placements& out) const;
    /** `r`, in the coordinates of `source`, in the overlay's. */
    juce::Rectangle<int> from (const juce::Component& source, juce::Rectangle<int> r) const;
    /** The control's own bounds in the overlay's coordinates. */
    juce::Rectangle<int> over (const juce::Component& control) const;
    /** Turns the learn target's box on; learning whose box is not on screen ends. */
    void followLearnTarget();

    KVEditorModel& model;
    KVControlPanel& controlPanel;
    KVSequencerPanel& sequencerPanel;
    KVMixerPanel& mixerPanel;
    KVBottomPanel& bottomPanel;
    KVEditorModel::MidiControllers controllers;                             // the mapping table as its notices leave it
    std::unordered_map<uint16_t, std::unique_ptr<MappingBox>> mappingBoxes; // by command id

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVMappingPanel)
};

#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVComboLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVStepper.h"
#include "gui/common/KVTextButton.h"
#include "gui/library/KVPresetTagComboLAF.h"

#include <memory>

/**
    The settings page: the MIDI settings on one screen. The audio device (always the host's), the
    mapping channel, the four keyboard zones of the performance keyboard, the MIDI sources listened
    to, and the table of the learnable commands with their controllers or notes, with RESET. Every
    edit goes to the model at once; the defaults file keeps them, written whenever the page is
    hidden, or goes away while showing. The page holds no MIDI state of its own but a copy of the
    mapping table that the mapping's notices keep current (the audio thread writes the table while
    learning, so rows never read it while painting). Message thread only.
*/
class KVSettingsPanel : public juce::Component,
                        private KVMidiMappingListener,
                        private juce::ComboBox::Listener,
                        private juce::Button::Listener
{
public:
    /** The look of the mapping rows' number combos: the preset tags' look, its popups' items 0.6
        of the standard height and as wide as the combo. */
    class MappingComboLAF : public KVPresetTagComboLAF
    {
    public:
        MappingComboLAF();
        void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                                   const juce::PopupMenu::Options& options) override;
    };

    /** One command of the mapping table: its name, CC/KEY toggle and number combos. Its component
        ID "mm" + row names its command; the page hears its controls. */
    class MidiMappingsListItem : public juce::Component
    {
    public:
        /** Message thread. */
        MidiMappingsListItem (KVSettingsPanel& page);
        /** Message thread. Shows the command's current assignment from the page's copy. */
        void refresh();
        void resized() override;

        /** The command index the component ID names. */
        int getCommandIndex() const;

        KVSettingsPanel& page;
        std::unique_ptr<juce::Label> nameLabel;
        std::unique_ptr<KVTextButton> modeToggle;
        std::unique_ptr<juce::ComboBox> ccCombo, noteCombo;
    };

    /** The 127 rows of the mapping table; row components are made for the rows on screen only. */
    class MidiMappingsListModel : public juce::ListBoxModel
    {
    public:
        explicit MidiMappingsListModel (KVSettingsPanel& p) : page (p) {}
        int getNumRows() override;
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    private:
        KVSettingsPanel& page;
    };

    /** One keyboard zone: icon, title, channel stepper and root-note combo. */
    class PerformanceListItem : public juce::Component
    {
    public:
        /** Message thread. */
        PerformanceListItem (uint8_t index, KVEditorModel& model, juce::LookAndFeel* comboLook);
        /** Message thread. Shows the zone's channel and octave. */
        void refresh (const KVEditorModel::MidiSettings& settings);
        void paint (juce::Graphics& g) override;
        void resized() override;

        const uint8_t zone;
        std::unique_ptr<KVStepper> channelStepper;
        std::unique_ptr<juce::ComboBox> rootCombo;

    private:
        KVEditorModel& model;
    };

    /** The four keyboard zones. */
    class PerformanceListModel : public juce::ListBoxModel
    {
    public:
        explicit PerformanceListModel (KVSettingsPanel& p) : page (p) {}
        int getNumRows() override { return 4; }
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    private:
        PerformanceListItem* makeRow (uint8_t zone);

        KVSettingsPanel& page;
    };

    /** "Host MIDI" and the system's MIDI inputs; a click switches a source on or off. */
    class MidiInputsListModel : public juce::ListBoxModel
    {
    public:
        explicit MidiInputsListModel (KVSettingsPanel& p) : page (p) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        /** Message thread. Rereads the device list and what is on (rows paint from this copy). */
        void refresh();

    private:
        KVSettingsPanel& page;
        std::vector<KVEditorModel::MidiInputDevice> devices;
        bool hostInput = true;
    };

    /** Message thread. */
    explicit KVSettingsPanel (KVEditorModel& model);
    /** Message thread. Saves the MIDI settings when the page goes while showing. */
    ~KVSettingsPanel() override;

    /** Message thread. Takes the MIDI settings as they are now, before the page shows. */
    void refresh();

    /** Message thread. The children the editor and tests reach. */
    juce::Button& getCloseButton() noexcept { return *closeButton; }
    KVStepper& getMapChannelStepper() noexcept { return *mapChannelStepper; }
    juce::ComboBox& getDeviceBox() noexcept { return *deviceBox; }
    juce::ListBox& getPerformanceList() noexcept { return *performanceList; }
    juce::ListBox& getInputsList() noexcept { return *inputsList; }
    juce::ListBox& getMappingList() noexcept { return *mappingList; }
    juce::Button& getResetButton() noexcept { return *resetButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** p percent of x: the product in single precision, the division in double, truncated; not
        below 0. The page's and its rows' layout are made of these. */
    static int percent (float x, float p) noexcept { return juce::jmax (0, (int)((double)(x * p) / 100.0)); }
    /** The lists' row rule: an offered row of type `Row` is reused, any other deleted; a row
        `row` past `count` gets none; `make` builds a missing one. */
    template<typename Row, typename Make>
    static Row* reuseRow (juce::Component* existing, int row, int count, Make&& make)
    {
        auto* item = dynamic_cast<Row*> (existing);
        if (item == nullptr || row < 0 || row >= count)
        {
            delete existing;
            item = row >= 0 && row < count ? make() : nullptr;
        }
        return item;
    }
    /** A MIDI channel as the steppers show it: 0, any channel, is "OMNI". */
    static juce::String channelText (int channel);

private:
    void midiControllerUpdated (uint16_t index, const KVMidiController& controller) override;
    void midiMappingUpdated() override;
    void comboBoxChanged (juce::ComboBox* combo) override;
    void buttonClicked (juce::Button* button) override;
    void drawSection (juce::Graphics& g, const juce::Rectangle<float>& area, const juce::String& title);
    void showMappingChannel();
    void chooseZoneOctave (uint8_t zone, int octave);

    std::unique_ptr<PerformanceListModel> performanceListModel;
    std::unique_ptr<MidiInputsListModel> inputsListModel;
    std::unique_ptr<MidiMappingsListModel> mappingListModel;
    KVEditorModel& model;
    KVEditorModel::MidiControllers controllers; // the mapping table as its notices leave it
    KVComboLAF deviceLook, zoneLook;
    MappingComboLAF mappingLook;
    std::unique_ptr<KVDrawableButton> closeButton;
    std::unique_ptr<juce::ComboBox> deviceBox;
    std::unique_ptr<KVStepper> mapChannelStepper;
    std::unique_ptr<juce::ListBox> performanceList;
    std::unique_ptr<juce::ListBox> inputsList;
    std::unique_ptr<juce::ListBox> mappingList;
    std::unique_ptr<KVTextButton> resetButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSettingsPanel)
};

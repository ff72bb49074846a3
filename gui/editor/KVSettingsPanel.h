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

    /** The page's and its rows' proportions, in percent of the page's or the row's width (W) or
        height (H) unless said otherwise. */
    struct Share
    {
        static constexpr float bottom = 4.0f;          // H: below the columns
        static constexpr float title = 10.0f;          // H: the title strip and its close button
        static constexpr float margin = 2.0f;          // W
        static constexpr float column = 50.0f;         // of the width inside the margins
        static constexpr float columnTop = 4.0f;       // H: above the device row
        static constexpr float deviceRow = 5.0f;       // H
        static constexpr float deviceBox = 48.0f;      // of the column: the device box and the channel stepper each
        static constexpr float sectionGap = 7.0f;      // H
        static constexpr float upperLists = 50.0f;     // of the left column below the device row
        static constexpr float performanceRow = 25.0f; // of the performance list's height
        static constexpr float inputsRow = 6.0f;       // H
        static constexpr float resetStrip = 4.0f;      // H
        static constexpr float resetButton = 21.0f;    // of the right column
        static constexpr float mappingRow = 5.0f;      // H
        static constexpr float zoneIcon = 120.0f;      // row H
        static constexpr float zoneHeadsX = 40.0f;     // row W: where the controls' heads start
        static constexpr float zoneHeads = 40.0f;      // row H
        static constexpr float zoneHalf = 50.0f;       // of the heads' and controls' width
        static constexpr float zoneControlsY = 35.0f;  // row H
        static constexpr float zoneBottom = 10.0f;     // row H
        static constexpr float zoneGap = 5.0f;         // row W
        static constexpr float mappingMargin = 3.0f;   // row W: the margin and the gaps
        static constexpr float mappingControl = 15.0f; // row W: the combo box and the mode toggle
        static constexpr float mappingLabelEnd = 5.0f; // row W: kept free right of the name
    };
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

#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVPopupController.h"
#include "gui/common/vek/Animator.h"
#include "gui/editor/KVControlPanel.h"
#include "gui/editor/KVDesktopDrop.h"
#include "gui/editor/KVEditorFlashes.h"
#include "gui/editor/KVEditorTips.h"
#include "gui/editor/KVHeaderPanel.h"
#include "gui/editor/KVInfoPanel.h"
#include "gui/editor/KVMappingPanel.h"
#include "gui/editor/KVSettingsPanel.h"
#include "gui/editor/KVWindowEventPump.h"
#include "gui/library/KVLibraryPanel.h"
#include "gui/sequencer/KVBottomPanel.h"
#include "gui/sequencer/KVExportPanel.h"
#include "gui/sequencer/KVMixerPanel.h"
#include "gui/sequencer/KVSequencerPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    The plug-in's editor window: every panel in a fixed stacking order, laid out as percentages of
    a 4:3 window whose height the model keeps (and so the host project), with the overlay pages
    switched here alone. Every panel reaches the model through `KVEditorModel`; the window itself
    is a plain container.

    Message thread only.
*/
class KVEditor : public juce::AudioProcessorEditor, private KVManagerListener, private juce::Button::Listener
{
public:
    /** The overlay page that is open; the MIDI-learn layer is a flag of its own. */
    enum ExtraPanel : uint8_t
    {
        none = 0,
        mixer = 1,
        exportPage = 2,
        library = 3,
        settings = 4,
        info = 5
    };

    /** The top-most layer: the window's frame, its rounded corners and the line under the header,
        over every panel and page. Takes no clicks. */
    class Exterior : public juce::Component
    {
    public:
        Exterior();
        void paint (juce::Graphics& g) override;

        juce::Colour colour;
    };

    /** Message thread. `processor` is the instance the host shows; `model` its door into the model,
        which outlives the editor. Opens at the height the model keeps. */
    KVEditor (juce::AudioProcessor& processor, KVEditorModel& model);
    /** Message thread. Open popups stay with the model and reappear with the next editor; a gesture
        still open (the window closed under a drag) ends as one undo step. This editor's slides and
        per-frame tasks end with it; another instance's editor keeps its own. */
    ~KVEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Message thread. Closes the open page (sliding the library or information page back) and
        turns its button off; with `alsoMidiLearn` it ends MIDI learn first. `currentExtraPanel`
        stays: every caller sets it afterwards. */
    void hideCurrentExtraPanel (bool alsoMidiLearn);

    /** Message thread. The open overlay page. */
    ExtraPanel getCurrentExtraPanel() const noexcept { return currentExtraPanel; }
    /** Message thread. The layer that shows the model's popups. */
    KVPopupController& getPopupController() noexcept { return popupController; }
    /** Message thread. The clock shared by every open editor in the process. */
    vek::Animator& getAnimator() noexcept { return *animator; }
    /** Message thread. The door every panel of this editor reaches the model through. */
    KVEditorModel& getModel() noexcept { return model; }
    /** Message thread. The size limits now in force (from the monitor that holds the window). */
    juce::Rectangle<int> getMonitorArea() const noexcept { return lastMonitorArea; }

    /** Message thread. Where the library and information pages sit while open. */
    juce::Rectangle<int> getLibraryBounds() const noexcept { return libraryBounds; }
    juce::Rectangle<int> getInfoBounds() const noexcept { return infoBounds; }

    // The panels, reachable by the MIDI-learn layer, MIDI feedback and tests.
    KVHeaderPanel& getHeader() noexcept { return *header; }
    KVControlPanel& getControlPanel() noexcept { return *controlPanel; }
    KVSequencerPanel& getGridPanel() noexcept { return *gridPanel; }
    KVBottomPanel& getBottomPanel() noexcept { return *bottomPanel; }
    KVMixerPanel& getMixerPanel() noexcept { return *mixerPanel; }
    KVExportPanel& getExportPanel() noexcept { return *exportPanel; }
    KVMappingPanel& getMappingPanel() noexcept { return *mappingPanel; }
    KVInfoPanel& getInfoPanel() noexcept { return *infoPanel; }
    KVLibraryPanel& getLibraryPanel() noexcept { return *libraryPanel; }
    KVSettingsPanel& getSettingsPanel() noexcept { return *settingsPanel; }

    /** Usable height assumed where the system reports no display (a headless run). */
    static constexpr int fallbackMonitorHeight = 1080;
    /** Duration of the library and information pages' slide back behind the header. */
    static constexpr int slideMs = 150;

private:
    void editorHeightChanged (int height) override;
    void buttonClicked (juce::Button* b) override;
    bool checkMonitor();

    void openPage (ExtraPanel page);
    void slideToParked (juce::Component& page, juce::Rectangle<int> openBounds);
    juce::Rectangle<int> parkedBounds (juce::Rectangle<int> openBounds) const;
    juce::Rectangle<int> currentMonitorArea() const;
    void applyLimits();
    bool isPointerOverGrid (const juce::MouseEvent& e) const;

    KVDefaultLAF lookAndFeel;
    Exterior exterior;
    KVEditorModel& model;
    KVEditorTips tips{ *this };
    std::unique_ptr<KVHeaderPanel> header;
    std::unique_ptr<KVControlPanel> controlPanel;
    std::unique_ptr<KVSequencerPanel> gridPanel;
    std::unique_ptr<KVBottomPanel> bottomPanel;
    std::unique_ptr<KVMixerPanel> mixerPanel;
    std::unique_ptr<KVExportPanel> exportPanel;
    std::unique_ptr<KVMappingPanel> mappingPanel;
    std::unique_ptr<KVInfoPanel> infoPanel;
    std::unique_ptr<KVLibraryPanel> libraryPanel;
    std::unique_ptr<KVSettingsPanel> settingsPanel;
    juce::Rectangle<int> infoBounds, libraryBounds;
    ExtraPanel currentExtraPanel = none;
    float wheelAccumulator = 0.0f;
    juce::Rectangle<int> lastMonitorArea;
    juce::uint32 lastMonitorCheck = 0;                   // ms counter
    juce::SharedResourcePointer<vek::Animator> animator; // this editor's share of the process-wide clock
    KVPopupController popupController;
    std::unique_ptr<KVEditorFlashes> midiFlashes;          // installed in the model while this editor is open
    KVWindowEventPump windowEvents;                        // a host wakes the editor only for unread bytes
    KVDesktopDrop desktopDrop{ *this, model.getPopups() }; // drags from other programs, through a host's window

    static constexpr juce::uint32 monitorCheckMs = 1000; // the window may have moved to another monitor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEditor)
};

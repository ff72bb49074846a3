#pragma once

#include "gui/common/KVDefaultLAF.h"
#include "shared/KVPopupService.h"

#include <memory>
#include <vector>

/**
    Shows the popup service's messages over the editor: a dim overlay over the whole editor with the
    open popups stacked at its centre, the newest on top. Built by the editor for the service of its
    model; on construction it takes every message that waited while no editor was open, and from then
    on follows the service. A pressed button's answer goes back to the service, which calls the
    raiser's callback on the message thread.

    The editor adds it as its topmost child, sets its bounds to the whole editor and then calls
    showWaitingPopups(). It starts hidden and hides again when the last popup is answered. The
    service must outlive it. Message thread only.
*/
class KVPopupController : public juce::Component, private KVPopupService::View, private juce::AsyncUpdater
{
public:
    /** The look of the popups' file lists. */
    class FileListLAF : public KVDefaultLAF
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    class Popup;

    explicit KVPopupController (KVPopupService& service);
    ~KVPopupController() override;

    /** With a parent and popups open: lays them out, shows the overlay and gives the top popup
        keyboard focus. */
    void showWaitingPopups();

    /** The open popups, oldest first; the last is the top one. */
    const std::vector<std::unique_ptr<Popup>>& getPopups() const noexcept { return popups; }

    /** Sends a popup's answer to the service (from its buttons). */
    void answer (Popup& popup, int answer);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

private:
    void popupAdded (const KVPopupService::Message& message) override;
    void popupListChanged (const KVPopupService::Message& message) override;
    void popupRemoved (uint32_t id) override;
    void handleAsyncUpdate() override;

    KVPopupService& service;
    FileListLAF fileListLAF;
    std::vector<std::unique_ptr<Popup>> popups;
    // Answered popups, destroyed once the click that answered them has returned.
    std::vector<std::unique_ptr<Popup>> retired;

    friend class Popup;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPopupController)
};

/*
 * Mirrors the service's open messages as a stack of popups. Messages already open are taken at
 * construction and later changes arrive through the view callbacks, while answer() only reports to
 * the service; a popup leaves when popupRemoved() names its id. It then moves from popups to
 * retired, and handleAsyncUpdate() destroys it after the current call has unwound.
 */
#include "gui/common/KVPopupController.h"

#include "gui/common/KVPopup.h"

void KVPopupController::FileListLAF::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                               juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, (float)height * 5.0f / 100.0f);
}

KVPopupController::KVPopupController (KVPopupService& s) : service (s)
{
    setVisible (false);
    // There is no parent yet, so showWaitingPopups() returns early for each of these and the
    // popups stay hidden until the editor calls it.
    for (const auto& message : service.getOpenMessages())
        popupAdded (message);
    service.addView (this);
}

KVPopupController::~KVPopupController()
{
    // The service is cut off first so that no callback reaches a half-destroyed view; then the
    // pending update goes, and the popups while the look and the service still exist.
    service.removeView (this);
    cancelPendingUpdate();
    retired.clear();
    popups.clear();
}

void KVPopupController::showWaitingPopups()
{
    if (getParentComponent() == nullptr || popups.empty())
        return;

    // Called directly because a new popup has no bounds, and an overlay whose size has not changed
    // would not lay it out.
    resized();
    setVisible (true);
    toFront (false);
    if (isShowing())
        popups.back()->grabKeyboardFocus();
}

void KVPopupController::answer (Popup& popup, int answer)
{
    service.answer (popup.id, answer);
}

void KVPopupController::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8)0x4c));
}

void KVPopupController::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || popups.empty())
        return;

    auto& top = *popups.back();
    if (top.content.overlayClick.has_value())
        top.trigger (*top.content.overlayClick);
}

void KVPopupController::resized()
{
    const auto cw = (float)getWidth(), ch = (float)getHeight();

    for (auto& popup : popups)
    {
        // The base 30 % already includes one button row, so only further rows add height. At 1000
        // high, three rows with cancel give 300 + 3 * 48 = 444, without cancel 396; the message
        // keeps 204 in both.
        auto n = (int)popup->rows.size();
        if (n > 0 && popup->cancel == nullptr)
            --n;
        const auto w = (int)(cw * 50.0f / 100.0f);
        const auto h = (int)(ch * 30.0f / 100.0f + (float)n * ch * 4.8f / 100.0f);
        popup->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
    }
}

void KVPopupController::popupAdded (const KVPopupService::Message& message)
{
    popups.push_back (std::make_unique<Popup> (this, message));
    addAndMakeVisible (*popups.back());
    showWaitingPopups();
}

void KVPopupController::popupListChanged (const KVPopupService::Message& message)
{
    for (auto& popup : popups)
        if (popup->id == message.id)
            popup->setListText (message.text);
}

void KVPopupController::popupRemoved (uint32_t id)
{
    for (auto it = popups.begin(); it != popups.end(); ++it)
    {
        if ((*it)->id != id)
            continue;

        // The answer may come from inside one of this popup's own buttons: it goes once that returns.
        removeChildComponent (it->get());
        retired.push_back (std::move (*it));
        // Erasing invalidates the iterator, so the loop must end here.
        popups.erase (it);
        triggerAsyncUpdate();
        break;
    }

    if (popups.empty())
        setVisible (false);
}

void KVPopupController::handleAsyncUpdate()
{
    retired.clear();
}

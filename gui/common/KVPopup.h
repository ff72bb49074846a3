#pragma once

#include "gui/common/KVPopupController.h"
#include "gui/common/KVTextButton.h"

/**
    One message or question: title bar, message, an optional file list or progress bar, and the
    buttons of its type. Every measure follows from the controller's height, so popups scale with the
    editor. Return and Escape press the type's buttons while the popup has keyboard focus (only the
    top popup gets it, so a key never answers a popup hidden under another). Message thread only.
*/
class KVPopupController::Popup : public juce::Component
{
public:
    Popup (KVPopupController* controller, const KVPopupService::Message& message);
    ~Popup() override;

    /** Creates one button into `slot`: label, rounded bottom corners, answer; it fires on release. */
    void initTextButton (std::unique_ptr<KVTextButton>& slot, const juce::String& label, bool roundBottomLeft,
                         bool roundBottomRight, signed char answer);

    /** The standard button of a role, or null when the type has none (row buttons are in rows). */
    KVTextButton* getButton (KVPopupButton role) const;
    /** Presses a role's button as a click would (asynchronously); false when the type has none. */
    bool trigger (KVPopupButton role);
    /** Shows a grown missing-samples list. */
    void setListText (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    const uint32_t id;
    const KVPopupType type;
    const KVPopupContent content;
    std::unique_ptr<juce::TextEditor> fileList;
    KVPopupController* controller;
    juce::AttributedString message;
    juce::Rectangle<float> messageArea;
    std::unique_ptr<KVTextButton> ok, yes, no, cancel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::vector<std::unique_ptr<KVTextButton>> rows;
    int titleBarHeight = 0;

private:
    double progress = -1.0; // no raiser supplies a value: the bar shows that work goes on
    juce::String inserted;  // the text shown in the message; its lines after the first say why
    juce::String listText;  // the file list, one path a line, as raised

    void showListText();
    void layOutMessage (const juce::Font& font, float width);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Popup)
};

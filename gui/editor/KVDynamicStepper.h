#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVStepper.h"

#include <memory>

/**
    A loop-count stepper (1 to 16 loops, each user gesture one undo step) with an overlay that
    shows a running loop counter over the value. The overlay fades in at every refresh, and stays
    hidden while the user presses the counter's centre. Message thread only.
*/
class KVDynamicStepper : public KVStepper
{
public:
    static constexpr int fadeMs = 150;

    /** Message thread. */
    explicit KVDynamicStepper (KVEditorModel& model);
    /** Message thread. */
    ~KVDynamicStepper() override;

    /** Message thread. With `on`, shows `text` over the value, fading in (unless a mouse button
        is held over the counter, which keeps it hidden); otherwise hides it. */
    void setDynamic (bool on, const juce::String& text);
    /** Message thread. The overlay's text, whether or not it shows. */
    void setDynamicText (const juce::String& text);
    /** Message thread. Whether the overlay is switched on (it may be hidden under a press). */
    bool isDynamic() const noexcept { return dynamic; }
    /** Message thread. The overlay, for owners and tests. */
    juce::Label& getOverlay() noexcept { return *label; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int arrowWidth() const;
    bool isHeldByMouse() const;
    void fadeIn();
    void hideOverlay();

    std::unique_ptr<juce::Label> label;
    bool dynamic = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVDynamicStepper)
};

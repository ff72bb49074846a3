#pragma once

#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVPopupController.h"
#include "gui/common/vek/Animator.h"

/** The plug-in's editor window: resizable, always 4:3. Its look-and-feel reaches every panel below
    it, and the popup layer lies over all of them, showing the messages that waited for it. */
class KVEditor : public juce::AudioProcessorEditor
{
public:
    /** Message thread. */
    explicit KVEditor (KVProcessor& processor);
    /** Message thread. Open popups stay with the model and reappear with the next editor. The
        per-frame tasks of this editor's panels end with it; another instance's editor keeps its own. */
    ~KVEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The layer that shows the model's popups. */
    KVPopupController& getPopupController() noexcept { return popupController; }

    /** Message thread. The 20 ms clock shared by every open editor in the process. */
    vek::Animator& getAnimator() noexcept { return *animator; }

private:
    juce::SharedResourcePointer<vek::Animator> animator; // this editor's share of the process-wide clock
    KVDefaultLAF lookAndFeel;
    KVPopupController popupController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEditor)
};

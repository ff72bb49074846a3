#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVPopupController.h"
#include "gui/common/vek/Animator.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's editor window: resizable, always 4:3. Its look-and-feel reaches every panel below
    it, and the popup layer lies over all of them, showing the messages that waited for it. Every
    panel reaches the model through `KVEditorModel` alone. */
class KVEditor : public juce::AudioProcessorEditor
{
public:
    /** Message thread. `processor` is the instance the host shows; `model` its door into the model,
        which outlives the editor. Opens at the height the model keeps. */
    KVEditor (juce::AudioProcessor& processor, KVEditorModel& model);
    /** Message thread. Open popups stay with the model and reappear with the next editor; a gesture
        still open (the window closed under a drag) ends as one undo step. The per-frame tasks of
        this editor's panels end with it; another instance's editor keeps its own. */
    ~KVEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The layer that shows the model's popups. */
    KVPopupController& getPopupController() noexcept { return popupController; }

    /** Message thread. The 20 ms clock shared by every open editor in the process. */
    vek::Animator& getAnimator() noexcept { return *animator; }

    /** Message thread. The door every panel of this editor reaches the model through. */
    KVEditorModel& getModel() noexcept { return model; }

private:
    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator; // this editor's share of the process-wide clock
    KVDefaultLAF lookAndFeel;
    KVPopupController popupController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEditor)
};

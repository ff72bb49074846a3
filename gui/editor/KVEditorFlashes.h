#pragma once

#include "gui/editor/KVControlPanel.h"
#include "shared/KVMidiFlashTarget.h"

/**
    Where MIDI commands show on the open editor's buttons: the editor installs it in the model and
    removes it before its panels go. Holds the panels by safe pointer, so a flash that arrives as
    a panel goes touches nothing freed. Message thread only.
*/
class KVEditorFlashes : public KVMidiFlashTarget
{
public:
    /** Message thread. */
    explicit KVEditorFlashes (KVControlPanel& controlPanel);

    /** Message thread. Buttons of panels that do not show MIDI yet are ignored. */
    void setMidiButtonDown (KVMidiButton button, uint8_t index, bool down) override;

private:
    juce::Component::SafePointer<KVControlPanel> controlPanel;
};

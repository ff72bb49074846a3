/*
 * Forwards MIDI button states to the control panel.
 */
#include "gui/editor/KVEditorFlashes.h"

KVEditorFlashes::KVEditorFlashes (KVControlPanel& panel) : controlPanel (&panel) {}

void KVEditorFlashes::setMidiButtonDown (KVMidiButton button, uint8_t index, bool down)
{
    // Null once the panel is deleted; the call then does nothing.
    if (controlPanel != nullptr)
        controlPanel->showMidiButton (button, index, down);
}

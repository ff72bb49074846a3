#include "gui/editor/KVInfoPanel.h"

#include "shared/KVColours.h"

KVInfoPanel::KVInfoPanel (KVEditorModel&) : juce::Button ({}) {}

void KVInfoPanel::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (KVColours::extraBackground);
}

#include "gui/sequencer/KVBottomPanel.h"

#include "shared/KVColours.h"

KVBottomPanel::KVBottomPanel (KVEditorModel& m) : model (m)
{
    juce::ignoreUnused (model);
    setOpaque (true);
}

void KVBottomPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}

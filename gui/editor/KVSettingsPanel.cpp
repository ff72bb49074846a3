#include "gui/editor/KVSettingsPanel.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

KVSettingsPanel::KVSettingsPanel (KVEditorModel& m) : model (m), closeButton (KVColours::extraBackground)
{
    juce::ignoreUnused (model);
    setOpaque (true);
    closeButton.setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    addAndMakeVisible (closeButton);
}

void KVSettingsPanel::refresh()
{
    repaint();
}

void KVSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::extraBackground);
}

void KVSettingsPanel::resized()
{
    const auto side = (int)((float)getHeight() * 5.0f / 100.0);
    closeButton.setBounds (getWidth() - side, 0, side, side);
}

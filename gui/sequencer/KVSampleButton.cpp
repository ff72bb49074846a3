#include "gui/sequencer/KVSampleButton.h"

#include "shared/KVColours.h"

KVSampleButton::KVSampleButton (int index) : juce::Button ({})
{
    setComponentID ("sbc" + juce::String (index));
}

void KVSampleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (down || highlighted ? KVColours::controlActive : KVColours::controlMid);
    g.fillRoundedRectangle (area, area.getHeight() * 0.16f);
}

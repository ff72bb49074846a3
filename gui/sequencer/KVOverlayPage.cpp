#include "gui/sequencer/KVOverlayPage.h"

#include "shared/KVColours.h"

KVOverlayPage::KVOverlayPage() : juce::Button ({})
{
    setWantsKeyboardFocus (false);
}

void KVOverlayPage::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto strip = (float)(int)(w * 1.0f / 100.0);
    const auto corner = w * 0.4f / 100.0f;
    g.setColour (KVColours::editorBackground);
    g.fillRect (0.0f, h - strip, w, strip);
    g.setColour (KVColours::extraBackground);
    g.fillRoundedRectangle (0.0f, -strip, w, h, corner);
}

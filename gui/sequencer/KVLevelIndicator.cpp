#include "gui/sequencer/KVLevelIndicator.h"

#include "shared/KVColours.h"

KVLevelIndicator::KVLevelIndicator()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void KVLevelIndicator::setLevel (float newLevel, bool newClip)
{
    if (newLevel == level)
        return;

    level = newLevel;
    clip = newClip;
    repaint();
}

void KVLevelIndicator::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (KVColours::sequencerBackground);

    if (level > 0.0f)
    {
        const auto l = juce::jmin (h, level * h);
        g.setColour (clip ? KVColours::levelRed : KVColours::controlWhite);
        g.fillRoundedRectangle (0.0f, h - l, w, l, 0.5f * w);
    }
}

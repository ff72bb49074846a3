/*
 * Draws a level bar that grows up from the bottom edge, and repaints only when a new level or clip
 * flag would change the picture.
 */
#include "gui/sequencer/KVLevelIndicator.h"

#include "shared/KVColours.h"

KVLevelIndicator::KVLevelIndicator()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

bool KVLevelIndicator::setLevel (float newLevel, bool newClip)
{
    const auto shown = [] (float l) { return juce::jlimit (0.0f, 1.0f, l); };
    // A change from 1.2 to 1.5 draws the same full bar and needs no repaint. A new clip colour
    // counts only if a bar was showing.
    const auto changed = shown (newLevel) != shown (level) || (newClip != clip && level > 0.0f);
    level = newLevel;
    clip = newClip;

    if (changed)
        repaint();
    return changed;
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

#pragma once

#include "gui/common/KVDefaultLAF.h"

/**
    Draws the round dice face of the dice buttons and of the dice mode switch: a red face with a
    highlight at rest, a brighter radial face while pressed, or a grey face for a button that
    carries its own image. Message thread only.
*/
class KVDiceButtonLAF : public KVDefaultLAF
{
public:
    /** Paints one dice face into `area`: at rest in `colour` when it is opaque, else pressed.
        Message thread. */
    static void drawShape (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

    /** A button with images gets a grey face (red while down) in a centred square under its image;
        one without images is the red face over its whole bounds, pressed while down. */
    void drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down) override;
};

#pragma once

#include "gui/common/KVSwitch.h"

/**
    The dice mode switch: option 0 Regular ("N"), option 1 Remix ("R"), each drawn as a round dice
    face with its image, red while selected. The left half of the width chooses Regular, the right
    half Remix. Draws no background and no labels. Message thread only.
*/
class KVDiceModeSwitch : public KVSwitch
{
public:
    using KVSwitch::KVSwitch;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The face area of option 0 (left half) or 1 (right half), in the switch's coordinates. */
    juce::Rectangle<float> getFaceArea (int option) const;
};

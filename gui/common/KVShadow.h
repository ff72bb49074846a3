#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Draws only a soft drop shadow along `path` (in its own coordinates, set by the owner in its
    layout, followed by a repaint), plus a fill when `fillColour` is opaque. The shadow drops by
    1 % of the editor's height, so it scales with the editor. Takes no clicks. Message thread only.
*/
class KVShadow : public juce::Component
{
public:
    /** Message thread. */
    KVShadow();

    juce::Path path;
    juce::DropShadow shadow{ juce::Colours::black.withAlpha ((juce::uint8)0x40), 15, {} };
    juce::Colour fillColour{ 0x00000000 }; ///< fills the whole component when fully opaque

    void resized() override;
    void paint (juce::Graphics& g) override;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look the mixer and export pages share: a rounded page over the track grid whose bottom
    corners show rounded over a strip of the editor's background. The page is a button: a click
    that none of its own controls takes is a click on the page, which closes it. */
class KVOverlayPage : public juce::Button
{
public:
    /** Message thread. */
    KVOverlayPage();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

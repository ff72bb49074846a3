#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look the mixer and export pages share: a rounded page over the track grid whose bottom
    corners show rounded over a strip of the editor's background, and a close square at the top
    right. The page is a button: a click on its own close area is a click on the page, which the
    editor answers by closing it. Message thread only. */
class KVOverlayPage : public juce::Button
{
public:
    /** Message thread. `page` fills the page, `closeSquare` the close square. */
    KVOverlayPage (juce::Colour page, juce::Colour closeSquare);

protected:
    /** Paints the page and its bottom strip. */
    void paintPage (juce::Graphics& g) const;
    /** Paints the close square, pressed while the page's button is down. */
    void paintCloseSquare (juce::Graphics& g) const;

private:
    const juce::Colour pageColour, closeColour;
};

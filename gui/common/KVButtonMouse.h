#pragma once

#include "gui/common/KVButton.h"

#include <utility>

/**
    A JUCE button class (`JuceButton`) joined with the program's button shape and mouse callbacks:
    each mouse override runs the JUCE button's own handling first, then the owner's callback, unless
    the click deleted the button. Sets the button up as the program's buttons start (see
    KVButton::initialise). Message thread only.
*/
template<typename JuceButton>
class KVButtonMouse : public JuceButton, public KVButton
{
public:
    /** `args` go to the JUCE button's constructor. */
    template<typename... Args>
    explicit KVButtonMouse (juce::Colour background, Args&&... args)
        : JuceButton (std::forward<Args> (args)...), KVButton (background)
    {
        initialise (*this);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        afterMouse (
            *this, [&] { JuceButton::mouseDown (e); }, onMouseDown);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        afterMouse (
            *this, [&] { JuceButton::mouseDrag (e); },
            [&]
            {
                if (onMouseDrag)
                    onMouseDrag (e);
            });
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        afterMouse (
            *this, [&] { JuceButton::mouseUp (e); }, onMouseUp);
    }

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        if (onMouseDoubleClick)
            onMouseDoubleClick();
    }
};

#include "gui/common/KVTextButton.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

KVTextButton::KVTextButton (const juce::Colour& background)
    : KVButton (background), textColour (KVColours::textGrey), textOnColour (KVColours::textActive),
      textDisabledColour (KVColours::textDark)
{
    initialise (*this);
}

KVTextButton::~KVTextButton() = default;

void KVTextButton::mouseDown (const juce::MouseEvent& e)
{
    afterMouse (
        *this, [&] { juce::TextButton::mouseDown (e); }, onMouseDown);
}

void KVTextButton::mouseDrag (const juce::MouseEvent& e)
{
    afterMouse (
        *this, [&] { juce::TextButton::mouseDrag (e); },
        [&]
        {
            if (onMouseDrag)
                onMouseDrag (e);
        });
}

void KVTextButton::mouseUp (const juce::MouseEvent& e)
{
    afterMouse (
        *this, [&] { juce::TextButton::mouseUp (e); }, onMouseUp);
}

void KVTextButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onMouseDoubleClick)
        onMouseDoubleClick();
}

void KVTextButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto pressed = down && !getClickingTogglesState();
    paintShape (this, g, pressed);

    const auto on = getToggleState();
    const auto text = on && toggledText.isNotEmpty() ? toggledText : getButtonText();
    g.setFont (KVFonts::bold ((float)getHeight() * fontSize / 100.0f, text.length() >= 2 ? 0.1f : 0.0f));
    g.setColour (!isEnabled() ? textDisabledColour : (pressed || on ? textOnColour : textColour));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

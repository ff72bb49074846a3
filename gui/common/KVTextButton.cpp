#include "gui/common/KVTextButton.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

KVTextButton::KVTextButton (const juce::Colour& background)
    : KVButtonMouse (background), textColour (KVColours::textGrey), textOnColour (KVColours::textActive),
      textDisabledColour (KVColours::textDark)
{
}

KVTextButton::~KVTextButton() = default;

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

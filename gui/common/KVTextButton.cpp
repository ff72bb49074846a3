/*
 * Paints a text button: the shape first, then a text whose wording and colour follow the toggle,
 * press and enabled states.
 */
#include "gui/common/KVTextButton.h"

#include "gui/common/KVFonts.h"

KVTextButton::KVTextButton (const juce::Colour& background) : KVButtonMouse (background) {}

KVTextButton::~KVTextButton() = default;

void KVTextButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // A toggling button shows no pressed look; its toggle state alone lights the text. The
    // disabled colour overrides both.
    const auto pressed = down && !getClickingTogglesState();
    paintShape (this, g, pressed);

    const auto on = getToggleState();
    const auto text = on && toggledText.isNotEmpty() ? toggledText : getButtonText();
    g.setFont (KVFonts::bold ((float)getHeight() * textStyle.fontSize / 100.0f, text.length() >= 2 ? 0.1f : 0.0f));
    g.setColour (!isEnabled() ? textStyle.textDisabledColour
                              : (pressed || on ? textStyle.textOnColour : textStyle.textColour));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

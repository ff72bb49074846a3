/*
 * Lays a fading counter over a stepper's value while leaving the stepper usable. `dynamic` records
 * whether the counter is wanted, and the label's visibility whether it is shown now; the two
 * differ while the mouse holds the control. Pressing the value area hides the counter so the real
 * value can be seen and dragged, and releasing fades it back in if it is still wanted.
 */
#include "gui/editor/KVDynamicStepper.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

KVDynamicStepper::KVDynamicStepper (KVEditorModel& model)
    : KVStepper (model, { 1, 16 }, true, true, true, true, 2, "0123456789"), label (std::make_unique<juce::Label>())
{
    setValue (1);
    setStyle ({ .roundedCorners = { false, true, false, true } });
    // Clicks pass through to the stepper underneath, which would otherwise not get them while the
    // counter shows.
    label->setInterceptsMouseClicks (false, false);
    label->setColour (juce::Label::textColourId, KVColours::textActive);
    label->setJustificationType (juce::Justification::centred);
    label->setBorderSize ({});
    // Added hidden; `fadeIn` makes it visible.
    addChildComponent (*label);
}

KVDynamicStepper::~KVDynamicStepper()
{
    // The animator is shared by the whole desktop, so a running fade is ended before its label is
    // deleted.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (label.get(), false);
    label.reset();
}

int KVDynamicStepper::arrowWidth() const
{
    const auto* arrow = getLeftArrow();
    return arrow != nullptr ? arrow->getWidth() : 0;
}

bool KVDynamicStepper::isHeldByMouse() const
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();

        // Checks each pointer, touches included. With no component under it, both tests are false.
        if ((under == this || isParentOf (under)) && source.getCurrentModifiers().isAnyMouseButtonDown())
            return true;
    }

    return false;
}

void KVDynamicStepper::hideOverlay()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (label.get(), false);
    label->setVisible (false);
    repaint();
}

void KVDynamicStepper::fadeIn()
{
    // From half, so every refresh shows a fade, also over a counter already fully shown.
    label->setAlpha (0.5f);
    label->setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (label.get(), label->getBounds(), 1.0f, fadeMs, false,
                                                                 1.0, 1.0);
}

void KVDynamicStepper::setDynamic (bool on, const juce::String& text)
{
    // Stored before the check for a held mouse, so that `mouseUp` knows to bring the counter back.
    dynamic = on;

    if (!on || isHeldByMouse())
        return hideOverlay();

    label->setText (text, juce::dontSendNotification);
    fadeIn();
    repaint();
}

void KVDynamicStepper::setDynamicText (const juce::String& text)
{
    label->setText (text, juce::dontSendNotification);
}

void KVDynamicStepper::mouseDown (const juce::MouseEvent& e)
{
    const auto a = arrowWidth();

    // Only the area between the arrows counts: with a width of 100 and arrows of 20, x from 20 to
    // 79. A press on an arrow leaves the counter visible.
    if (e.x >= a && e.x < a + juce::jmax (0, getWidth() - 2 * a) && e.y >= 0 && e.y < getHeight())
        hideOverlay();

    KVStepper::mouseDown (e);
}

void KVDynamicStepper::mouseUp (const juce::MouseEvent& e)
{
    if (dynamic && !label->isVisible())
        fadeIn();

    KVStepper::mouseUp (e);
}

void KVDynamicStepper::paint (juce::Graphics& g)
{
    // The stepper paints first, so that the cover below lies over its value.
    KVStepper::paint (g);

    if (!label->isVisible())
        return;

    // Cover the stepper's own value; the factor stays readable, small, by the right arrow.
    const auto h = (float)getHeight();
    g.setColour (getStyle().shapeColour);
    g.fillRect (label->getBounds());

    if (const auto* arrow = getRightArrow())
    {
        // Moves the factor left and down by a fifth of the height, 10 each way at a height of 50.
        const auto shift = (int)(h * 20.0f / 100.0f);
        g.setColour (KVColours::textGrey);
        g.setFont (KVFonts::bold (h * 28.0f / 100.0f, 0.1f));
        g.drawText (juce::String (getValue()), arrow->getBounds().translated (-shift, shift),
                    juce::Justification::topLeft, true);
    }
}

void KVDynamicStepper::resized()
{
    KVStepper::resized();
    // Read after the base layout, so the label fits between the arrows as they now stand.
    const auto a = arrowWidth();
    label->setBounds (a, 0, juce::jmax (0, getWidth() - 2 * a), getHeight());
    label->setFont (KVFonts::bold ((float)getHeight() * 40.0f / 100.0f, 0.1f));
}

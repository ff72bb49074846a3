/*
 * Shows a sample name between two arrows and steps through the sample's siblings when an arrow or
 * the dice is clicked. The child buttons all call step() with -1, 1 or 0, which loads into one
 * track or, for index 0, into the unlocked tracks. A track button listens to its own track, and
 * fileUpdated() then brings the text and tooltip up to date.
 */
#include "gui/sequencer/KVSampleButton.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
std::unique_ptr<KVDrawableButton> arrow (KVImageToggle image, int margin)
{
    auto b = KVDrawableButton::withImages (image, false);
    b->setImageStyle ({ .margin = margin });
    return b;
}
} // namespace

KVSampleButton::KVSampleButton (KVEditorModel& m, uint8_t i, bool d) : index (i), model (m), withDice (d)
{
    if (index == 0)
    {
        setButtonText ("Selected: ALL");
    }
    else
    {
        setButtonText (model.getSampleName (index - 1));
        setTooltip (model.getSampleFile (index - 1).getFullPathName());
    }

    if (withDice)
    {
        dice = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
        dice->setImages (KVImages::get ("dice3_red"), nullptr, KVImages::get ("dice3_on"));
        dice->setImageStyle ({ .margin = 35, .offsetX = 10 });
        dice->onClick = [this] { step (0); };
        addAndMakeVisible (*dice);
    }

    previous = arrow ("pointer_left", 38);
    previous->onClick = [this] { step (-1); };
    next = arrow ("pointer_right", 38);
    next->onClick = [this] { step (1); };
    addAndMakeVisible (*previous);
    addAndMakeVisible (*next);

    if (index > 0)
        model.addListener (index - 1, static_cast<KVAudioFileListener*> (this));
}

// Listening ends before the children go, and under the same index test as in the constructor,
// because the ALL button never registered.
KVSampleButton::~KVSampleButton()
{
    if (index > 0)
        model.removeListener (index - 1, static_cast<KVAudioFileListener*> (this));
    next.reset();
    previous.reset();
    dice.reset();
}

void KVSampleButton::step (int s)
{
    if (index > 0)
    {
        // A track without a sample has no folder to step through: not even an undo step.
        if (model.getSampleName (index - 1).isNotEmpty())
            model.loadSiblingSample ((uint8_t)(index - 1), s);
        return;
    }

    // One gesture spans the loop, so that the loads of all the tracks belong to one user action.
    // Locked tracks keep their sample.
    auto gesture = model.beginGesture();
    for (uint8_t t = 0; t < 6; ++t)
        if (!model.getDiceTrackSettings (t).locked)
            model.loadSiblingSample (t, s);
}

void KVSampleButton::resized()
{
    // Space is given out from the left: dice, previous, then next, each clamped to what remains,
    // so no width turns negative. At 200 by 50 with a dice, the dice gets 60 and each arrow 50,
    // which leaves 40 between them.
    const auto w = getWidth(), h = getHeight();
    const auto d = withDice ? juce::jmin (w, (int)((float)h * 120.0f / 100.0f)) : 0;
    const auto p = juce::jmin (w - d, h);
    const auto n = juce::jmin (w - d - p, h);

    if (dice != nullptr)
        dice->setBounds (0, 0, d, h);
    previous->setBounds (d, 0, p, h);
    next->setBounds (w - n, 0, n, h);
}

void KVSampleButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setColour (down ? KVColours::controlOn : KVColours::controlDark);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * (withDice ? 16.0f : 10.0f) / 100.0f);

    const auto x0 = withDice ? juce::jmin (w, (float)dice->getWidth()) : 0.0f;
    // The margin keeps the text clear of the square arrows plus 2 percent of the width. At 200 by
    // 50 without a dice it is 4 + 50 = 54, so the text gets 200 - 108 = 92 pixels.
    const auto m = (float)(int)(2.0f * w / 100.0f) + h;
    const auto area = juce::Rectangle<float> (x0 + m, 0.0f, juce::jmax (0.0f, w - x0 - 2.0f * m), h).toNearestInt();
    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::regular (h * 30.0f / 100.0f));
    g.drawFittedText (getButtonText(), area, juce::Justification::centred, 1, 0.8f);
}

void KVSampleButton::fileUpdated()
{
    const auto name = model.getSampleName (index - 1);

    if (name != getButtonText())
    {
        setButtonText (name);
        repaint();
    }

    // Set even when the name is unchanged, since a file of the same name can lie in another
    // folder.
    setTooltip (model.getSampleFile (index - 1).getFullPathName());
}

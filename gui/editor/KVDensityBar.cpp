/*
 * Builds the Density bar's slice-count stepper, keeps it in step with the model and draws its
 * label. Edits go from the stepper to the model; notices from the model come back through the
 * listener methods, which set the value or clamp it to the limits in force. Both directions rely
 * on `trackIndex`, the zero-based track whose settings show.
 */
#include "gui/editor/KVDensityBar.h"

#include "gui/common/KVFonts.h"
#include "gui/editor/KVMidiLearnTag.h"
#include "shared/KVColours.h"

KVDensityBar::KVDensityBar (KVEditorModel& m) : KVUnitBar (m, KVUnitType::density)
{
    const auto limits = model.getEditorState().activeTrack == 0
                            ? model.getFlexibleLimits()
                            : model.getUnitDice (trackIndex, KVUnitType::rearrange).limits;
    // Not bracketed by the stepper: each change is one step of its own, a drag's included.
    densitySlicesStepper = std::make_unique<KVStepper> (model, limits, true, true, true, false, 2, "0123456789");
    densitySlicesStepper->setStyle ({ .roundedCorners = { false, true, false, true } }); // joins its label
    densitySlicesStepper->setValue (model.getDensitySlices (trackIndex));
    // Attached after the first value is set, so building the bar writes nothing to the model.
    densitySlicesStepper->onValueChange = [this] (int v) { model.setDensitySlices ((uint8_t)v); };
    addAndMakeVisible (*densitySlicesStepper);
    KVMidiLearnTag::mark (*densitySlicesStepper, 87);

    model.addListener (static_cast<KVDiceListener*> (this));
}

KVDensityBar::~KVDensityBar()
{
    // Stops the notices before the stepper goes, because their handlers use it unchecked.
    model.removeListener (static_cast<KVDiceListener*> (this));
    densitySlicesStepper.reset();
}

void KVDensityBar::activeTrackChanged (uint8_t track)
{
    KVUnitBar::activeTrackChanged (track);

    // No track is newly shown, so the value stays and only the limits change.
    if (track == 0)
        return KVDiceStepper::clampShown (*densitySlicesStepper, model.getFlexibleLimits());

    if (track <= 6)
    {
        // The new track's value comes first: the clamp works on whatever the stepper holds.
        densitySlicesStepper->setValue (model.getDensitySlices (trackIndex));
        KVDiceStepper::clampShown (*densitySlicesStepper, model.getUnitDice (trackIndex, KVUnitType::rearrange).limits);
    }
}

void KVDensityBar::diceFlexibleLimitsUpdated()
{
    // A single shown track is bound by its own Re-arrange limits instead.
    if (model.getEditorState().activeTrack == 0)
        KVDiceStepper::clampShown (*densitySlicesStepper, model.getFlexibleLimits());
}

void KVDensityBar::diceTrackDensitySlicesChanged (uint8_t track, uint8_t count)
{
    if (track == trackIndex)
        densitySlicesStepper->setValue (count);
}

void KVDensityBar::resized()
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto my = KVLayout::percent (H, Share::densityMargin);
    // Never negative, even when the two margins exceed a very low bar.
    const auto h = juce::jmax (0, getHeight() - 2 * my);
    densitySlicesStepper->setBounds (KVLayout::percent (W, Share::densityStepperX), my,
                                     KVLayout::percent (W, Share::densityStepper), h);

    const auto areaWidth = W * 45.0f / 100.0f;
    layoutUnitArea (KVLayout::percent (W, Share::densityArea), my, juce::jmax (0, (int)areaWidth), h, areaWidth);
}

juce::Rectangle<float> KVDensityBar::labelArea() const
{
    const auto s = densitySlicesStepper->getBounds().toFloat();
    const auto w = (float)KVLayout::percent ((float)getWidth(), Share::densityLabel);
    // Ends exactly at the stepper's left edge, so the two read as one control.
    return { s.getX() - w, s.getY(), w, s.getHeight() };
}

void KVDensityBar::paint (juce::Graphics& g)
{
    paintBackground (g);

    const auto s = densitySlicesStepper->getBounds().toFloat();
    const auto label = labelArea();
    g.setColour (KVColours::controlMid);
    // One shape runs behind label and stepper, leaving no seam. Its corners are 16 percent of the
    // height: 8 at a height of 50.
    g.fillRoundedRectangle (label.withRight (s.getRight()), s.getHeight() * 16.0f / 100.0f);

    g.setColour (KVColours::textGrey);
    g.setFont (KVFonts::bold (s.getHeight() * 30.0f / 100.0f, 0.1f));
    g.drawText ("SLICE", label, juce::Justification::centred, true);
}

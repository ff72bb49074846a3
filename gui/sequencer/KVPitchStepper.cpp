/*
 * Passes each new stepper value on to the pitch setting of the selected tracks, and draws the
 * control. The base class handles the input, while the two functions set in the constructor format
 * the value and write it to the model. resized() and paint() use the same proportions, so the text
 * editor covers the painted value.
 */
#include "gui/sequencer/KVPitchStepper.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/sequencer/KVGridGeometry.h"
#include "shared/KVColours.h"

KVPitchStepper::KVPitchStepper (KVEditorModel& m)
    : KVStepper (m, { -12, 12 }, false, true, false, true, 3, "+-0123456789"), model (m)
{
    setStyle ({ .rolling = false });
    // Only positive values get a sign: 5 gives "+5", 0 gives "0" and -3 gives "-3".
    textFromValue = [] (int v) { return v > 0 ? juce::String::formatted ("+%d", v) : juce::String (v); };
    onValueChange = [this] (int v)
    {
        KVGrid::forSelectedTracks (model, [&] (uint8_t t)
                                   { model.setTrackSetting (t, &KVEditorModel::TrackSettings::pitch, (int8_t)v); });
    };

    if (auto* editor = getTextEditor())
        editor->setColour (juce::TextEditor::backgroundColourId, KVColours::controlMid);
}

void KVPitchStepper::resized()
{
    // The base lays out first, so the editor bounds set below are the ones that stay.
    KVStepper::resized();
    const auto w = getWidth(), h = getHeight();

    if (auto* editor = getTextEditor())
    {
        // At 200 by 30 the editor gets x 104, y 3, width 50 and height 24.
        const auto x = (int)((float)w * 52.0f / 100.0f), y = (int)((float)h * 10.0f / 100.0f);
        editor->setBounds (x, y, juce::jmax (0, (w - x) - (int)((float)w * 23.0f / 100.0f)), juce::jmax (0, h - 2 * y));
        editor->applyFontToAllText (KVFonts::bold ((float)h * 33.0f / 100.0f, 0.1f));
    }

    setDragSpan (2.0f * (float)w);
}

void KVPitchStepper::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (KVColours::sequencerBackground);
    g.setColour (KVColours::controlDark);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.16f);

    g.setFont (KVFonts::bold (h * 33.0f / 100.0f, 0.1f));
    g.setColour (KVColours::textGrey);
    g.drawText ("PITCH", juce::Rectangle<float> (w * 0.03f, 0.0f, w * 0.5f, h), juce::Justification::centred, true);

    // A missing or empty image is skipped, as empty bounds give nothing to scale.
    if (auto* image = KVImages::get ("pointer_updown"); image != nullptr && !image->getDrawableBounds().isEmpty())
        image->drawWithin (g, { 0.75f * w + 0.25f * h, 0.25f * h, juce::jmax (0.0f, 0.25f * w - 0.5f * h), 0.5f * h },
                           juce::RectanglePlacement::centred, 1.0f);

    g.setColour (isEnabled() ? KVColours::textWhite : KVColours::textDark);
    g.drawText (textFromValue (getValue()), juce::Rectangle<float> (w * 0.52f, 0.0f, w * 0.25f, h),
                juce::Justification::centred, true);
}

/*
 * Edits and shows one unit's fixed dice value and random range with three steppers. User edits go
 * through the steppers' callbacks to the model, and its notices come back to set the steppers. The
 * handlers drop notices for other units or tracks by comparing them with `unitType` and
 * `trackIndex`, so `trackIndex` must be current before they run. With `globalRange` and all tracks
 * selected, the range and limits come from the global settings instead of the track's.
 */
#include "gui/editor/KVDiceStepper.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
struct StepperKind
{
    juce::Range<int> limits;
    const char* characters;
    int maxCharacters;
};

// Gives each unit's limits, the characters that can be typed and their greatest number: three fit
// "100" for volume and "-12" for pitch. The default's limits of 0 to 16 are replaced by the
// model's for Re-arrange and Reverse.
StepperKind kindOf (KVUnitType unit)
{
    switch (unit)
    {
        case KVUnitType::density:
            return { { 1, 5 }, "23468", 1 };
        case KVUnitType::volume:
            return { { 0, 100 }, "0123456789", 3 };
        case KVUnitType::pitch:
            return { { -12, 12 }, "+-0123456789", 3 };
        default:
            return { { 0, 16 }, "0123456789", 2 };
    }
}

/** Density shows the repeat factor of a value, and reads a typed factor back. */
juce::String densityText (int v)
{
    // The clamp keeps the index inside 0 to 5 whatever value is passed.
    return juce::String (KVGlobal::densityFactors[(size_t)juce::jlimit (0, 5, v)]);
}

int densityValue (const juce::String& text)
{
    // Factors 2, 3 and 4 are one above their values 1, 2 and 3, but 6 and 8 break that pattern and
    // are mapped to 4 and 5 by hand. Text without a number reads as 0 and gives -1, which is below
    // the limits.
    const auto n = text.trim().getIntValue();
    return n == 6 ? 4 : n == 8 ? 5 : n - 1;
}

juce::String pitchText (int v)
{
    // Only values above zero get a sign added: 3 shows as "+3", 0 as "0" and -3 as "-3".
    return v > 0 ? "+" + juce::String (v) : juce::String (v);
}

// The steppers join their labels on the left; only the last rounds its right side. The volume's
// range is too wide to roll its neighbouring values in.
KVStepper::Style stepperStyle (KVUnitType unit, bool last)
{
    return { .roundedCorners = { false, last, false, last }, .rolling = unit != KVUnitType::volume };
}
} // namespace

KVDiceStepper::KVDiceStepper (KVEditorModel& m, KVUnitType unit)
    : model (m), unitType (unit), globalRange (unit == KVUnitType::rearrange || unit == KVUnitType::reverse),
      trackIndex ((uint8_t)(juce::jmax (1, (int)m.getEditorState().activeTrack) - 1))
{
    const auto shown = model.getUnitDice (trackIndex, unitType);
    auto limits = kindOf (unitType).limits;
    // These two units take their limits from the model, since there they can change while the
    // stepper exists.
    if (globalRange)
        limits = allTracks() ? model.getFlexibleLimits() : shown.limits;

    valueStepper = makeStepper (limits);
    valueStepper->setValue (shown.value);
    valueStepper->setStyle (stepperStyle (unitType, false));
    valueStepper->onValueChange = [this] (int v) { model.setUnitDiceValue (unitType, v); };
    addAndMakeVisible (*valueStepper);

    // With all tracks selected only the range is global; the fixed value is still that of the
    // track at `trackIndex`.
    range = globalRange && allTracks() ? model.getGlobalRange (unitType) : shown.range;
    minStepper = makeStepper (limits);
    minStepper->setValue (range.getStart());
    minStepper->setStyle (stepperStyle (unitType, false));
    minStepper->onValueChange = [this] (int a) { minChanged (a); };
    addAndMakeVisible (*minStepper);

    maxStepper = makeStepper (limits);
    maxStepper->setValue (range.getEnd());
    maxStepper->setStyle (stepperStyle (unitType, true));
    maxStepper->onValueChange = [this] (int b) { maxChanged (b); };
    addAndMakeVisible (*maxStepper);

    // Reuses the notice handler to enable the right steppers; its own track and unit pass the
    // handler's filter.
    diceTrackFixedChanged (trackIndex, unitType, shown.fixed);

    model.addListener (static_cast<KVManagerListener*> (this));
    // Listens to all six tracks at once, so that a new selection only has to change `trackIndex`.
    // The destructor removes the same set, with the same `globalRange` condition.
    for (int t = 0; t < 6; ++t)
        model.addListener (t, static_cast<KVDiceTrackListener*> (this));
    if (globalRange)
        model.addListener (static_cast<KVDiceListener*> (this));
}

KVDiceStepper::~KVDiceStepper()
{
    model.removeListener (static_cast<KVManagerListener*> (this));
    for (int t = 0; t < 6; ++t)
        model.removeListener (t, static_cast<KVDiceTrackListener*> (this));
    if (globalRange)
        model.removeListener (static_cast<KVDiceListener*> (this));
}

std::unique_ptr<KVStepper> KVDiceStepper::makeStepper (juce::Range<int> limits)
{
    const auto kind = kindOf (unitType);
    auto s = std::make_unique<KVStepper> (model, limits, true, true, true, true, kind.maxCharacters, kind.characters);

    if (unitType == KVUnitType::density)
    {
        s->textFromValue = densityText;
        s->valueFromText = densityValue;
    }
    else if (unitType == KVUnitType::pitch)
    {
        s->textFromValue = pitchText;
    }
    return s;
}

//==============================================================================
// Handlers: each runs inside the stepper's own undo bracket.

void KVDiceStepper::minChanged (int a)
{
    model.setUnitDiceRangeMin (unitType, a);

    // The global range reports no notice: the upper end follows here.
    if (globalRange && allTracks() && a > maxStepper->getValue())
    {
        // With the upper end at 6, a new lower end of 9 moves it to 9 and `maxChanged` writes that
        // to the model. The two methods do not call each other endlessly, because the upper end is
        // then no longer below the lower one.
        maxStepper->setValue (a);
        maxChanged (a);
    }
}

void KVDiceStepper::maxChanged (int b)
{
    model.setUnitDiceRangeMax (unitType, b);

    if (globalRange && allTracks() && b < minStepper->getValue())
    {
        // The mirror case: with the lower end at 5, a new upper end of 2 pulls it down to 2.
        minStepper->setValue (b);
        minChanged (b);
    }
}

//==============================================================================
// Following the model

void KVDiceStepper::clampShown (KVStepper& stepper, juce::Range<int> limits)
{
    // The limits are set first, then the value is brought inside them: 14 under limits of 0 to 8
    // shows as 8. A value already inside is not set again.
    stepper.setRange (limits);
    const auto v = juce::jlimit (limits.getStart(), limits.getEnd(), stepper.getValue());
    if (v != stepper.getValue())
        stepper.setValue (v);
}

void KVDiceStepper::clampAll (juce::Range<int> limits)
{
    for (auto* s : { valueStepper.get(), minStepper.get(), maxStepper.get() })
        clampShown (*s, limits);
}

void KVDiceStepper::showRange (juce::Range<int> r)
{
    range = r;
    minStepper->setValue (r.getStart());
    maxStepper->setValue (r.getEnd());
}

void KVDiceStepper::activeTrackChanged (uint8_t track)
{
    if (track == 0 || track > 6)
    {
        // Choosing all tracks keeps the last track's values on show and only applies the flexible
        // limits. Numbers above 6 change nothing.
        if (track == 0 && globalRange)
            clampAll (model.getFlexibleLimits());
        return;
    }

    // Must come before the calls below: the handler for the fixed state ignores a track other than
    // `trackIndex`.
    trackIndex = (uint8_t)(track - 1);
    const auto shown = model.getUnitDice (trackIndex, unitType);
    valueStepper->setValue (shown.value);
    showRange (shown.range);
    // After the values are set, because clamping works on what the steppers now hold.
    if (globalRange)
        clampAll (shown.limits);
    diceTrackFixedChanged (trackIndex, unitType, shown.fixed);
}

void KVDiceStepper::diceFlexibleLimitsUpdated()
{
    // Needs no test of `globalRange`: only units that have it register for this notice.
    if (allTracks())
        clampAll (model.getFlexibleLimits());
}

void KVDiceStepper::diceRangeUpdated (KVUnitType unit, const juce::Range<int>& r)
{
    if (unit == unitType && globalRange && allTracks())
        showRange (r);
}

void KVDiceStepper::diceTrackFixedChanged (uint8_t track, KVUnitType unit, bool fixed)
{
    if (track != trackIndex || unit != unitType)
        return;

    // Either the fixed value or the range can be edited, never both. The repaint is for the "MIN"
    // and "MAX" labels, whose colour follows the lower stepper's state.
    valueStepper->setEnabled (fixed);
    minStepper->setEnabled (!fixed);
    maxStepper->setEnabled (!fixed);
    repaint();
}

void KVDiceStepper::diceTrackValueChanged (uint8_t track, KVUnitType unit, int v)
{
    if (track != trackIndex || unit != unitType)
        return;

    valueStepper->setValue (v);
    if (globalRange)
        clampShown (*valueStepper, model.getUnitDice (track, unit).limits);
}

void KVDiceStepper::diceTrackRangeChanged (uint8_t track, KVUnitType unit, const juce::Range<int>& r)
{
    // While the global range is on show, a track's own range must not replace it.
    if ((globalRange && allTracks()) || track != trackIndex || unit != unitType)
        return;

    showRange (r);
    if (globalRange)
    {
        const auto limits = model.getUnitDice (track, unit).limits;
        clampShown (*minStepper, limits);
        clampShown (*maxStepper, limits);
    }
}

//==============================================================================
// Layout and drawing

void KVDiceStepper::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto q = juce::jmax (0, (int)((float)w * 25.0f / 100.0f));
    const auto a = juce::jmin (q, w);
    const auto b = juce::jmax (0, juce::jmin (q, w - a));
    valueStepper->setBounds (0, 0, a, h);
    maxStepper->setBounds (w - b, 0, b, h);
    // The middle stepper is centred in what the outer two leave. At a width of 400 each is 100
    // wide and this one starts at 150, which leaves gaps of 50 on both sides for the labels.
    minStepper->setBounds (a + (w - a - b - q) / 2, 0, q, h);

    if (unitType == KVUnitType::volume)
        for (auto* s : { minStepper.get(), maxStepper.get() })
            s->setDragSpan ((float)h * 500.0f / 100.0f);
}

void KVDiceStepper::paint (juce::Graphics& g)
{
    g.setFont (KVFonts::bold ((float)getHeight() * 30.0f / 100.0f, 0.1f));
    g.setColour (minStepper->isEnabled() && isEnabled() ? KVColours::textWhite : KVColours::textDark);

    const auto label = [&] (const char* text, int left, int right, const KVStepper& s) {
        g.drawText (text, left, s.getY(), juce::jmax (0, right - left), s.getHeight(), juce::Justification::centred,
                    true);
    };
    // Each label fills the gap to the left of the stepper it names.
    label ("MIN", valueStepper->getRight(), minStepper->getX(), *minStepper);
    label ("MAX", minStepper->getRight(), maxStepper->getX(), *maxStepper);
}

/*
 * Shows one unit's option switch and, for a slice unit, a dice stepper joined to it. trackIndex
 * names the track on display: the constructor derives it from the editor state, activeTrackChanged
 * moves it, and notices about other tracks are ignored. Only slice units create the stepper and
 * register as listeners, so the constructor and destructor must keep testing the same condition.
 */
#include "gui/editor/KVUnitBar.h"

#include "gui/common/KVLayout.h"
#include "gui/editor/KVMidiLearnTag.h"
#include "shared/KVColours.h"

// The active track counts from 1, with 0 for all tracks, while trackIndex counts from 0. So 3
// gives 2, and 0 gives 0.
KVUnitBar::KVUnitBar (KVEditorModel& m, KVUnitType unit)
    : model (m), unitType (unit), trackIndex ((uint8_t)(juce::jmax (1, (int)m.getEditorState().activeTrack) - 1))
{
    setOpaque (true);

    const auto labels =
        isSliceUnit() ? juce::StringArray{ "FIXED", "VARIABLE" } : juce::StringArray{ "SUBTLE", "NORMAL", "COMPLEX" };
    optionSwitch = std::make_unique<KVSwitch> (labels, std::vector<KVSwitch::ImagePair>{});
    addAndMakeVisible (*optionSwitch);
    // A unit's MIDI commands start at (unit type + 2) x 20; the option switch is its fourth.
    const auto commandBase = (uint16_t)((kvIndex (unit) + 2) * 20);
    // A unit index of 2 gives a base of 80, so the switch is marked with 83.
    KVMidiLearnTag::mark (*optionSwitch, (uint16_t)(commandBase + 3));

    if (!isSliceUnit())
        return;

    // The slice units' switch joins the slice stepper on its right.
    optionSwitch->setStyle ({ .slideSpeed = 100, .roundTopRight = false, .roundBottomRight = false });
    // Option 0 is fixed and 1 variable, which ties this to the order of the labels above.
    optionSwitch->setSelectedOption (model.getUnitDice (trackIndex, unitType).fixed ? 0 : 1, false);
    optionSwitch->onChange = [this] (uint8_t option) { model.setUnitDiceFixed (unitType, option != 1); };

    diceStepper = std::make_unique<KVDiceStepper> (model, unitType);
    addAndMakeVisible (*diceStepper);
    KVMidiLearnTag::markDiceStepper (*diceStepper, commandBase);

    // All six tracks are followed because the one on display can change; diceTrackFixedChanged
    // filters by trackIndex.
    for (int t = 0; t < 6; ++t)
        model.addListener (t, static_cast<KVDiceTrackListener*> (this));
    model.addListener (static_cast<KVManagerListener*> (this));
}

KVUnitBar::~KVUnitBar()
{
    if (!isSliceUnit())
        return;

    model.removeListener (static_cast<KVManagerListener*> (this));
    for (int t = 0; t < 6; ++t)
        model.removeListener (t, static_cast<KVDiceTrackListener*> (this));
    diceStepper.reset();
}

void KVUnitBar::activeTrackChanged (uint8_t track)
{
    if (track == 0 || track > 6 || !isSliceUnit())
        return; // all tracks: the bar keeps showing the track selected last

    trackIndex = (uint8_t)(track - 1);
    optionSwitch->setSelectedOption (model.getUnitDice (trackIndex, unitType).fixed ? 0 : 1, false);
}

void KVUnitBar::diceTrackFixedChanged (uint8_t track, KVUnitType unit, bool fixed)
{
    if (track == trackIndex && unit == unitType)
        optionSwitch->setSelectedOption (fixed ? 0 : 1, false);
}

void KVUnitBar::layoutUnitArea (int x, int y, int w, int h, float splitOf)
{
    unitArea = { x, y, juce::jmax (0, w), juce::jmax (0, h) };
    // With a bar 1002 wide, splitOf is 450.9 and the area 450. The switch gets 148 and the stepper
    // the remaining 302, so rounding leaves no gap.
    const auto s = juce::jmin (unitArea.getWidth(), juce::jmax (0, (int)(splitOf * 0.33f)));
    optionSwitch->setBounds (x, unitArea.getY(), s, unitArea.getHeight());
    if (diceStepper != nullptr)
        diceStepper->setBounds (x + s, unitArea.getY(), unitArea.getWidth() - s, unitArea.getHeight());
}

void KVUnitBar::resized()
{
    if (!isSliceUnit())
        return; // the sequence bar lays its switch out

    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto areaWidth = w * 45.0f / 100.0f;
    const auto W = juce::jmax (0, (int)areaWidth);
    const auto m = KVLayout::percent (h, Share::margin);
    layoutUnitArea ((getWidth() - W) / 2, m, W, getHeight() - 2 * m, areaWidth);
}

void KVUnitBar::paintBackground (juce::Graphics& g) const
{
    g.fillAll (KVColours::panelBackground);
    if (isSliceUnit())
    {
        g.setColour (KVColours::controlMid);
        g.fillRect (unitArea);
    }
}

void KVUnitBar::paint (juce::Graphics& g)
{
    paintBackground (g);
}

/*
 * Builds, places and paints the controls above the rows and keeps them in step with the model.
 * User input goes through a gesture and KVGrid::forSelectedTracks to the model; changes come back
 * through the listener methods, which set the controls without notifying. createHeader has to run
 * before layoutHeader, which reads the combo's visibility and the first row's number button, and
 * paintHeader draws from the bounds layoutHeader has set. The drag between the offset arrows
 * shares offsetDrag, offsetDragValue and offsetGesture across the three mouse methods.
 */
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/sequencer/KVSequencerPanel.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
using KVLayout::percent;
} // namespace

// The header bar: the selected track's controls above the rows, the SLICE and OFFSET labels
// behind them and the drag on the OFFSET label.

namespace
{
// The header's looks.
const KVButton::ShapeStyle darkToggleShape{ .shape = true, .shapeColour = KVColours::controlDark };
const KVButton::ShapeStyle allToggleShape{ .shape = true,
                                           .cornerSize = 0.0f,
                                           .shapeColour = KVColours::sequencerBackground,
                                           .onColour = KVColours::trackAllActive };
const KVTextButton::TextStyle allToggleText{ .fontSize = 18.0f, .textOnColour = KVColours::textWhite };

std::unique_ptr<KVTextButton> headerToggle (const juce::String& off, const juce::String& on)
{
    auto b = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    // The button flips itself before onClick runs, so handlers that call getToggleState read the
    // new state.
    b->setClickingTogglesState (true);
    b->setShapeStyle (darkToggleShape);
    b->setButtonText (off);
    b->setToggledText (on);
    return b;
}

std::unique_ptr<KVDrawableButton> offsetArrow (KVImageToggle image, int shift)
{
    auto b = KVDrawableButton::withImages (image, false);
    b->setImageStyle ({ .margin = 38, .offsetX = shift });
    // Holding an arrow repeats its click after 300 ms and then every 80 ms; each repeat runs
    // shiftOffsets again with a gesture of its own.
    b->setRepeatSpeed (300, 80);
    return b;
}
} // namespace

void KVSequencerPanel::createHeader()
{
    const auto state = model.getEditorState();
    // ALL has no settings of its own, so the controls start with those of the first track.
    const auto shown = model.getTrackSettings (state.activeTrack == 0 ? 0 : state.activeTrack - 1);

    allToggle = std::make_unique<KVTrackView::TrackToggle> (KVColours::editorBackground);
    allToggle->setShapeStyle (allToggleShape);
    allToggle->setTextStyle (allToggleText);
    allToggle->setButtonText ("ALL");
    allToggle->setToggleState (state.activeTrack == 0, juce::dontSendNotification);
    allToggle->onClick = [this] { model.setActiveTrack (0); };
    addAndMakeVisible (*allToggle);

    // Index 0 belongs to ALL and 1 to 6 to the tracks, the same numbering as activeTrack, so one
    // comparison picks the button to show.
    for (uint8_t i = 0; i < 7; ++i)
    {
        sampleButtons[i] = std::make_unique<KVSampleButton> (model, i, true);
        sampleButtons[i]->setComponentID ("sbc" + juce::String (i));
        addChildComponent (*sampleButtons[i]);
        sampleButtons[i]->setVisible (i == state.activeTrack);
    }

    pitchStepper = std::make_unique<KVPitchStepper> (model);
    pitchStepper->setValue (shown.pitch);
    addAndMakeVisible (*pitchStepper);

    trimToggle = headerToggle ("TRIM OFF", "TRIM ON");
    trimToggle->setToggleState (shown.trim, juce::dontSendNotification);
    trimToggle->onClick = [this]
    {
        auto step = model.beginGesture();
        // Read once before the loop, so each selected track gets the same value whatever the
        // listeners do to the button meanwhile.
        const auto on = trimToggle->getToggleState();
        KVGrid::forSelectedTracks (model, [&] (uint8_t t)
                                   { model.setTrackSetting (t, &KVEditorModel::TrackSettings::trim, on); });
    };
    addAndMakeVisible (*trimToggle);

    offsetLeft = offsetArrow ("pointer_left", -10);
    // The arrows run against the sign of the offset: left raises it by one, right lowers it by
    // one.
    offsetLeft->onClick = [this] { shiftOffsets (1); };
    offsetRight = offsetArrow ("pointer_right", 10);
    offsetRight->onClick = [this] { shiftOffsets (-1); };
    addAndMakeVisible (*offsetLeft);
    addAndMakeVisible (*offsetRight);

    // kvIndex and kvCode convert between these positions and KVTrackFactor, so the order of the
    // labels has to match the order of the factors.
    factorSwitch = std::make_unique<KVSwitch> (juce::StringArray{ "X.25", "X.5", "X1", "X2", "X4" },
                                               std::vector<KVSwitch::ImagePair>{});
    factorSwitch->setStyle (
        { .backgroundColour = KVColours::sequencerBackground, .bodyColour = KVColours::controlDark, .slide = false });
    factorSwitch->setSelectedOption ((uint8_t)kvIndex (shown.trackFactor), false);
    factorSwitch->onChange = [this] (uint8_t f)
    {
        auto step = model.beginGesture();
        KVGrid::forSelectedTracks (
            model, [&] (uint8_t t)
            { model.setTrackSetting (t, &KVEditorModel::TrackSettings::trackFactor, kvCode<KVTrackFactor> (f)); });
    };
    addAndMakeVisible (*factorSwitch);

    comboLAF.setBoxStyle ({ .boxColour = juce::Colours::transparentBlack, .textMargin = 150, .textSize = 32 });
    sliceCombo = std::make_unique<juce::ComboBox>();
    // The combo does not own comboLAF, which has to stay alive for as long as the combo uses it.
    sliceCombo->setLookAndFeel (&comboLAF);
    // Item IDs start at 1 because a ComboBox reserves 0 for "nothing selected"; the rest of the
    // code works with indices from 0.
    for (int i = 0; i < (int)KVGlobal::sliceCounts.size(); ++i)
        sliceCombo->addItem (juce::String (KVGlobal::sliceCounts[(size_t)i]), i + 1);
    sliceCombo->setSelectedItemIndex (kvIndex (shown.slicerMode), juce::dontSendNotification);
    sliceCombo->onChange = [this]
    {
        // The selected index is -1 when nothing is selected; jmax turns that into the first mode.
        const auto mode = kvCode<KVSlicerMode> (juce::jmax (0, sliceCombo->getSelectedItemIndex()));
        auto step = model.beginGesture();
        KVGrid::forSelectedTracks (model, [&] (uint8_t t)
                                   { model.setTrackSetting (t, &KVEditorModel::TrackSettings::slicerMode, mode); });
    };
    addChildComponent (*sliceCombo);
    // layoutHeader and paintHeader both ask whether the combo is visible, so a later change of
    // visibility needs a new layout and repaint as well.
    sliceCombo->setVisible (activeUnit != KVUnitType::sequencer);

    magnet = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    magnet->setImages (KVImages::get ("magnet_off"), nullptr, nullptr, nullptr, KVImages::get ("magnet_on"));
    magnet->setClickingTogglesState (true);
    magnet->setShapeStyle (darkToggleShape);
    magnet->setToggleState (state.snapRangeToGrid, juce::dontSendNotification);
    magnet->onClick = [this] { model.setSnapRangeToGrid (magnet->getToggleState()); };
    addAndMakeVisible (*magnet);
}

void KVSequencerPanel::shiftOffsets (int by)
{
    auto step = model.beginGesture();
    // The shift is added to each track's own offset, which keeps the distances between tracks:
    // offsets 3 and 8 with by = 1 are set to 4 and 9.
    KVGrid::forSelectedTracks (model, [&] (uint8_t t)
                               { model.setOffset (t, (int16_t)(model.getTrackSettings (t).offset + by)); });
}

// Shares out the lane width in a fixed order: sample button and pitch stepper from the left, then
// magnet, slice combo, factor switch and trim toggle from the right. r is the width still free;
// each control takes at most that, so in a narrow window the later ones shrink first. The offset
// arrows get the remainder.
void KVSequencerPanel::layoutHeader()
{
    const auto w = getWidth(), h = getHeight();
    const auto laneWidth = laneArea.getWidth();
    const auto rb = juce::jmin (headerHeight, percent (h, Share::rangeBar));

    // Takes its width from the first row's number button to line up with the column below, so the
    // rows need their bounds before this runs.
    allToggle->setBounds (0, 0, juce::jmin (w - leftColumn, trackViews[0]->getNumberButton().getWidth()), headerHeight);

    const auto B = percent (h, Share::headerTop);
    // The height left between the top margin and the range bar, which is itself capped at the
    // header's height; jmax stops it going negative in a very low window.
    const auto ch = juce::jmax (0, headerHeight - rb - B);
    const auto A = percent (w, sliceCombo->isVisible() ? Share::headerInset : Share::headerInsetWide);
    const auto U = juce::jmax (0, laneWidth - 2 * A);
    const auto x0 = leftColumn + A;
    const auto m = w / 100;

    const auto sb = juce::jmin (U, percent (w, Share::sampleButton));
    for (auto& b : sampleButtons)
        b->setBounds (x0, B, sb, ch);
    // All seven buttons share one place, since showTrack shows one at a time; their width is
    // therefore taken off once.
    auto r = U - sb;

    const auto p = juce::jmin (r, percent (w, Share::pitchStepper));
    pitchStepper->setBounds (x0 + sb + m, B, juce::jmax (0, p - 2 * m), ch);
    r -= p;
    const auto R = x0 + sb + p;

    auto right = x0 + U; // slots are taken from the row's right end
    const auto takeSlot = [&] (int want)
    {
        // With r = 100 and want = 30 the slot is 30, r drops to 70 and right moves 30 to the left.
        // With r = 10 the slot is 10, and later calls get 0.
        const auto slot = juce::jmin (r, want);
        r -= slot;
        right -= slot;
        return slot;
    };

    // Asking for the row height as width makes the magnet square while there is room.
    const auto magnetSlot = takeSlot (ch);
    magnet->setBounds (right, B, magnetSlot, ch);

    if (sliceCombo->isVisible())
    {
        const auto slot = takeSlot (percent (w, Share::sliceBox));
        sliceCombo->setBounds (right, B, juce::jmax (0, slot - m), ch);
    }
    else
    {
        // Hidden, it takes no room but keeps a size, so its text box has its font when it shows.
        const auto slot = juce::jmin (r, percent (w, Share::sliceBox));
        sliceCombo->setBounds (right - slot, B, juce::jmax (0, slot - m), ch);
    }

    const auto factorSlot = takeSlot (percent (w, Share::factorSwitch));
    factorSwitch->setBounds (right + m, B, juce::jmax (0, factorSlot - 2 * m), ch);
    const auto trimSlot = takeSlot (percent (w, Share::trimToggle));
    trimToggle->setBounds (right + m, B, juce::jmax (0, trimSlot - m), ch);

    // A share of the width still free, not of the window. The second arrow is held to r - aw so
    // the two cannot overlap, and the gap between them becomes the OFFSET label and its drag area.
    const auto aw = juce::jmin (r, percent (r, Share::offsetArrow));
    offsetLeft->setBounds (R, B, aw, ch);
    const auto bw = juce::jmin (r - aw, aw);
    offsetRight->setBounds (R + r - bw, B, bw, ch);

    // LOCK sits right of the magnet, in the row's inset, where it covers no other control.
    lockToggle->setBounds (x0 + U + m, B, trimToggle->getWidth(), ch);
}

void KVSequencerPanel::paintHeader (juce::Graphics& g)
{
    const auto w = getWidth();
    g.setFont (KVFonts::bold ((float)offsetLeft->getHeight() * 32.0f / 100.0f, 0.1f));

    if (sliceCombo->isVisible())
    {
        const auto c = sliceCombo->getBounds().toFloat();
        // layoutHeader ends the factor switch w / 100 short of its slot, so adding that back gives
        // the combo's left edge. The combo's own box is transparent, which lets this one show
        // through.
        const auto x1 = (float)(factorSwitch->getRight() + w / 100), x2 = c.getRight();
        const auto box = juce::Rectangle<float> (x1, c.getY(), x2 - x1, c.getHeight());
        g.setColour (KVColours::controlDark);
        g.fillRoundedRectangle (box.reduced (c.getHeight() * 1.5f / 100.0f), c.getHeight() * 0.16f);
        g.setColour (KVColours::textGrey);
        // The label keeps to the left 55 percent, leaving the right part for the combo's number.
        g.drawText ("SLICE", box.withWidth ((x2 - x1) * 0.55f), juce::Justification::centred, true);
    }

    const auto l = offsetLeft->getBounds().toFloat();
    const auto box = l.withRight ((float)offsetRight->getRight());
    g.setColour (KVColours::controlDark);
    g.fillRoundedRectangle (box, l.getHeight() * 0.16f);
    g.setColour (KVColours::textGrey);
    g.drawText ("OFFSET", box, juce::Justification::centred, true);
}

void KVSequencerPanel::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the arrows go to those buttons; this catches the strip between them.
    // offsetDragValue holds the steps already applied, so it starts at 0.
    if (e.x > offsetLeft->getRight() && e.x < offsetRight->getX())
    {
        offsetDrag = true;
        offsetDragValue = 0;
    }
}

void KVSequencerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (!offsetDrag)
        return;

    // One step per 0.4 arrow heights; dragging right lowers the offset, as the right arrow does.
    const auto d = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    // This comes to 2.5 * d / height, cut towards zero: at height 40, d = 20 gives 1.25, so 1
    // step, and d = -20 gives -1. jmax avoids a division by zero before the arrows have a size.
    const auto a = (int)((double)((float)d / (float)juce::jmax (1, offsetLeft->getHeight()) * 250.0f) / 100.0);

    if (a == offsetDragValue)
        return;

    // Opened at the first whole step, so a plain click on the label starts no gesture; the later
    // steps of the drag join it.
    if (!offsetGesture.isOpen())
        offsetGesture = model.beginGesture();

    // Just the difference since the last move is applied: going from step 1 to step 3 gives -2,
    // and going back to 1 gives +2.
    const auto by = offsetDragValue - a;
    KVGrid::forSelectedTracks (model, [&] (uint8_t t)
                               { model.setOffset (t, (int16_t)(model.getTrackSettings (t).offset + by)); });
    offsetDragValue = a;
}

void KVSequencerPanel::mouseUp (const juce::MouseEvent&)
{
    if (offsetDrag)
    {
        offsetGesture.end();
        offsetDrag = false;
    }
}

//==============================================================================
// Following the selected track

bool KVSequencerPanel::follows (uint8_t track) const
{
    const auto active = model.getEditorState().activeTrack;
    // Row 2 is followed when activeTrack is 3. Under ALL every track is followed, so the header
    // shows whichever changed last.
    return active == 0 || active == track + 1;
}

void KVSequencerPanel::showTrack (int t)
{
    allToggle->setToggleState (t == 0, juce::dontSendNotification);
    for (int n = 0; n < 7; ++n)
        sampleButtons[(size_t)n]->setVisible (n == t);

    if (t == 0)
        return; // ALL keeps showing what it showed

    const auto s = model.getTrackSettings (t - 1);
    pitchStepper->setValue (s.pitch);
    pitchStepper->repaint();
    trimToggle->setToggleState (s.trim, juce::dontSendNotification);
    factorSwitch->setSelectedOption ((uint8_t)kvIndex (s.trackFactor), false);
    sliceCombo->setSelectedItemIndex (kvIndex (s.slicerMode), juce::dontSendNotification);
}

void KVSequencerPanel::activeTrackChanged (uint8_t t)
{
    showTrack (t);
}

void KVSequencerPanel::snapRangeToGridChanged (bool on)
{
    magnet->setToggleState (on, juce::dontSendNotification);
}

void KVSequencerPanel::slicerModeChanged (uint8_t track, KVSlicerMode mode)
{
    // Without dontSendNotification the combo's onChange would run and write this one track's mode
    // to all the selected tracks.
    if (follows (track))
        sliceCombo->setSelectedItemIndex (kvIndex (mode), juce::dontSendNotification);
}

void KVSequencerPanel::trackFactorChanged (uint8_t track, KVTrackFactor factor)
{
    // While LOCK is on, a changed factor leaves the switch as it is; selecting a track still
    // updates it through showTrack.
    if (follows (track) && !lockToggle->getToggleState())
        factorSwitch->setSelectedOption ((uint8_t)kvIndex (factor), false);
}

void KVSequencerPanel::trimChanged (uint8_t track, bool on)
{
    if (follows (track))
        trimToggle->setToggleState (on, juce::dontSendNotification);
}

void KVSequencerPanel::pitchChanged (uint8_t track, int8_t pitch)
{
    if (follows (track))
    {
        pitchStepper->setValue (pitch);
        pitchStepper->repaint();
    }
}

/*
 * Edits the sequencer's settings and shifts its pattern. Control callbacks write to the model, and
 * its notices return through the methods ending in Changed, which update the controls. A drag
 * between the two arrows shifts the pattern as well; its state lives in dragging, dragOffset and
 * shiftGesture from press to release. The layout must come first, because both the painting and
 * the drag's hit test read the bounds of the controls. The anchor stepper draws its own values,
 * with a rolling pair of neighbours during a drag.
 */
#include "gui/editor/KVSequenceBar.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/editor/KVMidiLearnTag.h"
#include "shared/KVColours.h"
#include "shared/KVLook.h"

namespace
{
// The bar's fields: square on the left, where each meets its label.
const KVStepper::Style fieldStyle{ .fontHeight = 45.0f, .roundedCorners = { false, true, false, true } };
} // namespace

KVSequenceBar::KVSequenceBar (KVEditorModel& m) : KVUnitBar (m, KVUnitType::sequencer)
{
    optionSwitch->setStyle ({ .slideSpeed = 130 });
    optionSwitch->setSelectedOption ((uint8_t)kvIndex (model.getSequenceMode()), false);
    optionSwitch->onChange = [this] (uint8_t option) { model.setSequenceMode (kvCode<KVDiceSequenceMode> (option)); };

    quantizationBox = std::make_unique<juce::ComboBox>();
    // Item ids run one above the index, because a combo box keeps id 0 for "nothing selected". The
    // order of the strings must match the quantization indices: index 3 is item id 4.
    for (int i = 0; i < KVLook::quantizationStrings.size(); ++i)
        quantizationBox->addItem (KVLook::quantizationStrings[i], i + 1);
    quantizationBox->setSelectedId (kvIndex (model.getTransport().quantization) + 1, juce::dontSendNotification);
    quantizationBox->setLookAndFeel (&quantizationLAF);
    quantizationBox->onChange = [this]
    {
        // The index is -1 when nothing is selected.
        if (const auto index = quantizationBox->getSelectedItemIndex(); index >= 0)
            model.setQuantization (kvCode<KVQuantization> (index));
    };
    addAndMakeVisible (*quantizationBox);

    const auto settings = model.getSequencerSettings();
    polySwitch = std::make_unique<KVSwitch> (juce::StringArray{ "MONO", "POLY" }, std::vector<KVSwitch::ImagePair>{});
    polySwitch->setStyle ({ .slideSpeed = 100 });
    polySwitch->setSelectedOption (settings.polyMode ? 1 : 0, false);
    polySwitch->onChange = [this] (uint8_t option)
    { model.setSequencerSetting (&KVEditorModel::SequencerSettings::polyMode, option != 0); };
    addAndMakeVisible (*polySwitch);

    shiftLeftButton = makeArrow ("pointer_left", -10, -1);
    shiftRightButton = makeArrow ("pointer_right", 10, 1);

    anchorStepper =
        std::make_unique<AnchorStepper> (model, juce::Range<int> (0, 6), true, false, true, true, 2, "0123456789");
    anchorStepper->setStyle (fieldStyle);
    anchorStepper->setValue (model.getSequenceAnchorTrack());
    anchorStepper->onValueChange = [this] (int v) { model.setSequenceAnchorTrack ((uint8_t)v); };
    addAndMakeVisible (*anchorStepper);

    smoothStepper =
        std::make_unique<KVStepper> (model, juce::Range<int> (0, 100), true, true, true, true, 2, "0123456789");
    smoothStepper->setStyle (fieldStyle);
    smoothStepper->setValue (settings.smooth);
    smoothStepper->onValueChange = [this] (int v)
    { model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, (uint8_t)v); };
    addAndMakeVisible (*smoothStepper);

    // Ids 25 and 26 are left out here: the overlay gives them to the control panel's infinity
    // controls while the sequencer unit is active.
    KVMidiLearnTag::mark (*anchorStepper, 24);
    KVMidiLearnTag::mark (*quantizationBox, 27);
    KVMidiLearnTag::mark (*shiftLeftButton, 28);
    KVMidiLearnTag::mark (*shiftRightButton, 29);
    KVMidiLearnTag::mark (*polySwitch, 30);
    KVMidiLearnTag::mark (*smoothStepper, 31);

    // Registered last, because the notices use the controls without a null check. The casts choose
    // which listener interface is registered.
    model.addListener (static_cast<KVPlayheadListener*> (this));
    model.addListener (static_cast<KVSequencerListener*> (this));
    model.addListener (static_cast<KVDiceListener*> (this));
}

KVSequenceBar::~KVSequenceBar()
{
    // Unregistered before the controls are destroyed, so that no notice can reach a missing
    // control.
    model.removeListener (static_cast<KVPlayheadListener*> (this));
    model.removeListener (static_cast<KVSequencerListener*> (this));
    model.removeListener (static_cast<KVDiceListener*> (this));
    smoothStepper.reset();
    anchorStepper.reset();
    shiftRightButton.reset();
    shiftLeftButton.reset();
    polySwitch.reset();
    // The box points to quantizationLAF and must be destroyed before it.
    quantizationBox.reset();
}

std::unique_ptr<KVDrawableButton> KVSequenceBar::makeArrow (KVImageToggle key, int offset, int8_t direction)
{
    auto b = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    // The reverse of the preset strip's arrows: the "off" image at rest and the "on" one while
    // pressed.
    b->setImages (KVImages::get (key.off), nullptr, KVImages::get (key.on));
    b->setImageStyle ({ .margin = 38, .offsetX = offset });
    b->onClick = [this, direction] { model.shift (direction); };
    b->setRepeatSpeed (300, 80); // held: first repeat after 300 ms, then every 80 ms
    addAndMakeVisible (*b);
    return b;
}

//==============================================================================
// The shift drag: one step for every half bar height of horizontal movement.

void KVSequenceBar::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.getPosition().x;
    // Presses on child controls do not count, nor do those outside the stretch between the arrows.
    if (e.eventComponent == this && x > shiftLeftButton->getRight() && x < shiftRightButton->getX())
    {
        dragging = true;
        dragOffset = 0;
    }
}

void KVSequenceBar::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || getHeight() <= 0)
        return;

    const auto dx = e.getDistanceFromDragStartX();
    // Truncation towards zero leaves a dead zone on both sides: in a bar 40 high, 19 pixels either
    // way give 0 and 50 pixels give 2.
    const auto offset = (int)((float)dx / (float)getHeight() * 200.0f / 100.0f);

    // Each shift moves the pattern one step: a pointer that jumped several steps gets them all,
    // so the pattern stays under it.
    while (offset != dragOffset)
    {
        // Opened at the first real step, so a press without movement starts no gesture, and kept
        // open so that the later shifts of the drag join it.
        if (!shiftGesture.isOpen())
            shiftGesture = model.beginGesture();
        const int8_t direction = offset > dragOffset ? 1 : -1;
        model.shift (direction);
        // Counts the steps already sent. Going from 0 to offset 3 sends three shifts right; moving
        // back to offset 1 sends two left.
        dragOffset += direction;
    }
}

void KVSequenceBar::mouseUp (const juce::MouseEvent&)
{
    if (!dragging)
        return;

    // Also reached after a press that made no step, when no gesture was opened.
    shiftGesture.end();
    dragging = false;
}

//==============================================================================
// Following the model

void KVSequenceBar::quantizationChanged (KVQuantization q)
{
    quantizationBox->setSelectedId (kvIndex (q) + 1, juce::dontSendNotification);
}

void KVSequenceBar::polyModeChanged (bool poly)
{
    polySwitch->setSelectedOption (poly ? 1 : 0, false);
}

void KVSequenceBar::smoothChanged (uint8_t smooth)
{
    smoothStepper->setValue (smooth);
}

void KVSequenceBar::diceSequenceModeChanged (KVDiceSequenceMode mode)
{
    optionSwitch->setSelectedOption ((uint8_t)kvIndex (mode), false);
    repaint();
}

void KVSequenceBar::diceSequenceAnchorTrackChanged (uint8_t track)
{
    anchorStepper->setValue (track);
}

//==============================================================================
// Layout and drawing

void KVSequenceBar::resized()
{
    const auto W = (float)getWidth();
    const auto content = contentArea (8.2f, 16.0f);
    const auto mx = content.getX(), y = content.getY(), h = content.getHeight();
    auto remaining = content.getWidth();
    auto right = content.getRight();

    // Places a control at the right edge and moves that edge left by the width taken. A null
    // control leaves a gap.
    const auto fromRight = [&] (juce::Component* c, int want)
    {
        const auto w = take (remaining, want);
        right -= w;
        if (c != nullptr)
            c->setBounds (right, y, w, h);
    };

    fromRight (anchorStepper.get(), KVLayout::percent (W, Share::anchorStepper));
    // The gap holds the "SMOOTH" or "ANCHOR" label that paint draws left of its stepper, so it
    // must not be narrower than the label width there.
    fromRight (nullptr, KVLayout::percent (W, Share::stepperGap));
    fromRight (smoothStepper.get(), KVLayout::percent (W, Share::anchorStepper));
    fromRight (nullptr, KVLayout::percent (W, Share::stepperGap));
    fromRight (optionSwitch.get(), KVLayout::percent (W, Share::optionSwitch));
    anchorStepper->setDragSpan ((float)anchorStepper->getWidth());
    smoothStepper->setDragSpan (2.0f * (float)smoothStepper->getWidth());

    const auto box = juce::jmin (remaining, KVLayout::percent (W, Share::quantizationBox));
    quantizationBox->setBounds (mx, y, box, h);

    const auto g = KVLayout::percent (W, Share::sequenceGap);
    const auto fieldX = mx + box + g;
    // Width shared by the shift field and the poly switch. With 500 remaining, a box of 100 and g
    // = 10, r is 380; the switch gets 185 at the right end.
    const auto r = juce::jmax (0, remaining - box - 2 * g);
    const auto poly = juce::jmax (0, juce::jmin (r, (int)((float)(r - g) * 0.5f)));
    polySwitch->setBounds (fieldX + r - poly, y, poly, h);

    const auto rest = juce::jmax (0, r - poly - g);
    // Continuing with 185 left for the shift field, each arrow gets 74, and the 37 pixels between
    // them are where a shift drag can start.
    const auto a = (int)((float)rest * 40.0f / 100.0f);
    shiftLeftButton->setBounds (fieldX, y, a, h);
    const auto b = juce::jmin (rest - a, a);
    shiftRightButton->setBounds (fieldX + rest - b, y, b, h);
}

void KVSequenceBar::paint (juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto labelWidth = W * 5.3f / 100.0f;
    g.fillAll (KVColours::panelBackground);

    const auto left = shiftLeftButton->getBounds().toFloat();
    // One rounded shape from the left arrow to the right one, so that the arrows and the drag
    // stretch read as a single field.
    const auto field = left.withRight ((float)shiftRightButton->getRight());
    g.setColour (KVColours::controlMid);
    g.fillRoundedRectangle (field, left.getHeight() * 16.0f / 100.0f);

    std::array<juce::Rectangle<float>, 2> labels;
    // The order fixes which label goes where: labels[0] is "SMOOTH" and labels[1] is "ANCHOR"
    // below.
    const KVStepper* steppers[] = { smoothStepper.get(), anchorStepper.get() };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto s = steppers[i]->getBounds().toFloat();
        // Extends the stepper's shape to the left beneath its label. In a bar 1000 wide this adds
        // 53 pixels, and the label's area starts 5 pixels into it.
        const auto body = s.withLeft (s.getX() - labelWidth);
        g.fillRoundedRectangle (body, s.getHeight() * 16.0f / 100.0f);
        labels[i] = { body.getX() + W * 0.5f / 100.0f, s.getY(), labelWidth, s.getHeight() };
    }

    g.setFont (KVFonts::bold (left.getHeight() * 32.0f / 100.0f, 0.1f));
    g.setColour (KVColours::textWhite);
    g.drawText ("SHIFT", field, juce::Justification::centred, true);
    g.setColour (KVColours::textGrey);
    g.drawText ("SMOOTH", labels[0], juce::Justification::centred, true);
    g.drawText ("ANCHOR", labels[1], juce::Justification::centred, true);
}

//==============================================================================
// The anchor stepper

void KVSequenceBar::AnchorStepper::drawValue (juce::Graphics& g, int v, juce::Rectangle<float> area, float opacity,
                                              float imageInset)
{
    // Value 0 is drawn as a dice instead of a number. The inset is a percentage of the height, cut
    // off above and below: 30 at height 40 trims 12 from each side and leaves 16. Without the
    // image nothing is drawn, not even a "0".
    if (v == 0)
    {
        if (auto* dice = KVImages::get ("dice_on"))
            dice->drawWithin (g, area.reduced (0.0f, area.getHeight() * imageInset / 100.0f),
                              juce::RectanglePlacement::centred, opacity);
        return;
    }

    // Values 1 to 6 map to colour indices 0 to 5; the clamp keeps any other value inside that
    // range.
    const auto colour = isEnabled() ? KVColours::track[(size_t)juce::jlimit (1, 6, v) - 1] : KVColours::textDark;
    // An opacity of 0.2 becomes alpha 51.
    g.setColour (colour.withAlpha ((juce::uint8)juce::roundToInt (juce::jlimit (0.0f, 1.0f, opacity) * 255.0f)));
    g.drawFittedText (textOf (v), area.toNearestInt(), juce::Justification::centred, 1);
}

void KVSequenceBar::AnchorStepper::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto& style = getStyle();
    g.fillAll (style.backgroundColour);

    if (style.fillShape)
    {
        juce::Path body;
        // The corner size is a percentage of the height. The flags run top left, top right, bottom
        // left, bottom right, so fieldStyle rounds the two right corners.
        const auto corner = style.cornerSize / 100.0f * h;
        body.addRoundedRectangle (0.0f, 0.0f, w, h, corner, corner, style.roundedCorners[0], style.roundedCorners[1],
                                  style.roundedCorners[2], style.roundedCorners[3]);
        g.setColour (style.shapeColour);
        g.fillPath (body);
    }

    const auto area = textArea();
    const auto value = getValue();

    if (isDragging() && style.rolling && getRange().getLength() <= 19)
    {
        // The text is 5 percent larger while it rolls than at rest.
        g.setFont (KVFonts::bold (1.05f * h * style.fontHeight / 100.0f, 0.1f));
        // At position 2.25 in a stepper 100 wide, 2 is drawn 6 pixels left of centre at opacity
        // 0.75 and 3 is drawn 18 pixels right at 0.25. The one that is not the current value is
        // dimmed further, to 0.3 of that. At a whole position a single value is drawn.
        const auto p = getDragPosition();
        const auto n = (int)p;
        const auto f = p - (float)n;
        const auto shift = w * 24.0f / 100.0f;
        drawValue (g, n, area.translated (-shift * f, 0.0f), (1.0f - f) * (n == value ? 1.0f : 0.3f), 30.0f);
        if (f > 0.0f)
            drawValue (g, n + 1, area.translated (shift * (1.0f - f), 0.0f), f * (n + 1 == value ? 1.0f : 0.3f), 30.0f);
        return;
    }

    g.setFont (KVFonts::bold (h * style.fontHeight / 100.0f, 0.1f));
    drawValue (g, value, area, 1.0f, 31.0f);
}

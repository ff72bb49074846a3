/*
 * Keeps a row of setting buttons in step with the editor model. The constructor takes the starting
 * states from the model and ties each button's click to a model call. Changes come back through
 * the listener overrides, which set the toggle states without notification, so a notice does not
 * turn into another model call. resized() lays the keyboard over the whole bar and the buttons on
 * the strip along its top.
 */
#include "gui/sequencer/KVBottomPanel.h"

#include "shared/KVColours.h"

KVBottomPanel::KVBottomPanel (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    // Added before the buttons so that it lies beneath them; in the top strip the two overlap.
    keyboard = std::make_unique<KVPerformanceKeyboard> (model);
    addAndMakeVisible (*keyboard);

    const auto state = model.getPerformanceState();
    // Lets the click lambdas hold the model itself rather than the panel.
    auto& mdl = model;
    build (fx, "FX OFF", true, model.getSequencerSettings().applyEffectsInCueMode,
           [&mdl] (bool on) { mdl.setApplyEffectsInCueMode (on); });
    build (holdCue, "HOLD", true, state.holdCue, [&mdl] (bool on) { mdl.setHoldCue (on); });
    build (holdSolo, "HOLD", true, state.holdSolo, [&mdl] (bool on) { mdl.setHoldSolo (on); });
    build (generate, "GENERATE", false, false, [&mdl] (bool) { mdl.generateSnapshots(); });
    // MOVE, LOCK and CLEAR share one setting, and switching any of them off returns to recall.
    // They start unlit here; snapshotActionChanged() below lights the right one.
    build (move, "MOVE", true, false,
           [&mdl] (bool on) { mdl.setSnapshotAction (on ? KVSnapshotAction::move : KVSnapshotAction::recall); });
    build (lock, "LOCK", true, false,
           [&mdl] (bool on) { mdl.setSnapshotAction (on ? KVSnapshotAction::lock : KVSnapshotAction::recall); });
    build (clear, "CLEAR", true, false,
           [&mdl] (bool on) { mdl.setSnapshotAction (on ? KVSnapshotAction::clear : KVSnapshotAction::recall); });
    build (clearAll, "CLEAR ALL", false, false, [&mdl] (bool) { mdl.clearAllSnapshots(); });
    build (holdSnapshot, "HOLD", true, state.holdSnapshot, [&mdl] (bool on) { mdl.setHoldSnapshot (on); });
    build (quantise, "Q", true, state.quantMode, [&mdl] (bool on) { mdl.setQuantMode (on); });
    buttons[fx]->setToggledText ("FX ON");

    snapshotActionChanged (state.snapshotAction);
    // Registered last, because the notices use buttons that must already be built. The casts
    // choose which listener base is meant.
    model.addListener (static_cast<KVSequencerListener*> (this));
    model.addListener (static_cast<KVPerformanceListener*> (this));
}

KVBottomPanel::~KVBottomPanel()
{
    // Unregistered first, since a notice arriving after the buttons are gone would follow a null
    // pointer.
    model.removeListener (static_cast<KVSequencerListener*> (this));
    model.removeListener (static_cast<KVPerformanceListener*> (this));
    // Counts down with an unsigned index: the test comes before the decrement, so the body sees 9
    // down to 0 without wrapping.
    for (auto i = buttons.size(); i-- > 0;)
        buttons[i].reset();
    keyboard.reset();
}

void KVBottomPanel::build (Control c, const juce::String& text, bool toggle, bool initial,
                           std::function<void (bool)> onClick)
{
    auto b = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    b->setButtonText (text);
    // A toggle shows its state through onColour, so its pressedColour is left at the default; a
    // plain button has no lasting state and lights while pressed.
    b->setShapeStyle ({ .shape = true,
                        .marginX = 9.0f,
                        .marginY = 18.0f,
                        .cornerSize = 10.0f,
                        .shapeColour = KVColours::controlShape,
                        .onColour = KVColours::controlShapeOn,
                        .pressedColour = toggle ? juce::Colour() : KVColours::controlShapeOn });
    b->setClickingTogglesState (toggle);
    b->setToggleState (initial, juce::dontSendNotification);
    // The button owns this lambda, so the raw pointer lives as long as the lambda does. A toggle
    // has already flipped when onClick runs, so the new state is passed; a plain button passes
    // false.
    auto* raw = b.get();
    b->onClick = [raw, onClick = std::move (onClick)] { onClick (raw->getToggleState()); };
    addAndMakeVisible (*b);
    buttons[(size_t)c] = std::move (b);
}

void KVBottomPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::editorBackground);
}

void KVBottomPanel::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Percentage of a length, cut to whole pixels and never negative: 27.3 percent of 100 is 27.
    const auto pc = [] (int s, float p) { return juce::jmax (0, (int)((double)((float)s * p) / 100.0)); };
    keyboard->setBounds (0, 0, W, H);
    // The 48 keys are four octaves of seven white keys, hence 28 key widths.
    keyboard->setKeyWidth ((float)W / 28.0f);

    // At 1000 by 100 the strip is 27 high, the gap 2 + 2 = 4 and a button 63 wide.
    const auto strip = juce::jmin (H, pc (H, 27.3f));
    const auto gap = pc (strip, 9.0f) + 2;
    const auto b = pc (W, 6.3f);
    const auto place = [&] (Control c, int x, int w)
    { buttons[(size_t)c]->setBounds (x, 0, juce::jmax (w, 0), strip); };

    // Cue and solo sections: the HOLD ends a gap before the section's end, FX sits left of the cue HOLD.
    const auto c = juce::jmin (W, pc (W, 25.0f));
    // In that example the cue section is 250 wide and ends its buttons at 246: HOLD at x 183, FX
    // at 120. The solo HOLD lands at 433.
    const auto ac = juce::jmax (c - gap, 0), hc = juce::jmin (ac, b);
    place (holdCue, ac - hc, hc);
    place (fx, ac - hc - b, hc);

    const auto s = juce::jmin (W - c, pc (W, 25.0f));
    const auto as = juce::jmax (s - gap, 0), hs = juce::jmin (as, b);
    place (holdSolo, c + as - hs, hs);

    // Snapshot section, from the right edge leftwards; what does not fit narrows from the left.
    auto remaining = W - c - s;
    auto x = W;
    // Takes up to `want` pixels off the right end of the free space, moves x to the new left edge
    // and returns the width granted, which is 0 once nothing remains.
    const auto take = [&] (int want)
    {
        const auto w = juce::jmin (remaining, want);
        remaining -= w;
        x -= w;
        return w;
    };
    // The right margin; its width is not needed.
    take (gap);
    for (auto [control, want] :
         { std::pair{ quantise, strip }, std::pair{ holdSnapshot, b }, std::pair{ clearAll, b }, std::pair{ clear, b },
           std::pair{ lock, b }, std::pair{ move, b }, std::pair{ generate, b } })
    {
        // take() must run before x is read, hence the separate statement. The list runs right to
        // left: in the example Q lands at 969, the snapshot HOLD at 906 and GENERATE at 591.
        const auto w = take (want);
        place (control, x, w);
    }
}

//==============================================================================
void KVBottomPanel::applyEffectsInCueModeChanged (bool apply)
{
    buttons[fx]->setToggleState (apply, juce::dontSendNotification);
}

void KVBottomPanel::snapshotActionChanged (KVSnapshotAction action)
{
    // All three are set on every notice, so at most one is lit, and recall lights none.
    buttons[move]->setToggleState (action == KVSnapshotAction::move, juce::dontSendNotification);
    buttons[lock]->setToggleState (action == KVSnapshotAction::lock, juce::dontSendNotification);
    buttons[clear]->setToggleState (action == KVSnapshotAction::clear, juce::dontSendNotification);
}

void KVBottomPanel::holdCueChanged (bool on)
{
    buttons[holdCue]->setToggleState (on, juce::dontSendNotification);
}

void KVBottomPanel::holdSoloChanged (bool on)
{
    buttons[holdSolo]->setToggleState (on, juce::dontSendNotification);
}

void KVBottomPanel::holdSnapshotChanged (bool on)
{
    buttons[holdSnapshot]->setToggleState (on, juce::dontSendNotification);
}

void KVBottomPanel::quantModeChanged (bool on)
{
    buttons[quantise]->setToggleState (on, juce::dontSendNotification);
    keyboard->repaint();
}

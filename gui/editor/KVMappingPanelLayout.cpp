// Where the MIDI-learn boxes lie: over the controls of the control panel, the grid or the mixer,
// and the performance bar.
#include "gui/editor/KVControlPanel.h"
#include "gui/editor/KVMappingPanel.h"
#include "gui/editor/KVMidiLearnTag.h"
#include "gui/sequencer/KVBottomPanel.h"
#include "gui/sequencer/KVMixerPanel.h"
#include "gui/sequencer/KVSequencerPanel.h"

// Layout runs in two passes: the place methods collect pairs of command id and rectangle in this
// panel's coordinates, then the loop applies them to the boxes. Ids 1000 + 10 * t and the one
// above it are placed by both placeMixer and placeGrid, so one box serves both views and moves
// between them. A box whose id is not collected keeps its earlier bounds and visibility.
void KVMappingPanel::resized()
{
    Placements placements;
    placeControlPanel (placements);
    if (mixerPanel.isVisible())
        placeMixer (placements);
    else
        placeGrid (placements);
    placeBottom (placements);

    for (const auto& [id, area] : placements)
    {
        // An id may be placed without having a box; it is then skipped.
        if (auto* box = getBox (id))
        {
            box->setBounds (area);
            box->setVisible (true);
        }
    }

    if (isVisible())
        followLearnTarget();
}

// The rectangle must be in the source's own coordinates; getLocalArea converts it through the
// component hierarchy, so the source may be nested at any depth.
juce::Rectangle<int> KVMappingPanel::from (const juce::Component& source, juce::Rectangle<int> r) const
{
    return getLocalArea (&source, r);
}

juce::Rectangle<int> KVMappingPanel::over (const juce::Component& control) const
{
    // Local bounds start at 0, 0. Passing getBounds() here would count the control's position in
    // its parent twice.
    return from (control, control.getLocalBounds());
}

void KVMappingPanel::placeControlPanel (Placements& out) const
{
    auto& cp = controlPanel;
    const auto unit = model.getEditorState().activeUnit;

    // The dice mode switch's box leaves out the part left of its dice face.
    const auto sw = cp.diceModeSwitch->getBounds();
    // A switch 200 wide and 40 high gives c = 100 - 40 = 60, so the box starts 60 pixels in and is
    // 140 wide.
    const auto c = sw.getWidth() * 50 / 100 - sw.getHeight();
    const auto modeArea =
        juce::Rectangle<int> (sw.getX() + c, sw.getY(), juce::jmax (0, sw.getWidth() - c), sw.getHeight());

    out.push_back ({ 0, over (*cp.diceButton) });
    // The area comes from getBounds(), which is relative to the parent, so this holds while the
    // switch is a direct child of the control panel.
    out.push_back ({ 1, from (cp, modeArea) });
    out.push_back ({ 2, over (*cp.momentaryButton) });
    out.push_back ({ 3, over (*cp.modeSwitch) });
    out.push_back ({ 4, over (*cp.unitSwitch) });
    out.push_back ({ 5, over (*cp.disintegrationButton) });
    out.push_back ({ 6, over (*cp.disintegrationStepper) });
    out.push_back ({ 7, over (*cp.resetButton) });
    out.push_back ({ 8, over (*cp.lockButton) });
    out.push_back ({ 9, over (*cp.lockResetButton) });

    for (size_t k = 0; k < cp.unitControllers.size(); ++k)
    {
        // Controller 0 gets 20 to 22 and controller 5 gets 120 to 122. Ids marked on the controls
        // of a unit bar must stay clear of these.
        const auto base = (uint16_t)(20 * (k + 1));
        const auto& controller = *cp.unitControllers[k];
        out.push_back ({ base, over (*controller.diceButton) });
        out.push_back ({ (uint16_t)(base + 1), over (*controller.resetButton) });
        out.push_back ({ (uint16_t)(base + 2), over (*controller.activeButton) });
    }

    // The infinity controls act on the sequence or on the active track, after the active unit.
    const auto sequencer = unit == KVUnitType::sequencer;
    // One id of each pair is placed per pass, so the layout has to run again when the active unit
    // changes.
    out.push_back ({ (uint16_t)(sequencer ? 25 : 570), over (*cp.infinityButton) });
    out.push_back ({ (uint16_t)(sequencer ? 26 : 571), over (*cp.infinityStepper) });

    placeUnitBar (out);
}

void KVMappingPanel::placeUnitBar (Placements& out) const
{
    // Clamped while still an int: a negative index would become a huge one as size_t.
    const auto index = (size_t)juce::jlimit (0, 5, kvDisplayIndex (model.getEditorState().activeUnit));
    auto* bar = controlPanel.unitBars[index].get();
    if (bar == nullptr)
        return;

    // Controls join by the command id they carry; only shown ones get a box.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Leaving out a hidden child leaves out its whole subtree as well, since the recursion
            // comes further down.
            if (!child->isVisible())
                continue;

            const auto& props = child->getProperties();
            if (const auto* id = props.getVarPointer (KVMidiLearnTag::command))
                out.push_back ({ (uint16_t)(int)*id, over (*child) });

            if (const auto* base = props.getVarPointer (KVMidiLearnTag::diceStepper))
            {
                // Left, middle and right quarters: the fixed, minimum and maximum slice counts.
                const auto b = (uint16_t)(int)*base;
                const auto r = child->getBounds();
                const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
                // For a stepper 200 wide, s, a and bw are 50 and rest is 150. The boxes cover 0 to
                // 50, 150 to 200 and, centred between them, 75 to 125.
                const auto s = child->getWidth() * 25 / 100, a = juce::jmin (w, s);
                const auto rest = w - a, bw = juce::jmin (rest, s);
                auto& p = *child->getParentComponent();
                out.push_back ({ (uint16_t)(b + 4), from (p, { x, y, a, h }) });
                out.push_back ({ (uint16_t)(b + 6), from (p, { x + w - bw, y, bw, h }) });
                out.push_back ({ (uint16_t)(b + 5), from (p, { x + a + (rest - bw - s) / 2, y, s, h }) });
            }
            // A marked control is searched too, so marked controls may be nested.
            visit (*child);
        }
    };
    visit (*bar);
}

void KVMappingPanel::placeGrid (Placements& out) const
{
    auto& gp = sequencerPanel;
    out.push_back ({ 10, over (gp.getMagnet()) });

    // The track selector's box reaches down to the step grid's bottom edge.
    const auto all = over (gp.getAllToggle());
    const auto g = over (gp.getSequenceView()).getBottom();
    // A toggle at y 20 and a grid bottom at 300 give a height of 280. With the grid bottom above
    // the toggle the height is 0, not negative.
    out.push_back ({ 500, { all.getX(), juce::jmin (all.getY(), g), all.getWidth(), juce::jmax (0, g - all.getY()) } });

    // Sample dice, previous and next: squares along the sample button from both ends.
    const auto sb = over (gp.getSampleButton (0));
    const auto x = sb.getX(), y = sb.getY(), w = sb.getWidth(), h = sb.getHeight();
    // Each box takes what the ones before it left, so they cannot overlap. At height 30, s is 36:
    // a width of 200 puts them at 0, 36 and 164, while a width of 90 leaves the third 18 pixels,
    // from 72.
    const auto s = h * 120 / 100, a = juce::jmin (w, s), b = juce::jmin (w - a, s), c = juce::jmin (w - a - b, s);
    out.push_back ({ 510, { x, y, a, h } });
    out.push_back ({ 511, { x + a, y, b, h } });
    out.push_back ({ 512, { x + w - c, y, c, h } });

    out.push_back ({ 520, over (gp.getPitchStepper()) });
    out.push_back ({ 530, over (gp.getOffsetLeft()) });
    out.push_back ({ 531, over (gp.getOffsetRight()) });
    out.push_back ({ 540, over (gp.getTrimToggle()) });
    out.push_back ({ 550, over (gp.getFactorSwitch()) });
    // Visibility is read at layout time, so showing the combo later needs another layout before
    // box 560 appears.
    if (gp.getSliceCombo().isVisible())
        out.push_back ({ 560, over (gp.getSliceCombo()) });

    // The range bar's two ends.
    const auto rb = over (gp.getRangeBar());
    // A bar 500 wide gives ends of 40 pixels: 0 to 40 and 460 to 500.
    const auto end = juce::jmin (rb.getWidth(), rb.getWidth() * 8 / 100);
    out.push_back ({ 11, rb.withWidth (end) });
    out.push_back ({ 12, rb.withTrimmedLeft (rb.getWidth() - end) });

    for (int t = 0; t < 6; ++t)
    {
        auto& row = gp.getTrackView (t);
        // Track index 5 has base 1050. Offsets 3 and 4 belong to the grid, 2 and 5 to the mixer.
        const auto base = (uint16_t)(1000 + 10 * t);
        out.push_back ({ base, over (row.getSoloButton()) });
        out.push_back ({ (uint16_t)(base + 1), over (row.getMuteButton()) });
        out.push_back ({ (uint16_t)(base + 3), over (row.getLockButton()) });
        out.push_back ({ (uint16_t)(base + 4), over (row.getEraseButton()) });
    }
}

void KVMappingPanel::placeMixer (Placements& out) const
{
    auto& mp = mixerPanel;
    const auto faders = mp.getTrackSliderArea();
    // Truncated to whole pixels before it is multiplied by the track index: a mixer 1050 wide
    // gives 94, so the sixth column starts 470 right of the fader area's left edge.
    const auto cw = (int)((double)((float)mp.getWidth() * 9.0f) / 100.0); // the mixer's channel width

    for (int t = 0; t < 6; ++t)
    {
        const auto base = (uint16_t)(1000 + 10 * t);
        out.push_back ({ base, over (mp.getSoloButton (t)) });
        out.push_back ({ (uint16_t)(base + 1), over (mp.getMuteButton (t)) });
        out.push_back ({ (uint16_t)(base + 2), from (mp, { faders.getX() + t * cw, faders.getY(), juce::jmax (cw, 0),
                                                           faders.getHeight() }) });
        out.push_back ({ (uint16_t)(base + 5), over (mp.getPanStepper (t)) });
    }
    out.push_back ({ 1100, from (mp, mp.getMasterSliderArea()) });
    out.push_back ({ 1101, over (mp.getResetButton()) });
}

void KVMappingPanel::placeBottom (Placements& out) const
{
    using C = KVBottomPanel::Control;
    const std::pair<uint16_t, C> buttons[] = { { 2000, C::fx },       { 2001, C::holdCue },  { 2010, C::holdSolo },
                                               { 2020, C::generate }, { 2021, C::clearAll }, { 2022, C::holdSnapshot },
                                               { 2030, C::quantise } };
    for (const auto& [id, control] : buttons)
        out.push_back ({ id, over (bottomPanel.getButton (control)) });
}

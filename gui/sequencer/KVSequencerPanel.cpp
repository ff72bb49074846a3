/*
 * Builds the track grid, lays it out and keeps it in step with the model. The children share one
 * geometry object by reference, so updateGeometry() has to run before they are refreshed or
 * repainted after a resize or a zoom. Model notices arrive in the listener callbacks, which pass
 * them on to the affected children. Zoom buttons and scroll bar write only to the model, and
 * showZoom() brings the controls back in line with it. activeUnit holds the unit whose editors are
 * showing.
 */
#include "gui/sequencer/KVSequencerPanel.h"

#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
using KVLayout::percent;

std::unique_ptr<KVTextButton> zoomButton (const juce::String& text)
{
    auto b = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    b->setButtonText (text);
    b->setTextStyle ({ .fontSize = 75.0f });
    return b;
}
} // namespace

KVSequencerPanel::KVSequencerPanel (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    // Read before createLanes(), which uses it to choose the editors that start visible.
    activeUnit = model.getEditorState().activeUnit;

    createHeader(); // ALL toggle to magnet

    rangeBar = std::make_unique<KVRangeBar> (model);
    addAndMakeVisible (*rangeBar);

    zoomScrollBar = std::make_unique<juce::ScrollBar> (false);
    zoomScrollBar->setLookAndFeel (&scrollBarLAF);
    zoomScrollBar->setAutoHide (false);
    zoomScrollBar->setRepaintsOnMouseActivity (false);
    addAndMakeVisible (*zoomScrollBar);

    // Comes after the scroll bar, because the rearrange editors take a reference to it.
    createLanes(); // track rows, step grid, lanes and unit editors, playhead

    zoomIn = zoomButton ("+");
    zoomIn->onClick = [this] { model.setScale (model.getEditorState().scale + 1, 0.5); };
    zoomOut = zoomButton ("-");
    zoomOut->onClick = [this] { model.setScale (model.getEditorState().scale - 1, 0.5); };
    addAndMakeVisible (*zoomIn);
    addAndMakeVisible (*zoomOut);

    lockToggle = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    lockToggle->setClickingTogglesState (true);
    lockToggle->setShapeStyle ({ .shape = true, .shapeColour = KVColours::controlDark });
    lockToggle->setButtonText ("LOCK");
    lockToggle->setToggledText ("LOCK ON");
    addAndMakeVisible (*lockToggle);

    showZoom();
    zoomScrollBar->addListener (this);
    rangeBar->onRangeWritten = [this] (juce::Range<double> r) { playheadView->setRange (r); };

    // Registered last: the callbacks use the children without null checks, so all of them must
    // exist by now.
    for (uint8_t t = 0; t < 6; ++t)
        model.addListener (t, static_cast<KVTrackListener*> (this));
    model.addListener (static_cast<KVManagerListener*> (this));
    model.addListener (static_cast<KVStateListener*> (this));
}

KVSequencerPanel::~KVSequencerPanel()
{
    // Listening stops before any child is destroyed, so that no notice can reach one that is gone.
    model.removeListener (static_cast<KVStateListener*> (this));
    model.removeListener (static_cast<KVManagerListener*> (this));
    for (uint8_t t = 0; t < 6; ++t)
        model.removeListener (t, static_cast<KVTrackListener*> (this));
    zoomScrollBar->removeListener (this);

    // Children go in reverse order of creation, before the looks they use.
    lockToggle.reset();
    zoomOut.reset();
    zoomIn.reset();
    playheadView.reset();
    // The unit editors hold pointers to the lanes and the step grid, and the lanes a reference to
    // the grid, so they go in that order.
    for (auto& row : unitViews)
        for (auto& v : row)
            v.reset();
    for (auto& w : waveformViews)
        w.reset();
    sequenceView.reset();
    for (auto& t : trackViews)
        t.reset();
    zoomScrollBar->setLookAndFeel (nullptr);
    zoomScrollBar.reset();
    // The combo itself is destroyed with the members, still ahead of comboLAF, which is declared
    // earlier. Detaching the look here leaves nothing pointing at it.
    sliceCombo->setLookAndFeel (nullptr);
}

void KVSequencerPanel::createLanes()
{
    // The order of adding is the stacking order: track rows at the bottom, then the step grid, the
    // lanes, the unit editors and the playhead on top.
    for (uint8_t t = 0; t < 6; ++t)
    {
        trackViews[t] = std::make_unique<KVTrackView> (t, model);
        auto& row = *trackViews[t];
        for (auto* b : std::initializer_list<KVButton*>{ &row.getSoloButton(), &row.getMuteButton(),
                                                         &row.getLockButton(), &row.getEraseButton() })
            b->onMouseDrag = [this] (const juce::MouseEvent& e) { onTrackButtonDrag (e); };
        addAndMakeVisible (row);
    }

    sequenceView = std::make_unique<KVSequenceView> (model, geometry);
    addAndMakeVisible (*sequenceView);

    for (uint8_t t = 0; t < 6; ++t)
    {
        waveformViews[t] = std::make_unique<KVWaveformView> (t, model, geometry, *sequenceView);
        auto* lane = waveformViews[t].get();
        addAndMakeVisible (*lane);

        auto& editors = unitViews[t];
        // The positions 0 to 4 must match kvIndex() of the units, since the rest of the panel
        // looks editors up by that index.
        editors[0] = std::make_unique<KVRearrangeView> (t, model, sequenceView.get(), lane, *zoomScrollBar);
        editors[1] = std::make_unique<KVReverseView> (t, model, sequenceView.get(), lane);
        editors[2] = std::make_unique<KVDensityView> (t, model, sequenceView.get(), lane);
        editors[3] = std::make_unique<KVVolumeView> (t, model, sequenceView.get());
        editors[4] = std::make_unique<KVPitchView> (t, model, sequenceView.get());

        for (int u = 0; u < 5; ++u)
            addChildComponent (*editors[(size_t)u]);
        // The sequencer page has no editor of its own, so kvIndex() is not used as an index for
        // it, here or in the callbacks.
        if (activeUnit != KVUnitType::sequencer)
            editors[(size_t)kvIndex (activeUnit)]->setVisible (true);
    }

    playheadView = std::make_unique<KVPlayheadView> (model);
    addAndMakeVisible (*playheadView);
}

void KVSequencerPanel::updateGeometry()
{
    const auto view = model.getGridView();
    // Rounding outwards keeps steps that are only partly in view. A view from 0.3 to 0.55 covers
    // 4.8 to 8.8 sixteenths, which gives firstStep 4 and lastStep 9.
    geometry.firstStep = (uint8_t)juce::jlimit (0, 16, (int)std::floor (16.0 * view.start));
    geometry.lastStep = (uint8_t)juce::jlimit (0, 16, (int)std::ceil (16.0 * view.end));
    // contentWidth is the width of all 16 steps at the current zoom, of which the lane shows a
    // part. At 1600 a step is 1600 * 0.0625 = 100 wide.
    geometry.contentWidth =
        (float)((double)laneArea.getWidth() * KVGlobal::waveformScaleFactors[(size_t)juce::jlimit (0, 4, view.scale)]);
    geometry.stepWidth = geometry.contentWidth * 0.0625f;
}

void KVSequencerPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    geometry.rowHeight = percent (h, Share::row);
    headerHeight = juce::jmin (h, geometry.rowHeight);
    leftColumn = percent (w, Share::leftColumn);
    // The grid takes six rows if they fit, and the zoom strip gets the remainder. For a height of
    // 1000 the header is 135, the grid 810 and the strip 55.
    const auto gridHeight = juce::jmin (h - headerHeight, 6 * geometry.rowHeight);
    const auto laneWidth = juce::jmax (0, w - 2 * leftColumn);
    laneArea = { leftColumn, headerHeight, laneWidth, juce::jmax (0, gridHeight) };
    // Needs the new laneArea, and has to precede the setBounds() calls, whose resize handlers may
    // read the geometry.
    updateGeometry();

    sequenceView->setBounds (laneArea);
    playheadView->setBounds (laneArea.withHeight (juce::jmax (gridHeight, 1) - 1));

    for (auto t : KVGlobal::allTracks)
    {
        const auto y = headerHeight + geometry.rowHeight * t;
        trackViews[t]->setBounds (0, y, w, geometry.rowHeight);
        // One pixel short of the row, which leaves the grid line that the step grid draws at the
        // bottom of each row uncovered.
        const juce::Rectangle<int> lane (leftColumn, y, laneWidth, geometry.rowHeight - 1);
        waveformViews[t]->setBounds (lane);
        for (auto& editor : unitViews[t])
            editor->setBounds (lane);
    }

    layoutHeader();
    const auto rb = juce::jmin (headerHeight, percent (h, Share::rangeBar));
    // Ends one pixel above the header's bottom edge, where paint() draws the separating line.
    rangeBar->setBounds (leftColumn, headerHeight - rb, laneWidth, juce::jmax (rb, 1) - 1);

    const auto y = headerHeight + gridHeight, stripHeight = h - headerHeight - gridHeight;
    zoomScrollBar->setBounds ((w - laneWidth) / 2, y, laneWidth, stripHeight);
    // The zoom buttons flank the scroll bar: "-" ends where the left column ends and "+" starts
    // where the right one begins. Each is at most half a row wide.
    const auto c1 = juce::jmin (w, percent (w, Share::leftColumn));
    const auto s = juce::jmin (c1, geometry.rowHeight / 2);
    zoomOut->setBounds (c1 - s, y, s, stripHeight);
    const auto c2 = juce::jmin (w - c1, percent (w, Share::leftColumn));
    zoomIn->setBounds (w - c2, y, juce::jmin (c2, geometry.rowHeight / 2), stripHeight);
}

void KVSequencerPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // The bottom strip is filled first so that it shows behind the rounded corners. The rounded
    // shape starts above the top edge, which hides its upper corners and leaves only the lower two
    // visible.
    const auto c = juce::jmin (h, w / 100);
    g.setColour (KVColours::editorBackground);
    g.fillRect (0, h - c, w, c);
    g.setColour (KVColours::sequencerBackground);
    g.fillRoundedRectangle (0.0f, -(float)w / 100.0f, (float)w, (float)h + (float)w / 100.0f, (float)w * 0.4f / 100.0f);
    g.setColour (KVColours::editorBackground);
    g.fillRect (0, headerHeight - 1, w, 1);
    paintHeader (g);
}

void KVSequencerPanel::showZoom()
{
    const auto view = model.getGridView();
    const auto scale = juce::jlimit (0, 4, view.scale);
    // Both calls stay silent, because a notification would reach scrollBarMoved() and write the
    // model's own position back to it.
    zoomScrollBar->setRangeLimits (0.0, KVGlobal::waveformLength[(size_t)scale], juce::dontSendNotification);
    zoomScrollBar->setCurrentRange (view.firstPoint, 384.0, juce::dontSendNotification);
    zoomIn->setEnabled (scale < 4);
    zoomOut->setEnabled (scale > 0);
}

void KVSequencerPanel::activeUnitChanged (KVUnitType u)
{
    if (u == activeUnit)
        return;

    if (activeUnit == KVUnitType::sequencer || u == KVUnitType::sequencer)
    {
        // The header's inset depends on whether the SLICE combo shows.
        sliceCombo->setVisible (u != KVUnitType::sequencer);
        resized();
        repaint();
    }

    // Editors are not refreshed while hidden, so the new one is refreshed before it appears.
    // activeUnit changes only after the loop, which still needs the old value to hide the previous
    // editor.
    for (size_t t = 0; t < 6; ++t)
    {
        if (activeUnit != KVUnitType::sequencer)
            unitViews[t][(size_t)kvIndex (activeUnit)]->setVisible (false);
        if (u != KVUnitType::sequencer)
        {
            auto& editor = *unitViews[t][(size_t)kvIndex (u)];
            editor.refresh();
            editor.setVisible (true);
        }
        waveformViews[t]->repaint();
    }

    activeUnit = u;
    sequenceView->repaint();
}

void KVSequencerPanel::scaleStateChanged()
{
    rangeBar->repaint();
    updateGeometry();
    if (activeUnit == KVUnitType::sequencer)
        sequenceView->repaint();

    for (size_t t = 0; t < 6; ++t)
    {
        if (activeUnit != KVUnitType::sequencer)
            unitViews[t][(size_t)kvIndex (activeUnit)]->refresh();
        waveformViews[t]->repaint();
    }

    // Called directly because the bounds have not changed, so the toolkit would not call it,
    // although the geometry of the zoom has.
    playheadView->resized();
    playheadView->repaint();
    showZoom();
}

void KVSequencerPanel::stateReplaced()
{
    // One refresh of everything shown, instead of following the replacement's burst of notices.
    showTrack (model.getEditorState().activeTrack);
    snapRangeToGridChanged (model.getEditorState().snapRangeToGrid);
    rangeBar->refresh();
    playheadView->setRange (model.getPlaybackRange());
    sequenceView->refresh();

    for (size_t t = 0; t < 6; ++t)
    {
        trackViews[t]->refresh();
        waveformViews[t]->refresh();
        // Hidden editors can be skipped, as activeUnitChanged() refreshes an editor before showing
        // it.
        for (auto& editor : unitViews[t])
            if (editor->isVisible())
                editor->refresh();
    }
}

void KVSequencerPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // Drops the fraction and hands the start to the model, without moving any view itself.
    model.setGridStart ((int)newRangeStart);
}

void KVSequencerPanel::ScrollBarLAF::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int width,
                                                    int height, bool, int thumbStart, int thumbSize, bool, bool down)
{
    const auto w = (float)width, h = (float)height;
    // The track is a thin band in the middle: for a height of 20 the inset is 8.8 cut to 8, which
    // leaves 20 - 16 = 4. The thumb has the same height, and half of it as radius gives round
    // ends.
    const auto inset = (float)(int)(h * 44.0f / 100.0f);
    const auto th = juce::jmax (0.0f, h - 2.0f * inset);
    g.setColour (KVColours::editorBackground);
    g.fillRoundedRectangle (0.0f, inset, w, th, th / 2.0f);
    const auto pressed = down || bar.isMouseButtonDown();
    g.setColour (pressed ? KVColours::controlRed.contrasting (0.2f) : KVColours::controlRed);
    g.fillRoundedRectangle ((float)thumbStart, inset, juce::jmax (0.0f, (float)thumbSize), th, th / 2.0f);
}

juce::Label* KVSequencerPanel::SliceComboLAF::createComboBoxTextBox (juce::ComboBox& box)
{
    // The base class makes the label and the combo box takes ownership of it; only the border is
    // changed in between.
    auto* label = KVComboLAF::createComboBoxTextBox (box);
    label->setBorderSize ({});
    return label;
}

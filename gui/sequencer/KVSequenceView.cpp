/*
 * Draws the step pattern and edits it, or the step locks, with the mouse. Painting reads local
 * copies of the pattern and cue flags, which refresh() and the listener callbacks keep current,
 * while mouse edits go to the model and leave the copies alone. A press opens a gesture and sets
 * lastCell, drags compare against lastCell, and the release closes the gesture and clears it.
 * Positions come from the shared geometry and the model's grid view.
 */
#include "gui/sequencer/KVSequenceView.h"

#include "shared/KVColours.h"

KVSequenceView::KVSequenceView (KVEditorModel& m, const KVGridGeometry& g) : model (m), geometry (g)
{
    setOpaque (true);
    // Painted whole under the lanes (a few fills), so that their opaque bounds do not cut its clip
    // into pieces: the edges of its lines keep their exact pixels between the lanes.
    setPaintingIsUnclipped (true);
    refresh();
    model.addListener (static_cast<KVSequencerListener*> (this));
}

KVSequenceView::~KVSequenceView()
{
    model.removeListener (static_cast<KVSequencerListener*> (this));
}

void KVSequenceView::refresh()
{
    pattern = model.getPattern();
    cue = model.getPerformanceFlags().cue;
    repaint();
}

juce::Point<int> KVSequenceView::cellAt (juce::Point<float> p) const
{
    // The result is (step, track). With rows 40 high, y = 90 gives track 2; a row height of 0,
    // before the first layout, gives track 0 instead of a division by zero.
    const auto step = KVGrid::cellAt (p.x, geometry.contentWidth, model.getGridView().start, 16);
    const auto track = geometry.rowHeight > 0 ? (int)(p.y / (float)geometry.rowHeight) : 0;
    // A pointer outside the grid hits the nearest edge cell.
    return { juce::jlimit (0, 15, step), juce::jlimit (0, 5, track) };
}

void KVSequenceView::mouseDown (const juce::MouseEvent& e)
{
    gesture = model.beginGesture();
    const auto c = cellAt (e.position);
    const auto step = (uint8_t)c.x, track = (uint8_t)c.y;

    if (model.getDiceSettings().lockMode)
    {
        model.setStepLocked (track, step, !model.getLockedSteps()[step][track]);
    }
    else
    {
        // Kept for the whole drag, so that every cell entered gets the value of the first one
        // instead of being toggled by itself.
        paintValue = !model.getPattern()[step][track];
        model.setTrackActiveOnStep (track, step, paintValue);
    }

    lastCell = c;
}

void KVSequenceView::mouseDrag (const juce::MouseEvent& e)
{
    const auto c = cellAt (e.position);

    // Nothing to do inside the same cell, or without a press, when lastCell is (-1, -1).
    if (c == lastCell || lastCell.x < 0)
        return;

    if (model.getDiceSettings().lockMode)
        model.setStepLocked ((uint8_t)c.y, (uint8_t)c.x,
                             model.getLockedSteps()[(size_t)lastCell.x][(size_t)lastCell.y]);
    else
        model.setTrackActiveOnStep ((uint8_t)c.y, (uint8_t)c.x, paintValue);

    lastCell = c;
}

void KVSequenceView::mouseUp (const juce::MouseEvent&)
{
    gesture.end();
    lastCell = { -1, -1 };
}

void KVSequenceView::paint (juce::Graphics& g)
{
    // Unclipped painting leaves the clipping to this component, so it is done here by hand.
    if (g.reduceClipRegion (getLocalBounds()))
        paintGrid (g);
}

void KVSequenceView::paintBackdrop (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    // The origin moves first because area is in this view's coordinates: for an area starting at y
    // = 80, the row at 80 lands at 0 in the caller's context.
    g.setOrigin (-area.getPosition());
    if (g.reduceClipRegion (area))
        paintGrid (g);
}

void KVSequenceView::paintGrid (juce::Graphics& g) const
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto r = geometry.rowHeight;
    const auto start = model.getGridView().start;
    const auto seqPage = sequencerPage();
    g.fillAll (KVColours::sequencerBackground);

    g.setColour (KVColours::grid);
    for (int k = 1; k <= 6; ++k)
        g.fillRect (0.0f, (float)(k * r - 1), w, 1.0f);

    // lastStep can be 16, one past the last column of the pattern, hence the cap at 15.
    for (int i = geometry.firstStep; i <= juce::jmin (15, (int)geometry.lastStep); ++i)
    {
        const auto x = (float)(geometry.contentWidth * ((double)i / 16.0 - start));

        for (int t = 0; t < 6; ++t)
        {
            // cue[0] lights all six tracks, cue[t + 1] only track t, so the track flags sit one
            // place higher than the pattern's columns.
            if (cue[0] || cue[(size_t)t + 1] || pattern[(size_t)i][(size_t)t])
            {
                g.setColour (KVColours::sequenceActive[(size_t)t]);
                g.fillRect (x, (float)(t * r), geometry.stepWidth + 0.5f, (float)(r - 1));
            }
        }

        if (seqPage && x > 0.0f)
        {
            g.setColour (KVColours::grid);
            g.fillRect (x, 0.0f, 1.0f, h);
        }
    }

    g.setColour (KVColours::grid);
    g.fillRect (0.0f, 0.0f, 1.0f, h);
}

void KVSequenceView::sequenceUpdated()
{
    // The copy is renewed on the other pages too, because a later repaint draws from it without
    // asking the model again.
    pattern = model.getPattern();
    if (sequencerPage())
        repaint();
}

void KVSequenceView::cueFlagChanged (uint8_t index, bool on)
{
    if (index < cue.size())
        cue[index] = on;
    if (sequencerPage())
        repaint();
}

void KVSequenceView::stepChanged (uint8_t step)
{
    pattern = model.getPattern();

    if (!sequencerPage())
        return;

    const auto w = getWidth();
    // Only the step's column is repainted, widened by 1 percent of the width on both sides. With
    // 800 for both widths and start 0, step 4 begins at 200 and the strip runs from 192 to 258. A
    // step scrolled out of view gives an empty strip.
    const auto x = geometry.contentWidth * ((double)step / 16.0 - model.getGridView().start);
    const auto strip = juce::Rectangle<double> (x - w / 100.0, 0.0, geometry.stepWidth + 2.0 * w / 100.0, getHeight())
                           .toNearestInt()
                           .getIntersection (getLocalBounds());
    if (!strip.isEmpty())
        repaint (strip);
}

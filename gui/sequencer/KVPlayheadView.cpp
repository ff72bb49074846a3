/*
 * Follows the playback position by polling and repaints as little as it can. The animator runs
 * poll(), which turns the published position into a fraction of the visible window, stores it and
 * invalidates the strips it touches. paint() draws the line from that stored fraction without
 * reading the display again. Range and dice lock changes arrive through listeners and repaint the
 * whole view.
 */
#include "gui/sequencer/KVPlayheadView.h"

#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <cmath>

KVPlayheadView::KVPlayheadView (KVEditorModel& m) : model (m)
{
    range = model.getPlaybackRange();
    setInterceptsMouseClicks (false, false);
    // The task is registered under `this`, the key the destructor removes it by. The animator is
    // shared and the callback captures this view, so it must not stay registered after the view is
    // gone.
    animator->addPoll (this, [this] { return poll(); });
    model.addListener (static_cast<KVDiceListener*> (this));
    model.addListener (static_cast<KVPlayheadListener*> (this));
}

KVPlayheadView::~KVPlayheadView()
{
    model.removeListener (static_cast<KVPlayheadListener*> (this));
    model.removeListener (static_cast<KVDiceListener*> (this));
    animator->removeTask (this);
}

void KVPlayheadView::setRange (juce::Range<double> r)
{
    if (r == range)
        return;

    range = r;
    repaint();
}

void KVPlayheadView::resized()
{
    const auto w = (float)getWidth();
    // The pixel width of the whole loop at the grid's scale, which paint() uses to turn loop
    // fractions into pixels.
    contentWidth =
        (float)((double)w * KVGlobal::waveformScaleFactors[(size_t)juce::jlimit (0, 4, model.getGridView().scale)]);
    dash = w * 0.5f / 100.0f;
}

juce::Rectangle<int> KVPlayheadView::stripAround (double from, double to) const
{
    // The line's pixels from `from` to `to`, with its smoothed edges and a pixel to spare on each
    // side: everything under the overlay repaints in it, so it is no wider than the line needs.
    const auto w = (double)getWidth();
    // For a line at 0.25 in a view 800 wide, the strip runs from 198 to 204.
    const auto x0 = (int)std::floor (juce::jmin (from, to) * w) - edgePixels;
    const auto x1 = (int)std::ceil ((juce::jmax (from, to) + lineWidth) * w) + edgePixels;
    return { x0, 0, x1 - x0, getHeight() };
}

bool KVPlayheadView::poll()
{
    // A copy of what the audio thread published at the end of its last block: no lock.
    const auto display = model.readDisplay();
    const auto view = model.getGridView();
    lastPlaying = display.playing;
    lastSamplePosition = display.position;
    // Loop fraction 0.375 in a window from 0.25 to 0.5 gives 0.5. A line outside the window falls
    // below 0 or at 1 and above, and -1 stands for no line.
    const auto p = display.playing && display.loopLength > 0
                       ? (display.loopFraction() - window.getStart()) / (window.getEnd() - window.getStart())
                       : -1.0;

    // The shading and the line both depend on the window, so a zoom or scroll repaints everything
    // and leaves repaintArea alone.
    if (view.start != window.getStart() || view.end != window.getEnd())
    {
        window = { view.start, view.end };
        lastPosition = p;
        repaint();
        return true;
    }

    if (p == lastPosition)
        return false;

    const auto inside = [] (double q) { return q >= 0.0 && q < 1.0; };
    const auto oldIn = inside (lastPosition), newIn = inside (p);

    if (!oldIn && !newIn)
        return false;

    // Forward, one strip from the old line to the new; after a wrap, one strip at each.
    if (oldIn && newIn && p >= lastPosition)
    {
        repaintArea = stripAround (lastPosition, p);
        repaint (repaintArea);
    }
    else
    {
        repaintArea = {};
        // A wrap from 0.98 to 0.01 repaints two narrow strips, not the width between them. When
        // playback stops p is -1, so only the old strip repaints and the line disappears.
        for (const auto q : { lastPosition, p })
            if (inside (q))
            {
                const auto strip = stripAround (q, q);
                repaintArea = repaintArea.isEmpty() ? strip : repaintArea.getUnion (strip);
                repaint (strip);
            }
    }

    lastPosition = p;
    return true;
}

void KVPlayheadView::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto view = model.getGridView();
    g.setColour (KVColours::mask.withAlpha ((juce::uint8)0x80));

    // With the range starting at 0.25, the view at 0 and a content width of 800, the left 200
    // pixels are darkened. A range starting left of the view gives a negative width and draws
    // nothing.
    if (const auto l = (float)((range.getStart() - view.start) * contentWidth); l > 0.0f)
        g.fillRect (0.0f, 0.0f, l, h);
    if (const auto r = (float)((view.end - range.getEnd()) * contentWidth); r > 0.0f)
        g.fillRect (w - r, 0.0f, r, h);

    if (model.getDiceSettings().lockMode)
    {
        g.setColour (KVColours::controlRed);
        const float pattern[] = { dash, dash };
        const auto thickness = h * 0.5f / 100.0f;
        g.drawDashedLine ({ 0.0f, 0.0f, 0.0f, h }, pattern, 2, thickness);
        g.drawDashedLine ({ w, 0.0f, w, h }, pattern, 2, thickness);
    }

    if (lastPosition >= 0.0 && lastSamplePosition >= 0)
    {
        g.setColour (KVColours::playhead);
        g.fillRect ((float)lastPosition * w, 0.0f, (float)lineWidth * w, h);
    }
}

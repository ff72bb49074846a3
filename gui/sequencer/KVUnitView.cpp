/*
 * Keeps a copy of one track's slices and turns the model's grid view into slice columns that
 * derived editors draw in and hit-test against. Notices from the model arrive at refresh(), which
 * renews the copy, then the geometry, then the picture. Edits made by an editor itself send no
 * notice, so they call reread() and repaintStrip() instead. Mouse handlers of derived classes
 * offer each event to the forward functions first and stop when these return true.
 */
#include "gui/sequencer/KVUnitView.h"

#include "gui/common/KVFonts.h"
#include "gui/sequencer/KVSequenceView.h"
#include "gui/sequencer/KVWaveformView.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <cmath>

KVUnitView::KVUnitView (uint8_t t, KVUnitType u, KVEditorModel& m, KVSequenceView* grid, KVWaveformView* l)
    : track (t), type (u), model (m), stepGrid (grid), lane (l)
{
    slices = model.getTrackSlices (track);
    model.addListener (track, static_cast<KVTrackListener*> (this));
    model.addListener (track, type, static_cast<KVUnitListener*> (this));
}

KVUnitView::~KVUnitView()
{
    model.removeListener (track, type, static_cast<KVUnitListener*> (this));
    model.removeListener (track, static_cast<KVTrackListener*> (this));
}

void KVUnitView::refresh()
{
    // The order matters: resized() derives the geometry from the slice count just read. It is
    // called directly because the count can change while the bounds stay the same.
    reread();
    resized();
    repaint();
}

void KVUnitView::resized()
{
    const auto view = model.getGridView();
    const auto n = sliceCount();
    sliceFraction = 1.0f / (float)n;
    // view.start is a fraction of the whole pattern: with 16 slices and a start of 0.5 the first
    // visible slice is 8.
    firstVisible = (uint8_t)juce::jlimit (0, 63, (int)std::floor (view.start / sliceFraction));
    lastVisible = (uint8_t)juce::jmin ((int)std::ceil (view.end / sliceFraction), 63);
    contentWidth =
        (float)((double)getWidth() * KVGlobal::waveformScaleFactors[(size_t)juce::jlimit (0, 4, view.scale)]);
    sliceWidth = contentWidth * sliceFraction;
}

int KVUnitView::sliceAt (float x) const
{
    const auto s = KVGrid::cellAt (x, contentWidth, model.getGridView().start, sliceCount());
    return juce::jlimit (0, sliceCount() - 1, s);
}

void KVUnitView::paintSlice (juce::Graphics&, uint8_t, const juce::Rectangle<float>&) {}

void KVUnitView::paint (juce::Graphics& g)
{
    const auto h = (float)getHeight();
    const auto start = model.getGridView().start;
    g.setFont (KVFonts::bold (h * (sliceCount() <= 16 ? 15.0f : 12.0f) / 100.0f, 0.1f));

    for (int i = firstVisible; i <= lastVisible; ++i)
    {
        // With a content width of 1600, 16 slices and a start of 0.5, slice 8 lands at 0 and slice
        // 9 at 100.
        const auto x = (float)(contentWidth * ((double)i * sliceFraction - start));
        paintSlice (g, (uint8_t)i, { x, 0.0f, sliceWidth, h });

        if (x > 0.0f && i < lastVisible)
        {
            g.setColour (KVColours::grid);
            g.fillRect (x, 0.0f, i % 4 == 0 ? 1.0f : 0.5f, h);
        }

        // Drawn after paintSlice() so that the strip stays on top of the slice's own box.
        if (isLocked (i))
        {
            const auto strip = juce::jmin (h, h * 4.0f / 100.0f);
            g.setColour (KVColours::controlRed);
            g.fillRect (x, h - strip, sliceWidth, strip);
        }
    }
}

void KVUnitView::repaintStrip (float x, int delta, bool alsoLane)
{
    // A rightward drag reaches back over the slices it filled: a delta of 3 covers from four
    // widths left of the pointer to one right of it. A delta of -3 covers one width left and four
    // right.
    const auto k = delta >= 2 ? delta + 1 : 1;
    const auto area = juce::Rectangle<float> (x - (float)k * sliceWidth, 0.0f,
                                              (float)(std::abs (delta) + 2) * sliceWidth, (float)getHeight())
                          .getSmallestIntegerContainer();
    repaint (area);

    // The lane takes an empty rectangle as a request to repaint everything, so a tiny one stands
    // in for it.
    if (alsoLane && lane != nullptr)
        lane->refresh (area.isEmpty() ? juce::Rectangle<int> (0, 0, 1, 1) : area);
}

bool KVUnitView::forwardDown (const juce::MouseEvent& e)
{
    if (!e.mods.isCommandDown() || stepGrid == nullptr)
        return false;

    // The flag, not the key, decides where the drag and release go, so letting go of the key
    // midway does not split the gesture. It is set only with a non-null grid, which is why the
    // other two need no check.
    forwarding = true;
    stepGrid->mouseDown (e.getEventRelativeTo (stepGrid));
    return true;
}

bool KVUnitView::forwardDrag (const juce::MouseEvent& e)
{
    if (!forwarding)
        return false;

    stepGrid->mouseDrag (e.getEventRelativeTo (stepGrid));
    return true;
}

bool KVUnitView::forwardUp (const juce::MouseEvent& e)
{
    if (!forwarding)
        return false;

    forwarding = false;
    stepGrid->mouseUp (e.getEventRelativeTo (stepGrid));
    return true;
}

void KVUnitView::spreadLock (int slice)
{
    const auto state = isLocked (lastSlice);
    const auto dir = slice > lastSlice ? 1 : -1;

    // `slice` must differ from `lastSlice`, or the loop would start beyond its end and not meet
    // it. From 3 to 6 it writes 4, 5 and 6.
    for (int j = lastSlice + dir;; j += dir)
    {
        model.setSliceLocked (track, type, (uint8_t)j, state);
        if (j == slice)
            break;
    }

    reread();
}

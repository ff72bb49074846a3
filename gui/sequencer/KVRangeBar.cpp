/*
 * Turns mouse gestures on the bar into writes of the playback range. mouseDown() picks a mode,
 * mouseDrag() works out a new range from it, and setRange() snaps, checks and writes the result.
 * The start and end kept here drive both hit testing and painting, and setRange() updates them
 * itself because its writes send no notice. The first accepted write opens the undo step and
 * mouseUp() closes it.
 */
#include "gui/sequencer/KVRangeBar.h"

#include "shared/KVColours.h"

#include <cmath>

namespace
{
constexpr double snapGrid = 1.0 / 16.0; // one step: the range snaps to the step grid
constexpr double minimumWidth = 1.0 / 64.0;

double nearestMultiple (double v, double g)
{
    return std::round (v / g) * g; // halves away from zero
}
} // namespace

KVRangeBar::KVRangeBar (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    const auto r = model.getPlaybackRange();
    start = r.getStart();
    end = r.getEnd();
    model.addListener (static_cast<KVPlayheadListener*> (this));
}

KVRangeBar::~KVRangeBar()
{
    model.removeListener (static_cast<KVPlayheadListener*> (this));
}

void KVRangeBar::refresh()
{
    // Only takes over the model's range, so a refresh never writes back or opens an undo step.
    rangeChanged (model.getPlaybackRange());
}

void KVRangeBar::rangeChanged (const juce::Range<double>& r)
{
    start = r.getStart();
    end = r.getEnd();
    repaint();
}

void KVRangeBar::setRange (double a, double b)
{
    double s = a, e = b;

    if (model.getEditorState().snapRangeToGrid)
    {
        // With 0.30 and 0.70, 4.8 and 11.2 steps round to 5 and 11, giving 0.3125 and 0.6875.
        const auto A = nearestMultiple (a, snapGrid), B = nearestMultiple (b, snapGrid);
        s = A < 0.0 ? 0.0 : juce::jmin (A, b);
        e = B < s ? s : juce::jmin (B, 1.0);
    }

    // Snapping can close a short range: 0.30 to 0.32 becomes 0.3125 at both ends, and the old
    // range stays.
    if (e == s || (s == start && e == end))
        return;

    start = s;
    end = e;

    // Opened only after the checks, so a press that changes nothing adds no undo step. Later
    // writes of the same drag find it open and join it.
    if (!gesture.isOpen())
        gesture = model.beginGesture();

    model.setPlaybackRange ({ s, juce::jmax (e, s) });

    if (onRangeWritten)
        onRangeWritten ({ s, e });

    repaint();
}

float KVRangeBar::xOf (double f) const
{
    const auto view = model.getGridView();
    return (float)((f - view.start) / (view.end - view.start)) * (float)getWidth();
}

// The inverse of xOf(). With a view from 0.25 to 0.75 and a width of 400, x = 200 is 0.5. The
// minimum of 1 avoids dividing by zero before the bar has a size.
double KVRangeBar::fractionAt (float x) const
{
    const auto view = model.getGridView();
    return view.start + (view.end - view.start) * (double)x / (double)juce::jmax (1, getWidth());
}

// Each handle reaches half the bar's height to both sides: at height 20, an end at x = 100 catches
// 90 up to but not including 110. Where the two overlap, the left one wins.
int KVRangeBar::zoneAt (float x) const
{
    const auto xs = xOf (start), xe = xOf (end);
    const auto r = (float)getHeight() * 50.0f / 100.0f;

    if (x >= xs - r && x < xs + r)
        return 0;
    if (x >= xe - r && x < xe + r)
        return 1;
    return -1;
}

void KVRangeBar::mouseMove (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    const auto zone = x >= 0.0f && x < (float)getWidth() ? zoneAt (x) : -1;
    setMouseCursor (zone == 0   ? juce::MouseCursor::LeftEdgeResizeCursor
                    : zone == 1 ? juce::MouseCursor::RightEdgeResizeCursor
                                : juce::MouseCursor::NormalCursor);
}

void KVRangeBar::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void KVRangeBar::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.position.x;

    if (x < 0.0f || x >= (float)getWidth())
    {
        mode = none;
        return;
    }

    // Tested before the jump, because a handle also reaches outside the range and would otherwise
    // count as a click beside it.
    if (const auto zone = zoneAt (x); zone >= 0)
    {
        mode = zone == 0 ? leftEdge : rightEdge;
        return;
    }

    if (x < xOf (start) || x > xOf (end))
    {
        mode = jump;
        const auto p = fractionAt (x);

        if (start > p)
        {
            setRange (p, end);
            // Switching to the edge mode lets the same press go on dragging the end it just moved.
            mode = leftEdge;
        }
        else if (end < p)
        {
            setRange (start, p);
            mode = rightEdge;
        }
        return;
    }

    mode = move;
    // The move is measured from these saved ends, so the rounding of one snapped write does not
    // build up in the next.
    moveStart = start;
    moveEnd = juce::jmax (end, start);
}

void KVRangeBar::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = e.position.x;

    if (mode == none || mode == jump || x < 0.0f || x >= (float)getWidth())
        return;

    const auto p = fractionAt (x);

    if (mode == leftEdge)
    {
        // The width limit applies before snapping: with the end at 0.5, p must be below 0.484375.
        if (p >= 0.0 && p != start && p < end - minimumWidth)
            setRange (p, end);
    }
    else if (mode == rightEdge)
    {
        if (p <= 1.0 && p != end && p > start + minimumWidth)
            setRange (start, p);
    }
    else
    {
        const auto view = model.getGridView();
        const auto d =
            (view.end - view.start) * (double)(x - e.mouseDownPosition.x) / (double)juce::jmax (1, getWidth());
        const auto s = moveStart + d;

        if (s < 0.0)
        {
            // Stops at the left edge with the length kept: 0.25 to 0.5 moved by -0.3 becomes 0 to
            // 0.25.
            setRange (0.0, moveEnd - moveStart);
        }
        else
        {
            const auto en = juce::jmax (moveEnd + d, s);
            // The same at the right edge: 0.5 to 0.75 moved by 0.4 becomes 0.75 to 1.
            if (en > 1.0)
                setRange (moveStart - moveEnd + 1.0, 1.0);
            else
                setRange (s, en);
        }
    }
}

void KVRangeBar::mouseUp (const juce::MouseEvent&)
{
    gesture.end();
    mode = none;
}

void KVRangeBar::mouseDoubleClick (const juce::MouseEvent&)
{
    setRange (0.0, 1.0);
    // JUCE calls this after the second mouseUp(), so the step opened by setRange() has to be
    // closed here.
    gesture.end();
    // Below full alpha the fade-in always runs: the bar blinks in over 100 ms as a confirmation.
    setAlpha (0.9f);
    juce::Desktop::getInstance().getAnimator().fadeIn (this, 100);
}

void KVRangeBar::resized()
{
    const auto h = (float)getHeight();
    reachLeft = -0.5f * h;
    reachRight = juce::jmax (0.5f * h, -0.5f * h);
}

void KVRangeBar::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (KVColours::sequencerBackground);
    g.setColour (KVColours::editorBackground);
    g.fillRoundedRectangle (0.0f, 0.38f * h, w, 0.12f * h, 0.06f * h);

    const auto xs = xOf (start), xe = xOf (end);
    g.setColour (KVColours::controlRed);
    g.fillRoundedRectangle (juce::jmin (xs, xe), 0.38f * h, juce::jmax (xe - xs, 0.0f), 0.12f * h, 0.06f * h);

    g.setColour (KVColours::controlActive);
    // Quarter marks of the loop, not of the view: zoomed to 0.25 to 0.75, the mark for 0.5 stands
    // in the middle and the one for 0 is left out.
    for (auto f : { 0.0, 0.25, 0.5, 0.75 })
        if (const auto x = xOf (f); x >= 0.0f && x <= w)
            g.fillRect (x, 0.7f * h, 1.0f, 0.3f * h);
}

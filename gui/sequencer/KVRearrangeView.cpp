/*
 * Edits which slice each position plays, by drag and drop or by painting resets and locks along
 * the lane. mouseDown() either starts a drag or opens a gesture that mouseDrag() continues and
 * mouseUp() ends; a drop opens its own. lastSlice holds the drop target during a drag and the last
 * slice painted otherwise, with 255 for none. After a write to the model, reread() runs before
 * repainting, so the view draws the new state.
 */
#include "gui/sequencer/KVRearrangeView.h"

#include "gui/common/KVFonts.h"
#include "gui/sequencer/KVWaveformView.h"
#include "shared/KVColours.h"

KVRearrangeView::KVRearrangeView (uint8_t t, KVEditorModel& m, KVSequenceView* grid, KVWaveformView* l,
                                  juce::ScrollBar& bar)
    : KVUnitView (t, KVUnitType::rearrange, m, grid, l), scrollBar (bar)
{
}

KVRearrangeView::~KVRearrangeView()
{
    stopTimer();
}

void KVRearrangeView::mouseDown (const juce::MouseEvent& e)
{
    if (forwardDown (e))
        return;

    const auto x = (float)e.x;
    const auto s = sliceAt (x);

    // Comes before the other cases, so in lock mode a press with any button or modifier toggles
    // the lock and changes no target.
    if (model.getDiceSettings().lockMode)
    {
        gesture = model.beginGesture();
        model.setSliceLocked (track, type, (uint8_t)s, !isLocked (s));
        reread();
        lastSlice = (uint8_t)s;
        repaintStrip (x, 0, false);
        return;
    }

    // Must precede the plain right-button test below, which would also match and reset just one
    // slice.
    if (e.mods.isShiftDown() && e.mods.isRightButtonDown())
    {
        model.resetTrackUnit (track, type); // one complete step of its own
        return;
    }

    // The bottom fifth is where paintSlice() writes "RST" on a moved slice: at height 100, a press
    // with y above 80 resets it.
    if ((e.y > (int)((float)getHeight() * 80.0f / 100.0f) && isMoved (s)) || e.mods.isRightButtonDown())
    {
        gesture = model.beginGesture();
        resetSlice (s, x);
        return;
    }

    startSliceDrag (e, s);
}

void KVRearrangeView::resetSlice (int s, float x)
{
    // A slice is unmoved when its target is its own index, so writing s to s is the reset.
    model.setSlice (track, type, (uint8_t)s, s);
    reread();
    lastSlice = (uint8_t)s;
    repaintStrip (x, 0, true);
}

void KVRearrangeView::startSliceDrag (const juce::MouseEvent& e, int s)
{
    const auto h = (float)getHeight();
    const auto side = juce::jmax (1, (int)(h * 45.0f / 100.0f));
    juce::Image image (juce::Image::ARGB, side, side, true);
    {
        // The inner block ends the Graphics object before the image is handed to the drag.
        juce::Graphics g (image);
        g.setColour (KVColours::editorBackground);
        g.fillRoundedRectangle (0.0f, 0.0f, 0.45f * h, 0.45f * h, 0.07f * h);
        g.setColour (KVColours::textWhite);
        g.setFont (KVFonts::heavy (h * 17.0f / 100.0f));
        g.drawText (juce::String ((int)slices.slices[(size_t)s].target + 1), 0, 0, side, side,
                    juce::Justification::centred, true);
    }

    const auto swap = e.mods.isAltDown() || e.mods.isMiddleButtonDown();
    const juce::Point<int> offset (-side / 2, -side / 2);
    // The description carries the whole request: "sls5" swaps slice 5 and "slc5" copies it.
    // itemDropped() reads the third letter and the trailing number, so both places must keep this
    // format. The offset centres the image on the pointer.
    startDragging ((swap ? "sls" : "slc") + juce::String (s), this, juce::ScaledImage (image, 1.0), false, &offset,
                   &e.source);
}

// Moves the drop highlight by repainting only around the old and new slice. A point outside the
// view clears it.
void KVRearrangeView::setHover (juce::Point<int> at)
{
    const auto inside = getLocalBounds().contains (at);
    const auto hover = inside ? (uint8_t)sliceAt ((float)at.x) : (uint8_t)255;

    if (hover == lastSlice)
        return;

    const auto stripOf = [this] (int s)
    {
        // Three slices wide, starting one before s: for s = 4 it covers slices 3 to 5.
        const auto x = (float)(contentWidth * ((double)s * sliceFraction - model.getGridView().start));
        return juce::Rectangle<float> (x - sliceWidth, 0.0f, 3.0f * sliceWidth, (float)getHeight())
            .getSmallestIntegerContainer();
    };

    if (lastSlice != 255)
        repaint (stripOf (lastSlice));
    if (hover != 255 && hover >= firstVisible && hover <= lastVisible)
        repaint (stripOf (hover));
    lastSlice = hover;
}

void KVRearrangeView::mouseDrag (const juce::MouseEvent& e)
{
    if (forwardDrag (e))
        return;

    if (isDragAndDropActive())
    {
        setHover (e.getPosition());

        if (e.x >= 0 && e.x < getWidth())
        {
            stopTimer();
        }
        else if (!isTimerRunning())
        {
            // Past the left edge the step is positive, past the right edge negative. The timer
            // keeps scrolling while the pointer rests outside, and the isTimerRunning() test stops
            // each further move from restarting its 50 ms wait.
            wheelStep = e.x < 0 ? 10.0f : -10.0f;
            startTimer (50);
        }
        return;
    }

    // After a lock toggle or a reset: paint the same along the path, inside the editor only.
    const auto x = (float)e.x;
    if (x < 0.0f || x > (float)getWidth())
        return;

    const auto slice = sliceAt (x);
    // With no slice painted yet there is no path to continue. Leaving early on the same slice also
    // guarantees a nonzero delta for the loop below.
    if (lastSlice == 255 || lastSlice == slice)
        return;

    const auto delta = slice - (int)lastSlice;
    const auto lock = model.getDiceSettings().lockMode;

    if (lock)
    {
        spreadLock (slice);
    }
    else
    {
        const auto dir = delta > 0 ? 1 : -1;
        // Fills in slices a fast drag jumped over: from 3 to 6 it resets 4, 5 and 6, and from 6 to
        // 3 it resets 5, 4 and 3.
        for (int j = lastSlice + dir;; j += dir)
        {
            model.setSlice (track, type, (uint8_t)j, j);
            if (j == slice)
                break;
        }
        reread();
    }

    repaintStrip (x, delta, !lock);
    lastSlice = (uint8_t)slice;
}

void KVRearrangeView::mouseUp (const juce::MouseEvent& e)
{
    if (forwardUp (e))
        return;

    stopTimer();

    // lastSlice must survive here, because itemDropped() takes it as the destination.
    if (isDragAndDropActive())
        return; // the drop follows

    gesture.end();
    lastSlice = 255;
}

void KVRearrangeView::timerCallback()
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = wheelStep;
    const auto now = juce::Time::getCurrentTime();
    // A made-up wheel event sends the scrolling through the scroll bar's own handling, which keeps
    // it within the bar's limits and informs its listeners.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &scrollBar, &scrollBar, now, {}, now, 0, false);
    scrollBar.mouseWheelMove (e, wheel);
}

bool KVRearrangeView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("sl");
}

void KVRearrangeView::itemDragMove (const SourceDetails& details)
{
    setHover (details.localPosition);
}

void KVRearrangeView::itemDropped (const SourceDetails& details)
{
    stopTimer();
    // Saved before the reset, and checked against 255 before it is used as an index.
    const auto destination = lastSlice;
    lastSlice = 255;

    if (destination == 255)
        return;

    const auto text = details.description.toString();
    const auto source = juce::jlimit (0, 63, text.getTrailingIntValue());
    // Alt counts at the drop too, so a drag begun as a copy can still become a swap.
    const auto swap = text.substring (2, 3) == "s" || juce::ModifierKeys::currentModifiers.isAltDown();
    const auto sourceTarget = slices.slices[(size_t)source].target;

    // With equal targets neither a swap nor a copy would change anything, so no undo step is
    // opened.
    if (sourceTarget != slices.slices[destination].target)
    {
        auto step = model.beginGesture();
        if (swap)
            model.swapSliceTargets (track, (uint8_t)source, destination);
        else
            model.setSlice (track, type, destination, sourceTarget);
    }

    reread();
    repaint();
    if (lane != nullptr)
        lane->refresh();
}

void KVRearrangeView::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Also needed when the drag ends over no target, where itemDropped() does not run to stop the
    // timer and clear the highlight.
    stopTimer();
    lastSlice = 255;
    repaint();
}

void KVRearrangeView::paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area)
{
    const auto h = area.getHeight();
    const auto box = area.withY (0.0f).withHeight (juce::jmax (0.0f, h * 22.0f / 100.0f));
    const auto dragging = isDragAndDropActive();

    // The drop highlight fills the whole slice and replaces the track-coloured box of a moved one.
    if (dragging && slice == lastSlice)
    {
        g.setColour (KVColours::controlRed.withAlpha ((juce::uint8)0x66));
        g.fillRect (area);
    }
    else if (isMoved (slice))
    {
        g.setColour (KVColours::track[track]);
        g.fillRect (box);
    }

    g.setColour (KVColours::textWhite);
    // Targets count from 0 but are shown from 1, so target 0 reads "1".
    g.drawText (juce::String ((int)slices.slices[slice].target + 1), box, juce::Justification::centred, true);

    // Hidden in lock mode, where a press there toggles the lock and resets nothing.
    if (isMoved (slice) && !model.getDiceSettings().lockMode)
        g.drawText ("RST", area.withY (h * 0.8f).withHeight (juce::jmax (0.0f, h * 0.1f)), juce::Justification::centred,
                    true);
}

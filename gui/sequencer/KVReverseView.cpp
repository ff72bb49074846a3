/*
 * Turns presses and drags over a lane into reverse flags, or into slice locks in dice lock mode.
 * mouseDown opens the gesture and notes the slice in lastSlice, mouseDrag carries on from there,
 * and mouseUp ends the gesture and puts back 255, which means no slice. Flags set here go to the
 * model and are then reread into slices, which paintSlice and the next drag step read.
 */
#include "gui/sequencer/KVReverseView.h"

#include "shared/KVColours.h"

void KVReverseView::mouseDown (const juce::MouseEvent& e)
{
    if (forwardDown (e))
        return;

    const auto x = (float)e.x;
    const auto s = sliceAt (x);
    lastSlice = (uint8_t)s;
    gesture = model.beginGesture();

    if (model.getDiceSettings().lockMode)
    {
        model.setSliceLocked (track, type, (uint8_t)s, !isLocked (s));
        reread();
        repaintStrip (x, 0, false);
        return;
    }

    if (e.mods.isRightButtonDown() && e.mods.isShiftDown())
    {
        model.resetTrackUnit (track, type);
        return;
    }

    const auto flag = e.mods.isRightButtonDown() ? false : !slices.slices[(size_t)s].reverse;
    model.setSlice (track, type, (uint8_t)s, flag ? 1 : 0);
    reread();
    repaintStrip (x, 0, true);
}

void KVReverseView::mouseDrag (const juce::MouseEvent& e)
{
    if (forwardDrag (e))
        return;

    const auto x = (float)e.x;
    if (x < 0.0f || x > (float)getWidth())
        return;

    const auto lock = model.getDiceSettings().lockMode;
    if (!lock && e.mods.isRightButtonDown() && e.mods.isShiftDown())
        return;

    const auto slice = sliceAt (x);
    if (lastSlice == 255 || lastSlice == slice)
    {
        lastSlice = (uint8_t)slice;
        return;
    }

    const auto delta = slice - (int)lastSlice;

    if (lock)
    {
        spreadLock (slice);
    }
    else
    {
        // The flag of the slice last reached is copied to each one up to the pointer, so a fast
        // drag leaves no gaps: from 3 to 6 it writes 4, 5 and 6, from 6 to 3 it writes 5, 4 and 3.
        // The loop ends because slice differs from lastSlice here.
        const auto flag = slices.slices[lastSlice].reverse;
        const auto dir = delta > 0 ? 1 : -1;
        for (int j = lastSlice + dir;; j += dir)
        {
            model.setSlice (track, type, (uint8_t)j, flag ? 1 : 0);
            if (j == slice)
                break;
        }
        reread();
    }

    repaintStrip (x, delta, !lock);
    lastSlice = (uint8_t)slice;
}

void KVReverseView::mouseUp (const juce::MouseEvent& e)
{
    if (forwardUp (e))
        return;

    gesture.end();
    lastSlice = 255;
}

void KVReverseView::paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area)
{
    if (!slices.slices[slice].reverse)
        return;

    const juce::Rectangle<float> box (area.getX(), 0.0f, area.getWidth(), juce::jmax (0.0f, area.getHeight() * 0.22f));
    g.setColour (KVColours::track[track]);
    g.fillRect (box);
    g.setColour (KVColours::textWhite);
    g.drawText ("R", box, juce::Justification::centred, true);
}

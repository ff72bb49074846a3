/*
 * Turns mouse gestures into one number per slice and draws each number as a labelled box. A press
 * opens a model gesture and passes through the drag code, which writes the slice under the pointer
 * and fills those skipped since `lastSlice`; the release closes the gesture and sets `lastSlice`
 * back to 255, meaning no previous slice. In lock mode the same path changes locks instead of
 * values. The derived views supply only the mappings between pointer height, value, box position
 * and label.
 */
#include "gui/sequencer/KVUnitView.h"

#include "gui/sequencer/KVWaveformView.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <cmath>

void KVValueUnitView::write (int slice, int value)
{
    model.setSlice (track, type, (uint8_t)slice, value);
}

void KVValueUnitView::mouseDown (const juce::MouseEvent& e)
{
    if (forwardDown (e))
        return;

    gesture = model.beginGesture();
    const auto x = (float)e.x;

    if (model.getDiceSettings().lockMode)
    {
        const auto s = sliceAt (x);
        model.setSliceLocked (track, type, (uint8_t)s, !isLocked (s));
        // The copy must show the new lock state before a drag follows, because spreadLock() takes
        // the state to spread from it.
        reread();
        lastSlice = (uint8_t)s;
        repaintStrip (x, 0, false);
        return;
    }

    if (e.mods.isShiftDown() && e.mods.isRightButtonDown())
    {
        model.resetTrackUnit (track, type); // notifies: every view of the unit repaints
        return;
    }

    // `lastSlice` is 255 here, so the drag code sees a delta of 0 and writes a single slice.
    mouseDrag (e);
}

void KVValueUnitView::mouseDrag (const juce::MouseEvent& e)
{
    if (forwardDrag (e))
        return;

    const auto x = (float)e.x;
    // `lastSlice` is left alone outside the editor, so a pointer that comes back in fills from the
    // last slice it touched.
    if (x < 0.0f || x > (float)getWidth())
        return;

    const auto slice = sliceAt (x);
    const auto delta = lastSlice == 255 ? 0 : slice - (int)lastSlice;

    if (model.getDiceSettings().lockMode)
    {
        if (delta != 0)
        {
            spreadLock (slice);
            repaintStrip (x, delta, false);
        }
        lastSlice = (uint8_t)slice;
        return;
    }

    int value;
    if (e.mods.isRightButtonDown())
    {
        if (e.mods.isShiftDown())
            return;
        value = defaultValue();
    }
    else
    {
        value = valueFromY ((float)e.y);

        if (e.mods.isShiftDown())
        {
            // Shift gives the value to every visible slice, so no strip is enough and the whole
            // view repaints.
            for (int i = firstVisible; i <= lastVisible; ++i)
                write (i, value);
            reread();
            repaint();
            if (lane != nullptr)
                lane->refresh();
            return;
        }
    }

    // An unchanged value needs no write, but a jump of two or more slices must go on, since the
    // slices between still have to be filled.
    if (valueOf ((uint8_t)slice) == value && std::abs (delta) <= 1)
    {
        lastSlice = (uint8_t)slice;
        return;
    }

    if (std::abs (delta) >= 2)
    {
        // A fast drag skips slices: fill them on the straight line between the two values.
        const auto a = valueOf (lastSlice);
        // From slice 2 at 10 to slice 6 at 30 the slope is 5, so slices 3, 4 and 5 get 15, 20 and
        // 25. Leftwards both the delta and j - lastSlice are negative, and the same formula holds.
        const auto s = (float)(value - a) / (float)delta;
        const auto dir = delta > 0 ? 1 : -1;
        for (int j = lastSlice + dir; j != slice; j += dir)
            write (j, (int)std::rint ((float)(j - lastSlice) * s + (float)a));
    }

    write (slice, value);
    reread();
    repaintStrip (x, delta, true);
    lastSlice = (uint8_t)slice;
}

void KVValueUnitView::mouseUp (const juce::MouseEvent& e)
{
    if (forwardUp (e))
        return;

    gesture.end();
    lastSlice = 255;
}

void KVValueUnitView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto lock = model.getDiceSettings().lockMode;

    if (e.mods.isShiftDown())
    {
        if (lock)
            model.resetLockedSlices (track, type);
        else
            model.resetTrackUnit (track, type);
        return;
    }

    if (lock)
        return;

    lastSlice = 255;
    write (sliceAt ((float)e.x), defaultValue());
    reread();
    repaintStrip ((float)e.x, 0, true);
}

void KVValueUnitView::paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area)
{
    const auto h = area.getHeight();
    const auto v = valueOf (slice);
    const juce::Rectangle<float> box (area.getX(), boxTop (v, h), area.getWidth(),
                                      juce::jmax (0.0f, h * 22.0f / 100.0f));
    g.setColour (KVColours::track[track]);
    g.fillRect (box);
    g.setColour (KVColours::textWhite);
    g.drawText (label (v), box, juce::Justification::centred, true);
}

//==============================================================================

int KVPitchView::valueFromY (float y) const
{
    // In an editor 100 high, y = 50 gives 0 and y = 25 gives 6.25, rounded to 6. The factor 25
    // gives each of the 25 semitone values an equal band.
    return juce::jlimit (-12, 12, (int)std::rint ((0.5f - y / (float)getHeight()) * 25.0f));
}

float KVPitchView::boxTop (int p, float h) const
{
    // With a height of 100, pitch 12 puts the top at 0, pitch 0 at 39 and pitch -12 at 78, where
    // the 22 high box just touches the bottom.
    return juce::jlimit (0.0f, h - 0.22f * h, 0.39f * h * (1.0f - (float)p / 12.0f));
}

int KVVolumeView::valueFromY (float y) const
{
    return juce::jlimit (0, 100, (int)std::rint ((1.0f - y / (float)getHeight()) * 100.0f));
}

int KVVolumeView::defaultValue() const
{
    return KVGlobal::defaultVolume;
}

// At a height of 200, volume 50 puts the top at 100, while volume 10 counts as 22 and puts it at
// 156.
float KVVolumeView::boxTop (int v, float h) const
{
    // Values up to 22 rest at the bottom: the box is 22 % of the height.
    return h - std::trunc (h * (float)juce::jmax (v, 22) / 100.0f);
}

int KVDensityView::valueFromY (float y) const
{
    // Scaling by 6 and limiting to 5 gives index 5 the top quarter of the height and index 0 the
    // bottom twelfth.
    return juce::jlimit (0, 5, (int)std::rint ((1.0f - y / (float)getHeight()) * 6.0f));
}

float KVDensityView::boxTop (int d, float h) const
{
    return 0.78f * h * (1.0f - (float)d / 5.0f);
}

juce::String KVDensityView::label (int d) const
{
    // Shows the repeat factor from the table, not the stored index.
    return juce::String (KVGlobal::densityFactors[(size_t)juce::jlimit (0, 5, d)]);
}

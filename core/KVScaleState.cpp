/*
 * Keeps a window of fixed width inside a waveform whose length in points depends on the zoom.
 * Zooming and scrolling limit the new start, store it and then recompute the view fractions, which
 * must follow every change of scale or start.
 */
#include "core/KVScaleState.h"

#include "shared/KVGlobal.h"

#include <cmath>

int KVScaleState::lengthAt (int s)
{
    return (int)KVGlobal::waveformLength[(size_t)juce::jlimit (0, numScales - 1, s)];
}

bool KVScaleState::zoom (int newScale, double anchor)
{
    newScale = juce::jlimit (0, numScales - 1, newScale);

    if (newScale == scale)
        return false;

    if (!std::isfinite (anchor))
        anchor = 0.5;

    // The point under the anchor keeps its place: with ratio 2, start 100 and anchor 0.5, point
    // 292 becomes 584, and the start 200 + 192 = 392 leaves it 192 points into the view.
    const auto ratio = KVGlobal::waveformScaleFactors[(size_t)newScale] / KVGlobal::waveformScaleFactors[(size_t)scale];
    // std::round takes halves away from zero.
    auto start = std::round (startBar * ratio + anchor * (ratio - 1.0) * visiblePoints);

    // One point short of the last full window, as the zoom buttons have always placed it.
    const auto last = juce::jmax (lengthAt (newScale), visiblePoints + 1) - (visiblePoints + 1);
    start = start < 0.0 ? 0.0 : juce::jmin (start, (double)last);

    scale = newScale;
    startBar = (int32_t)start;
    updateView();
    return true;
}

bool KVScaleState::scrollTo (int newStartBar)
{
    const auto limitedStart = juce::jlimit (0, lengthAt (scale) - visiblePoints, newStartBar);

    if (limitedStart == startBar)
        return false;

    startBar = limitedStart;
    updateView();
    return true;
}

KVScaleState KVScaleState::limited() const
{
    KVScaleState s;
    s.scale = juce::jlimit (0, numScales - 1, scale);
    // Uses the zoom limited above, since the last allowed start depends on it.
    s.startBar = juce::jlimit (0, lengthAt (s.scale) - visiblePoints, (int)startBar);
    s.updateView();
    return s;
}

void KVScaleState::updateView()
{
    const auto length = (double)lengthAt (scale);
    viewStart = startBar / length;
    viewEnd = juce::jmax ((startBar + visiblePoints) / length, viewStart);
}

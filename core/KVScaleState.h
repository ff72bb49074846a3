#pragma once

#include <cstdint>

/**
    The zoom of the waveform lanes: one of five zoom levels, at which the whole waveform has
    KVGlobal::waveformLength[scale] points, and the window of 384 of them that is visible.
    Plain values; the central model owns one and announces its changes.
*/
struct KVScaleState
{
    static constexpr int visiblePoints = 384;
    static constexpr int numScales = 5;

    int scale = 0;          // 0-4
    int32_t startBar = 0;   // first visible point at this zoom
    double viewStart = 0.0; // first visible point as a fraction of the whole waveform
    double viewEnd = 1.0;   // end of the visible part as a fraction of the whole waveform

    /** Points of the whole waveform at a zoom index (limited to 0-4). Any thread. */
    static int lengthAt (int scale);

    /** Zooms to `newScale` (limited to 0-4) so that the point under `anchor` (0 the left edge of
        the view, 1 its right edge) stays in place. False when the zoom is already that one.
        Any thread. */
    bool zoom (int newScale, double anchor);

    /** Scrolls to a first visible point, limited to the last full window. False when unchanged.
        Any thread. */
    bool scrollTo (int newStartBar);

    /** The state with zoom and window kept inside the waveform, fractions recomputed (for values
        read from a document). Any thread. */
    KVScaleState limited() const;

    /** Recomputes the two fractions from scale and startBar. Any thread. */
    void updateView();
};

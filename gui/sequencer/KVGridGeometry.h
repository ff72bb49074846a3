#pragma once

#include "core/KVEditorModel.h"

#include <cmath>
#include <cstdint>

/** The track grid's shared layout: the sequencer panel computes it once per layout or zoom change,
    and the step grid, the lanes, the unit editors and the playhead view read it. Message thread. */
struct KVGridGeometry
{
    int rowHeight = 0;         // one track row, pixels
    float contentWidth = 0.0f; // the width the whole loop takes at the current zoom
    float stepWidth = 0.0f;    // contentWidth / 16
    uint8_t firstStep = 0;     // first visible step
    uint8_t lastStep = 16;     // ceiling of the visible end in steps (may be 16)
};

namespace KVGrid
{
/** Calls `f (track)` for each selected track: all six while ALL is selected, else the one. */
template<typename F>
void forSelectedTracks (const KVEditorModel& model, F&& f)
{
    const auto active = model.getEditorState().activeTrack;

    if (active == 0)
        for (uint8_t t = 0; t < 6; ++t)
            f (t);
    else if (active <= 6)
        f ((uint8_t)(active - 1));
}

/** The slice or step under a pointer at `x`: floor((x / width + start) × count), the quotient in
    single precision, the product rounded to single precision before the floor. */
inline int cellAt (float x, float contentWidth, double start, int count)
{
    const auto q = contentWidth > 0.0f ? x / contentWidth : 0.0f;
    return (int)std::floor ((float)(((double)q + start) * (double)count));
}
} // namespace KVGrid

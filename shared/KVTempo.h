#pragma once

#include <limits>
#include <optional>

/**
    The tempos the transport runs at: the tempo control's range in beats per minute. Every tempo
    the transport takes (a document's, a host's, an undo step's) is clamped into it, so the loop
    lengths derived from it stay far inside the 64-bit sample counts the render works in.
*/
namespace KVTempo
{
inline constexpr double min = 10.0;
inline constexpr double max = 999.0;

/** Any thread. `bpm` within [min, max]; nothing for a value that is no tempo at all (not finite,
    or not above 0). */
inline std::optional<double> bounded (double bpm) noexcept
{
    if (!(bpm > 0.0) || !(bpm <= std::numeric_limits<double>::max()))
        return std::nullopt;
    return bpm < min ? min : (bpm > max ? max : bpm);
}
} // namespace KVTempo

#pragma once

#include <type_traits>

/**
    The editor's one proportional measure. Panels size and place their parts as percentages of a
    length, mostly their own width or height, so every window size keeps the same proportions.
    Each panel names its percentages in one place (a `Share` table beside its layout code) and
    passes them here. Any thread: it only computes.
*/
namespace KVLayout
{
/** `share` percent of `length`. In whole pixels (the default) the product is taken in single
    precision and the division in double, then truncated toward zero, never below 0; as a float
    (font heights, corner radii) it is the plain single-precision value. */
template<typename Length = int>
constexpr Length percent (float length, float share) noexcept
{
    if constexpr (std::is_integral_v<Length>)
    {
        const auto whole = (Length)((double)(length * share) / 100.0);
        return whole < 0 ? 0 : whole;
    }
    else
    {
        return length * share / 100.0f;
    }
}
} // namespace KVLayout

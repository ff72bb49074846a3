#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace KVSampleCount
{
/** Any thread. A sample count from a double, floored. A ratio or length derived from a host's or
    a document's values can be extreme: the count saturates (with room left for the additions the
    render makes) instead of overflowing, and NaN counts as 0. */
inline int64_t floorOf (double value) noexcept
{
    constexpr double limit = 4.0e18;
    const auto floored = std::floor (value);
    return std::isnan (floored) ? 0 : (int64_t)juce::jlimit (-limit, limit, floored);
}
} // namespace KVSampleCount

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace benchArgs
{
/** "44100,48000" as numbers: the benchmarks' comma-separated rate and block lists. */
inline std::vector<double> parseList (const juce::String& text)
{
    std::vector<double> values;
    for (const auto& v : juce::StringArray::fromTokens (text, ",", ""))
        values.push_back (v.getDoubleValue());
    return values;
}
} // namespace benchArgs

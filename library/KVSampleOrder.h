#pragma once

#include "shared/vek/File.h"

#include <juce_core/juce_core.h>

#include <type_traits>

/**
    The order of sample files and folder listings: JUCE's natural comparison of the full paths,
    ignoring letter case and reading runs of digits as numbers ("Loop 2" before "Loop 10").
    Paths that differ only in case or in leading zeros are different files here, so they are
    ordered by their exact text and never merge into one set element.
*/
template<typename T>
struct KVCompareNatural
{
    static_assert (std::is_same_v<T, vek::File> || std::is_same_v<T, juce::File>);

    // Any thread.
    bool operator() (const T& a, const T& b) const { return compare (pathOf (a), pathOf (b)) < 0; }

    static int compare (const juce::String& a, const juce::String& b)
    {
        const auto natural = a.compareNatural (b, false);
        return natural != 0 ? natural : a.compare (b);
    }

private:
    static juce::String pathOf (const T& f)
    {
        if constexpr (std::is_same_v<T, vek::File>)
            return f.file.getFullPathName();
        else
            return f.getFullPathName();
    }
};

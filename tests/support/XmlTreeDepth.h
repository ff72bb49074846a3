#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace KVTest
{
/** The depth of the tree JUCE built (the root alone is 1), counted without recursion so a deep tree
    cannot overflow the checker's own stack. Any thread. */
inline int xmlTreeDepth (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> open{ { &root, 1 } };
    while (!open.empty())
    {
        const auto [e, d] = open.back();
        open.pop_back();
        deepest = std::max (deepest, d);
        for (auto* child : e->getChildIterator())
            open.emplace_back (child, d + 1);
    }
    return deepest;
}
} // namespace KVTest

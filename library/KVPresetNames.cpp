/*
 * Tests and repairs names before they become part of a path: plainChildFolder asks isPlain before
 * it looks at the disk, and toFileName replaces unsuitable characters, then puts the result
 * through the same test.
 */
#include "library/KVPresetNames.h"

namespace KVPresetNames
{
bool isPlain (const juce::String& name)
{
    return name.trim().isNotEmpty() && !name.containsAnyOf ("/\\") && name != "." && name != "..";
}

juce::File plainChildFolder (const juce::File& folder, const juce::String& name)
{
    if (!isPlain (name))
        return {};

    const auto child = folder.getChildFile (name);

    if (child.getParentDirectory() != folder || !child.isDirectory() || child.isSymbolicLink())
        return {};

    return child;
}

juce::String toFileName (const juce::String& name, const juce::String& fallback)
{
    auto result = name;

    // "a/b:c" becomes "a_b_c"; ".." contains none of these characters and ends as the fallback.
    for (auto c : juce::String ("/\\\"*:<>?|"))
        result = result.replaceCharacter (c, '_');

    result = result.removeCharacters (juce::String::charToString (0));

    return isPlain (result) ? result : fallback;
}

juce::String importFolderOf (const juce::String& id)
{
    if (!id.startsWithChar ('I') || !id.containsChar ('/'))
        return {};

    return id.substring (1).upToFirstOccurrenceOf ("/", false, false);
}
} // namespace KVPresetNames

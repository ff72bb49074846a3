#pragma once

#include <juce_core/juce_core.h>

/**
    Names that come from the library file, a document or the user and end up in a path. A plain
    name is one file-name component: it names a child of the folder it is joined to and nothing
    else, so no name from outside can reach a parent folder, another folder or the root.
*/
namespace KVPresetNames
{
/** Any thread. Non-blank, no separator, and neither "." nor "..". */
bool isPlain (const juce::String& name);

/** Any thread. `folder`'s child `name` when `name` is plain and that child is a real folder (not
    a link to one elsewhere); otherwise an empty file. */
juce::File plainChildFolder (const juce::File& folder, const juce::String& name);

/** Any thread. `name` made into one file-name component: separators and characters file systems
    refuse become "_"; a result that is blank, "." or ".." becomes `fallback`. */
juce::String toFileName (const juce::String& name, const juce::String& fallback);

/** Any thread. The folder part of a pack preset's identifier ("I" + folder + "/" + name); empty
    for any other identifier. */
juce::String importFolderOf (const juce::String& id);
} // namespace KVPresetNames

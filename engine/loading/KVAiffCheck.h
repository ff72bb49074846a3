#pragma once

#include <juce_core/juce_core.h>

/**
    A look at an AIFF file's chunks before the format reader sees it. The reader believes the
    counts in a comment or marker chunk and loops over that many entries whatever the chunk holds,
    which takes up to a second for a file of a few dozen bytes; such files are refused here at once.
*/
namespace KVAiffCheck
{
/** Any thread (reads the file's chunk headers). False for an AIFF or AIFC file whose comment or
    marker chunk counts more entries than it can hold, or whose chunk other than the sound data
    runs past the end of the file. True for anything else, files that are not AIFF included. */
bool isSafeToParse (const juce::File& file);
} // namespace KVAiffCheck

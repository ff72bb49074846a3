#pragma once

#include <juce_core/juce_core.h>

class KVPopupService;

/**
    Files dropped from other programs, checked before a drop loads them: a sample load that fails
    empties its track, so a drop that cannot load must not start one. Message thread.
*/
namespace KVDropCheck
{
/** Message thread. The entries of `paths` that name nothing (any more), or a file that the reader
    of its format refuses. Folders and formats only the sample loader knows pass. */
juce::StringArray unusable (const juce::StringArray& paths);

/** Message thread. True when nothing in `paths` is unusable; otherwise names those entries with
    the popup `missingSamples` and returns false. */
bool allUsable (const juce::StringArray& paths, KVPopupService& popups);
} // namespace KVDropCheck

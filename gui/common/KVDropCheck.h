#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class KVPopupService;

/**
    Files dropped from other programs, checked before a drop loads them: a sample load that fails
    empties its track, so a drop that cannot load must not start one. Message thread.
*/
namespace KVDropCheck
{
/** Whether a random load from a folder finds a file in it. */
using FolderLoads = std::function<bool (const juce::File& folder)>;

/** Message thread. The entries of `paths` that name nothing (any more), a file that the reader of
    its format refuses, or a folder `folderLoads` (when given) finds nothing to load in. Other
    folders and formats only the sample loader knows pass. */
juce::StringArray unusable (const juce::StringArray& paths, const FolderLoads& folderLoads = {});

/** Message thread. True when nothing in `paths` is unusable; otherwise names those entries with
    the popup `missingSamples` and returns false. */
bool allUsable (const juce::StringArray& paths, KVPopupService& popups, const FolderLoads& folderLoads = {});
} // namespace KVDropCheck

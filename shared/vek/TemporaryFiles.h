#pragma once

#include <juce_core/juce_core.h>

/**
    Names for files written in full before they are renamed over their targets. A temporary is a
    hidden sibling of its target ending in ".partial", so no listing of presets, samples or library
    files takes it for content, and one left behind by a killed host is known at the next start.
*/
namespace vek::TemporaryFiles
{
/** Any thread. A new name beside `target`: "." + its file name (cut to keep the whole within 255
    bytes) + "." + 8 hex digits + ".partial". Beside it, so the rename never crosses file systems. */
juce::File siblingOf (const juce::File& target);

/** Any thread. True for a name siblingOf gives, and for the hidden "<name>_temp<hex>.<ext>" names
    earlier versions left; `alsoVisible` accepts those without the leading dot too (an interrupted
    factory install left them). */
bool isTemporaryName (const juce::String& fileName, bool alsoVisible = false);

/** Message thread (file I/O). Deletes the temporaries in `folder` (and below it when `recursive`)
    last written more than `minAge` ago: younger ones may belong to another instance writing now.
    Returns how many were deleted. */
int sweep (const juce::File& folder, bool recursive, juce::RelativeTime minAge, bool alsoVisible = false);
} // namespace vek::TemporaryFiles

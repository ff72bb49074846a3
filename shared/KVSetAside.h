#pragma once

#include <juce_core/juce_core.h>

/**
    Setting a refused library file aside (KVStateXml::setAside) once per process. Something that
    keeps writing at a library file's path (another program appending to it) makes every read
    refuse the file anew: it is set aside once, and while that copy stands, a file refused again
    at the same path is left where it is. So the user gets one message and one copy, however often
    the plug-in rereads the file.
*/
namespace KVSetAside
{
/** Any thread (file I/O); takes a process-wide lock. KVStateXml::setAside, unless this process
    set the same path aside before and that copy still stands; then nothing moves and
    `*setAsideBefore` (when given) turns true. The new copy, or a default File. */
juce::File once (const juce::File& file, bool* setAsideBefore = nullptr);
} // namespace KVSetAside

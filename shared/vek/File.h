#pragma once

#include <juce_core/juce_core.h>

namespace vek
{
/**
    The reference to a sample or preset file that the libraries and the engine pass around: the
    local file and its URL. The default value is empty. Copies compare and order by the file's
    full path (exactly: Linux paths are case-sensitive). A plain value: any thread may use its own copy.
*/
struct File
{
    File() = default;
    explicit File (const juce::File& f) : url (f), file (f) {}

    bool operator== (const File& other) const { return file == other.file; }
    bool operator<(const File& other) const { return file.getFullPathName() < other.file.getFullPathName(); }

    juce::URL url;
    juce::File file;
};
} // namespace vek

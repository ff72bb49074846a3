#include "shared/KVSetAside.h"

#include "shared/KVStateXml.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace
{
/** The library files this process has set aside, each with the copy it made. */
struct SetAsideFiles
{
    std::mutex lock;
    std::map<juce::String, juce::String> copies; ///< full path -> full path of its copy
};

SetAsideFiles& setAsideFiles()
{
    static SetAsideFiles files;
    return files;
}

/** Anything stands at the path, a link that never ends at a file included. */
bool standsAt (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0;
}
} // namespace

namespace KVSetAside
{
juce::File once (const juce::File& file, bool* setAsideBefore)
{
    auto& files = setAsideFiles();
    const std::lock_guard<std::mutex> hold (files.lock);
    const auto path = file.getFullPathName();
    const auto it = files.copies.find (path);
    const auto before = it != files.copies.end() && standsAt (it->second);

    if (setAsideBefore != nullptr)
        *setAsideBefore = before;

    if (before)
        return {};

    const auto copy = KVStateXml::setAside (file);

    if (copy != juce::File())
        files.copies[path] = copy.getFullPathName();

    return copy;
}
} // namespace KVSetAside

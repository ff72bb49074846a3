#include "shared/vek/TemporaryFiles.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>

namespace vek::TemporaryFiles
{
namespace
{
    constexpr const char* suffix = ".partial";
    constexpr int maxNameBytes = 255; // NAME_MAX of the file systems we write to

    bool isHexRun (juce::StringRef text)
    {
        const juce::String s (text);
        return s.isNotEmpty() && s.length() <= 8 && s.containsOnly ("0123456789abcdefABCDEF");
    }
} // namespace

juce::File siblingOf (const juce::File& target)
{
    // Installers on several threads name temporaries for the same target at once. JUCE's shared
    // system Random is not safe across threads: two callers can be handed the same number, and
    // then write one file. A count per process, spread over the tags and offset by a number the
    // kernel draws once, gives every call in this process a tag of its own (2^32 before any
    // repeats) and another process other tags.
    static const auto base = (std::uint32_t)std::random_device{}();
    static std::atomic<std::uint32_t> calls{ 0 };
    const auto unique = base ^ (calls.fetch_add (1) * 0x9e3779b9u);
    const auto tag = juce::String::toHexString ((juce::uint32)unique).paddedLeft ('0', 8);
    // A target whose name uses all of the file system's 255 bytes must still get a temporary:
    // the copy of its name is cut (at a whole character) to what leaves room for the additions.
    const auto room = (size_t)(maxNameBytes - 1 - 1 - 8) - std::strlen (suffix);
    const auto fileName = target.getFileName();
    juce::String name;
    size_t bytes = 0;
    for (auto p = fileName.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes > room)
            break;
        name += c;
    }
    return target.getSiblingFile ("." + name + "." + tag + suffix);
}

bool isTemporaryName (const juce::String& fileName, bool alsoVisible)
{
    const auto hidden = fileName.startsWithChar ('.');

    if (hidden && fileName.endsWith (suffix))
    {
        const auto stem = fileName.dropLastCharacters ((int)std::strlen (suffix));
        return stem.length() > 10 && stem[stem.length() - 9] == '.' && isHexRun (stem.getLastCharacters (8));
    }

    if (!hidden && !alsoVisible)
        return false;

    // "<name>_temp<hex>.<ext>", as juce::TemporaryFile names them.
    const auto dot = fileName.lastIndexOfChar ('.');
    const auto stem = dot > 0 ? fileName.substring (0, dot) : fileName;
    const auto marker = stem.lastIndexOf ("_temp");
    return marker > (hidden ? 1 : 0) && isHexRun (stem.substring (marker + 5));
}

int sweep (const juce::File& folder, bool recursive, juce::RelativeTime minAge, bool alsoVisible)
{
    if (!folder.isDirectory())
        return 0;

    const auto cutOff = juce::Time::getCurrentTime() - minAge;
    int deleted = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (isTemporaryName (file.getFileName(), alsoVisible) && entry.getModificationTime() < cutOff
            && !file.isSymbolicLink() && file.deleteFile())
            ++deleted;
    }

    return deleted;
}
} // namespace vek::TemporaryFiles

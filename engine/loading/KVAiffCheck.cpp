#include "engine/loading/KVAiffCheck.h"

#include "shared/KVRegularFile.h"

namespace KVAiffCheck
{
namespace
{
    bool isId (const char* bytes, const char* id)
    {
        return std::memcmp (bytes, id, 4) == 0;
    }

    /** The smallest entry of a comment (time 4, marker 2, length 2) or marker chunk (id 2,
        position 4, name length 1, padding 1). */
    constexpr juce::int64 smallestEntry = 8;
    constexpr int maxChunks = 4096;
} // namespace

bool isSafeToParse (const juce::File& file)
{
    const auto stream = KVRegularFile::open (file);
    if (stream == nullptr)
        return true; // not ours to judge: the reader reports it
    auto& in = *stream;

    char header[12];
    if (in.read (header, 12) != 12 || !isId (header, "FORM")
        || !(isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
        return true;

    const auto fileSize = in.getTotalLength();
    juce::int64 offset = 12;

    for (int chunk = 0; chunk < maxChunks && offset + 8 <= fileSize; ++chunk)
    {
        char id[4];
        if (!in.setPosition (offset) || in.read (id, 4) != 4)
            return true;

        const auto size = (juce::int64) (juce::uint32)in.readIntBigEndian();
        const auto dataStart = offset + 8;

        if (isId (id, "SSND"))
            return true; // the sound data may be cut short: the frames that are there play

        if (dataStart + size > fileSize)
            return false;

        if (isId (id, "COMT") || isId (id, "MARK"))
        {
            const auto count = (juce::int64) (juce::uint16)in.readShortBigEndian();
            if (size < 2 || count * smallestEntry > size - 2)
                return false;
        }

        offset = dataStart + size + (size & 1);
    }

    return true;
}
} // namespace KVAiffCheck

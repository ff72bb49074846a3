/*
 * Packs each unit's locked slice indices into a text record and restores them. The lists carry no
 * unit number, so both directions rely on the order of Flags.
 */
#include "shared/KVLockedSlices.h"

#include "shared/KVRecordText.h"

namespace KVLockedSlices
{
juce::String write (const Flags& flags, int sliceCount)
{
    const auto used = juce::jlimit (1, maxSlices, sliceCount);
    juce::MemoryOutputStream bytes;

    for (const auto& unit : flags)
    {
        for (int i = 0; i < used; ++i)
            if (unit[(size_t)i])
                bytes.writeByte ((char)i);

        // Written even for a unit without locks, so later lists keep their place; locks on slices
        // 0 and 2 give 0, 2, 255.
        bytes.writeByte ((char)endOfList);
    }

    return KVRecordText::encode (bytes.getData(), bytes.getDataSize());
}

bool read (const juce::String& text, Flags& flags, int sliceCount)
{
    juce::MemoryBlock record;

    if (!KVRecordText::decode (text, record) || record.isEmpty())
        return false;

    const auto used = (size_t)juce::jlimit (1, maxSlices, sliceCount);
    const auto* bytes = static_cast<const uint8_t*> (record.getData());
    const auto size = record.getSize();
    size_t pos = 0;

    for (auto& unit : flags)
    {
        // A record with fewer lists leaves the remaining units as they were.
        if (pos >= size)
            break;

        // Flags from used upward keep their state unless the record lists them.
        std::fill (unit.begin(), unit.begin() + (std::ptrdiff_t)used, false);

        for (; pos < size && bytes[pos] != endOfList; ++pos)
            if (bytes[pos] < maxSlices)
                unit[bytes[pos]] = true;

        ++pos; // the closing 255
    }

    return true;
}
} // namespace KVLockedSlices

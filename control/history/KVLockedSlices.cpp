/*
 * Decodes the stored text into bytes and walks them once, one position running through the five
 * lists in turn.
 */
#include "control/history/KVLockedSlices.h"

#include "engine/base/KVByteRecord.h"

namespace KVLockedSlices
{
bool read (const juce::String& text, Flags& flags, int sliceCount)
{
    juce::MemoryBlock record;

    if (!KVByteRecord::decodeUpTo (text, maxRecordBytes, record) || record.isEmpty())
        return false;

    const auto used = (size_t)juce::jlimit (1, maxSlices, sliceCount);
    const auto* bytes = static_cast<const uint8_t*> (record.getData());
    const auto size = record.getSize();
    size_t pos = 0;

    for (auto& unit : flags)
    {
        if (pos >= size)
            break;

        // Flags from `sliceCount` up keep their old state, though a listed index up there is still
        // set.
        std::fill (unit.begin(), unit.begin() + (std::ptrdiff_t)used, false);

        for (; pos < size && bytes[pos] != endOfList; ++pos)
            if (bytes[pos] < maxSlices)
                unit[bytes[pos]] = true;

        // May step past the end, hence `>=` above.
        ++pos; // the closing 255
    }

    return true;
}
} // namespace KVLockedSlices

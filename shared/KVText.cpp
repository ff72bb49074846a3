/*
 * Walks outside bytes once, front to back, as strict UTF-8, and builds a String only from bytes
 * that passed.
 */
#include "shared/KVText.h"

#include <cstdint>
#include <cstring>

namespace KVText
{
bool isValidUtf8 (const void* data, size_t size)
{
    if (size > 0 && data == nullptr)
        return false;

    const auto* p = static_cast<const uint8_t*> (data);
    const auto* const end = p + size;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead == 0)
            return false;

        if (lead < 0x80)
            continue;

        // The number of continuation bytes and the smallest code point each length may carry.
        size_t extra;
        uint32_t c, minimum;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1, c = lead & 0x1fu, minimum = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2, c = lead & 0x0fu, minimum = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3, c = lead & 0x07u, minimum = 0x10000;
        }
        else
        {
            return false; // a stray continuation byte, 0xc0/0xc1 (always overlong) or 0xf5 and up
        }

        // Checked before the loop so it cannot read past the end: lead 0xe2 with one byte left
        // needs two and is refused.
        if ((size_t)(end - p) < extra)
            return false;

        for (size_t i = 0; i < extra; ++i)
        {
            const auto b = *p++;

            if ((b & 0xc0u) != 0x80u)
                return false;

            // Each continuation byte adds six bits: e2 82 ac gives 0x2, 0x82, then 0x20ac.
            c = (c << 6) | (b & 0x3fu);
        }

        // Well-formed bit patterns can still be overlong: e0 80 af gives 0x2f, below the
        // three-byte minimum 0x800.
        if (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }

    return true;
}

bool isValidUtf8 (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    // The length leaves out the terminating zero, which the byte check would refuse.
    return isValidUtf8 (raw, std::strlen (raw));
}

std::optional<juce::String> decodeUtf8 (const void* data, size_t size)
{
    if (!isValidUtf8 (data, size))
        return std::nullopt;

    auto* bytes = static_cast<const char*> (data);

    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
        bytes += 3, size -= 3;

    // Reached by empty input, where data may be null, and by a lone byte-order mark: both succeed
    // with an empty String.
    if (size == 0)
        return juce::String();

    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
}
} // namespace KVText

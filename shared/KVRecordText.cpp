/*
 * Writes byte records as JUCE's size-prefixed base-64 and reads them back strictly. decode checks
 * the prefix, the limit, the length and the characters in turn, and only then lets JUCE's decoder
 * allocate and run.
 */
#include "shared/KVRecordText.h"

#include <cstring>

namespace KVRecordText
{
namespace
{
    // JUCE's base-64 alphabet, in the order of its encoding table.
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    bool isAlphabetCharacter (juce::juce_wchar c)
    {
        // Zero is excluded first because strchr also matches the string's terminating null.
        return c > 0 && c < 128 && std::strchr (alphabet, (int)c) != nullptr;
    }
} // namespace

juce::String encode (const void* data, size_t size)
{
    return juce::MemoryBlock (data, size).toBase64Encoding();
}

juce::String encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

bool decode (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes)
{
    const auto trimmed = text.trim();
    const auto dot = trimmed.indexOfChar ('.');

    // At most nine digits, so the size cannot overflow before it is compared.
    if (dot <= 0 || dot > 9)
        return false;

    size_t size = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = trimmed[i];

        if (c < '0' || c > '9')
            return false;

        size = size * 10 + (size_t)(c - '0');
    }

    if (size > maxBytes)
        return false;

    const auto body = trimmed.substring (dot + 1);

    // Six bits a character, rounded up: 24 bytes are 192 bits, and 197 / 6 gives 32 characters. A
    // size of 0 needs an empty body.
    if ((size_t)body.length() != (size * 8 + 5) / 6)
        return false;

    for (auto p = body.getCharPointer(); !p.isEmpty(); ++p)
        if (!isAlphabetCharacter (*p))
            return false;

    juce::MemoryBlock decoded;

    if (!decoded.fromBase64Encoding (trimmed) || decoded.getSize() != size)
        return false;

    out = std::move (decoded);
    return true;
}

bool decodeOfSize (const juce::String& text, size_t size, juce::MemoryBlock& out)
{
    juce::MemoryBlock decoded;

    // The size doubles as the limit, so longer records fail inside decode and shorter ones at the
    // comparison.
    if (!decode (text, decoded, size) || decoded.getSize() != size)
        return false;

    out = std::move (decoded);
    return true;
}
} // namespace KVRecordText

/*
 * Turns a block of bytes into text and back, the text being the byte count, a dot and the base-64
 * characters. Decoding accepts only text that yields exactly the expected size, and otherwise
 * leaves the output untouched.
 */
#include "engine/KVByteRecord.h"

namespace KVByteRecord
{
namespace
{
    // The alphabet JUCE's MemoryBlock uses for its base-64 text.
    bool isEncodingChar (juce::juce_wchar c)
    {
        return c == '.' || c == '+' || juce::CharacterFunctions::isLetterOrDigit (c);
    }
} // namespace

juce::String encode (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

bool decode (const juce::String& text, size_t size, juce::MemoryBlock& out)
{
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0)
        return false;

    const auto prefix = text.substring (0, dot);

    // Nine digits at most, so that the number fits an int.
    if (!prefix.containsOnly ("0123456789") || prefix.length() > 9 || (size_t)prefix.getIntValue() != size)
        return false;

    const auto payload = text.substring (dot + 1);
    int numChars = 0;

    for (auto p = payload.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (!isEncodingChar (*p) || *p > 127)
            return false;

        ++numChars;
    }

    // Six bits a character, rounded up: 10 bytes are 80 bits and need 85 / 6 = 14 characters.
    if ((size_t)numChars != (size * 8 + 5) / 6)
        return false;

    juce::MemoryBlock decoded;

    if (!decoded.fromBase64Encoding (text) || decoded.getSize() != size)
        return false;

    out = std::move (decoded);
    return true;
}
} // namespace KVByteRecord

#include "engine/base/KVByteRecord.h"

#include "shared/KVText.h"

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

bool decodeUpTo (const juce::String& text, size_t maxSize, juce::MemoryBlock& out)
{
    // Record texts come from documents: JUCE's String functions below would walk malformed
    // UTF-8 past the end of the text, so its raw bytes are checked before anything decodes them.
    if (!KVText::isValidUtf8 (text))
        return false;

    const auto trimmed = text.trim();
    const auto dot = trimmed.indexOfChar ('.');

    if (dot <= 0)
        return false;

    const auto prefix = trimmed.substring (0, dot);

    if (!prefix.containsOnly ("0123456789") || prefix.length() > 9)
        return false;

    const auto size = (size_t)prefix.getLargeIntValue();

    if (size > maxSize)
        return false;

    int numChars = 0;

    for (auto p = trimmed.getCharPointer() + dot + 1; !p.isEmpty(); ++p, ++numChars)
        if (!isEncodingChar (*p) || *p > 127)
            return false;

    if ((size_t)numChars != (size * 8 + 5) / 6)
        return false;

    juce::MemoryBlock decoded;

    if (!decoded.fromBase64Encoding (trimmed) || decoded.getSize() != size)
        return false;

    out = std::move (decoded);
    return true;
}

bool decode (const juce::String& text, size_t size, juce::MemoryBlock& out)
{
    juce::MemoryBlock decoded;

    if (!decodeUpTo (text, size, decoded) || decoded.getSize() != size)
        return false;

    out = std::move (decoded);
    return true;
}
} // namespace KVByteRecord

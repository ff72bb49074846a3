#pragma once

#include <juce_core/juce_core.h>

/**
    Byte records stored as text in documents: JUCE's size-prefixed base-64 ("24.xxxx", the byte
    count in decimal, a dot, then JUCE's own six-bit characters). Reading checks the text before
    anything is allocated: JUCE's own decoder trusts the size prefix, and a prefix such as "-1"
    or a huge number would make it try to allocate that much.
*/
namespace KVRecordText
{
/** Largest record accepted unless a caller asks for more. */
inline constexpr size_t defaultMaxBytes = 4096;

/** Any thread. */
juce::String encode (const void* data, size_t size);
juce::String encode (const juce::MemoryBlock& block);

/** Decodes only a well-formed text: a plain decimal size of at most `maxBytes`, a dot, then
    exactly as many characters of the alphabet as that size needs. Leaves `out` alone and returns
    false otherwise. Any thread. */
bool decode (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes = defaultMaxBytes);

/** decode that also requires exactly `size` bytes. Any thread. */
bool decodeOfSize (const juce::String& text, size_t size, juce::MemoryBlock& out);
} // namespace KVRecordText

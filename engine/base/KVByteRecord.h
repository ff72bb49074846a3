#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

/**
    Small engine records as fixed-size byte blocks in JUCE's size-prefixed base-64 text
    ("24.xxxx"). Decoding is strict: the text must declare and carry exactly the expected number
    of bytes, so a short, long or damaged record is refused before anything is allocated. Text
    that is not strict UTF-8 is refused before any String function reads it.
*/
namespace KVByteRecord
{
/** Any thread. */
juce::String encode (const juce::MemoryBlock& bytes);

/** Any thread. Fills `out` and returns true only for a well-formed text of exactly `size` bytes. */
bool decode (const juce::String& text, size_t size, juce::MemoryBlock& out);

/** Any thread. Fills `out` and returns true for a well-formed text of at most `maxSize` bytes (records
    whose length depends on their content). Surrounding white space is ignored. */
bool decodeUpTo (const juce::String& text, size_t maxSize, juce::MemoryBlock& out);

/** Sequential little-endian writer into a block of known size. */
class Writer
{
public:
    explicit Writer (size_t size) : block (size, true) {}

    void u8 (uint8_t v) { put (&v, 1); }
    void boolean (bool v) { u8 (v ? 1 : 0); }
    void i32 (int32_t v)
    {
        const auto le = juce::ByteOrder::swapIfBigEndian ((uint32_t)v);
        put (&le, 4);
    }

    const juce::MemoryBlock& bytes() const { return block; }

private:
    void put (const void* src, size_t n)
    {
        jassert (pos + n <= block.getSize());
        std::memcpy (static_cast<char*> (block.getData()) + pos, src, n);
        pos += n;
    }

    juce::MemoryBlock block;
    size_t pos = 0;
};

/** Sequential little-endian reader; reads past the end give zero. */
class Reader
{
public:
    explicit Reader (const juce::MemoryBlock& b) : block (b) {}

    uint8_t u8() { return pos < block.getSize() ? (uint8_t)block[pos++] : 0; }
    bool boolean() { return u8() != 0; }
    int32_t i32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)u8() << (8 * i);
        return (int32_t)v;
    }

private:
    const juce::MemoryBlock& block;
    size_t pos = 0;
};
} // namespace KVByteRecord

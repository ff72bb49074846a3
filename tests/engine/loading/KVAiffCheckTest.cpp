// The AIFF pre-check: files whose comment or marker counts cannot fit their chunks (which the
// format reader would loop over for a long time) are refused; real AIFF files and other formats
// pass through.
#include "engine/loading/KVAiffCheck.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** An AIFF file of the given chunks (id, payload), with a COMM chunk for one 16-bit channel first. */
juce::MemoryBlock aiff (std::vector<std::pair<const char*, juce::MemoryBlock>> chunks, const char* form = "AIFF")
{
    // The chunks are collected in a body first, because the FORM header in front of them has to
    // state their total size.
    juce::MemoryOutputStream body;
    body.write (form, 4);
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (0);
    comm.writeShortBigEndian (16);
    // AIFF stores the sample rate as an 80-bit extended float, hence ten bytes.
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    comm.write (rate44100, 10);
    chunks.insert (chunks.begin(), { "COMM", comm.getMemoryBlock() });
    for (const auto& [id, payload] : chunks)
    {
        body.write (id, 4);
        body.writeIntBigEndian ((int)payload.getSize());
        body.write (payload.getData(), payload.getSize());
        // Chunks start at even offsets. The padding byte is not part of the size written in the
        // chunk's header.
        if (payload.getSize() % 2 != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int)body.getDataSize());
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

// Writes a 16-bit count followed by zero bytes, with nothing tying the two together, so a test can
// claim more entries than the chunk holds.
juce::MemoryBlock countThenBytes (int count, int bytes)
{
    juce::MemoryOutputStream o;
    o.writeShortBigEndian ((short)count);
    for (int i = 0; i < bytes; ++i)
        o.writeByte (0);
    return o.getMemoryBlock();
}

// Cuts the end of the file but leaves the sizes in its headers as they were, so the last chunk
// claims more than is there.
juce::MemoryBlock truncatedBy (juce::MemoryBlock b, size_t bytes)
{
    b.setSize (b.getSize() - bytes);
    return b;
}
} // namespace

TEST (KVAiffCheck, RefusesCountsTheirChunksCannotHoldAndPassesEverythingElse)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        bool safe;
    };
    // A comment takes at least 8 bytes, for its time stamp, marker and text length, so 8 bytes
    // hold one comment but not nine. A chunk running past the end is refused for APPL, yet sound
    // data cut from 400 bytes to 300 still passes.
    const Case cases[] = {
        { "comments counted past their chunk", aiff ({ { "COMT", countThenBytes (65535, 0) } }), false },
        { "markers counted past their chunk", aiff ({ { "MARK", countThenBytes (4000, 8) } }), false },
        { "an AIFC with the same fault", aiff ({ { "COMT", countThenBytes (9, 8) } }, "AIFC"), false },
        { "a chunk running past the end", truncatedBy (aiff ({ { "APPL", juce::MemoryBlock (64) } }), 10), false },
        { "one comment that fits", aiff ({ { "COMT", countThenBytes (1, 8) } }), true },
        { "no comments", aiff ({ { "MARK", countThenBytes (0, 0) } }), true },
        { "sound data cut short", truncatedBy (aiff ({ { "SSND", juce::MemoryBlock (400) } }), 100), true },
        { "not an AIFF file", juce::MemoryBlock ("RIFF....WAVE", 12), true },
        { "an empty file", juce::MemoryBlock(), true },
    };

    KVTest::TempFolder temp;
    for (const auto& c : cases)
    {
        const auto f = temp / "case.aif";
        ASSERT_TRUE (f.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (KVAiffCheck::isSafeToParse (f), c.safe) << c.label;
    }
}

// Hand-built chunks could share a mistake with the check, so a file from a real writer must pass
// too.
TEST (KVAiffCheck, PassesAnAiffFileJuceWrote)
{
    KVTest::TempFolder temp;
    const auto signal = KVTest::makeSignal (2, 1000, [] (int, int i) { return 0.001f * (float)(i % 100); });
    EXPECT_TRUE (
        KVAiffCheck::isSafeToParse (KVTest::writeSample (KVTest::SampleFormat::aiff, temp.get(), "loop", signal)));
}

/*
 * Tests turning binary records into text and back, where the text is the byte count, a dot and an
 * encoded body. Blocks of several sizes make the round trip, damaged texts must be refused with
 * the output left alone, and text written by JUCE itself must be readable.
 */
#include "shared/KVRecordText.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    // Each int is narrowed to one byte, so values should lie between 0 and 255.
    juce::MemoryBlock b;
    for (auto v : values)
    {
        const auto byte = (uint8_t)v;
        b.append (&byte, 1);
    }
    return b;
}
} // namespace

TEST (KVRecordText, RoundTripsEverySizeUpToALongRecord)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (7);

    for (size_t size : { 0u, 1u, 2u, 3u, 14u, 24u, 74u, 192u, 635u })
    {
        juce::MemoryBlock original (size);
        random.fillBitsRandomly (original.getData(), size);

        const auto text = KVRecordText::encode (original);
        EXPECT_TRUE (text.startsWith (juce::String (size) + "."));

        juce::MemoryBlock back;
        ASSERT_TRUE (KVRecordText::decode (text, back)) << text;
        EXPECT_EQ (back, original);

        juce::MemoryBlock exact;
        EXPECT_TRUE (KVRecordText::decodeOfSize (text, size, exact));
        // The text itself is sound here; only the demanded size is off by one.
        EXPECT_FALSE (KVRecordText::decodeOfSize (text, size + 1, exact));
    }
}

TEST (KVRecordText, RefusesDamagedTextWithoutTouchingTheOutput)
{
    const auto good = KVRecordText::encode (bytesOf ({ 1, 2, 3, 4, 5 }));
    // Cuts at the first dot, the separator, as JUCE's alphabet also has a dot that may occur in
    // the body.
    const auto body = good.fromFirstOccurrenceOf (".", false, false);

    const juce::String cases[] = {
        "",
        ".",
        "5",
        "-1.",
        "-1." + body,
        "+5." + body,
        " 5x." + body,
        "99999999999999999999." + body,
        "4294967295." + body,
        "1000000." + body,
        "5." + body.dropLastCharacters (1),
        "5." + body + "A",
        "5." + body.replaceCharacter (body[0], '/'),
        "5." + body.replaceCharacter (body[0], '='),
        "0x5." + body,
    };

    for (const auto& text : cases)
    {
        // Known content, so that a partial write or a cleared block shows.
        auto out = bytesOf ({ 9, 9 });
        EXPECT_FALSE (KVRecordText::decode (text, out)) << text;
        EXPECT_EQ (out, bytesOf ({ 9, 9 })) << text;
    }
}

TEST (KVRecordText, HonoursTheSizeLimit)
{
    const auto text = KVRecordText::encode (juce::MemoryBlock (100, true));
    juce::MemoryBlock out;
    // The limit is inclusive: 100 bytes fail at 99 and pass at 100.
    EXPECT_FALSE (KVRecordText::decode (text, out, 99));
    EXPECT_TRUE (KVRecordText::decode (text, out, 100));
}

TEST (KVRecordText, ReadsTheTextJuceWrites)
{
    // "Global Dice" unassigned, as the MIDI mapping stores it: 00 00 01 FF FF.
    const auto text = bytesOf ({ 0x00, 0x00, 0x01, 0xff, 0xff }).toBase64Encoding();
    juce::MemoryBlock out;
    ASSERT_TRUE (KVRecordText::decode (text, out));
    EXPECT_EQ (out, bytesOf ({ 0x00, 0x00, 0x01, 0xff, 0xff }));
    EXPECT_TRUE (KVRecordText::decode ("  " + text + "\r\n", out)) << "surrounding white space";
}

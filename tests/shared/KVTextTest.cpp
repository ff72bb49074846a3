// The gate between outside bytes and JUCE's text and XML code: strict UTF-8, the host blob
// layout and the markup JUCE's parser cannot be trusted with.
#include "shared/KVText.h"
#include "shared/KVStateXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// The bytes are a std::string, so a case can hold a zero byte when it is built with an explicit
// length.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool valid;
};

// Builds the host layout: four bytes of magic, the text length as 32 bits, the text and a closing
// zero. The declared length is passed apart from the text, so that a case can claim a length that
// is not true.
juce::MemoryBlock blob (const std::string& text, juce::uint32 declared, bool closingZero = true)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int)declared); // little-endian, as JUCE writes it
    out.write (text.data(), text.size());
    if (closingZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Root a=\"1\"><C>x</C></Root>";
} // namespace

// The bytes are spelled out because each case sits at an edge of the encoding. F4 8F BF BF is
// U+10FFFF, the last code point, and F4 90 80 80 would be the one after it. C0 AF would decode to
// 2F, a slash, which has to be written as one byte. ED A0 80 would be U+D800, a surrogate.
TEST (KVText, AcceptsOnlyStrictUtf8WithoutZeroBytes)
{
    const Utf8Case cases[] = {
        { "empty", "", true },
        { "ascii", "VC2! plain text", true },
        { "two bytes", "\xc3\xa9", true },
        { "three bytes", "\xe2\x82\xac", true },
        { "four bytes", "\xf0\x9f\x8e\xb5", true },
        { "largest code point", "\xf4\x8f\xbf\xbf", true },
        { "zero byte", std::string ("a\0b", 3), false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong c1", "\xc1\xbf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "overlong four bytes", "\xf0\x80\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "f5 lead", "\xf5\x80\x80\x80", false },
        { "stray continuation", "a\x80", false },
        { "lead at the end", "abc\xe2", false },
        { "lead cut short", "\xe2\x82", false },
        { "lead before ascii", "\xe2\x41\x41", false },
        { "ff", "\xff", false },
    };

    for (const auto& c : cases)
    {
        // The check and the decoder are asked separately, and have to accept and refuse the same
        // bytes.
        EXPECT_EQ (KVText::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.name;
        EXPECT_EQ (KVText::decodeUtf8 (c.bytes.data(), c.bytes.size()).has_value(), c.valid) << c.name;
    }

    // Three bytes of mark and two of text: the mark is valid input but does not reach the string.
    EXPECT_EQ (*KVText::decodeUtf8 ("\xef\xbb\xbfok", 5), "ok") << "a byte-order mark is dropped";
    EXPECT_EQ (*KVText::decodeUtf8 ("\xc3\xa9t\xc3\xa9", 5),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")));
    EXPECT_TRUE (KVText::isValidUtf8 (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9"))));
}

// foreign means the data does not begin as our layout, damaged that it does but cannot be used.
// The document is 66 bytes, so a whole blob is 8 + 66 + 1 = 75, with its zero at index 74.
TEST (KVStateXml, ReadsOnlyCompleteBlobsOfOurLayout)
{
    using S = KVStateXml::BlobStatus;
    const auto n = (juce::uint32)document.size();
    // Half of 66 is 33, which falls inside the XML declaration. Even with a length that matches
    // the cut text there is no document to parse.
    const auto cut = document.substr (0, document.size() / 2);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Lengths one off miss the zero: 65 points to index 73, the last '>', and 67 to index 75,
        // past the end. 0xffffffff plus the 8 bytes in front would wrap to 7 in 32 bits and seem
        // to fit. Bytes after the zero are ignored, so JUNK does no harm.
        S status;
    } cases[] = {
        { "whole", blob (document, n), S::ok },
        { "trailing bytes after the zero",
          [&]
          {
              auto b = blob (document, n);
              b.append ("JUNK", 4);
              return b;
          }(),
          S::ok },
        { "too short", juce::MemoryBlock ("VC2!", 4), S::foreign },
        { "another magic",
          [&]
          {
              auto b = blob (document, n);
              static_cast<char*> (b.getData())[3] = '?';
              return b;
          }(),
          S::foreign },
        { "length zero", blob (document, 0), S::damaged },
        { "length beyond the data", blob (document, n + 1), S::damaged },
        { "length wraps", blob (document, 0xffffffffu), S::damaged },
        { "no closing zero", blob (document, n, false), S::damaged },
        { "zero not where the length says", blob (document, n - 1), S::damaged },
        { "cut inside, length of the whole", blob (cut, n), S::damaged },
        { "cut inside, honest length", blob (cut, (juce::uint32)cut.size()), S::damaged },
        { "overlong UTF-8", blob ("<R a=\"\xc0\xaf\"/>", 14), S::damaged },
        { "not XML", blob ("hello", 5), S::damaged },
    };

    for (const auto& c : cases)
    {
        const auto read = KVStateXml::readBlob (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (read.getStatus(), c.status) << c.name;
        // A root comes with ok and with no other status, so callers may test either.
        EXPECT_EQ (read.getRoot() != nullptr, c.status == S::ok) << c.name;
    }
}

TEST (KVStateXml, RefusesMarkupOurWritersNeverProduce)
{
    // JUCE's parser loops forever on a comment or processing instruction followed by text
    // inside an element: these must be refused, not parsed. The bound only tells a hang from an
    // answer, so a busy machine cannot break it.
    const char* refused[] = {
        "<R><T><!-- c -->text</T></R>",
        "<R><T><?p x?>text</T></R>",
        "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>",
        "<R><![CDATA[x]]></R>",
        "<R a=\"1\"><T>x</T>",
        "<R><T>&unknown;</T></R>",
    };

    // Entities, CDATA, a missing close tag and an unknown reference are refused next to the two
    // forms that hang the parser.
    for (auto text : refused)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (KVStateXml::parseText (juce::String (text)), nullptr) << text;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (KVTest::generousTimeoutMs))
            << text;
    }

    // The accepted document begins with an XML declaration, so its "<?" must not be mistaken for a
    // refused processing instruction.
    ASSERT_NE (KVStateXml::parseText (juce::String (document)), nullptr);
    EXPECT_EQ (KVStateXml::parseText (juce::String (document))->getChildByName ("C")->getAllSubText(), "x");
}

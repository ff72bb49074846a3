/*
 * Checks the editor's fonts: the sizes and kerning the accessors give, the four weights of the
 * embedded face, and the fallback to installed fonts for characters that face lacks. The accessors
 * hand out copies, while KVFonts::fonts() gives the shared set. The script test asks fc-list what
 * is installed and compares glyph outlines with the embedded face's missing-glyph box, so its
 * expectations follow the machine it runs on. The last test sets text with the embedded Regular
 * data alone and holds the fallback typeface to the same positions.
 */
#include "gui/common/KVFonts.h"
#include "gui/common/KVFallbackTypeface.h"

#include <KVBinaryData.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

TEST (KVFonts, AccessorsSizeAndKernAsDocumented)
{
    struct Case
    {
        juce::Font font;
        float kerning;
    };
    // The one-argument calls show the default kerning of 0.1. The 0.0f row shows that an explicit
    // zero is kept and not taken as a request for that default.
    const Case cases[] = { { KVFonts::regular (20), 0.1f },
                           { KVFonts::heavy (20), 0.1f },
                           { KVFonts::bold (20, 0.5f), 0.5f },
                           { KVFonts::bold (20, 0.0f), 0.0f },
                           { KVFonts::bold (20, 0.1f), 0.1f } };
    for (auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), 20.0f);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning);
    }
    EXPECT_FLOAT_EQ (KVFonts::bold (7.5f, 0.1f).getHeight(), 7.5f);
}

TEST (KVFonts, FourWeightsOfOneEmbeddedFamily)
{
    auto& fonts = KVFonts::fonts();
    const juce::Font roles[] = { fonts.heavyFont, fonts.boldFont, fonts.regularFont, fonts.bookFont };
    for (auto& font : roles)
        EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter");

    // Heavier weights set the same text wider; this tells the four files apart.
    const auto width = [] (juce::Font font) { return font.withHeight (40).getStringWidthFloat ("TAVORIN MIXER"); };
    EXPECT_GT (width (fonts.heavyFont), width (fonts.boldFont));
    EXPECT_GT (width (fonts.boldFont), width (fonts.regularFont));
    // Regular and book only have to differ; which of them is wider is left open.
    EXPECT_NE (width (fonts.regularFont), width (fonts.bookFont));
}

TEST (KVFonts, AccessorsReturnCopies)
{
    auto font = KVFonts::bold (30, 0.1f);
    // Resizing the local copy must not reach the shared bold font, or the next caller could get 5
    // instead of 30. The kerning of 0.1 asked for above must not stick to it either.
    font.setHeight (5);
    EXPECT_FLOAT_EQ (KVFonts::bold (30, 0.1f).getHeight(), 30.0f);
    EXPECT_FLOAT_EQ (KVFonts::fonts().boldFont.getExtraKerningFactor(), 0.0f);
}

TEST (KVFonts, ConcurrentFirstUseSeesAllFourFonts)
{
    // Each test runs in its own process, so this is the first use of the fonts.
    std::vector<std::thread> threads;
    std::atomic<int> complete{ 0 };
    for (int i = 0; i < 4; ++i)
        threads.emplace_back (
            [&complete]
            {
                auto& fonts = KVFonts::fonts();
                const bool loaded = fonts.heavyFont.getTypefacePtr()->getName() == "Inter"
                                    && fonts.bookFont.getTypefacePtr()->getName() == "Inter";
                // The threads only count; the main thread asserts once after the joins, when no
                // increment can still be pending.
                complete += loaded ? 1 : 0;
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (complete.load(), 4);
}

namespace
{
/** Whether an installed font has `c`, as fontconfig's own tool lists them. */
bool installedFontHas (juce::juce_wchar c)
{
    // Each new character starts a process, and the script test asks about the same characters for
    // four fonts, so answers are kept. The map has no lock: call this from one thread at a time.
    static std::map<juce::juce_wchar, bool> known;
    if (const auto k = known.find (c); k != known.end())
        return k->second;

    juce::ChildProcess list;
    // For é, U+00E9, the pattern is ":charset=e9". Any output means a font has it; no output, or a
    // tool that does not start, gives false.
    const auto listed =
        list.start (juce::StringArray{ "fc-list", ":charset=" + juce::String::toHexString ((int)c), "file" },
                    juce::ChildProcess::wantStdOut)
        && list.readAllProcessOutput().trim().isNotEmpty();
    return known[c] = listed;
}

/** The outline `font` draws for `c`, normalised to a height of 1. */
juce::Path outlineOf (const juce::Font& font, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path outline;
    // The path stays empty unless the character maps to exactly one glyph; the callers' isEmpty
    // checks then fail.
    if (glyphs.size() == 1)
        font.getTypefacePtr()->getOutlineForGlyph (glyphs[0], outline);
    return outline;
}

const char* const namesInScripts[] = {
    "Beaté Groove",             // Latin
    "Ритм Москва",              // Cyrillic
    "Ρυθμός Αθήνα",             // Greek
    "إيقاع القاهرة",            // Arabic
    "Beaté日本 한국 中文 かな", // Chinese, Japanese, Korean
};
} // namespace

TEST (KVFonts, ANameInAnyScriptIsDrawnWithGlyphsWhereAnInstalledFontHasThem)
{
    constexpr juce::juce_wchar nowhere = 0x10fffd; // private use: no font here has it
    ASSERT_FALSE (installedFontHas (nowhere));
    auto& fonts = KVFonts::fonts();

    for (const auto& font : { fonts.heavyFont, fonts.boldFont, fonts.regularFont, fonts.bookFont })
    {
        auto* typeface = dynamic_cast<KVFallbackTypeface*> (font.getTypefacePtr().get());
        ASSERT_NE (typeface, nullptr);
        const auto box = outlineOf (font, nowhere);
        ASSERT_FALSE (box.isEmpty()) << "the embedded face's missing-glyph box";

        for (const auto* name : namesInScripts)
        {
            const auto text = juce::String::fromUTF8 (name);
            for (auto t = text.getCharPointer(); !t.isEmpty();)
            {
                // Steps over a whole code point, not a byte, and does so before the whitespace
                // test, so that continue cannot loop on the same space.
                const auto c = t.getAndAdvance();
                if (juce::CharacterFunctions::isWhitespace (c))
                    continue;
                SCOPED_TRACE (font.getTypefaceStyle() + " " + juce::String::charToString (c) + " U+"
                              + juce::String::toHexString ((int)c) + " drawn by " + typeface->faceFor (c));
                const auto drawn = outlineOf (font, c);

                if (installedFontHas (c))
                {
                    EXPECT_FALSE (drawn.isEmpty());
                    EXPECT_FALSE (drawn == box) << "a box where an installed font has the glyph";
                    EXPECT_TRUE (typeface->faceFor (c).isNotEmpty());
                }
                else
                {
                    EXPECT_TRUE (drawn == box) << "nothing here has it: the box says so";
                }
            }
        }
    }
}

TEST (KVFonts, TextTheEmbeddedFontHasIsSetAsItAloneSetsIt)
{
    int size = 0;
    const auto* data = KVBinaryData::getNamedResource ("InterRegular_otf", size);
    ASSERT_NE (data, nullptr);
    const auto alone = juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    const auto typeface = KVFonts::fonts().regularFont.getTypefacePtr();

    for (const auto* text : { "TAVORIN MIXER", "Future Beat 02 - 110bpm", "Étude für Streicher à Paris", "Ритм Москва",
                              "Ρυθμός Αθήνα", "AV Wa To" })
    {
        const auto s = juce::String::fromUTF8 (text);
        juce::Array<int> glyphs, aloneGlyphs;
        juce::Array<float> offsets, aloneOffsets;
        typeface->getGlyphPositions (s, glyphs, offsets);
        alone->getGlyphPositions (s, aloneGlyphs, aloneOffsets);
        EXPECT_EQ (glyphs, aloneGlyphs) << text;
        EXPECT_EQ (offsets, aloneOffsets) << text;
        EXPECT_EQ (typeface->getStringWidth (s), alone->getStringWidth (s)) << text;
    }

    // A borrowed character keeps its neighbours where the embedded face puts them.
    const auto mixed = juce::String::fromUTF8 ("AV日AV");
    juce::Array<int> glyphs, pair;
    juce::Array<float> offsets, pairOffsets;
    typeface->getGlyphPositions (mixed, glyphs, offsets);
    alone->getGlyphPositions ("AV", pair, pairOffsets);
    // Five characters give six offsets: the start of each glyph, then the end of the text. Offset
    // 1 is where the first V starts, offset 3 the second A and offset 5 the end, so 5 minus 3 is
    // the width of the second AV, which must equal that of AV set alone.
    ASSERT_EQ (offsets.size(), 6);
    EXPECT_EQ (offsets[1], pairOffsets[1]) << "kerned as the embedded face kerns it";
    EXPECT_FLOAT_EQ (offsets[5] - offsets[3], pairOffsets[2]);
}

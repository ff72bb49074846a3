#include "gui/common/KVFonts.h"

#include <gtest/gtest.h>

#include <thread>

TEST (KVFonts, AccessorsSizeAndKernAsDocumented)
{
    struct Case
    {
        juce::Font font;
        float kerning;
    };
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
    EXPECT_NE (width (fonts.regularFont), width (fonts.bookFont));
}

TEST (KVFonts, AccessorsReturnCopies)
{
    auto font = KVFonts::bold (30, 0.1f);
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
                complete += loaded ? 1 : 0;
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (complete.load(), 4);
}

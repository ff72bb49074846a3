/*
 * Reads the resources built into the program by name and checks that they are what the rest of the
 * program expects: icons of the right size, OpenType fonts and a complete licence text. The lookup
 * goes through one helper, which turns an unknown name into an empty block, so a missing resource
 * fails as a size of zero.
 */
#include <KVBinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
juce::MemoryBlock resource (const char* name)
{
    int size = 0;
    // The lookup fills in size. A null result must not reach the copying constructor of
    // MemoryBlock.
    const char* data = KVBinaryData::getNamedResource (name, size);
    return data == nullptr ? juce::MemoryBlock() : juce::MemoryBlock (data, (size_t)size);
}
} // namespace

TEST (KVBinaryData, IconsAreSquarePngsOfTheirSize)
{
    for (auto [name, size] : { std::pair{ "Icon256_png", 256 }, { "Icon1024_png", 1024 } })
    {
        const auto bytes = resource (name);
        ASSERT_GT (bytes.getSize(), 0u) << name;
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
        // Drawn, not blank: the corners are clear and the centre is painted.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (size / 2, size / 2).getAlpha(), 255);
    }
}

TEST (KVBinaryData, FontsAreTheInterOpenTypeFiles)
{
    for (auto* name : { "InterBlack_otf", "InterExtraBold_otf", "InterRegular_otf", "InterMedium_otf" })
    {
        const auto bytes = resource (name);
        // Stops here if the font is missing, because the next line reads four bytes from its
        // start.
        ASSERT_GT (bytes.getSize(), 10000u) << name;
        // The tag that opens an OpenType file with CFF outlines.
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "OTTO") << name;
    }
}

TEST (KVBinaryData, LicenceTextNamesEverythingWeShip)
{
    const auto bytes = resource ("ThirdPartyLicenses_txt");
    const auto text = bytes.toString();
    for (auto* part : { "JUCE", "GNU GENERAL PUBLIC LICENSE", "Version 3", "Version 2", "FFTW", "zlib", "minizip",
                        "Inter", "SIL Open Font License, Version 1.1", "Steinberg Media Technologies" })
        EXPECT_TRUE (text.contains (part)) << part;
}

TEST (KVBinaryData, UnknownNamesFindNothing)
{
    int size = 1234;
    // Names carry their extension after an underscore, so a bare name finds nothing.
    EXPECT_EQ (KVBinaryData::getNamedResource ("logo", size), nullptr);
    EXPECT_EQ (KVBinaryData::getNamedResource ("nothing_svg", size), nullptr);
}

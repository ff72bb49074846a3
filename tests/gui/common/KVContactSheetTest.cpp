/*
 * Paints the embedded images and font samples onto one tall sheet and saves it as a PNG next to
 * the test program. The drawing helpers form a chain: each takes the y position where its block
 * starts and returns where the next may start, so the last result is also the height to crop to.
 * The test itself checks just that the file can be written and read back as an image; how it looks
 * is left to a person.
 */
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

#include <KVBinaryData.h>
#include <gtest/gtest.h>

// Writes a contact sheet of every image and the four fonts into the build folder, for a person to
// look at: each icon at 32 px on the editor background and at 20 px on the panel background (where
// most buttons sit), the two marks at 32 and 64 px high, the plug-in icon, and the font roles.
namespace
{
constexpr int columns = 5, cellWidth = 236, cellHeight = 52, margin = 16;

// Found from the running executable and not from the working directory, so the output lands in the
// same place wherever the test is started.
juce::File snapshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("snapshots");
}

// Derives the width from the drawable's own proportions: one of 300 x 100 drawn 32 high becomes 96
// wide. The key must name an existing image with a height above 0, since the result is used
// directly.
void drawMark (juce::Graphics& g, const juce::String& key, float x, float y, float height)
{
    auto* drawable = KVImages::find (key);
    const auto bounds = drawable->getDrawableBounds();
    const float width = height * bounds.getWidth() / bounds.getHeight();
    drawable->drawWithin (g, { x, y, width, height }, juce::RectanglePlacement::centred, 1.0f);
}

int drawMarks (juce::Graphics& g, int y)
{
    g.setColour (KVColours::panelBackground);
    g.fillRect (margin, y, 420, 64);
    // The 32 px mark sits 16 px down in a band of 64, which centres it vertically.
    drawMark (g, "logo", margin + 12, (float)y + 16, 32);
    g.setColour (KVColours::extraBackground);
    g.fillRect (margin + 430, y, 330, 64);
    drawMark (g, "info_zentrova_logo", margin + 442, (float)y + 16, 32);
    drawMark (g, "logo", margin, (float)y + 76, 64);
    drawMark (g, "info_zentrova_logo", margin + 430, (float)y + 76, 64);

    int size = 0;
    const char* data = KVBinaryData::getNamedResource ("Icon256_png", size);
    const auto icon = juce::ImageFileFormat::loadFrom (data, (size_t)size);
    g.drawImage (icon, { (float)margin + 900, (float)y, 128, 128 });
    // Moved down by (128 - 32) / 2 = 48 to line up with the middle of the large icon.
    g.drawImage (icon, { (float)margin + 1040, (float)y + 48, 32, 32 });
    // The lowest items are the 64 px marks, which end at y + 140, so this leaves a gap of 10.
    return y + 150;
}

int drawIcons (juce::Graphics& g, int y)
{
    int index = 0;
    for (int i = 0; i < KVBinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (KVBinaryData::namedResourceList[i]);
        // Removes the four characters of "_svg". For other names the result means nothing, but the
        // check below skips those.
        const auto key = name.dropLastCharacters (4);
        if (!name.endsWith ("_svg") || key == "logo" || key == "info_zentrova_logo")
            continue;

        // The index counts drawn icons and not resources, so skipped entries leave no holes in the
        // grid. Index 7 goes to column 2 of row 1, at x = 16 + 2 x 236 = 488 and 52 px below the
        // first row.
        const int x = margin + (index % columns) * cellWidth;
        const int top = y + (index / columns) * cellHeight;
        ++index;

        // Lies under the small icon alone: the square starts at x + 46, after the large icon ends
        // at x + 36. The 6 px offset then centres 20 px in 32.
        g.setColour (KVColours::panelBackground);
        g.fillRect (x + 46, top + 6, 32, 32);
        KVImages::find (key)->drawWithin (g, juce::Rectangle<float> ((float)x + 4, (float)top + 6, 32, 32),
                                          juce::RectanglePlacement::centred, 1.0f);
        KVImages::find (key)->drawWithin (g, juce::Rectangle<float> ((float)x + 52, (float)top + 12, 20, 20),
                                          juce::RectanglePlacement::centred, 1.0f);
        g.setColour (KVColours::textGrey);
        g.setFont (KVFonts::regular (12));
        g.drawFittedText (key, x + 84, top + 6, cellWidth - 88, 32, juce::Justification::centredLeft, 1, 1.0f);
    }
    // Rounds up to whole rows, so a part-filled last row keeps its space: 10 icons give 2 rows and
    // 11 give 3.
    return y + ((index + columns - 1) / columns) * cellHeight + 16;
}

int drawFonts (juce::Graphics& g, int y)
{
    auto& fonts = KVFonts::fonts();
    struct Role
    {
        const char* label;
        juce::Font font;
        const char* sample;
    };
    // The label also selects the styling: one that starts with "book" gets the rounded panel and
    // grey text of a tooltip. Renaming that label would change how its row is drawn.
    const Role roles[] = {
        { "heavy 32", KVFonts::heavy (32), "TAVORIN 1.2.0  SEQUENCER 16" },
        { "extra-bold 20, kerning 0.1", KVFonts::bold (20, 0.1f), "PLAYBACK  PERFORMANCE  MIXER  EXPORT  LOCK  X.25" },
        { "regular 16", KVFonts::regular (16), "Future Beat 02 - 110bpm   Drum & Bass   1/16   0123456789" },
        { "book 14, kerning 0.1 (tooltip)", fonts.bookFont.withHeight (14).withExtraKerningFactor (0.1f),
          "Drag a sample from the list onto a track to load it; hold the track button to preview." },
    };
    for (auto& role : roles)
    {
        g.setColour (KVColours::textGrey);
        g.setFont (KVFonts::regular (12));
        g.drawText (role.label, margin, y, 200, 40, juce::Justification::centredLeft);
        if (juce::String (role.label).startsWith ("book"))
        {
            g.setColour (KVColours::panelBackground);
            g.fillRoundedRectangle (margin + 206, (float)y + 4, 720, 32, 3.2f);
        }
        g.setColour (juce::String (role.label).startsWith ("book") ? KVColours::textGrey : KVColours::textWhite);
        g.setFont (role.font);
        g.drawText (role.sample, margin + 216, y, 900, 40, juce::Justification::centredLeft);
        y += 46;
    }
    return y + 10;
}
} // namespace

TEST (KVContactSheet, WritesEveryImageAndFont)
{
    const int width = 2 * margin + columns * cellWidth;
    // Working space that is cropped later. Content below row 1600 would be lost, so the height
    // must grow if the sheet does.
    juce::Image sheet (juce::Image::RGB, width, 1600, true);
    int height = 0;
    {
        juce::Graphics g (sheet);
        g.fillAll (KVColours::editorBackground);
        // The innermost call runs first, so the marks are on top, then the icons, then the fonts.
        // The scope ends the graphics context before the image is cropped.
        height = drawFonts (g, drawIcons (g, drawMarks (g, margin)));
    }
    sheet = sheet.getClippedImage ({ 0, 0, width, height });

    const auto file = snapshotFolder().getChildFile ("images-contact-sheet.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A JUCE file output stream appends to an existing file, so without this an earlier sheet
    // would stay at the front and the new one would never be seen.
    file.deleteFile();
    {
        // The inner scope closes the stream, so the data is on disk before the file is read back.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (sheet, out));
    }
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
    std::cout << "contact sheet: " << file.getFullPathName() << std::endl;
}

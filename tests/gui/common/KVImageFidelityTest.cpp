#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <KVBinaryData.h>
#include <gtest/gtest.h>

// Every editor image as JUCE draws it against the same SVG file drawn by an independent renderer,
// librsvg's rsvg-convert: JUCE's SVG parser has drawn some shapes wrongly (a round notch as wide as
// the stroke where an arc command ends), and a picture that differs from what the file says is a
// defect a person only sees in the editor. Failing images are saved with their reference and the
// difference under the build folder's gui-snapshots/image-fidelity, and every image's in one sheet
// there (after a run of the whole suite in one process, "sheet.png": JUCE, rsvg-convert and the
// difference for every key, failing keys labelled in red).
namespace
{
constexpr int size = 96; // 4 px per grid unit: a 2-unit stroke is 8 px wide

// The comparison. Pixels are compared as premultiplied ARGB over transparency, by their largest
// channel difference. Renderers place antialiased edges differently by a fraction of a pixel, so a
// pixel only counts as different when it is further than `threshold` from every pixel of the other
// render within `reach` (both ways). A fault in the shape (a notch, a missing or extra piece) is
// at least a stroke's width, 8 px, and leaves a core that no such shift explains.
constexpr int threshold = 64, reach = 1, allowedPixels = 4;

std::vector<std::string> imageKeys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < KVBinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (KVBinaryData::namedResourceList[i]);
        if (name.endsWith ("_svg"))
            keys.push_back (name.dropLastCharacters (4).toStdString());
    }
    return keys;
}

juce::File sourceFile (const std::string& key)
{
    return juce::File (TAVORIN_IMAGE_FOLDER).getChildFile (juce::String (key) + ".svg");
}

// Where a document of the given size lands when fitted, centred, into the square (as drawWithin
// places a drawable whose bounds are its view box).
juce::Rectangle<float> placement (juce::Rectangle<float> viewBox)
{
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
        .appliedTo (viewBox, juce::Rectangle<float> (0, 0, (float)size, (float)size));
}

juce::Image renderWithJuce (const std::string& key)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    KVImages::find (key)->drawWithin (g, { 0, 0, (float)size, (float)size }, juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// rsvg-convert's picture of the file at the same place and scale; an invalid image (and a failure)
// when it cannot be made.
juce::Image renderWithRsvg (const juce::File& svg, juce::Rectangle<float> viewBox, const juce::File& folder)
{
    const auto place = placement (viewBox);
    const auto png = folder.getChildFile (svg.getFileNameWithoutExtension() + ".png");
    const juce::StringArray args{ "rsvg-convert",
                                  "--zoom",
                                  juce::String (place.getWidth() / viewBox.getWidth(), 6),
                                  "--page-width",
                                  juce::String (size),
                                  "--page-height",
                                  juce::String (size),
                                  "--left",
                                  juce::String (place.getX(), 4),
                                  "--top",
                                  juce::String (place.getY(), 4),
                                  "--output",
                                  png.getFullPathName(),
                                  svg.getFullPathName() };
    juce::ChildProcess process;
    if (!process.start (args, juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "rsvg-convert does not start: install librsvg2-bin (scripts/install-deps.sh)";
        return {};
    }
    const auto errors = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (30000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << "rsvg-convert failed on " << svg.getFullPathName() << ": " << errors;
        return {};
    }
    juce::FileInputStream in (png);
    auto image = juce::PNGImageFormat().decodeImage (in);
    return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : image;
}

// Premultiplied pixels of an ARGB image, row by row.
std::vector<juce::PixelARGB> pixelsOf (const juce::Image& image)
{
    std::vector<juce::PixelARGB> pixels;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back (*reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)));
    return pixels;
}

int distance (juce::PixelARGB a, juce::PixelARGB b)
{
    return juce::jmax (std::abs ((int)a.getAlpha() - (int)b.getAlpha()), std::abs ((int)a.getRed() - (int)b.getRed()),
                       std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()));
}

// How far a pixel of `a` is from the nearest match among the pixels of `b` within reach of it.
int nearestDistance (const std::vector<juce::PixelARGB>& a, const std::vector<juce::PixelARGB>& b, int x, int y)
{
    int best = 255;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
            const int bx = x + dx, by = y + dy;
            if (bx >= 0 && by >= 0 && bx < size && by < size)
                best = juce::jmin (best, distance (a[(size_t)(y * size + x)], b[(size_t)(by * size + bx)]));
        }
    return best;
}

struct Comparison
{
    int differing = 0;   // pixels beyond the threshold that no neighbour explains
    int largest = 0;     // the largest distance of any pixel
    juce::Image diffMap; // differing pixels in red, the rest faint
};

Comparison compare (const juce::Image& juceImage, const juce::Image& reference)
{
    const auto a = pixelsOf (juceImage), b = pixelsOf (reference);
    Comparison result;
    result.diffMap = juce::Image (juce::Image::ARGB, size, size, true);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int d = juce::jmax (nearestDistance (a, b, x, y), nearestDistance (b, a, x, y));
            result.largest = juce::jmax (result.largest, d);
            if (d > threshold)
                ++result.differing;
            result.diffMap.setPixelAt (
                x, y, d > threshold ? juce::Colours::red : juce::Colours::white.withAlpha ((float)d / 255.0f));
        }
    return result;
}

// The two renders and the difference side by side on a dark ground, for a person to look at.
juce::Image sideBySide (const juce::Image& juceImage, const juce::Image& reference, const juce::Image& diffMap)
{
    juce::Image sheet (juce::Image::RGB, 3 * size + 4 * 8, size + 16, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff3a3c46));
    int x = 8;
    for (auto* image : { &juceImage, &reference, &diffMap })
    {
        g.setColour (juce::Colour (0xff2c2e37));
        g.fillRect (x, 8, size, size);
        g.drawImageAt (*image, x, 8);
        x += size + 8;
    }
    return sheet;
}

// Every image's side-by-side, gathered into one labelled sheet when the suite ends. Only a run of
// the whole suite in one process writes it: CTest runs each case in a process of its own.
struct Render
{
    std::string key;
    juce::Image pair;
    bool failed;
};

class KVImageFidelity : public ::testing::TestWithParam<std::string>
{
public:
    static std::vector<Render>& renders()
    {
        static std::vector<Render> all;
        return all;
    }

    static void TearDownTestSuite()
    {
        auto& all = renders();
        if (all.size() < imageKeys().size())
        {
            all.clear();
            return;
        }
        constexpr int columns = 4, label = 18;
        const int cellWidth = all.front().pair.getWidth(), cellHeight = all.front().pair.getHeight() + label;
        const int rows = ((int)all.size() + columns - 1) / columns;
        juce::Image sheet (juce::Image::RGB, columns * cellWidth, rows * cellHeight, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff3a3c46));
        g.setFont (KVFonts::regular (12));
        for (size_t i = 0; i < all.size(); ++i)
        {
            const int x = (int)i % columns * cellWidth, y = (int)i / columns * cellHeight;
            g.drawImageAt (all[i].pair, x, y);
            g.setColour (all[i].failed ? juce::Colours::red : juce::Colours::lightgrey);
            g.drawText (all[i].key, x + 8, y + cellHeight - label, cellWidth - 16, label,
                        juce::Justification::centredLeft);
        }
        KVTest::saveSnapshot (sheet, "image-fidelity/sheet");
        all.clear();
    }
};
} // namespace

TEST_P (KVImageFidelity, JuceDrawsWhatTheFileSays)
{
    const auto& key = GetParam();
    const auto file = sourceFile (key);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // The editor draws the embedded copy: it must be this file.
    int embeddedSize = 0;
    const char* embedded = KVBinaryData::getNamedResource ((key + "_svg").c_str(), embeddedSize);
    ASSERT_NE (embedded, nullptr);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    ASSERT_EQ (onDisk, juce::MemoryBlock (embedded, (size_t)embeddedSize)) << "rebuild: the resource is stale";

    auto* drawable = KVImages::find (key);
    ASSERT_NE (drawable, nullptr);
    const KVTest::TempFolder temp;
    const auto juceImage = renderWithJuce (key);
    const auto reference = renderWithRsvg (file, drawable->getDrawableBounds(), temp.get());
    ASSERT_TRUE (reference.isValid());
    ASSERT_EQ (reference.getBounds(), juceImage.getBounds());

    const auto result = compare (juceImage, reference);
    EXPECT_LE (result.differing, allowedPixels)
        << key << ": " << result.differing << " pixels differ by more than " << threshold << " (largest "
        << result.largest << "); see gui-snapshots/image-fidelity/" << key << ".png";
    RecordProperty ("differing_pixels", result.differing);
    RecordProperty ("largest_difference", result.largest);
    const auto pair = sideBySide (juceImage, reference, result.diffMap);
    if (result.differing > allowedPixels)
        KVTest::saveSnapshot (pair, "image-fidelity/" + key);
    renders().push_back ({ key, pair, result.differing > allowedPixels });
}

INSTANTIATE_TEST_SUITE_P (EveryImage, KVImageFidelity, ::testing::ValuesIn (imageKeys()),
                          [] (const ::testing::TestParamInfo<std::string>& info) { return info.param; });

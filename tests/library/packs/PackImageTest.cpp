// Pack images: scaling into the 200-pixel box, PNG files under the first free name, clearing, and
// jobs whose pack or editor goes while they run.
#include "library/CreatePackImageJob.h"
#include "library/KVPictureFile.h"
#include "tests/library/packs/PackFixture.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/ReturnsUnaided.h"

#include <algorithm>
#include <sys/stat.h>

TEST (PackImage, PicturesAreScaledToFitTheBox)
{
    NEEDS_STORAGE();
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    const Case cases[] = { { 400, 300, 200, 150 }, { 100, 50, 200, 100 },  { 300, 300, 200, 200 },
                           { 50, 400, 25, 200 },   { 200, 200, 200, 200 }, { 3000, 1, 200, 1 } };

    PackFixture f;
    KVTest::TempFolder pictures;
    f.addPack ("P", {});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto picture = pictures / ("pic" + juce::String (c.w) + "x" + juce::String (c.h) + ".jpg");
        writePicture (picture, c.w, c.h);
        f.heard.events.clear();

        f.presets.setPackImage (0, picture, {}, nullptr);
        f.settle();

        const auto& pack = *f.presets.getPacks()[0];
        EXPECT_EQ (pack.imageName, picture.getFileNameWithoutExtension());
        EXPECT_EQ (pack.image.getWidth(), c.expectedW);
        EXPECT_EQ (pack.image.getHeight(), c.expectedH);
        const auto png = KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile (
            picture.getFileNameWithoutExtension() + ".png");
        EXPECT_EQ (pngSize (png), std::make_pair (c.expectedW, c.expectedH));
        EXPECT_EQ (f.heard.events, juce::StringArray ({ "image 0" }));
        EXPECT_TRUE (f.libraryText().contains ("image=\"" + pack.imageName + "\""));
    }
}

TEST (PackImage, TakenNamesGetTheFirstFreeNumberAndOldFilesStay)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto cover = pictures / "cover.jpg";
    writePicture (cover, 40, 20);
    f.addPack ("A", {});
    f.addPack ("B", {});

    f.presets.setPackImage (0, cover, {}, nullptr);
    f.settle();
    f.presets.setPackImage (1, cover, {}, nullptr);
    f.settle();
    f.presets.setPackImage (0, cover, {}, nullptr);
    f.settle();

    EXPECT_EQ (f.presets.getPacks()[0]->imageName, "cover(3)");
    EXPECT_EQ (f.presets.getPacks()[1]->imageName, "cover(2)");
    for (auto name : { "cover.png", "cover(2).png", "cover(3).png" })
        EXPECT_EQ (pngSize (KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile (name)),
                   std::make_pair (200, 100))
            << name;

    // An image without a file is named "img"; a picture's odd name is made one plain file name.
    juce::Image given (juce::Image::ARGB, 10, 40, true);
    f.presets.setPackImage (0, {}, given, nullptr);
    f.settle();
    EXPECT_EQ (f.presets.getPacks()[0]->imageName, "img");
    EXPECT_EQ (pngSize (KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile ("img.png")),
               std::make_pair (50, 200));

    const auto dots = pictures / "..png";
    writePicture (dots, 8, 8);
    f.presets.setPackImage (1, dots, {}, nullptr);
    f.settle();
    EXPECT_EQ (f.presets.getPacks()[1]->imageName, "img(2)");
}

TEST (PackImage, ClearingAndThePendingImage)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto art = pictures / "art.png";
    writePicture (art, 20, 20);
    f.addPack ("A", {});
    KVPresetManagerTestAccess::packs (f.presets)[0]->imageName = "old";
    f.presets.saveContent();
    const auto before = f.libraryText();
    f.heard.events.clear();

    // The pending image of a pack about to be created: announced as -1, nothing saved.
    KVPresetManager::PendingImage pending;
    f.presets.setPackImage (-1, art, {}, &pending);
    f.settle();
    EXPECT_EQ (pending.name, "art");
    EXPECT_EQ (pending.image.getWidth(), 200);
    f.presets.setPackImage (-1, {}, {}, &pending);
    EXPECT_TRUE (pending.name.isEmpty() && !pending.image.isValid());
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "image -1", "image -1" }));
    EXPECT_EQ (f.libraryText(), before);

    f.presets.setPackImage (0, {}, {}, nullptr);
    EXPECT_TRUE (f.presets.getPacks()[0]->imageName.isEmpty());
    EXPECT_EQ (f.heard.events[2], "image 0");
    EXPECT_TRUE (f.libraryText().contains ("image=\"\""));
    EXPECT_TRUE (KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile ("art.png").existsAsFile())
        << "image files stay";
}

TEST (PackImage, APictureThatCannotBeReadIsReported)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto broken = pictures / "broken.png";
    ASSERT_TRUE (broken.replaceWithText ("not a picture"));
    f.addPack ("A", {});
    KVPresetManagerTestAccess::packs (f.presets)[0]->imageName = "kept";
    f.heard.events.clear();

    f.presets.setPackImage (0, broken, {}, nullptr);
    f.settle();
    EXPECT_EQ (f.popups (KVPopupType::imageLoadFailed), 1);
    EXPECT_EQ (f.presets.getPacks()[0]->imageName, "kept");
    EXPECT_TRUE (f.heard.events.isEmpty());
    EXPECT_FALSE (KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile ("broken.png").exists());
}

TEST (PackImage, APackOrEditorThatGoesWhileTheJobRunsIsNeverTouched)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto big = pictures / "big.png";
    writePicture (big, 3000, 2000);
    f.addPack ("A", {});
    f.addPack ("B", {});
    f.heard.events.clear();

    // The pack goes at once: the job finishes on a pack that no longer exists.
    f.presets.setPackImage (0, big, {}, nullptr);
    f.presets.removePack (0, false, false);
    // The editor holding the pending image closes while its job runs.
    auto pending = std::make_unique<KVPresetManager::PendingImage>();
    f.presets.setPackImage (-1, big, {}, pending.get());
    pending.reset();
    f.settle();

    ASSERT_EQ (f.presets.getPacks().size(), 1u);
    EXPECT_TRUE (f.presets.getPacks()[0]->imageName.isEmpty()) << "the pack that moved into place keeps its image";
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "folder" })) << "the results are dropped";

    // The whole model goes while a job runs.
    auto other = std::make_unique<KVProcessor>();
    auto& library = other->getManager().getPresetManager();
    KVPresetManagerTestAccess::packs (library).push_back (std::make_unique<KVPresetManager::Pack>());
    library.setPackImage (0, big, {}, nullptr);
    other.reset();
    KVTest::deliverQueued(); // whatever the job had sent on its way
}

namespace
{
// A GIF found by the pack fuzz target on which JUCE's GIF decoder writes past its tables.
const uint8_t damagedGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x18, 0x00, 0x10, 0x00, 0xf2, 0x00, 0x00, 0xa2, 0x69, 0x5e, 0xe6, 0x95, 0x1a,
    0x4d, 0x32, 0xb3, 0x6e, 0xf5, 0x5c, 0xef, 0x74, 0xef, 0xff, 0x38, 0xa0, 0x90, 0x26, 0xf0, 0x15, 0x8b, 0x46, 0x81,
    0x72, 0xc9, 0x64, 0x0e, 0x9a, 0xd0, 0xa8, 0x14, 0x4a, 0x50, 0x12, 0xae, 0x13, 0x12, 0x12, 0x13, 0x27, 0x1c, 0x1e,
    0x17, 0x20, 0x2e, 0x29, 0x31, 0x30, 0x2e, 0x29, 0x2d, 0x2c, 0x33, 0x3a, 0x4a, 0x3e, 0x33, 0x36, 0x46, 0x37, 0x2c,
    0x2d, 0x40, 0x57, 0x41, 0x46, 0x4c, 0x4e, 0x52, 0x53, 0x52, 0x32, 0x3e, 0x5a, 0x61, 0x5a, 0x50, 0x60, 0x4a, 0x51,
    0x52, 0x4f, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x0e, 0x0e, 0x0e, 0x13, 0x11, 0x13, 0x26, 0x15, 0x15, 0x26, 0x4f, 0x35,
    0x2d, 0x35, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0xff, 0xc0, 0x00, 0x11, 0x08,
    0x00, 0x10, 0x00, 0x18, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x16, 0x00,
    0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x03,
    0xff, 0xc4, 0x00, 0x16, 0x10, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x15, 0x62, 0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff, 0xc4, 0x00, 0x17, 0x11, 0x00, 0x03, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xcc, 0x6b, 0x75, 0x5b, 0x5d, 0x6a, 0xbf, 0xe0, 0xb0, 0x78, 0x09, 0x00, 0x3b
};

/** A plain orange picture of the given size, written in `format`. */
juce::MemoryBlock pictureBytes (juce::ImageFileFormat&& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Damaged pictures: JUCE's loaders crashed the process on the PNG and GIF ones; the JPEG cut
    inside its header made libjpeg fail, which JUCE's loader does not stop at either. */
std::vector<std::pair<juce::String, juce::MemoryBlock>> damagedPictures()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> pictures;

    auto png = pictureBytes (juce::PNGImageFormat(), 64, 48);
    pictures.push_back ({ "cut.png", juce::MemoryBlock (png.getData(), png.getSize() / 2) });

    auto data = png;
    const auto* begin = static_cast<const char*> (data.getData());
    const char tag[] = "IDAT";
    const auto idat = (size_t)(std::search (begin, begin + data.getSize(), tag, tag + 4) - begin);
    for (size_t i = idat + 6; i < juce::jmin (data.getSize() - 12, idat + 40); ++i)
        static_cast<uint8_t*> (data.getData())[i] ^= 0x5a; // the compressed pixels, not the header
    pictures.push_back ({ "scrambled.png", data });

    auto jpeg = pictureBytes (juce::JPEGImageFormat(), 64, 48);
    pictures.push_back ({ "cut.jpg", juce::MemoryBlock (jpeg.getData(), 24) });
    pictures.push_back ({ "damaged.gif", juce::MemoryBlock (damagedGif, sizeof (damagedGif)) });

    // A header that promises far more pixels than any cover needs: refused before allocating.
    auto huge = png;
    auto* h = static_cast<uint8_t*> (huge.getData());
    h[16] = 0x00, h[17] = 0x01, h[18] = 0x00, h[19] = 0x00; // width 65536
    pictures.push_back ({ "huge.png", huge });
    return pictures;
}
} // namespace

// Found by the pack fuzz target: JUCE's PNG and JPEG loaders (built on Debian's system libpng and
// libjpeg) return from the libraries' fatal-error callbacks, so a damaged picture crashed the
// host. Pictures are decoded by KVPictureFile now; a damaged one is reported like any unreadable one.
TEST (PackImage, ADamagedPictureIsRefusedWithoutHarm)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    f.addPack ("A", {});

    for (const auto& [name, bytes] : damagedPictures())
    {
        SCOPED_TRACE (name);
        const auto picture = pictures / name;
        ASSERT_TRUE (picture.replaceWithData (bytes.getData(), bytes.getSize()));
        KVPresetManagerTestAccess::packs (f.presets)[0]->imageName = "kept";
        f.heard.events.clear();
        while (!f.model.getPopupController().getOpenMessages().empty())
            f.model.getPopupController().answerTopMessage (0);

        f.presets.setPackImage (0, picture, {}, nullptr);
        f.settle();
        EXPECT_EQ (f.popups (KVPopupType::imageLoadFailed), 1);
        EXPECT_EQ (f.presets.getPacks()[0]->imageName, "kept");
        EXPECT_TRUE (f.heard.events.isEmpty());
    }

    // The sound pictures of the same formats still make images.
    for (const auto& [name, bytes] :
         { std::pair (juce::String ("sound-png.png"), pictureBytes (juce::PNGImageFormat(), 64, 48)),
           std::pair (juce::String ("sound-jpg.jpg"), pictureBytes (juce::JPEGImageFormat(), 64, 48)) })
    {
        SCOPED_TRACE (name);
        const auto picture = pictures / name;
        ASSERT_TRUE (picture.replaceWithData (bytes.getData(), bytes.getSize()));
        f.presets.setPackImage (0, picture, {}, nullptr);
        f.settle();
        EXPECT_EQ (f.presets.getPacks()[0]->imageName, picture.getFileNameWithoutExtension());
        EXPECT_EQ (f.presets.getPacks()[0]->image.getWidth(), 200);
        EXPECT_EQ (f.presets.getPacks()[0]->image.getHeight(), 150);
    }
}

// The image cache is read with the library file at every start: a damaged cached image leaves its
// pack without a picture, and the host running.
TEST (PackImage, ADamagedCachedImageLeavesThePackWithoutPicture)
{
    NEEDS_STORAGE();
    PackFixture f;

    for (const auto& [name, bytes] : damagedPictures())
    {
        SCOPED_TRACE (name);
        const auto stem = juce::File::createLegalFileName (name).replaceCharacter ('.', '-');
        ASSERT_TRUE (KVPresetManagerTestAccess::imageCacheFolder (f.presets)
                         .getChildFile (stem + ".png")
                         .replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (KVPresetManagerTestAccess::libraryFile (f.presets).replaceWithText (
            "<" + KVGlobal::presetLibraryXmlTag + " v=\"2\"><Favorite/><Packs><Pack name=\"P\" image=\"" + stem
            + "\"/></Packs></" + KVGlobal::presetLibraryXmlTag + ">"));
        f.presets.updateContent();
        ASSERT_EQ (f.presets.getPacks().size(), 1u);
        EXPECT_FALSE (f.presets.getPacks()[0]->image.isValid());
    }
}

// GIF covers are read by giflib, record by record, never by JUCE's GIF decoder: the first frame,
// with its transparent colour.
TEST (PackImage, GifPicturesAreReadWithTheirTransparency)
{
    struct Case
    {
        const char* name;
        uint8_t control; // the graphics control block's flags: 1 marks colour 0 transparent
        juce::Colour expected;
    };
    const Case cases[] = { { "opaque", 0x00, juce::Colours::red }, { "transparent", 0x01, juce::Colour() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 1 x 1, two colours (red, black), the one pixel colour 0.
        const uint8_t gif[] = { 'G',       'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80,
                                0x00,      0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                c.control, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                0x00,      0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b };
        const auto image = KVPictureFile::decode (gif, sizeof (gif));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1);
        EXPECT_EQ (image.getHeight(), 1);
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), c.expected.getARGB());
        // Cut anywhere before its last byte, the same file is refused or read whole, never past its end.
        for (size_t cut = 0; cut + 1 < sizeof (gif); ++cut)
            KVPictureFile::decode (gif, cut);
    }
}

// A FIFO where a picture is read (a cached pack image, read with the library file on the message
// thread at every start; a picture chosen for a pack, read by its job) is never opened for reading:
// the read returns at once, as for any picture that cannot be read.
TEST (PackImage, AFifoForAPictureIsRefusedAtOnce)
{
    NEEDS_STORAGE();
    PackFixture f;
    const auto cached = KVPresetManagerTestAccess::imageCacheFolder (f.presets).getChildFile ("pipe.png");
    ASSERT_EQ (::mkfifo (cached.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (KVPresetManagerTestAccess::libraryFile (f.presets).replaceWithText (
        "<" + KVGlobal::presetLibraryXmlTag + " v=\"2\"><Favorite/><Packs><Pack name=\"P\" image=\"pipe\"/></Packs></"
        + KVGlobal::presetLibraryXmlTag + ">"));

    EXPECT_TRUE (KVTest::returnsUnaided ([&] { f.presets.updateContent(); }, KVTest::openWriterOf (cached)));
    ASSERT_EQ (f.presets.getPacks().size(), 1u);
    EXPECT_FALSE (f.presets.getPacks()[0]->image.isValid());

    KVTest::TempFolder pictures;
    const auto chosen = pictures / "chosen.png";
    ASSERT_EQ (::mkfifo (chosen.getFullPathName().toRawUTF8(), 0600), 0);
    KVPresetManagerTestAccess::packs (f.presets)[0]->imageName = "kept";
    while (!f.model.getPopupController().getOpenMessages().empty())
        f.model.getPopupController().answerTopMessage (0);

    EXPECT_TRUE (KVTest::returnsUnaided (
        [&]
        {
            f.presets.setPackImage (0, chosen, {}, nullptr);
            f.settle();
        },
        KVTest::openWriterOf (chosen)));
    EXPECT_EQ (f.popups (KVPopupType::imageLoadFailed), 1);
    EXPECT_EQ (f.presets.getPacks()[0]->imageName, "kept");
}

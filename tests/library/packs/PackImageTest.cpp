// Pack images: scaling into the 200-pixel box, PNG files under the first free name, clearing, and
// jobs whose pack or editor goes while they run.
#include "library/CreatePackImageJob.h"
#include "tests/library/packs/PackFixture.h"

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

        const auto& pack = *f.presets.packs[0];
        EXPECT_EQ (pack.imageName, picture.getFileNameWithoutExtension());
        EXPECT_EQ (pack.image.getWidth(), c.expectedW);
        EXPECT_EQ (pack.image.getHeight(), c.expectedH);
        const auto png = f.presets.imageCacheFolder.getChildFile (picture.getFileNameWithoutExtension() + ".png");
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

    EXPECT_EQ (f.presets.packs[0]->imageName, "cover(3)");
    EXPECT_EQ (f.presets.packs[1]->imageName, "cover(2)");
    for (auto name : { "cover.png", "cover(2).png", "cover(3).png" })
        EXPECT_EQ (pngSize (f.presets.imageCacheFolder.getChildFile (name)), std::make_pair (200, 100)) << name;

    // An image without a file is named "img"; a picture's odd name is made one plain file name.
    juce::Image given (juce::Image::ARGB, 10, 40, true);
    f.presets.setPackImage (0, {}, given, nullptr);
    f.settle();
    EXPECT_EQ (f.presets.packs[0]->imageName, "img");
    EXPECT_EQ (pngSize (f.presets.imageCacheFolder.getChildFile ("img.png")), std::make_pair (50, 200));

    const auto dots = pictures / "..png";
    writePicture (dots, 8, 8);
    f.presets.setPackImage (1, dots, {}, nullptr);
    f.settle();
    EXPECT_EQ (f.presets.packs[1]->imageName, "img(2)");
}

TEST (PackImage, ClearingAndThePendingImage)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto art = pictures / "art.png";
    writePicture (art, 20, 20);
    f.addPack ("A", {});
    f.presets.packs[0]->imageName = "old";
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
    EXPECT_TRUE (f.presets.packs[0]->imageName.isEmpty());
    EXPECT_EQ (f.heard.events[2], "image 0");
    EXPECT_TRUE (f.libraryText().contains ("image=\"\""));
    EXPECT_TRUE (f.presets.imageCacheFolder.getChildFile ("art.png").existsAsFile()) << "image files stay";
}

TEST (PackImage, APictureThatCannotBeReadIsReported)
{
    NEEDS_STORAGE();
    PackFixture f;
    KVTest::TempFolder pictures;
    const auto broken = pictures / "broken.png";
    ASSERT_TRUE (broken.replaceWithText ("not a picture"));
    f.addPack ("A", {});
    f.presets.packs[0]->imageName = "kept";
    f.heard.events.clear();

    f.presets.setPackImage (0, broken, {}, nullptr);
    f.settle();
    EXPECT_EQ (f.popups (KVPopupType::imageLoadFailed), 1);
    EXPECT_EQ (f.presets.packs[0]->imageName, "kept");
    EXPECT_TRUE (f.heard.events.isEmpty());
    EXPECT_FALSE (f.presets.imageCacheFolder.getChildFile ("broken.png").exists());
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

    ASSERT_EQ (f.presets.packs.size(), 1u);
    EXPECT_TRUE (f.presets.packs[0]->imageName.isEmpty()) << "the pack that moved into place keeps its image";
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "folder" })) << "the results are dropped";

    // The whole model goes while a job runs.
    auto other = std::make_unique<KVProcessor>();
    auto& library = other->manager.presetManager;
    library.packs.push_back (std::make_unique<KVPresetManager::Pack>());
    library.setPackImage (0, big, {}, nullptr);
    other.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
}

// The preset library in process: identifiers and files, the library file, saving, loading,
// previews and the start-up rules.
#include "core/KVProcessor.h"
#include "shared/KVLook.h"
#include "shared/KVStateXml.h"
#include "tests/core/FreshStorage.h"
#include "tests/library/presets/ReadOnlyFolder.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Turns each callback into one string such as "loaded UOne", kept in call order, so a test can
// compare the whole sequence at once. An empty id leaves the trailing space in "previewed ". The
// recorder is declared after the fixture and so dies before the preset manager, which is why tests
// remove it before they end.
struct Announcements : KVPresetManager::Listener
{
    void loadedPresetChanged (juce::String id) override { events.add ("loaded " + id); }
    void previewedPresetChanged (juce::String id) override { events.add ("previewed " + id); }
    void preloadedPresetUpdated (juce::String id) override { events.add ("preloaded " + id); }
    juce::StringArray events;
};

// Member order matters: storage is built before the processor that reads from it and is destroyed
// after it. A test may reset the processor early to finish pending writes, while the storage stays
// in place for a second instance to read.
struct Fixture
{
    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    // This reference and the next point into the object that processor owns, so neither may be
    // used after processor.reset(). Values needed later are copied out first.
    KVManager& model = processor->getManager();
    KVPresetManager& presets = model.getPresetManager();

    // Writes the whole model into one string, so that two moments can be compared with a plain
    // equality check.
    juce::String state()
    {
        juce::XmlElement root (KVGlobal::presetXmlTag);
        model.saveStateToXml (&root, true);
        return root.toString();
    }

    // An empty text matches any open message of the given type; otherwise the text must be equal
    // in full.
    bool hasPopup (KVPopupType type, const juce::String& text = {})
    {
        for (const auto& m : model.getPopupController().getOpenMessages())
            if (m.type == type && (text.isEmpty() || m.text == text))
                return true;
        return false;
    }

    // Places a minimal preset where the manager itself looks for the id. The extra text is pasted
    // into the opening tag, so it must be well-formed attributes, and must not repeat v or pv. The
    // parent folder is made first because an id such as "IBeats/one" lies in a pack folder. A
    // failed ASSERT leaves this helper but not the calling test.
    void writePreset (const juce::String& id, const juce::String& extra = {})
    {
        auto root = juce::parseXML ("<" + KVGlobal::presetXmlTag + " v=\"2\" pv=\"1.2.0\" " + extra + "/>");
        ASSERT_NE (root, nullptr);
        ASSERT_TRUE (presets.getPresetFile (id).getParentDirectory().createDirectory());
        ASSERT_TRUE (KVStateXml::writeDocument (*root, presets.getPresetFile (id)));
    }
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so a helper function would
// only end itself. It comes before the storage is built, so nothing touches the disk when the
// storage is not available.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"
} // namespace

TEST (KVPresetManager, IdentifiersMapToFilesInTheirOriginsFolder)
{
    NEEDS_STORAGE();
    Fixture f;
    auto& p = f.presets;

    // The first letter picks the folder and the rest is the file name. X has no folder of its own
    // and falls to the user folder, so "Ubass" and "Xbass" share one file.
    EXPECT_EQ (p.getPresetFile ("Ubass"), KVPresetManagerTestAccess::userFolder (p).getChildFile ("bass.kvq"));
    EXPECT_EQ (p.getPresetFile ("Xbass"), KVPresetManagerTestAccess::userFolder (p).getChildFile ("bass.kvq"));
    EXPECT_EQ (p.getPresetFile ("FINIT"), KVPresetManagerTestAccess::factoryFolder (p).getChildFile ("INIT.kvq"));
    EXPECT_EQ (p.getPresetFile ("IMy Pack/lead"),
               KVPresetManagerTestAccess::importedFolder (p).getChildFile ("My Pack/lead.kvq"));

    // Names from documents or the library file never reach outside the preset folders.
    for (auto id : { "U../escape", "F../../escape", "I../x", "IMy Pack/../../x", "U/abs", "Ua/b", "U", "", "I/x",
                     "Ua\\b", "I./x" })
        EXPECT_EQ (p.getPresetFile (id), juce::File()) << id;

    // Drops the origin letter and, for a pack preset, the folder as well. Digits, spaces and
    // dashes in the name stay as they are.
    EXPECT_EQ (KVPresetManager::displayName ("IMy Pack/lead"), "lead");
    EXPECT_EQ (KVPresetManager::displayName ("Ulead"), "lead");
    EXPECT_EQ (KVPresetManager::displayName ("FFuture Beat 02 - 110bpm"), "Future Beat 02 - 110bpm");
}

// Runs of digits compare as numbers and case is ignored, which gives b2, B3, b10. A plain
// character comparison would give B3, b10, b2.
TEST (KVPresetManager, SetsFollowNaturalOrderIgnoringCase)
{
    NEEDS_STORAGE();
    Fixture f;
    for (auto name : { "b10", "b2", "B3" })
        f.writePreset ("U" + juce::String (name));
    // The files were written without the manager's knowledge, so it has to scan the folders before
    // getUserIds can list them.
    f.presets.updateContent();
    juce::StringArray order;
    for (const auto& id : f.presets.getUserIds())
        order.add (id);
    EXPECT_EQ (order, juce::StringArray ({ "Ub2", "UB3", "Ub10" }));
}

TEST (KVPresetManager, TagsAreTheirLeadingNumberLimitedToTheTagList)
{
    const auto last = KVLook::presetTags.size() - 1;
    // The table below is written for a last tag of 68. Stopping here makes a changed tag list show
    // up as one clear failure instead of several confusing ones.
    ASSERT_EQ (last, 68);
    // The large and negative values guard the order of the steps: limit first, narrow to eight
    // bits after. Narrowed first, 256 would become 0, 300 would become 44, and -300 would become
    // 212 and end at 68 instead of 0. Text without a leading number reads as 0, and "12x" as 12.
    const struct
    {
        const char* stored;
        int tag;
    } cases[] = { { "7", 7 },  { "68", 68 },  { "69", last }, { "300", last }, { "256", last },
                  { "-1", 0 }, { "-300", 0 }, { "abc", 0 },   { "12x", 12 } };

    for (const auto& c : cases)
    {
        juce::XmlElement root ("p");
        // The index passed to readTag selects the attribute: 1 reads t1.
        root.setAttribute ("t1", c.stored);
        EXPECT_EQ (KVPresetManager::readTag (root, 1), c.tag) << c.stored;
    }

    // A missing attribute gives 0, the same as text that is no number, so a caller cannot tell the
    // two apart.
    EXPECT_EQ (KVPresetManager::readTag (*juce::parseXML ("<p/>"), 0), 0) << "missing";
}

// Compares the complete text, so a change of line ends, indentation, attribute order or wrapping
// fails here even if the XML still means the same.
TEST (KVPresetManager, LibraryFileIsWrittenExactly)
{
    NEEDS_STORAGE();
    Fixture f;
    f.writePreset ("IBeats/one");
    // Given out of order on purpose. The set sorts them, which puts the F identifier first and Ub2
    // before Ub10 in the expected text.
    KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Ub10", "FFuture Beat 02 - 110bpm", "Ub2" };
    auto pack = std::make_unique<KVPresetManager::Pack>();
    pack->name = "Beats";
    pack->author = "Me & you";
    pack->description = "Two";
    pack->sfolder = "Beats";
    pack->ids = { "IBeats/one" };
    KVPresetManagerTestAccess::packs (f.presets).push_back (std::move (pack));

    f.presets.saveContent();
    // The file need not exist when saveContent returns, so the message loop runs until it appears.
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&] { return KVPresetManagerTestAccess::libraryFile (f.presets).existsAsFile(); }));
    f.processor.reset(); // the writer finishes before the model goes

    // Fixes the details a parser would not notice: CRLF line ends, two spaces per level, the
    // ampersand written as an entity, and the empty image attribute written out on a wrapped line
    // of its own.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
        "<Zentrova.Tavorin_PresetLibrary v=\"2\">\r\n"
        "  <Favorite>\r\n"
        "    <F>FFuture Beat 02 - 110bpm</F>\r\n"
        "    <F>Ub2</F>\r\n"
        "    <F>Ub10</F>\r\n"
        "  </Favorite>\r\n"
        "  <Packs>\r\n"
        "    <Pack name=\"Beats\" author=\"Me &amp; you\" description=\"Two\" sfolder=\"Beats\"\r\n"
        "          image=\"\">\r\n"
        "      <P>IBeats/one</P>\r\n"
        "    </Pack>\r\n"
        "  </Packs>\r\n"
        "</Zentrova.Tavorin_PresetLibrary>\r\n";
    EXPECT_EQ (KVStorage::getInstance().getPresetsFolder().getChildFile ("library.kvx").loadFileAsString(), expected);
}

TEST (KVPresetManager, LibraryFileReadingFollowsItsRules)
{
    NEEDS_STORAGE();
    Fixture f;
    f.writePreset ("IBeats/one");
    // Replaces the library file and makes the manager read it again. The sets are not reset
    // between calls, so the steps below build on one another: the foreign and damaged files are
    // checked against what the first document left behind.
    const auto read = [&] (const juce::String& text)
    {
        ASSERT_TRUE (KVPresetManagerTestAccess::libraryFile (f.presets).replaceWithText (text));
        f.presets.updateContent();
    };

    // Root tag in another case; only the first Favorite; a pack without sfolder; a dropped entry.
    read ("<zentrova.tavorin_presetlibrary><Favorite><F>Ua</F><X>Ub</X></Favorite><Favorite><F>Uc</F></Favorite>"
          "<Packs><Pack name=\"Beats\" image=\"../../escape\"><P>IBeats/one</P><P>IBeats/gone</P></Pack></Packs>"
          "</zentrova.tavorin_presetlibrary>");
    // Child elements count whatever their tag, so X adds Ub, while the second Favorite is passed
    // over and Uc never appears. Neither Ua nor Ub has a file: favourites are kept without one.
    EXPECT_EQ (f.presets.getFavouriteIds(), (KVPresetManager::IdSet{ "Ua", "Ub" }));
    ASSERT_EQ (f.presets.getPacks().size(), 1u);
    // A pack without sfolder takes its name instead.
    EXPECT_EQ (f.presets.getPacks()[0]->sfolder, "Beats");
    // An image name that leads out of the folder is read as empty, and the pack itself is kept.
    EXPECT_EQ (f.presets.getPacks()[0]->imageName, "");
    // Unlike favourites, pack entries need an existing preset file, so "IBeats/gone" is dropped.
    EXPECT_EQ (f.presets.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IBeats/one" }));

    // A foreign or damaged file keeps everything.
    read ("<Other><Favorite/><Packs/></Other>");
    // The foreign document holds an empty Favorite and an empty Packs. Had its root tag been
    // accepted, both parts would have been cleared.
    EXPECT_EQ (f.presets.getFavouriteIds().size(), 2u);
    read ("<not xml");
    EXPECT_EQ (f.presets.getPacks().size(), 1u);

    // Missing children empty their part.
    read ("<Zentrova.Tavorin_PresetLibrary><Favorite><F>Ux</F></Favorite></Zentrova.Tavorin_PresetLibrary>");
    // With the right root tag the file decides both parts, so a missing Packs means no packs
    // rather than no change.
    EXPECT_TRUE (f.presets.getPacks().empty());
    read ("<Zentrova.Tavorin_PresetLibrary/>");
    EXPECT_TRUE (f.presets.getFavouriteIds().empty());
}

TEST (KVPresetManager, FavouritesAndPacksRoundTrip)
{
    NEEDS_STORAGE();
    KVPresetManager::IdSet favourites;
    {
        Fixture f;
        f.writePreset ("IKit/a");
        f.writePreset ("IKit/b");
        KVPresetManagerTestAccess::favouriteIds (f.presets) = { "Ux", "IKit/a" };
        auto pack = std::make_unique<KVPresetManager::Pack>();
        pack->name = "Kit";
        // Differs from the pack name, so reading it back cannot succeed through the fallback to
        // the name.
        pack->sfolder = "Kit samples";
        pack->ids = { "IKit/b", "IKit/a" };
        KVPresetManagerTestAccess::packs (f.presets).push_back (std::move (pack));
        f.presets.saveContent();
        // Copied before the reset, since f.presets is no longer valid after it.
        favourites = f.presets.getFavouriteIds();
        // Ends the first instance so that its pending write is on disk before the next one reads
        // the library. The fixture's storage is still alive and both use the same folders.
        f.processor.reset();

        // A new instance reads what the last one wrote.
        KVProcessor again;
        auto& p = again.getManager().getPresetManager();
        EXPECT_EQ (p.getFavouriteIds(), favourites);
        ASSERT_EQ (p.getPacks().size(), 1u);
        EXPECT_EQ (p.getPacks()[0]->sfolder, "Kit samples");
        EXPECT_EQ (p.getPacks()[0]->ids, (KVPresetManager::IdSet{ "IKit/a", "IKit/b" }));
    }
}

// Factory names are compared without the origin letter and without regard to case. Among user
// presets a name that differs only in case counts as the same preset, and the spelling saved first
// is kept.
TEST (KVPresetManager, SavingRefusesFactoryNamesAndKeepsOneSpellingPerName)
{
    NEEDS_STORAGE();
    Fixture f;
    f.writePreset ("FDeep House");
    // Writing the file does not put it into the manager's set, and no scan follows, so the
    // identifier is added by hand.
    KVPresetManagerTestAccess::factoryIds (f.presets).insert ("FDeep House");

    // The first three are the factory name in other spellings and under other letters. The last
    // two are refused because they do not lead to a usable file.
    for (auto id : { "UDeep House", "Udeep house", "XDEEP HOUSE", "", "U../x" })
        EXPECT_FALSE (f.presets.savePreset (id, { 0, 0, 0 })) << id;
    EXPECT_FALSE (KVPresetManagerTestAccess::userFolder (f.presets).getChildFile ("Deep House.kvq").exists());
    EXPECT_TRUE (f.presets.savePreset ("FDeep House", { 1, 2, 3 })) << "factory identifiers are not compared";

    ASSERT_TRUE (f.presets.savePreset ("UBeat", { 4, 5, 6 }));
    ASSERT_TRUE (f.presets.savePreset ("Ubeat", { 7, 8, 9 }));
    // Both saves went into one file. The loaded identifier keeps the capital B, yet tag 0 is 7, so
    // the content comes from the second save.
    EXPECT_EQ (
        KVPresetManagerTestAccess::userFolder (f.presets).findChildFiles (juce::File::findFiles, false, "*.kvq").size(),
        1);
    EXPECT_EQ (f.presets.getLoadedPreset(), "UBeat");
    EXPECT_EQ (KVPresetManager::readTag (*KVStateXml::readOuterElement (f.presets.getPresetFile ("UBeat")), 0), 7);

    // Saving makes the pack folder if it is not there yet.
    EXPECT_TRUE (f.presets.savePreset ("INew Pack/first", { 0, 0, 0 }));
    EXPECT_TRUE (
        KVPresetManagerTestAccess::importedFolder (f.presets).getChildFile ("New Pack/first.kvq").existsAsFile());
}

TEST (KVPresetManager, AFailedSaveLeavesTheOldFile)
{
    NEEDS_STORAGE();
    Fixture f;
    f.model.getSequencer().setMasterVolume (33);
    ASSERT_TRUE (f.presets.savePreset ("UKeep", { 1, 0, 0 }));
    const auto before = f.presets.getPresetFile ("UKeep").loadFileAsString();

    // The changed volume and tag make sure that an overwritten file would differ from the text
    // kept in before.
    f.model.getSequencer().setMasterVolume (77);
    {
        // Lives in a scope of its own, which ends before the folder is examined below.
        ReadOnlyFolder readOnly (KVPresetManagerTestAccess::userFolder (f.presets));
        if (!readOnly.active)
            GTEST_SKIP() << "cannot make a folder read-only here";
        EXPECT_FALSE (f.presets.savePreset ("UKeep", { 2, 0, 0 }));
        EXPECT_FALSE (f.presets.savePreset ("UOther", { 2, 0, 0 }));
    }
    EXPECT_EQ (f.presets.getPresetFile ("UKeep").loadFileAsString(), before);
    // The pattern matches any file name, so a count of 1 rules out both a stored UOther and a
    // temporary file left by either failed save.
    EXPECT_EQ (
        KVPresetManagerTestAccess::userFolder (f.presets).findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// The document is refused as a whole: the user is told, the loaded identifier stays and nothing
// from the file reaches the model.
TEST (KVPresetManager, APresetOfANewerFormatIsNotTakenAsLoaded)
{
    NEEDS_STORAGE();
    Fixture f;
    f.writePreset ("UFuture", "t0=\"5\"");
    auto root = KVStateXml::readDocument (f.presets.getPresetFile ("UFuture"));
    // Raised afterwards because writePreset puts v="2" into the tag, and XML does not allow the
    // same attribute twice.
    root->setAttribute ("v", 3);
    ASSERT_TRUE (KVStateXml::writeDocument (*root, f.presets.getPresetFile ("UFuture")));

    const auto before = f.state();
    f.model.loadPreset ("UFuture");
    EXPECT_TRUE (f.hasPopup (KVPopupType::newerVersion));
    EXPECT_EQ (f.presets.getLoadedPreset(), "FINIT");
    EXPECT_EQ (f.state(), before);
}

// Loading and preloading fail in the same way. The message carries the display name, so "INo
// Pack/none" is reported as "none", and listeners hear nothing.
TEST (KVPresetManager, LoadingAMissingPresetReportsItsNameAndChangesNothing)
{
    NEEDS_STORAGE();
    Fixture f;
    Announcements a;
    f.presets.addListener (&a);
    f.model.loadPreset ("UNowhere");
    f.presets.preloadPreset ("INo Pack/none");
    EXPECT_TRUE (f.hasPopup (KVPopupType::presetLoadFailed, "Nowhere"));
    EXPECT_TRUE (f.hasPopup (KVPopupType::presetLoadFailed, "none"));
    EXPECT_TRUE (a.events.isEmpty());
    f.presets.removeListener (&a);
}

TEST (KVPresetManager, PreloadReadsSamplesAndTags)
{
    NEEDS_STORAGE();
    Fixture f;
    f.writePreset ("UHead", "s0=\"Factory Samples/Drums/Beat.wav\" s3=\"/elsewhere/x.wav\" t0=\"3\" t1=\"300\"");
    Announcements a;
    f.presets.addListener (&a);
    f.presets.preloadPreset ("UHead");
    const auto& h = f.presets.getPreloadedHeader();
    EXPECT_EQ (h.id, "UHead");
    // A relative sample path is resolved against the library folder, an absolute one is taken as
    // it stands, and a missing attribute leaves an empty file.
    EXPECT_EQ (h.samples[0].file,
               KVStorage::getInstance().getLibraryFolder().getChildFile ("Factory Samples/Drums/Beat.wav"));
    EXPECT_EQ (h.samples[3].file, juce::File ("/elsewhere/x.wav"));
    EXPECT_EQ (h.samples[1].file, juce::File());
    // The three values show the three cases: 3 is taken as stored, 300 is limited to 68, and the
    // absent t2 becomes 0.
    EXPECT_EQ (h.tags, (std::array<uint8_t, 3>{ 3, 68, 0 })) << "300 is limited to the last tag";
    EXPECT_EQ (a.events, juce::StringArray ({ "preloaded UHead" }));
    f.presets.removeListener (&a);
}

namespace
{
// Gives every state its own volume, so one number tells whose state is active: 40 for UOne, 70 for
// UTwo, 55 for the live state. The step set last is in neither preset and shows whether more than
// the volume comes back. UTwo was saved last and is therefore the loaded preset. The constructor
// uses EXPECT because ASSERT needs a function that returns void.
struct PreviewFixture : Fixture
{
    PreviewFixture()
    {
        model.getSequencer().setMasterVolume (40);
        EXPECT_TRUE (presets.savePreset ("UOne", { 1, 0, 0 }));
        model.getSequencer().setMasterVolume (70);
        EXPECT_TRUE (presets.savePreset ("UTwo", { 2, 0, 0 }));
        model.getSequencer().setMasterVolume (55);
        model.getSequencer().setTrackActiveOnStep (2, 5, true);
    }
};
} // namespace

TEST (KVPresetManager, APreviewRestoresTheWholeStateAndStopsWhatItStarted)
{
    NEEDS_STORAGE();
    PreviewFixture f;
    Announcements a;
    f.presets.addListener (&a);
    const auto before = f.state();
    ASSERT_FALSE (f.model.getPlayhead().isPlaying());

    f.presets.previewPreset ("UOne");
    EXPECT_TRUE (f.presets.isPreviewing());
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), 40);
    EXPECT_TRUE (f.model.getPlayhead().isPlaying()) << "the preview starts the transport";

    f.presets.previewPreset ("UOne"); // the same preset again changes nothing
    // Moving from one preview to the next must not take UOne's state as the one to return to; the
    // comparison with before checks that.
    f.presets.previewPreset ("UTwo");
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), 70);
    EXPECT_TRUE (f.model.getPlayhead().isPlaying());

    // An empty identifier ends the preview.
    f.presets.previewPreset ({});
    EXPECT_FALSE (f.presets.isPreviewing());
    EXPECT_FALSE (f.model.getPlayhead().isPlaying()) << "the preview stops what it started";
    EXPECT_EQ (f.state(), before);
    EXPECT_EQ (f.presets.getLoadedPreset(), "UTwo") << "the last save stays the loaded preset";
    // Four calls make three events, since the repeated UOne is silent. The end of the preview is
    // announced with an empty identifier.
    EXPECT_EQ (a.events, juce::StringArray ({ "previewed UOne", "previewed UTwo", "previewed " }));
    f.presets.removeListener (&a);
}

// The transport was running before the preview, so ending the preview has nothing to stop. The
// state still goes back to volume 55.
TEST (KVPresetManager, APreviewWhilePlayingLeavesTheTransportRunning)
{
    NEEDS_STORAGE();
    PreviewFixture f;
    f.model.getPlayhead().setPlaying (true);
    f.presets.previewPreset ("UOne");
    f.presets.previewPreset ({});
    EXPECT_TRUE (f.model.getPlayhead().isPlaying());
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), 55);
}

// Saving accepts the previewed state: the volume stays at UOne's 40 and does not return to 55. The
// playback that the preview started goes on, whereas loading a preset stops it.
TEST (KVPresetManager, SavingDuringAPreviewKeepsThePreviewedState)
{
    NEEDS_STORAGE();
    PreviewFixture f;
    f.presets.previewPreset ("UOne");
    ASSERT_TRUE (f.presets.savePreset ("UThree", { 0, 0, 0 }));
    EXPECT_FALSE (f.presets.isPreviewing());
    EXPECT_EQ (f.presets.getLoadedPreset(), "UThree");
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), 40);
    EXPECT_TRUE (f.model.getPlayhead().isPlaying()) << "the transport is not touched";
}

// The result has to be UTwo's 70. A value of 55 would mean the preview's restore ran after the
// load, and 40 that the preview was never replaced.
TEST (KVPresetManager, LoadingDuringAPreviewReplacesIt)
{
    NEEDS_STORAGE();
    PreviewFixture f;
    f.presets.previewPreset ("UOne");
    f.model.loadPreset ("UTwo");
    EXPECT_FALSE (f.presets.isPreviewing());
    EXPECT_FALSE (f.model.getPlayhead().isPlaying()) << "the playback the preview started stops";
    EXPECT_EQ (f.model.getSequencer().getMasterVolume(), 70);
    EXPECT_EQ (f.presets.getLoadedPreset(), "UTwo");
    EXPECT_EQ (f.presets.getLoadedTags(), (std::array<uint8_t, 3>{ 2, 0, 0 }));
}

// The failure comes before anything is switched, so there is no preview to end and no event to
// undo.
TEST (KVPresetManager, APreviewOfAMissingPresetReportsAndAnnouncesNothing)
{
    NEEDS_STORAGE();
    PreviewFixture f;
    Announcements a;
    f.presets.addListener (&a);
    f.presets.previewPreset ("UMissing");
    EXPECT_FALSE (f.presets.isPreviewing());
    EXPECT_TRUE (f.hasPopup (KVPopupType::presetLoadFailed, "Missing"));
    EXPECT_TRUE (a.events.isEmpty());
    f.presets.removeListener (&a);
}

TEST (KVPresetManager, InitIsRewrittenUnlessItIsCurrent)
{
    NEEDS_STORAGE();
    // Stands alone, without the fixture, because each processor below must be built after its INIT
    // file is in place.
    FreshStorage storage;
    const auto init = KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory/INIT.kvq");

    // Only an equal version keeps the file. 1.3.0 is rewritten just like 1.1.9, so the check is
    // for equality and not for age, and a file without a version counts as different.
    for (auto [pv, rewritten] :
         { std::pair<const char*, bool>{ "1.2.0", false }, { "1.1.9", true }, { "1.3.0", true }, { nullptr, true } })
    {
        auto root = std::make_unique<juce::XmlElement> (KVGlobal::presetXmlTag);
        // A trace that a rewrite wipes out: if it is still there after the processor is built, the
        // file was left alone.
        root->setAttribute ("marker", 1);
        if (pv != nullptr)
            root->setAttribute ("pv", pv);
        ASSERT_TRUE (init.getParentDirectory().createDirectory());
        ASSERT_TRUE (KVStateXml::writeDocument (*root, init));

        KVProcessor p;
        EXPECT_EQ (!KVStateXml::readOuterElement (init)->hasAttribute ("marker"), rewritten) << (pv ? pv : "none");
        EXPECT_EQ (p.getManager().getPresetManager().getLoadedPreset(), "FINIT") << "INIT existed: nothing is loaded";
        // The INIT file lies in the factory folder but is not listed among the factory presets.
        EXPECT_EQ (p.getManager().getPresetManager().getFactoryIds().count ("FINIT"), 0u);
    }
}

TEST (KVPresetManager, APluginScanDoesNotUseUpTheFirstRun)
{
    NEEDS_STORAGE();
    FreshStorage storage;
    {
        KVProcessor scan;
    } // a host's scan builds an instance that never plays

    // The default preset's identifier begins with its origin letter, which is no part of the file
    // name and is cut off here.
    const auto preset = KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory").getChildFile (
        KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
    ASSERT_TRUE (KVStateXml::writeDocument (juce::XmlElement (KVGlobal::presetXmlTag), preset));
    {
        KVProcessor inserted;
        // The default preset loads as the instance is first asked to play, on the message thread.
        inserted.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> block (inserted.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        inserted.processBlock (block, midi);
        // processBlock does not load the preset itself. The load waits for the message thread, so
        // the loop has to run until it is no longer due.
        KVTest::runMessageLoopUntil ([&] { return !inserted.getManager().getPresetManager().isFirstStartPresetDue(); });
        EXPECT_EQ (inserted.getManager().getPresetManager().getLoadedPreset(), KVGlobal::defaultPreset);
        inserted.releaseResources();
    }
    // The first start was used up by the instance that played, so this one begins with INIT
    // although the default preset is still on disk.
    KVProcessor later;
    EXPECT_EQ (later.getManager().getPresetManager().getLoadedPreset(), "F" + KVGlobal::initPresetName);
}

TEST (KVPresetManager, PresetFoldersThatCannotBeMadeAreReportedAndSkipTheLibrary)
{
    NEEDS_STORAGE();
    FreshStorage storage;
    // A file where the preset folders belong.
    ASSERT_TRUE (KVStorage::getInstance().getPresetsFolder().getParentDirectory().createDirectory());
    // With a plain file at this path no folder can be made there, and the start-up has to cope
    // with that.
    ASSERT_TRUE (KVStorage::getInstance().getPresetsFolder().replaceWithText ("not a folder"));

    KVProcessor p;
    const auto& messages = p.getManager().getPopupController().getOpenMessages();
    EXPECT_TRUE (std::any_of (messages.begin(), messages.end(),
                              [] (const auto& m) { return m.type == KVPopupType::presetSystemFailed; }));
    // The library is skipped, yet the manager still names INIT as loaded, so callers find a usable
    // identifier.
    EXPECT_TRUE (p.getManager().getPresetManager().getFactoryIds().empty());
    EXPECT_EQ (p.getManager().getPresetManager().getLoadedPreset(), "F" + KVGlobal::initPresetName);
    EXPECT_TRUE (KVStorage::getInstance().getPresetsFolder().existsAsFile()) << "nothing is replaced";
}

TEST (KVPresetManager, SavesInARowEndWithTheLastLibrary)
{
    NEEDS_STORAGE();
    Fixture f;
    for (int i = 0; i < 50; ++i)
    {
        KVPresetManagerTestAccess::favouriteIds (f.presets).insert ("UFavourite " + juce::String (i));
        f.presets.saveContent(); // each save is a copy taken now; the sets may change at once
    }
    // A copy, not a reference, because the next line destroys the manager.
    const auto expected = f.presets.getFavouriteIds();
    f.processor.reset(); // the last waiting write is made before the model goes

    KVProcessor again;
    EXPECT_EQ (again.getManager().getPresetManager().getFavouriteIds(), expected);
    const auto root =
        KVStateXml::readDocument (KVStorage::getInstance().getPresetsFolder().getChildFile ("library.kvx"));
    ASSERT_NE (root, nullptr) << "the file is whole";
    // Counted in the file itself: a set would hide an entry written twice, and the names run from
    // 0 to 49.
    EXPECT_EQ (root->getChildByName ("Favorite")->getNumChildElements(), 50);
}

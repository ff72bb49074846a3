// Deeply nested XML wherever the model reads a document: the host state, each library file and a
// preset file placed in the home before the model starts. Nothing reaches JUCE's recursive
// parser; a library file is set aside once with a message and rebuilt, the next start is quiet,
// and a refused state or preset leaves the model as it was with the message it has today.
#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/OpenMessages.h"
#include "tests/core/StateDocument.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// At seven bytes a level, the nested tags alone come to about 70 kB, 210 kB and 7 MB, so the cases
// vary the size of the document along with its depth.
const int depths[] = { 10000, 30000, 1000000 };

/** An XML document under `rootTag` whose one child nests `depth` levels deep. */
juce::MemoryBlock deepDocument (const juce::String& rootTag, int depth)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" << rootTag << " v=\"2\">";
    // All the opening tags come first and then as many closing ones, so the document is
    // well-formed however deep it is. A refusal cannot be put down to a tag left open.
    for (int i = 0; i < depth; ++i)
        out << "<D>";
    for (int i = 0; i < depth; ++i)
        out << "</D>";
    out << "</" << rootTag << ">\r\n";
    return out.getMemoryBlock();
}

// One file the model reads at its start: the name labels a failing case, and the root tag is what
// a document needs to pass as that kind of file, so that only its nesting is unusual.
struct LibraryFile
{
    const char* name;
    juce::File file;
    juce::String rootTag;
};

// The preset library lies in the presets folder and the other two directly in the storage folder,
// so a test must create the parent of the file at hand rather than one common folder.
std::vector<LibraryFile> libraryFiles()
{
    const auto& storage = vek::FileUtils::storagePath;
    return { { "slibrary.kvx", storage.getChildFile ("slibrary.kvx"), KVGlobal::sampleLibraryXmlTag },
             { "library.kvx", KVStorage::getInstance().getPresetsFolder().getChildFile ("library.kvx"),
               KVGlobal::presetLibraryXmlTag },
             { "defaults.kvx", storage.getChildFile ("defaults.kvx"), KVGlobal::defaultsXmlTag } };
}

// This is a macro because GTEST_SKIP returns from the function it stands in, which has to be the
// test itself. It must run before a test writes anything: FreshStorage clears nothing in a home
// that is not the runner's, and the test would go on to put its documents there.
#define NEEDS_TEST_HOME()                                                                                              \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"
} // namespace

TEST (HostileDocuments, ADeepLibraryFileIsSetAsideOnceAndRebuilt)
{
    NEEDS_TEST_HOME();

    for (const auto& library : libraryFiles())
    {
        for (const auto depth : depths)
        {
            SCOPED_TRACE (juce::String (library.name) + " nested " + juce::String (depth));
            // Declared first in the pass, it is destroyed last, after the models, and empties the
            // folders for the next of the nine cases. The paths from libraryFiles() stay valid,
            // but the folders themselves have to be created again each time.
            FreshStorage storage;
            const auto deep = deepDocument (library.rootTag, depth);
            ASSERT_TRUE (library.file.getParentDirectory().createDirectory());
            ASSERT_TRUE (library.file.replaceWithData (deep.getData(), deep.getSize()));
            const auto aside = library.file.getSiblingFile (library.file.getFileName() + ".damaged");

            {
                KVProcessor first;
                const auto told = messagesOf (first, KVPopupType::libraryFileSetAside);
                // This has to be an assertion that ends the test, since the next line indexes the
                // list. Exactly one also means that the two library files not written in this pass
                // raise no such message.
                ASSERT_EQ (told.size(), 1u);
                EXPECT_EQ (told[0].text, aside.getFileName());
            } // a library write still waiting is done when the model goes

            juce::MemoryBlock kept;
            ASSERT_TRUE (aside.loadFileAsData (kept));
            EXPECT_TRUE (kept == deep) << "set aside whole, for the user to look at";
            const auto rebuilt = KVStateXml::readDocument (library.file);
            ASSERT_NE (rebuilt, nullptr);
            EXPECT_TRUE (rebuilt->hasTagName (library.rootTag));

            // The copy set aside by the first start is still there. If this start set the file
            // aside again, the new copy would take the next free name, ending in 2, which is why
            // that name is checked too.
            KVProcessor next;
            EXPECT_TRUE (messagesOf (next, KVPopupType::libraryFileSetAside).empty());
            EXPECT_FALSE (library.file.getSiblingFile (library.file.getFileName() + ".damaged2").exists());
        }
    }
}

TEST (HostileDocuments, AnEarlierSetAsideFileIsNeverOverwritten)
{
    NEEDS_TEST_HOME();
    FreshStorage storage;
    const auto file = vek::FileUtils::storagePath.getChildFile ("defaults.kvx");
    const auto deep = deepDocument (KVGlobal::defaultsXmlTag, 10000);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // This takes the first name a set-aside file would get. The model has to move on to the name
    // ending in 2 and leave this text alone.
    ASSERT_TRUE (file.getSiblingFile ("defaults.kvx.damaged").replaceWithText ("earlier"));
    ASSERT_TRUE (file.replaceWithData (deep.getData(), deep.getSize()));

    KVProcessor p;
    const auto told = messagesOf (p, KVPopupType::libraryFileSetAside);
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].text, "defaults.kvx.damaged2");
    EXPECT_EQ (file.getSiblingFile ("defaults.kvx.damaged").loadFileAsString(), "earlier");
    EXPECT_EQ (file.getSiblingFile ("defaults.kvx.damaged2").getSize(), (juce::int64)deep.getSize());
}

TEST (HostileDocuments, ADeepHostStateLeavesTheStateAndSaysSo)
{
    NEEDS_TEST_HOME();
    FreshStorage storage;
    KVProcessor p;
    p.getManager().setEditorHeight (900, true);
    const auto before = stateDocument (p.getManager(), false)->toString();

    for (const auto depth : depths)
    {
        SCOPED_TRACE (depth);
        // One model serves all the depths, so messages from earlier passes may still be open.
        // Counting before and after shows that this state added exactly one.
        const auto open = messagesOf (p, KVPopupType::stateDamaged).size();
        juce::MemoryBlock blob;
        const auto text = deepDocument (KVGlobal::stateXmlTag, depth);
        // The blob has the layout JUCE's copyXmlToBinary writes: a four-byte marker, the length in
        // little-endian order, then the text. The length counts the text alone, without the single
        // byte appended after it.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32)text.getSize());
        blob.append ("VC2!", 4);
        blob.append (&length, 4);
        blob.append (text.getData(), text.getSize());
        blob.append ("", 1);

        p.setStateInformation (blob.getData(), (int)blob.getSize());
        EXPECT_EQ (stateDocument (p.getManager(), false)->toString(), before);
        EXPECT_EQ (messagesOf (p, KVPopupType::stateDamaged).size(), open + 1);
    }
}

TEST (HostileDocuments, ADeepPresetIsRefusedAndTheStateStays)
{
    NEEDS_TEST_HOME();
    const auto factory = KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory");
    const auto user = KVStorage::getInstance().getPresetsFolder().getChildFile ("User");

    for (const auto depth : depths)
    {
        SCOPED_TRACE (depth);
        FreshStorage storage;
        const auto deep = deepDocument (KVGlobal::presetXmlTag, depth);
        // A preset's name starts with one letter for its folder, F for Factory and U for User, and
        // the file name follows. Dropping that letter gives the file here, and "UDeep" below means
        // User/Deep.kvq.
        const auto defaultPreset = factory.getChildFile (KVGlobal::defaultPreset.substring (1) + ".kvq");
        const auto userPreset = user.getChildFile ("Deep.kvq");
        // Both files are in place before the model is built, so it finds the deep default preset
        // already there at its first start.
        for (const auto& file : { defaultPreset, userPreset })
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (deep.getData(), deep.getSize()));
        }

        // The first start loads the default preset once the instance is used: refused, INIT
        // stays, the user is told.
        KVProcessor p;
        auto& presets = p.getManager().getPresetManager();
        presets.loadFirstStartPreset();
        auto refusals = messagesOf (p, KVPopupType::presetLoadFailed);
        ASSERT_EQ (refusals.size(), 1u);
        EXPECT_EQ (refusals[0].text, KVGlobal::defaultPreset.substring (1));
        EXPECT_EQ (presets.getLoadedPreset(), "F" + KVGlobal::initPresetName);
        EXPECT_EQ (defaultPreset.getSize(), (juce::int64)deep.getSize()) << "a preset is never moved or changed";

        // A deep user preset, loaded and preloaded, leaves the state and the header as they were.
        p.getManager().setEditorHeight (900, true);
        // Taken after the height is set, so that the change made by the test itself is not counted
        // as one made by the refused presets.
        const auto before = stateDocument (p.getManager(), false)->toString();
        p.getManager().loadPreset ("UDeep");
        presets.preloadPreset ("UDeep");
        EXPECT_EQ (stateDocument (p.getManager(), false)->toString(), before);
        EXPECT_EQ (presets.getLoadedPreset(), "F" + KVGlobal::initPresetName);
        refusals = messagesOf (p, KVPopupType::presetLoadFailed);
        // The list may still hold the default preset's refusal from above, so only messages naming
        // this preset are counted: one from loading it and one from preloading it.
        EXPECT_EQ (std::count_if (refusals.begin(), refusals.end(), [] (const auto& m) { return m.text == "Deep"; }),
                   2);
    }
}

TEST (HostileDocuments, ADeepInitPresetIsWrittenAnew)
{
    NEEDS_TEST_HOME();
    FreshStorage storage;
    const auto init =
        KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory/" + KVGlobal::initPresetName + ".kvq");
    const auto deep = deepDocument (KVGlobal::presetXmlTag, 30000);
    ASSERT_TRUE (init.getParentDirectory().createDirectory());
    ASSERT_TRUE (init.replaceWithData (deep.getData(), deep.getSize()));

    // As a damaged INIT is: its outer element cannot be read, so it is written again.
    KVProcessor p;
    const auto rewritten = KVStateXml::readOuterElement (init);
    ASSERT_NE (rewritten, nullptr);
    // The deep document's root carries only a "v" attribute, so finding the current program
    // version under "pv" shows that the file was written anew and not merely left in place.
    EXPECT_EQ (rewritten->getStringAttribute ("pv"), KVStateXml::programVersion);
    EXPECT_EQ (p.getManager().getPresetManager().getLoadedPreset(), "F" + KVGlobal::initPresetName);
}

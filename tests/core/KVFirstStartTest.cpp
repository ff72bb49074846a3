// The first run's default preset waits until the instance is used: a host's scan builds instances
// that never play, and each would otherwise load the preset and its samples.

#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "tests/core/FreshStorage.h"

#include <gtest/gtest.h>

namespace
{
constexpr int presetVolume = 37; // what the default preset sets; the model starts at 90

/** A fresh home whose default preset sets the master volume to `presetVolume`. */
struct FirstRun
{
    FirstRun()
    {
        juce::XmlElement root (KVGlobal::presetXmlTag);
        root.setAttribute ("v", KVStateXml::formatVersion);
        root.setAttribute ("pv", KVStateXml::programVersion);
        root.createNewChildElement ("Sequencer")->setAttribute ("mv", presetVolume);
        const auto file = KVStorage::getInstance().presetsFolder.getChildFile ("Factory").getChildFile (
            KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
        written = file.getParentDirectory().createDirectory() && KVStateXml::writeDocument (root, file);
    }

    FreshStorage storage;
    bool written = false;
};

bool holdsDefaultPreset (const KVProcessor& p)
{
    return p.manager.presetManager.loadedPreset == KVGlobal::defaultPreset
           && p.manager.sequencer.masterVolume == presetVolume && !p.manager.presetManager.isFirstStartPresetDue();
}

juce::File firstRunMarker()
{
    return KVStorage::getInstance().presetsFolder.getChildFile (".first-run");
}

juce::MemoryBlock stateOf (KVProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

/** A use of the instance that needs its state. */
struct Use
{
    const char* name;
    std::function<void (KVProcessor&)> run;
};

const Use uses[] = {
    { "prepareToPlay", [] (KVProcessor& p) { p.prepareToPlay (44100.0, 512); } },
    { "getStateInformation", [] (KVProcessor& p) { stateOf (p); } },
    { "createEditor", [] (KVProcessor& p) { delete p.createEditor(); } },
    { "the editor's door", [] (KVProcessor& p) { p.editorModel.editorOpening(); } },
};
} // namespace

TEST (KVFirstStart, AScanInstanceLoadsNoPresetAndLeavesTheFirstRun)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FirstRun home;
    ASSERT_TRUE (home.written);

    for (int scan = 0; scan < 2; ++scan)
    {
        KVProcessor p; // made, asked its name and buses, destroyed
        juce::ignoreUnused (p.getName(), p.getBusCount (false));
        EXPECT_TRUE (p.manager.presetManager.isFirstStartPresetDue());
        EXPECT_EQ (p.manager.presetManager.loadedPreset, "F" + KVGlobal::initPresetName);
        EXPECT_EQ (p.manager.sequencer.masterVolume, 90);
    }

    for (const auto& use : uses)
    {
        // A prepare ends the first run; its marker back starts another.
        ASSERT_TRUE (firstRunMarker().create());
        KVProcessor p;
        use.run (p);
        EXPECT_TRUE (holdsDefaultPreset (p)) << use.name;
    }
}

TEST (KVFirstStart, TheStateBeforePlayIsTheStateAfterIt)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FirstRun home;
    ASSERT_TRUE (home.written);

    KVProcessor beforePlay;
    const auto early = stateOf (beforePlay);
    EXPECT_TRUE (holdsDefaultPreset (beforePlay));

    KVProcessor played;
    played.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (early == stateOf (played));
    played.releaseResources();
}

TEST (KVFirstStart, AStateSetBeforePlayWinsAndADamagedOneLeavesTheFirstStart)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FirstRun home;
    ASSERT_TRUE (home.written);

    juce::MemoryBlock project;
    {
        KVProcessor earlier; // never plays: the first run goes on
        stateOf (earlier);
        earlier.manager.sequencer.setMasterVolume (55);
        project = stateOf (earlier);
    }

    KVProcessor restored;
    restored.setStateInformation (project.getData(), (int)project.getSize());
    EXPECT_FALSE (restored.manager.presetManager.isFirstStartPresetDue());
    restored.prepareToPlay (44100.0, 512);
    EXPECT_EQ (restored.manager.sequencer.masterVolume, 55);
    restored.releaseResources();

    ASSERT_TRUE (firstRunMarker().create()); // that prepare ended the first run
    KVProcessor damaged;
    auto cut = project;
    cut.setSize (cut.getSize() / 2);
    damaged.setStateInformation (cut.getData(), (int)cut.getSize());
    EXPECT_TRUE (damaged.manager.presetManager.isFirstStartPresetDue()) << "nothing of it was applied";
    damaged.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (holdsDefaultPreset (damaged));
    damaged.releaseResources();
}

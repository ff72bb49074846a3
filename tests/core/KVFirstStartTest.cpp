// The first run's default preset waits until the instance is used: a host's scan builds instances
// that never play (some prepare them), and each would otherwise load the preset and its samples.

#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/support/TestSupport.h"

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
        const auto file = KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory").getChildFile (
            KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
        written = file.getParentDirectory().createDirectory() && KVStateXml::writeDocument (root, file);
    }

    FreshStorage storage;
    bool written = false;
};

bool holdsDefaultPreset (const KVProcessor& p)
{
    return p.getManager().getPresetManager().getLoadedPreset() == KVGlobal::defaultPreset
           && p.getManager().getSequencer().getMasterVolume() == presetVolume
           && !p.getManager().getPresetManager().isFirstStartPresetDue();
}

juce::File firstRunMarker()
{
    return KVStorage::getInstance().getPresetsFolder().getChildFile (".first-run");
}

juce::MemoryBlock stateOf (KVProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

/** One block, as a host's audio thread asks for it. */
void renderBlock (KVProcessor& p)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    const juce::ScopedLock sl (p.getCallbackLock());
    p.processBlock (buffer, midi);
}

/** Prepared and asked for a block; the message thread then loads what the block asked for. */
void play (KVProcessor& p)
{
    p.prepareToPlay (44100.0, 512);
    renderBlock (p);
    KVTest::runMessageLoopUntil ([&] { return !p.getManager().getPresetManager().isFirstStartPresetDue(); });
}

/** A use of the instance that needs its state. */
struct Use
{
    const char* name;
    std::function<void (KVProcessor&)> run;
};

const Use uses[] = {
    { "a block after prepareToPlay", play },
    { "an offline block, on the message thread",
      [] (KVProcessor& p)
      {
          p.setNonRealtime (true);
          p.prepareToPlay (44100.0, 512);
          renderBlock (p); // waits for the preset: an offline render plays no gap before it
      } },
    { "getStateInformation", [] (KVProcessor& p) { stateOf (p); } },
    { "createEditor", [] (KVProcessor& p) { delete p.createEditor(); } },
    { "the editor's door", [] (KVProcessor& p) { p.getEditorModel().editorOpening(); } },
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
        EXPECT_TRUE (p.getManager().getPresetManager().isFirstStartPresetDue());
        EXPECT_EQ (p.getManager().getPresetManager().getLoadedPreset(), "F" + KVGlobal::initPresetName);
        EXPECT_EQ (p.getManager().getSequencer().getMasterVolume(), 90);
    }

    for (const auto& use : uses)
    {
        // A block ends the first run; its marker back starts another.
        ASSERT_TRUE (firstRunMarker().create());
        KVProcessor p;
        use.run (p);
        EXPECT_TRUE (holdsDefaultPreset (p)) << use.name;
    }
}

TEST (KVFirstStart, APrepareWithoutABlockLoadsNothingAndKeepsTheFirstRun)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FirstRun home;
    ASSERT_TRUE (home.written);

    {
        KVProcessor scanned; // a validator's scan: prepared at a few rates, never asked for a block
        for (const auto rate : { 44100.0, 96000.0 })
        {
            scanned.prepareToPlay (rate, 512);
            scanned.releaseResources();
        }
        KVTest::settle (scanned.getManager()); // whatever the preparing started has run
        EXPECT_TRUE (scanned.getManager().getPresetManager().isFirstStartPresetDue());
        EXPECT_EQ (scanned.getManager().getSequencer().getMasterVolume(), 90);
    }
    EXPECT_TRUE (firstRunMarker().existsAsFile());

    KVProcessor used;
    play (used);
    EXPECT_TRUE (holdsDefaultPreset (used));
    EXPECT_FALSE (firstRunMarker().existsAsFile());
    used.releaseResources();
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
    play (played);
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
        earlier.getManager().getSequencer().setMasterVolume (55);
        project = stateOf (earlier);
    }

    KVProcessor restored;
    restored.setStateInformation (project.getData(), (int)project.getSize());
    EXPECT_FALSE (restored.getManager().getPresetManager().isFirstStartPresetDue());
    play (restored);
    EXPECT_EQ (restored.getManager().getSequencer().getMasterVolume(), 55);
    restored.releaseResources();

    ASSERT_TRUE (firstRunMarker().create()); // that block ended the first run
    KVProcessor damaged;
    auto cut = project;
    cut.setSize (cut.getSize() / 2);
    damaged.setStateInformation (cut.getData(), (int)cut.getSize());
    EXPECT_TRUE (damaged.getManager().getPresetManager().isFirstStartPresetDue()) << "nothing of it was applied";
    play (damaged);
    EXPECT_TRUE (holdsDefaultPreset (damaged));
    damaged.releaseResources();
}

namespace
{
/** A host process of its own, started now in the current environment's home. With a `gate`
    folder, it plays only once the gate's "go" file exists. */
std::unique_ptr<juce::ChildProcess> startHostProcess (const juce::File& gate = {})
{
    juce::StringArray command{ TAVORIN_FIRST_START_DRIVER, TAVORIN_VST3_BUNDLE };
    if (gate != juce::File())
        command.add (gate.getFullPathName());

    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (command))
        return nullptr;
    return process;
}

/** The preset the process's instance held, once it has ended; empty when it failed. */
juce::String presetHeldBy (juce::ChildProcess& process)
{
    const auto output = process.readAllProcessOutput();
    if (KVTest::exitCodeOnceEnded (process) != 0)
        return {};
    return output.fromFirstOccurrenceOf ("preset: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace

TEST (KVFirstStart, AnotherProcessThatPlaysFirstLeavesThisOneInTheFirstRun)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FirstRun home;
    ASSERT_TRUE (home.written);

    // This process starts up in the first run; another one, started beside it, plays first.
    KVProcessor early;
    const auto other = startHostProcess();
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (presetHeldBy (*other), KVGlobal::defaultPreset);
    EXPECT_FALSE (firstRunMarker().existsAsFile()) << "the other process's block ended the run";

    // What the other process did decides nothing here: a new instance starts as the first did.
    KVProcessor later;
    play (later);
    EXPECT_TRUE (holdsDefaultPreset (later));
    later.releaseResources();

    // Once an instance of this process has played, the run is over here too.
    KVProcessor afterPlay;
    EXPECT_FALSE (afterPlay.getManager().getPresetManager().isFirstStartPresetDue());
}

TEST (KVFirstStart, ProcessesStartedTogetherEachStartWithTheDefaultPreset)
{
    constexpr int processes = 8;
    const KVTest::ScopedTempHome home; // a fresh home, for these processes alone

    // Together means loaded before any of them plays: a busy machine may start one so late that
    // another has played already, and that one is rightly a later start.
    const auto gate = home.home().getChildFile ("gate");
    ASSERT_TRUE (gate.createDirectory());
    std::vector<std::unique_ptr<juce::ChildProcess>> started;
    for (int i = 0; i < processes; ++i)
    {
        started.push_back (startHostProcess (gate));
        ASSERT_NE (started.back(), nullptr);
    }
    ASSERT_TRUE (KVTest::waitUntil ([&] { return gate.getNumberOfChildFiles (juce::File::findFiles) == processes; },
                                    10 * KVTest::generousTimeoutMs))
        << "every process loaded";
    ASSERT_TRUE (gate.getChildFile ("go").create());

    for (int i = 0; i < processes; ++i)
        EXPECT_EQ (presetHeldBy (*started[(size_t)i]), KVGlobal::defaultPreset) << "process " << i;

    // The run has ended: a process started after them starts with INIT.
    const auto next = startHostProcess();
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (presetHeldBy (*next), "F" + KVGlobal::initPresetName);
}

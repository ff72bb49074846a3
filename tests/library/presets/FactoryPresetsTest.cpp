// The factory presets through the built bundle: a new user's first start plays the default
// preset, and every preset renders at its tempo as a finished mix.
#include "shared/KVGlobal.h"
#include "shared/KVLook.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Loads the built VST3 bundle in a host and checks the factory collection both as files and as
// sound. An Instance owns the plugin and its play head; render drives it block by block and
// returns one buffer per output bus, which measure and dB turn into levels for the gates. Tests
// that start an instance first replace the storage folders with fresh ones, because the plugin
// installs its factory content on start. Samples load in the background, so a test waits for the
// loads before it judges the sound.
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

/** One bundle instance at a fixed rate, rendered with the host transport running. */
struct Instance
{
    // A failed load is recorded as a test failure and leaves plugin null. The other methods use
    // the pointer without a check, so each test asserts that it is not null before it calls them.
    Instance (double rate, double tempo)
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle(), rate, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        head = KVPluginHost::FixedPlayHead (rate, tempo, true, 0);
        if (plugin != nullptr)
        {
            // The plugin keeps only this pointer. The head must stay at its address while the
            // plugin uses it, and a later change to its tempo or position is seen at the next
            // block.
            plugin->setPlayHead (&head);
            plugin->prepareToPlay (rate, 512);
        }
    }

    // Undoes the constructor in reverse: processing ends first, and then the plugin lets go of the
    // play head.
    ~Instance()
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    /** Every bus over `seconds`, main first, from the start of the host's timeline. */
    std::vector<juce::AudioBuffer<float>> render (double seconds)
    {
        // The length is cut to whole samples. For 0.05 seconds at 44100 that is 2205 samples: four
        // blocks of 512 and a last one of 157.
        const auto n = (int)(seconds * head.rate);
        std::vector<juce::AudioBuffer<float>> buses;
        for (int b = 0; b < plugin->getBusCount (false); ++b)
            buses.emplace_back (plugin->getChannelCountOfBus (false, b), n);

        juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        // Each render starts at the beginning of the timeline again, so a repeated render covers
        // the same stretch of music. The plugin itself is not reset, so loaded samples and other
        // state carry over.
        head.sample = 0;

        for (int done = 0; done < n; done += 512)
        {
            const auto len = juce::jmin (512, n - done);
            // The last argument keeps the allocated memory, so a shorter last block only changes
            // the reported size.
            block.setSize (block.getNumChannels(), len, false, false, true);
            // The block serves as input and output at once. Without clearing it, the previous
            // block's output would be handed back to the plugin as input.
            block.clear();
            plugin->processBlock (block, midi);
            for (int b = 0; b < (int)buses.size(); ++b)
                for (int c = 0; c < buses[(size_t)b].getNumChannels(); ++c)
                    buses[(size_t)b].copyFrom (c, done, block,
                                               plugin->getChannelIndexInProcessBlockBuffer (false, b, c), 0, len);
            // Advances only after the block, so that during processBlock the play head gives the
            // position of the block's first sample.
            head.advance (len);
        }
        return buses;
    }

    /** Message thread. Returns once the samples the instance has begun to load are in. */
    void waitForLoads() { KVTest::waitForPluginLoads (*plugin); }

    // Reads the id from the state that the plugin would save in a project. A missing state gives a
    // text that no preset id matches, so a comparison fails with a readable message.
    juce::String loadedPreset()
    {
        const auto state = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        const auto* element = state != nullptr ? state->getChildByName ("State") : nullptr;
        return element != nullptr ? element->getStringAttribute ("preset") : juce::String ("<no state>");
    }

    // Declared before plugin and so destroyed after it; the plugin never outlives the head it
    // points to.
    KVPluginHost::FixedPlayHead head;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

struct Levels
{
    float peak = 0.0f;
    double rms = 0.0;
    bool finite = true;
};

// The peak is the largest sample of any channel, while the RMS is taken over all channels
// together. With one of two channels at a constant 1.0 and the other silent, the peak is 1.0 and
// the RMS is about 0.707.
Levels measure (const juce::AudioBuffer<float>& audio)
{
    Levels l;
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto s = audio.getSample (c, i);
            // Tracked on its own because the peak does not show a NaN: the comparison inside
            // std::max is false for it, and the old peak stays.
            l.finite = l.finite && std::isfinite (s);
            l.peak = std::max (l.peak, std::abs (s));
            sum += (double)s * s;
        }
    // The lower bound of 1 makes an empty buffer come out as 0 instead of a division by zero.
    l.rms = std::sqrt (sum / std::max (1, audio.getNumChannels() * audio.getNumSamples()));
    return l;
}

// The floor turns silence into -240 dB instead of minus infinity, so two silent levels can still
// be subtracted. A gain of 0.5 gives about -6 dB.
double dB (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace

TEST (FactoryPresets, TheBundleShipsTheCollectionWithoutInit)
{
    const auto presets = KVDemoState::factoryPresets (bundle());
    EXPECT_GE (presets.size(), 25);
    juce::StringArray names;
    for (const auto& file : presets)
    {
        names.add (file.getFileNameWithoutExtension());
        const auto root = juce::parseXML (file);
        ASSERT_NE (root, nullptr) << file.getFileName();
        EXPECT_TRUE (root->hasTagName (KVGlobal::presetXmlTag));
        // The render tests below take the host tempo from the file name, so a name that yields no
        // tempo could not be rendered as intended.
        EXPECT_GT (KVDemoState::tempoOfPresetName (file.getFileNameWithoutExtension()), 0.0) << file.getFileName();

        for (int t = 0; t < 6; ++t)
        {
            // Library-relative sample strings: a project moves between machines.
            const auto sample = root->getStringAttribute ("s" + juce::String (t));
            EXPECT_TRUE (sample.startsWith ("Factory Samples/")) << file.getFileName() << " s" << t << " " << sample;
        }
        for (int i = 0; i < 3; ++i)
        {
            const auto tag = root->getIntAttribute ("t" + juce::String (i));
            // Tag 0 is refused as well as a number past the table, so each of the three tags must
            // be set in every factory preset.
            EXPECT_TRUE (tag > 0 && tag < KVLook::presetTags.size()) << file.getFileName();
        }
    }
    // The constant is an id whose first letter marks the place. Dropping that letter leaves the
    // file name.
    EXPECT_TRUE (names.contains (KVGlobal::defaultPreset.substring (1)));
    EXPECT_FALSE (names.contains (KVGlobal::initPresetName, true));
}

TEST (FactoryPresets, TheGeneratorWritesTheSameBytesAgain)
{
    KVTest::TempFolder temp;
    // The generator runs with its own home and configuration folder, so it neither reads nor
    // changes the folders of the user who runs the tests. The paths are quoted because some
    // contain spaces.
    const auto home = temp / "again-factory-presets-home";
    const auto output = temp / "Factory";
    ASSERT_TRUE (home.createDirectory());
    const auto content = bundle().getChildFile ("Contents/Resources/Factory Content");
    const auto command = "env -u XDG_MUSIC_DIR HOME=" + home.getFullPathName().quoted()
                         + " XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().quoted() + " "
                         + juce::String (TAVORIN_FACTORY_PRESET_TOOL).quoted() + " "
                         + content.getChildFile ("Factory Samples").getFullPathName().quoted() + " "
                         + output.getFullPathName().quoted() + " > /dev/null";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    const auto shipped = KVDemoState::factoryPresets (bundle());
    ASSERT_FALSE (shipped.isEmpty());
    // The loop below visits only the shipped names, so this count is what catches an extra file in
    // the output.
    EXPECT_EQ (output.findChildFiles (juce::File::findFiles, false, "*").size(), shipped.size());
    for (const auto& file : shipped)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (file.loadFileAsData (a));
        ASSERT_TRUE (output.getChildFile (file.getFileName()).loadFileAsData (b)) << file.getFileName();
        EXPECT_TRUE (a == b) << file.getFileName();
    }
}

TEST (FactoryPresets, AFreshHomeInstallsAndPlaysTheDefaultPresetThenASecondStartCopiesNothing)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto& folders = KVStorage::getInstance();
    const auto installedPreset = folders.getPresetsFolder().getChildFile ("Factory").getChildFile (
        KVGlobal::defaultPreset.substring (1) + ".kvq");
    {
        // The inner scope destroys the first instance before the second is made, so the second is
        // a new start on folders that are already filled.
        Instance first (44100.0, 110.0);
        ASSERT_NE (first.plugin, nullptr);
        first.render (0.05); // asked to play: the default preset loads on the message thread
        first.waitForLoads();

        EXPECT_TRUE (installedPreset.existsAsFile());
        EXPECT_TRUE (folders.getPresetsFolder().getChildFile ("Factory/INIT.kvq").existsAsFile());
        EXPECT_TRUE (folders.getFactorySamplesFolder().getChildFile ("Drums").isDirectory());
        EXPECT_EQ (first.loadedPreset(), KVGlobal::defaultPreset);

        // The project's state names its samples inside the library: it opens on any machine.
        const auto state = KVDemoState::fromBlob (KVPluginHost::getOwnState (*first.plugin));
        ASSERT_NE (state, nullptr);
        for (int t = 0; t < 6; ++t)
            EXPECT_TRUE (state->getStringAttribute ("s" + juce::String (t)).startsWith ("Factory Samples/")) << t;

        const auto buses = first.render (4.0);
        const auto main = measure (buses[0]);
        EXPECT_TRUE (main.finite);
        EXPECT_GT (dB (main.rms), -30.0) << "the default preset plays at once";
        EXPECT_LE (dB (main.peak), -1.0);
    }

    // A user-changed factory file stays, a deleted one comes back, nothing else is copied again.
    ASSERT_TRUE (installedPreset.replaceWithText ("changed"));
    const auto deleted =
        folders.getFactorySamplesFolder().getChildFile ("Bass").findChildFiles (juce::File::findFiles, false)[0];
    ASSERT_TRUE (deleted.deleteFile());
    const auto untouched =
        folders.getFactorySamplesFolder().getChildFile ("Drums").findChildFiles (juce::File::findFiles, false)[0];
    // A date far in the past: a file copied again would carry a new time, so an equal stamp shows
    // that it was not written. JUCE counts months from 0, which makes this 1 February 2001.
    const auto stamp = juce::Time (2001, 1, 1, 0, 0);
    ASSERT_TRUE (untouched.setLastModificationTime (stamp));
    {
        Instance second (44100.0, 110.0);
        ASSERT_NE (second.plugin, nullptr);
        EXPECT_EQ (installedPreset.loadFileAsString(), "changed");
        EXPECT_TRUE (deleted.existsAsFile());
        EXPECT_EQ (untouched.getLastModificationTime(), stamp);
        EXPECT_EQ (second.loadedPreset(), "F" + KVGlobal::initPresetName) << "INIT existed: nothing is loaded";
        // The transport runs here too. The silence comes from no preset being loaded, with a limit
        // of -100 dB, a peak of 0.00001.
        EXPECT_LT (dB (measure (second.render (1.0)[0]).peak), -100.0);
    }
}

namespace
{
// Levels in dB: index 0 is the main bus and 1 to 6 are the tracks. The bus number is used as the
// index, so the plugin may have at most seven output buses.
struct Rendered
{
    juce::String name;
    std::array<double, 7> rms{};
};

/** Every factory preset at one rate through one instance: level gates per preset, then the
    presets must differ from each other. */
void renderEveryPreset (double rate)
{
    FreshStorage storage;
    Instance instance (rate, 110.0);
    ASSERT_NE (instance.plugin, nullptr);
    std::vector<Rendered> results;

    for (const auto& file : KVDemoState::factoryPresets (bundle()))
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto document = juce::parseXML (file);
        ASSERT_NE (document, nullptr) << name;
        // Set before the state goes in, so that the preset meets its own tempo from the first
        // block on.
        instance.head.tempo = KVDemoState::tempoOfPresetName (name);
        // The preset is turned into a project state and restored the way a host reopens a project,
        // so this path does not depend on the installed preset files.
        KVPluginHost::setOwnState (*instance.plugin,
                                   KVDemoState::toBlob (*KVDemoState::fromPreset (*document, "F" + name)));

        // Loads finish in the background: a render in which a track is still silent is repeated.
        std::vector<juce::AudioBuffer<float>> buses;
        instance.waitForLoads();
        // At most four renders. If a track is still silent after the last one, the loop simply
        // ends and the gate below reports which track it was.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            buses = instance.render (8.0);
            bool allSound = true;
            // Bus 0 is skipped because the main mix can sound while a track is still missing. The
            // threshold of -60 dB is an RMS of 0.001.
            for (size_t b = 1; b < buses.size(); ++b)
                allSound = allSound && dB (measure (buses[b]).rms) > -60.0;
            if (allSound)
                break;
            instance.waitForLoads();
        }

        Rendered r{ name };
        const auto main = measure (buses[0]);
        EXPECT_TRUE (main.finite) << name;
        EXPECT_LE (dB (main.peak), -1.0) << name << " at " << rate;
        EXPECT_GT (dB (main.rms), -30.0) << name << " at " << rate;
        r.rms[0] = dB (main.rms);

        for (size_t b = 1; b < buses.size(); ++b)
        {
            const auto track = measure (buses[b]);
            EXPECT_TRUE (track.finite) << name;
            EXPECT_GT (dB (track.rms), -60.0) << name << ": track " << b << " is silent";
            r.rms[b] = dB (track.rms);
        }

        std::cout << "[ level    ] " << name << " @" << rate << ": peak " << dB (main.peak) << " dBFS, rms " << r.rms[0]
                  << " dBFS" << std::endl;
        results.push_back (r);
    }

    // No two presets sound alike: their six track levels differ somewhere by more than 0.5 dB.
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = i + 1; j < results.size(); ++j)
        {
            double largest = 0.0;
            // One clear difference is enough. If the main levels are 0.2 dB apart and one track is
            // 1.0 dB apart, the largest is 1.0 and the pair passes.
            for (size_t b = 0; b < 7; ++b)
                largest = std::max (largest, std::abs (results[i].rms[b] - results[j].rms[b]));
            EXPECT_GT (largest, 0.5) << results[i].name << " and " << results[j].name;
        }
}
} // namespace

// The skip has to stand in the test body: it returns from the function it is in, so inside the
// helper it would not end the test.
TEST (FactoryPresets, EveryPresetPlaysAsAFinishedMixAt44100)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    renderEveryPreset (44100.0);
}

TEST (FactoryPresets, EveryPresetPlaysAsAFinishedMixAt48000)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    renderEveryPreset (48000.0);
}

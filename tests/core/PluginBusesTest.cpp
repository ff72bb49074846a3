// The output buses of the built bundle as a VST3 host sees them: order, types and default states,
// what a fresh instance plays, and what enabling the track buses gives.
#include "shared/KVGlobal.h"
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

namespace
{
namespace Vst = Steinberg::Vst;
using Set = juce::AudioChannelSet;

juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> load (bool enableAllBuses)
{
    juce::String error;
    auto plugin = KVPluginHost::load (bundle(), 48000.0, 512, error, enableAllBuses);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The component's own answer, beneath JUCE's hosting: what every VST3 host reads. */
Vst::BusInfo busInfo (juce::AudioPluginInstance& plugin, int index)
{
    auto* component = static_cast<Vst::IComponent*> (plugin.getPlatformSpecificData());
    Vst::BusInfo info{};
    EXPECT_NE (component, nullptr);
    if (component != nullptr)
        EXPECT_EQ (component->getBusInfo (Vst::kAudio, Vst::kOutput, index, info), Steinberg::kResultTrue);
    return info;
}

float rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        sum += juce::square ((double)b.getRMSLevel (c, 0, b.getNumSamples()));
    return (float)std::sqrt (sum / juce::jmax (1, b.getNumChannels()));
}

/** Two bars of the factory preset the plug-in starts with, on every bus the plug-in has enabled. */
KVPluginHost::RenderOptions renderOptions()
{
    KVPluginHost::RenderOptions options;
    options.sampleRate = 48000.0;
    options.tempo = 110.0;
    options.seconds = 2.0 * 240.0 / options.tempo;
    return options;
}

/** The plug-in's own state right after loading the factory preset it starts with. */
juce::MemoryBlock firstPresetState()
{
    const auto preset = bundle()
                            .getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                            .getChildFile (KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
    const auto document = juce::parseXML (preset);
    EXPECT_NE (document, nullptr) << preset.getFullPathName();
    if (document == nullptr)
        return {};
    return KVDemoState::toBlob (*KVDemoState::fromPreset (*document, "F" + preset.getFileNameWithoutExtension()));
}

KVPluginHost::RenderResult renderFirstPreset (juce::AudioPluginInstance& plugin)
{
    const auto state = firstPresetState();
    if (state.isEmpty())
        return {};

    KVPluginHost::setOwnState (plugin, state);
    KVTest::prepareWithEverySampleIn (plugin, renderOptions().sampleRate, renderOptions().blockSize);

    return KVPluginHost::render (plugin, renderOptions());
}
} // namespace

TEST (PluginBuses, AFreshInstanceOffersOnlyTheMainBusActive)
{
    // A home of its own: another test clearing the shared one would take the factory loops along.
    KVTest::ScopedTempHome home;
    auto plugin = load (false);
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* name;
        bool defaultActive;
    };
    const Expected expected[] = {
        { "Output", true },   { "Track 1", false }, { "Track 2", false }, { "Track 3", false },
        { "Track 4", false }, { "Track 5", false }, { "Track 6", false },
    };

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        const auto info = busInfo (*plugin, i);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*)info.name)),
                   e.name);
        // Main buses all: Ardour 7.3 leaves auxiliary output buses silent.
        EXPECT_EQ (info.busType, Vst::kMain) << e.name;
        EXPECT_EQ ((info.flags & Vst::BusInfo::kDefaultActive) != 0, e.defaultActive) << e.name;
        // A host that enables a track bus gets a stereo bus, as before.
        EXPECT_EQ (info.channelCount, 2) << e.name;

        EXPECT_EQ (plugin->getBus (false, i)->getName(), e.name);
        EXPECT_EQ (plugin->getBus (false, i)->isEnabled(), e.defaultActive) << e.name;
    }

    // Only the main output reaches a host that connects what is active.
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST (PluginBuses, AFreshInstancePlaysEachSoundOnceOnTheMainBus)
{
    // A home of its own: another test clearing the shared one would take the factory loops along.
    KVTest::ScopedTempHome home;
    auto fresh = load (false);
    auto all = load (true);
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (all, nullptr);

    // Each render starts once its instance has loaded every sample.
    const auto alone = renderFirstPreset (*fresh);
    const auto multi = renderFirstPreset (*all);
    ASSERT_EQ (alone.buses.size(), 7u);
    ASSERT_EQ (multi.buses.size(), 7u);

    // The main bus sounds the same whether the track buses are on or off.
    const auto level = rms (alone.buses[0]);
    EXPECT_GT (level, 0.05f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (level), juce::Decibels::gainToDecibels (rms (multi.buses[0])), 0.1f);
    EXPECT_LT (alone.buses[0].getMagnitude (0, alone.buses[0].getNumSamples()), 1.0f);

    // Switched on, the track buses carry the tracks as before; off, they carry nothing.
    int sounding = 0;
    for (size_t b = 1; b < 7; ++b)
    {
        EXPECT_EQ (alone.buses[b].getNumChannels(), 0) << "bus " << b << " is off by default";
        EXPECT_EQ (multi.buses[b].getNumChannels(), 2) << "bus " << b;
        if (rms (multi.buses[b]) > 0.001f)
            ++sounding;
    }
    EXPECT_GE (sounding, 2);
}

TEST (PluginBuses, TheHostCanSetEveryLayoutThePlugInAccepts)
{
    // A home of its own: another test clearing the shared one would take the factory loops along.
    KVTest::ScopedTempHome home;
    const auto st = Set::stereo(), mo = Set::mono(), off = Set::disabled();
    const std::vector<Set> layouts[] = {
        { st, off, off, off, off, off, off }, { st, st, st, st, st, st, st },       { mo, mo, mo, mo, mo, mo, mo },
        { st, off, mo, st, off, st, off },    { mo, off, off, off, off, off, off },
    };

    auto plugin = load (false);
    ASSERT_NE (plugin, nullptr);

    for (const auto& outputs : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& set : outputs)
            layout.outputBuses.add (set);

        ASSERT_TRUE (plugin->setBusesLayout (layout));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (plugin->getChannelLayoutOfBus (false, i), outputs[(size_t)i]) << "bus " << i;
    }
}

TEST (PluginBuses, AFreshInstancePlaysTheSameWhetherItsSamplesCameInBeforeOrAfterItsFirstPrepare)
{
    // A home of its own: another test clearing the shared one would take the factory loops along.
    KVTest::ScopedTempHome home;
    const auto state = firstPresetState();
    ASSERT_FALSE (state.isEmpty());
    const auto options = renderOptions();

    // Every sample in before the prepare that its render follows. Its loads make the first block
    // this process plays: the first run's preset, if this process starts one, is over after it.
    auto early = load (true);
    ASSERT_NE (early, nullptr);
    KVPluginHost::setOwnState (*early, state);
    early->prepareToPlay (options.sampleRate, options.blockSize);
    KVTest::waitForPluginLoads (*early);
    early->releaseResources();
    const auto before = renderFirstPreset (*early);

    // The same state handed to an instance already prepared, as a host restoring a project into a
    // running instance does: every sample comes in after its first prepare, which other instances
    // before it in the process (a warm loader, a first run) may equally bring about.
    auto late = load (true);
    ASSERT_NE (late, nullptr);
    late->prepareToPlay (options.sampleRate, options.blockSize);
    const auto after = renderFirstPreset (*late);

    ASSERT_EQ (before.buses.size(), 7u);
    ASSERT_EQ (after.buses.size(), 7u);
    EXPECT_GT (rms (before.buses[0]), 0.05f);

    // Sample for sample, every bus.
    for (size_t b = 0; b < 7; ++b)
    {
        const auto& x = before.buses[b];
        const auto& y = after.buses[b];
        ASSERT_EQ (x.getNumChannels(), 2) << "bus " << b;
        ASSERT_EQ (y.getNumChannels(), 2) << "bus " << b;
        ASSERT_EQ (x.getNumSamples(), y.getNumSamples()) << "bus " << b;

        int firstDifference = -1;
        for (int i = 0; i < x.getNumSamples() && firstDifference < 0; ++i)
            for (int c = 0; c < 2; ++c)
                if (x.getSample (c, i) != y.getSample (c, i))
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1) << "bus " << b << ": " << juce::Decibels::gainToDecibels (rms (x))
                                        << " dB against " << juce::Decibels::gainToDecibels (rms (y)) << " dB";
    }
}

// The built Tavorin.vst3 bundle, loaded through JUCE's VST3 hosting as a host would load it.
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

namespace
{
// Checks three things about the built plug-in: its shared object sits where the Linux bundle
// layout wants it, its declared identity, buses and parameters match fixed expectations, and its
// rendered audio holds only finite, non-subnormal samples. The tests that need an instance get
// their own from one loading helper, so no plug-in state passes between them. The render test
// repeats for each pairing of sample rate and block size.
juce::File bundlePath()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

// A failed load is recorded with its error text but still returns null, since a fatal assertion
// cannot be used in a function that returns a value. Callers must therefore assert on the pointer
// before using it.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 44100.0, int block = 512)
{
    juce::String error;
    auto plugin = KVPluginHost::load (bundlePath(), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
} // namespace

TEST (PluginBundle, HasLinuxBundleLayout)
{
    EXPECT_TRUE (bundlePath().getChildFile ("Contents/x86_64-linux/Tavorin.so").existsAsFile())
        << bundlePath().getFullPathName();
}

TEST (PluginBundle, DeclaresIdentityBusesAndBypass)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (plugin->getName(), "Tavorin");
    EXPECT_EQ (description.manufacturerName, "Zentrova");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Instrument"));
    EXPECT_TRUE (description.category.contains ("Pitch Shift"));
    EXPECT_TRUE (description.category.contains ("Sampler"));
    EXPECT_TRUE (description.category.contains ("Synth"));

    EXPECT_EQ (plugin->getBusCount (true), 0);
    // Fatal, because the loop below dereferences buses 1 to 6.
    ASSERT_EQ (plugin->getBusCount (false), 7);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    for (int t = 1; t <= 6; ++t)
    {
        EXPECT_EQ (plugin->getBus (false, t)->getName(), "Track " + juce::String (t));
        EXPECT_EQ (plugin->getChannelCountOfBus (false, t), 2);
    }
    EXPECT_EQ (plugin->getChannelCountOfBus (false, 0), 2);

    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // One parameter of our own; the rest carry host MIDI controllers to the MIDI learn.
    int own = 0;
    juce::AudioProcessorParameter* bypass = nullptr;
    for (auto* p : plugin->getParameters())
    {
        if (p->getName (64).startsWith ("MIDI CC "))
            continue;
        ++own;
        if (p->getName (64) == "Bypass")
            bypass = p;
    }
    EXPECT_EQ (own, 1);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
}

class PluginBundleRender : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (PluginBundleRender, RendersFiniteOutput)
{
    const auto [rate, block] = GetParam();
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);

    KVPluginHost::RenderOptions options;
    options.sampleRate = rate;
    options.blockSize = block;
    // Covers at least three full blocks and never less than 50 ms: 4096 samples at 44100 Hz give
    // about 0.279 s, while 512 give 0.035 s and are raised to 0.05 s.
    options.seconds = juce::jmax (0.05, 3.0 * block / rate);

    const auto result = KVPluginHost::render (*plugin, options);
    ASSERT_EQ (result.buses.size(), 7u);

    for (auto& bus : result.buses)
        for (int c = 0; c < bus.getNumChannels(); ++c)
            for (int i = 0; i < bus.getNumSamples(); ++i)
            {
                const auto v = bus.getSample (c, i);
                ASSERT_TRUE (std::isfinite (v));
                // Exact zero passes; any other magnitude must reach the smallest normal float, as
                // subnormals can slow the processor badly.
                ASSERT_TRUE (v == 0.0f || std::abs (v) >= std::numeric_limits<float>::min()) << "subnormal";
            }
}

// Three rates times four block sizes make twelve cases, down to single-sample blocks.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, PluginBundleRender,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 64, 512, 4096)));

// A host that releases and prepares again at the rate it had keeps the stretchers' configuration
// and only resets them: the render must be the one a new configuration gives.

#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr int block = 512;

/** The demo state played for a while, released, prepared again at 44.1 kHz (with `viaOtherRate`
    first at 48 kHz, which configures anew) and rendered from the host's start. */
juce::AudioBuffer<float> renderAfterPrepareAgain (const std::array<juce::File, 6>& loops, bool viaOtherRate)
{
    KVProcessor p;
    PlayingHost head;
    p.setPlayHead (&head);
    loadDemoState (p, loops, block);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (p); }));

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    const auto run = [&] { renderBlock (p, head, buffer, midi); };

    for (int b = 0; b < 30; ++b)
        run();

    p.releaseResources();
    if (viaOtherRate)
    {
        p.prepareToPlay (48000.0, block);
        p.releaseResources();
    }
    p.prepareToPlay (44100.0, block);
    head.sample = 0;

    juce::AudioBuffer<float> out (2, block * 60);
    for (int b = 0; b < 60; ++b)
    {
        run();
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * block, buffer, c, 0, block);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    return out;
}
} // namespace

TEST (KVPrepareAgain, AtTheSameRateRendersAsANewConfiguration)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));

    const auto reset = renderAfterPrepareAgain (loops, false);
    const auto configured = renderAfterPrepareAgain (loops, true);

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        peak = juce::jmax (peak, reset.getMagnitude (c, 0, reset.getNumSamples()));
        for (int i = 0; i < reset.getNumSamples(); ++i)
            ASSERT_EQ (reset.getSample (c, i), configured.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
    EXPECT_GT (peak, 0.01f) << "the demo plays";
}

// The processor in process, driven with host positions that JUCE's VST3 client never passes on
// (it reports negative sample times as 0): the host pre-roll.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/PoolGate.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

namespace
{
using PreRollHead = PlayingHost;

float peak (const juce::AudioBuffer<float>& b, int start, int length)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = juce::jmax (p, b.getMagnitude (c, start, length));
    return p;
}
} // namespace

TEST (KVProcessorRender, HostPreRollIsSilentAndTheBypassRampCoversTheAudibleSamples)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    const int block = 512, preRoll = 300;

    for (bool switchBypass : { false, true })
    {
        KVProcessor p;
        PreRollHead head;
        p.setPlayHead (&head);
        loadDemoState (p, loops, block);
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (p); }));

        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        const auto run = [&] { renderBlock (p, head, buffer, midi); };

        for (int i = 0; i < 80; ++i)
            run();

        head.sample = -preRoll;
        if (switchBypass)
            p.getBypassParameter()->setValue (1.0f);
        run();

        EXPECT_EQ (p.getPlayhead().getPosition(), block - preRoll) << "the position follows the host, then advances";
        EXPECT_EQ (peak (buffer, 0, preRoll), 0.0f) << "nothing before position 0";

        if (switchBypass)
        {
            // The fade spans the samples after the pre-roll and ends in silence on the last one.
            EXPECT_GT (peak (buffer, preRoll, 64), 0.0f);
            EXPECT_EQ (peak (buffer, block - 1, 1), 0.0f);
            run();
            EXPECT_EQ (peak (buffer, 0, block), 0.0f) << "silent while bypassed";
        }
        else
        {
            EXPECT_GT (peak (buffer, preRoll, block - preRoll), 0.0f) << "plays from position 0";
        }

        p.releaseResources();
        p.setPlayHead (nullptr);
    }
}

TEST (KVProcessorRender, OnlyAnOfflineRenderWaitsForPendingSampleLoads)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    const int block = 512;

    for (bool offline : { false, true })
    {
        KVProcessor p;
        PreRollHead head;
        p.setPlayHead (&head);
        p.setNonRealtime (offline);
        p.prepareToPlay (44100.0, block);
        {
            // No load can finish inside the state's call, so every one is still under way when the
            // block below begins, however fast the machine reads the files. Opened before that
            // block: the loads then finish on the workers and reach the tracks through the message
            // thread, which renders the block and runs messages only while it waits for them.
            const KVTest::PoolGate gate (p.getManager().getPool());
            const auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 0);
            p.getManager().loadStateFromXml (state.get(), false);
        }

        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }

        bool loading = false;
        for (auto& t : p.getSequencer().getTracks())
            loading = loading || t->getAudioFile().isLoading();

        EXPECT_EQ (loading, !offline) << (offline ? "offline" : "real time");
        if (offline)
            EXPECT_GT (peak (buffer, 16, block - 16), 0.01f) << "the first block plays the samples";
        else
            EXPECT_EQ (peak (buffer, 0, block), 0.0f) << "real time never waits";

        EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (p); }));
    }
}

TEST (KVProcessorRender, HostMidiReachesTheMidiManagerOnlyWhileHostInputIsOn)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;

    for (bool hostInput : { true, false })
    {
        KVProcessor p;
        p.prepareToPlay (44100.0, 256);
        auto& mapping = p.getManager().getMidiManager().getMapping();
        mapping.setLearnIndex (0);
        p.getManager().getMidiManager().setHostInput (hostInput);

        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 17, 100), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 18, 100), 200);
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }

        // Events are handled in buffer order: the later controller is the one learnt.
        EXPECT_EQ (mapping.getControllers()[0].cc, hostInput ? 18 : 255) << "host input " << hostInput;
        p.releaseResources();
    }
}

namespace
{
/** Renders the demo state for `blocks` blocks; with `toggle`, bypass goes on at block `onAt` and
    off at `offAt`. Every output channel, in one buffer. */
juce::AudioBuffer<float> renderDemo (int block, int blocks, bool toggle, int onAt, int offAt)
{
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    KVProcessor p;
    PreRollHead head;
    p.setPlayHead (&head);
    loadDemoState (p, loops, block);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (p); }));

    juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), block * blocks);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        if (toggle && (b == onAt || b == offAt))
            p.getBypassParameter()->setValue (b == onAt ? 1.0f : 0.0f);
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }
        head.sample += block;
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.copyFrom (c, b * block, buffer, c, 0, block);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    return out;
}

float largestStep (const juce::AudioBuffer<float>& b, int c, int from, int to)
{
    float step = 0.0f;
    for (int i = from + 1; i < to; ++i)
        step = juce::jmax (step, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
    return step;
}
} // namespace

// Switching bypass on fades the running render out: the same state rendered straight is the
// reference. Switching it off re-seats every track, which the processor's click gate measures
// against the source material instead.
TEST (KVProcessorRender, SwitchingBypassOnStepsNoMoreThanTheMaterial)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const int block = 512, blocks = 40, onAt = 20, offAt = 24;
    const auto straight = renderDemo (block, blocks, false, onAt, offAt);
    const auto toggled = renderDemo (block, blocks, true, onAt, offAt);

    // Around the switch no step on any bus exceeds twice the straight render's largest step there.
    for (int c = 0; c < straight.getNumChannels(); ++c)
    {
        const auto from = onAt * block - 256, to = (onAt + 2) * block;
        EXPECT_LE (largestStep (toggled, c, from, to), 2.0f * largestStep (straight, c, from, to) + 1.0e-4f)
            << "channel " << c;
    }
}

TEST (KVProcessorRender, TheSamplePreviewIsMixedWholeIntoAPreRollBlock)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    KVTest::TempFolder temp;
    const auto wav = temp / "tone.wav";
    {
        juce::AudioBuffer<float> tone (2, 88200);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i, 0.5f * std::sin (0.0627f * (float)i));
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        ASSERT_TRUE (stream->openedOk());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.release(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    KVProcessor p;
    PreRollHead head;
    p.setPlayHead (&head);
    const int block = 512, preRoll = 300;
    p.prepareToPlay (44100.0, block);
    p.getManager().getSamplePlayer().play (vek::File (wav), "tone");

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    const auto run = [&]
    {
        buffer.clear();
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (buffer, midi);
        head.sample += block;
    };

    // The preview is read ahead in the background: wait until it sounds.
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            run();
            return peak (buffer, 0, block) > 0.1f;
        }));

    head.sample = -preRoll;
    run();
    EXPECT_GT (peak (buffer, 0, preRoll), 0.1f) << "the preview plays through the host's pre-roll";
    EXPECT_GT (peak (buffer, preRoll, block - preRoll), 0.1f);
    // No sample of the block is left out: the tone has no gap longer than a few samples.
    int longestGap = 0, gap = 0;
    for (int i = 0; i < block; ++i)
    {
        gap = std::abs (buffer.getSample (0, i)) < 1.0e-4f ? gap + 1 : 0;
        longestGap = std::max (longestGap, gap);
    }
    EXPECT_LT (longestGap, 3);

    p.getManager().getSamplePlayer().stop();
    p.releaseResources();
    p.setPlayHead (nullptr);
}

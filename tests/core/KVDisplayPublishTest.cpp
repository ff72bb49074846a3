#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/AudioThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// The demo state plays on an audio thread while the message thread reads what the editor draws at
// frame rate. Every copy belongs to one block: its position is that block's, its step the one its
// loop position lies in (or the next, just before it); the playing tracks move the meters; publishing allocates
// nothing.
TEST (KVDisplayPublish, TheMessageThreadReadsWholeBlocksWhileTheAudioThreadRenders)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    const int block = 256;
    KVProcessor p;
    loadDemoState (p, KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)), block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return allSamplesLoaded (p); }));
    auto& model = p.getEditorModel();
    model.setSyncToHost (false);
    model.setTempo (240.0);
    model.setPlaying (true);
    const auto stepLength = p.getPlayhead().getStepLengthExact();
    const auto loopLength = p.getPlayhead().getLoopLength();
    ASSERT_GT (stepLength, 0.0);

    KVTest::AudioThread audio (p, block);

    uint64_t last = 0, firstBlock = 0;
    int64_t firstPosition = 0;
    int copies = 0, wrongStep = 0, wrongPosition = 0, backwards = 0;
    float loudest = 0.0f;
    // However the machine shares its time between the two threads, enough of both.
    while (audio.blocks.load() < 600 || copies <= 50)
    {
        const auto d = model.readDisplay();
        if (d.block == 0)
            continue;
        if (firstBlock == 0)
        {
            firstBlock = d.block;
            firstPosition = d.position;
        }
        ++copies;
        backwards += d.block < last ? 1 : 0;
        last = d.block;
        // The host position and the block count come from the same block.
        wrongPosition += d.position - firstPosition != (int64_t)(d.block - firstBlock) * block ? 1 : 0;
        EXPECT_TRUE (d.playing);
        EXPECT_EQ (d.loopLength, loopLength);
        // The step clock turns a little ahead of the boundary (the gates ramp in before it):
        // within two blocks of the next step, that step is right too.
        const auto exact = (double)d.loopPosition / stepLength;
        const auto step = (int)std::floor (exact) % 16;
        const auto early = (std::floor (exact) + 1.0 - exact) * stepLength <= 2.0 * block;
        wrongStep += step == d.currentStep || (early && (step + 1) % 16 == d.currentStep) ? 0 : 1;
        loudest = juce::jmax (loudest, d.meters[6], d.meters[7]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.stop();

    EXPECT_GT (copies, 50);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (wrongPosition, 0);
    EXPECT_EQ (wrongStep, 0);
    EXPECT_GT (loudest, 0.05f) << "the playing demo moves the main meters";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

// Before any block and while the processor is not prepared, the copy says stopped; a block that
// cannot render (no sample rate yet) still publishes the transport.
TEST (KVDisplayPublish, AnUnpreparedProcessorPublishesTheStoppedTransport)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    KVProcessor p;
    auto d = p.getEditorModel().readDisplay();
    EXPECT_EQ (d.block, 0u);
    EXPECT_FALSE (d.playing);
    EXPECT_EQ (d.currentStep, KVDisplayState::stoppedStep);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.getEditorModel().setSyncToHost (false);
    p.getEditorModel().setTempo (99.0);
    p.processBlock (buffer, midi);
    d = p.getEditorModel().readDisplay();
    EXPECT_EQ (d.block, 1u);
    EXPECT_DOUBLE_EQ (d.tempo, 99.0);
}
} // namespace

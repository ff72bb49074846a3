/*
 * Stands in for a host's callback around the engine. The constructor sizes the outputs for a full
 * block, prepare passes format and tempo to the transport and then prepares the sequencer, and
 * each renderBlock renders at the current position before moving it on. Call prepare before the
 * first block.
 */
#include "engine/sequencer/KVRenderHarness.h"

#include "engine/track/KVTrack.h"

KVRenderHarness::KVRenderHarness() : KVRenderHarness (Format{}) {}

// Members initialise in declaration order: the transport exists before playhead binds to it, and
// both it and the pool before the sequencer takes them.
KVRenderHarness::KVRenderHarness (Format f)
    : transport (std::make_unique<KVPlayhead> (callbackLock)), format (f), playhead (*transport),
      sequencer (std::make_unique<KVSequencer> (playhead, pool, nullptr))
{
    playhead.setSyncToHost (false);

    main.setSize (format.mainChannels, format.blockSize);
    for (size_t t = 0; t < trackOutput.size(); ++t)
        trackOutput[t].setSize (format.trackBusChannels[t], format.blockSize);
}

KVRenderHarness::~KVRenderHarness()
{
    // Jobs are waited for while the tracks they may work for still exist.
    pool.removeAllJobs (true, 5000);
    sequencer.reset();
}

void KVRenderHarness::prepare (double tempo, KVQuantization quantization)
{
    const juce::ScopedLock sl (callbackLock);
    auto& ph = playhead;
    ph.setRateAndBlock (format.sampleRate, format.blockSize);
    ph.setMainChannels ((uint8_t)format.mainChannels);

    // A track renders as many channels as the wider of the main bus and its own bus.
    for (size_t t = 0; t < 6; ++t)
        ph.setTrackChannels (t, (uint8_t)juce::jmax (format.mainChannels, format.trackBusChannels[t]));

    ph.setRenderTempo (tempo, quantization);
    // After the transport's setters, because the sequencer sizes its buffers from the transport's
    // block size and channel counts.
    sequencer->prepare();
}

void KVRenderHarness::release()
{
    const juce::ScopedLock sl (callbackLock);
    sequencer->release();
}

bool KVRenderHarness::loadSample (KVTrackIndex t, const juce::File& file, int timeoutMs)
{
    auto& audioFile = track (t).getAudioFile();
    audioFile.loadFromFile (vek::File (file), true);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    // Running the message loop in 5 ms slices lets messages the load may depend on get through; a
    // failed load shows only as the timeout.
    while (!audioFile.isLoaded())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void KVRenderHarness::setPlaying (bool shouldPlay)
{
    playhead.setPlaying (shouldPlay);
}

int KVRenderHarness::renderBlock (int numSamples, bool bypassed)
{
    numSamples = juce::jlimit (0, format.blockSize, numSamples);
    const juce::ScopedLock sl (callbackLock);

    // As the processor does: views of this block's length on cleared outputs.
    mainView.setDataToReferTo (main.getArrayOfWritePointers(), main.getNumChannels(), 0, numSamples);
    // Cleared also when bypassed, so the main bus then reads silent; samples past numSamples keep
    // what earlier blocks left.
    mainView.clear();
    for (size_t t = 0; t < trackViews.size(); ++t)
    {
        trackViews[t].setDataToReferTo (trackOutput[t].getArrayOfWritePointers(), trackOutput[t].getNumChannels(), 0,
                                        numSamples);
        trackViews[t].clear();
    }

    sequencer->getNextAudioBlock (bypassed ? nullptr : &mainView, trackViews, numSamples);
    playhead.advancePosition (numSamples);
    return numSamples;
}

#pragma once

#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tools/hosting/KVDemoState.h"

/** A host that plays at `bpm` from its timeline position `sample`, which the caller advances. */
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeInSamples (sample);
        if (rate > 0.0)
            info.setTimeInSeconds ((double)sample / rate);
        return info;
    }

    juce::int64 sample = 0;
    double bpm = 120.0;
    double rate = 0.0; // the host's sample rate, for a time in seconds; 0 reports none
};

/** Prepares `p` for `block`-frame blocks at 44.1 kHz and loads the demo state (the demo pattern on
    `loops`) into it; the samples then load on the processor's background jobs. Message thread. */
inline void loadDemoState (KVProcessor& p, const std::array<juce::File, 6>& loops, int block)
{
    p.prepareToPlay (44100.0, block);
    const auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 0);
    p.getManager().loadStateFromXml (state.get(), false);
}

/** Message thread. Whether every track of `p` holds its sample and none is loading one: the demo
    state is loaded (it names a sample for every track). */
inline bool allSamplesLoaded (KVProcessor& p)
{
    for (auto& t : p.getSequencer().getTracks())
        if (t->getAudioFile().isLoading() || !t->getAudioFile().isLoaded())
            return false;
    return true;
}

/** One block of `p` under its callback lock, as a host's audio thread renders it; the host then
    moves on by the block. Audio thread of the test. */
inline void renderBlock (KVProcessor& p, PlayingHost& head, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    const juce::ScopedLock sl (p.getCallbackLock());
    p.processBlock (buffer, midi);
    head.sample += buffer.getNumSamples();
}

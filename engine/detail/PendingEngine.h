#pragma once

// Temporary stand-in for the transport, the track map and the unit base until they land on main:
// only the fields the sample loader touches. Deleted once the real classes are merged.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

struct KVPlayheadTrackBase
{
    int64_t fileSliceLength = 0;
    uint64_t fileLoopLength = 0;
    int64_t fileLength = 0;
    uint8_t fileChannels = 0;
    double rateRatio = 1.0;
};

struct KVPlayheadBase
{
    double sampleRate = 44100;
    int32_t blockSize = 512;
    uint8_t mainChannels = 0;
    uint8_t trackChannels[6] = {};
    std::array<KVPlayheadTrackBase, 6> tracks;
};

class KVSourceUnit
{
public:
    KVSourceUnit (uint8_t index, KVPlayheadBase& p) : trackIndex (index), playhead (p), map (p.tracks[index]) {}
    virtual ~KVSourceUnit() = default;
    virtual void prepare() = 0;
    virtual void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) = 0;

    uint8_t trackIndex;
    KVPlayheadBase& playhead;
    KVPlayheadTrackBase& map;
    int64_t readPosition = 0;
    juce::CriticalSection lock;
};

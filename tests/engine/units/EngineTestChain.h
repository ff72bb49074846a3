#pragma once

#include "engine/units/KVSliceUnits.h"

#include <functional>

namespace KVTest
{
/**
    An in-memory sample file for the unit chain: frame f of the timeline sounds `signal (f)` on
    the left channel and its negative on the right; positions wrap at `length`.
*/
class TestSource : public KVSourceUnit
{
public:
    TestSource (KVPlayheadBase& ph, int64_t fileLength) : KVSourceUnit (0, ph), length (fileLength) {}

    void prepare() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            auto f = (readPosition + i) % length;
            f = f < 0 ? f + length : f;
            const auto v = signal (f);
            info.buffer->setSample (0, info.startSample + i, v);

            if (info.buffer->getNumChannels() > 1)
                info.buffer->setSample (1, info.startSample + i, -v);
        }

        lowestRead = std::min (lowestRead, readPosition);
    }

    int64_t length;
    int64_t lowestRead = std::numeric_limits<int64_t>::max();
    std::function<float (int64_t)> signal = [] (int64_t f) { return (float)f; };
};

/**
    One track's chain in file order, on track 0 of its own transport: test source, position,
    Re-arrange, Reverse, Density, morphing unit, Volume, and the Pitch unit beside it.
    The loop is `slices` slices of `sliceLength` frames; the transport plays.
*/
struct TestChain
{
    explicit TestChain (int64_t sliceLength = 1000, int slices = 16, int slicerMode = 7)
        : source (playhead, sliceLength * slices)
    {
        auto& map = playhead.getMap (0);
        map.slicerMode = kvCode<KVSlicerMode> (slicerMode);
        map.sliceCount = slices;
        map.fileSliceLength = sliceLength;
        map.fileLoopLength = (uint64_t)(sliceLength * slices);
        map.fileLength = sliceLength * slices;
        map.fileChannels = 2;
        map.segment = 0;
        playhead.setTrackChannels (0, 2);
        playhead.setRenderPlaying (true);
        volume.prepare();
    }

    KVPlayheadTrackBase& map() { return playhead.getMap (0); }

    /** Renders `n` samples of `unit` from timeline position `from`; returns the left channel. */
    std::vector<float> render (KVSourceUnit& unit, int64_t from, int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        unit.setReadPosition (from);
        unit.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }

    KVPlayheadBase playhead;
    KVDice dice;
    TestSource source;
    KVPositionUnit position{ 0, playhead, &source, &morph };
    KVRearrangeUnit rearrange{ 0, playhead, &position, dice, &morph };
    KVReverseUnit reverse{ 0, playhead, &rearrange, dice, &morph };
    KVDensityUnit density{ 0, playhead, &reverse, dice, &morph };
    KVMorphingUnit morph{ 0, playhead, &density };
    KVVolumeUnit volume{ 0, playhead, &morph, dice };
    KVPitchUnit pitch{ 0, playhead, dice };
};

/** Counts unitUpdated notifications. */
struct UnitListener : KVBaseUnit::Listener
{
    void unitUpdated() override { ++updates; }
    int updates = 0;
};
} // namespace KVTest

#include "engine/sequencer/KVSequencerModel.h"

// Loop counters and the events of each loop end. Everything here runs on the audio thread under
// the sequencer lock; the counters are atomic because the dice setters reset them from other
// threads. Nothing allocates: the working list lives on the stack.

void KVSequencerModel::resetLoopCounters() noexcept
{
    dice.restartLoopCounters();

    for (auto t : KVGlobal::allTracks)
        dice.track (t).restartInfinityCount();
}

void KVSequencerModel::resetSegments()
{
    for (auto t : KVGlobal::allTracks)
        if (playhead.getMap (t).segment != 0)
            storeTrackSegment (t, 0);
}

void KVSequencerModel::storeTrackSegment (KVTrackIndex track, uint8_t segment)
{
    playhead.getMap ((size_t)track).segment = segment;
}

void KVSequencerModel::runLoopEndEvents()
{
    runPatternLoopEndEvents();

    for (auto t : KVGlobal::allTracks)
        runTrackLoopEndEvents (t);
}

void KVSequencerModel::runPatternLoopEndEvents()
{
    bool rerolled = false;

    if (dice.isSequenceInfinityActive())
    {
        const auto loops = dice.countSequenceLoop();

        if (loops >= dice.getSequenceInfinityFactor())
        {
            randomize (nullptr);
            dice.restartLoopCounters();
            rerolled = true;
        }
    }

    if (!rerolled && dice.isDisintegrationActive())
    {
        const auto loopsLeft = dice.getDisintegrationCounter();

        if (loopsLeft != 0)
        {
            thinPattern (loopsLeft);
            const auto remaining = dice.countDisintegrationLoop();

            // Done: disintegration switches itself off, unless re-rolls will refill the pattern.
            if (remaining == 0 && !dice.isSequenceInfinityActive() && dice.isDisintegrationActive())
                dice.endDisintegration();
        }
    }
}

void KVSequencerModel::runTrackLoopEndEvents (KVTrackIndex t)
{
    advanceSegment (t);

    auto& diceTrack = dice.track (t);
    if (diceTrack.isInfinityActive())
    {
        const auto loops = diceTrack.countInfinityLoop();

        if (loops >= (int32_t)diceTrack.getInfinityFactor())
        {
            randomizeTrackSlices (t);
            diceTrack.restartInfinityCount();
        }
    }
}

void KVSequencerModel::advanceSegment (KVTrackIndex track)
{
    // A long sample plays its next loop-long part on every loop, unless trimmed to one.
    const auto& map = playhead.getMap ((size_t)track);

    if (map.trim || map.trackFactor > KVTrackFactor::x1)
        return;

    const auto count = juce::jmax (1, (int)map.segmentCount);
    const auto next = (uint8_t)(((int)map.segment + 1) % count);

    if (next != map.segment)
        storeTrackSegment (track, next);
}

void KVSequencerModel::thinPattern (uint8_t loopsLeft)
{
    auto removable = [this] (int s, int t) { return !isDiceLocked (t) && !locked (s, t); };

    if (loopsLeft == 1)
    {
        for (int s = 0; s < numSteps; ++s)
            for (int t = 0; t < numTracks; ++t)
                if (removable (s, t))
                    (*pattern[(size_t)s])[(size_t)t] = false;

        announce (&Listener::sequenceUpdated);
        return;
    }

    CellList hits;
    for (uint8_t s = 0; s < numSteps; ++s)
        for (uint8_t t = 0; t < numTracks; ++t)
            if (isActive (s, t) && removable (s, t))
                hits.add ({ s, t });

    if (hits.isEmpty())
        return;

    // An even share of what is left goes each loop; halves round to even.
    const auto toRemove = juce::roundToInt ((float)hits.size() / (float)loopsLeft);

    for (int k = 0; k < toRemove && !hits.isEmpty(); ++k)
    {
        const auto i = draw (hits.size());
        (*pattern[hits[i].step])[hits[i].track] = false;
        hits.remove (i);
    }

    announce (&Listener::sequenceUpdated);
}

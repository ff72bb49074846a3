/*
 * Implements five per-slice effects: slice order, reversal, repeats, level and pitch. The four
 * audible ones work by pulling: each turns the read position into the position or positions it
 * needs, asks its source for those samples and then alters them in place, while pitch only stores
 * values. Slice order, reversal and repeats apply the slice named by the track's currentSlice to
 * the whole block; level finds its slices from the read position and may cross several in one
 * block. Randomizing writes either to the live slices, with listeners told afterwards, or to a set
 * handed in, which stays silent. Locked slices keep their values in both cases.
 */
#include "engine/units/KVSliceUnits.h"

#include <utility>

namespace
{
using Slice = KVPlayheadTrackBase::Slice;

// Plain division truncates towards zero, which would put -1 / 100 into part 0; this gives -1, so
// positions ahead of a slice never count as its first part.
int64_t floorDivide (int64_t a, int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

/** The slice that the morphing unit is rendering, kept within the record array. */
size_t playingSlice (const KVPlayheadTrackBase& map) noexcept
{
    return (size_t)juce::jmin ((int)map.currentSlice, KVPlayheadTrackBase::maxSlices - 1);
}
} // namespace

//==============================================================================
KVRearrangeUnit::KVRearrangeUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d, KVMorphingUnit* m)
    : KVMorphedUnit (index, ph, src, d, &Slice::target, KVUnitType::rearrange, m)
{
}

void KVRearrangeUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);
    const auto c = playingSlice (map);
    // Shifts the read by whole slices: in slice 2 with target 5 and 1000 samples per slice, it
    // reads 3000 samples further on.
    const auto jump = ((int64_t)(*slices)[c].target - (int64_t)c) * map.fileSliceLength;
    // The lead-in of a slice that plays from the loop start reads before it. The loop's own end
    // would not lead into the start when the segment ends inside the file: the slice would begin
    // with a step.
    pull (wrapBeforeFile (readPosition + jump), *info.buffer, info.startSample, info.numSamples);
}

void KVRearrangeUnit::reset (bool resetLocks)
{
    // Each slice's own index as its target means the original order.
    resetCrossfaded (resetLocks, [] (int slice) { return (unsigned char)slice; });
}

void KVRearrangeUnit::randomize (Slices* target)
{
    const auto numSlices = map.usedSlices();

    // With a single slice, the search below for a target other than the slice itself would never
    // end.
    if (numSlices == 1)
        return;

    const juce::ScopedLock sl (morph->getLock());
    const bool live = target == nullptr;

    // The capture must precede the first store, because it is the old sound that the edit
    // crossfades from. A set handed in is not being heard and needs none.
    if (live)
        morph->capturePendingBlock();

    auto& dest = live ? *slices : *target;
    // The drawn value is how many slices should end up moved. Locked slices that are already moved
    // use up part of it: a draw of 4 with two such slices leaves 2 to choose. The count may fall
    // below zero, and then none is chosen.
    auto count = drawValue();
    KVSliceCandidates candidates;

    for (int i = 0; i < numSlices; ++i)
    {
        if (locked[(size_t)i])
        {
            if (dest[(size_t)i].target != i)
                --count;
        }
        else
        {
            // Unlocked slices go back to their own place first, so earlier moves do not add to the
            // new count.
            store (dest, i, (unsigned char)i);
            candidates.add (i);
        }
    }

    for (int k = 0; k < count && candidates.size() > 0; ++k)
    {
        const auto chosen = pick (candidates.size());
        const auto s = candidates[chosen];
        int t;

        // Draws again until the target differs from the slice, so a chosen slice really moves. Two
        // slices may share a target.
        do
            t = dice.getRandom().nextInt (numSlices);
        while (t == s);

        store (dest, s, (unsigned char)t);
        // Removing the slice keeps it from being chosen twice.
        candidates.removeAt (chosen);
    }

    if (live)
        listeners.call (&Listener::unitUpdated);
}

//==============================================================================
KVReverseUnit::KVReverseUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d, KVMorphingUnit* m)
    : KVMorphedUnit (index, ph, src, d, &Slice::reverse, KVUnitType::reverse, m)
{
}

void KVReverseUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);
    const auto c = playingSlice (map);

    // Without slice lengths there is no centre to mirror around, so the source passes through
    // unchanged.
    if (!(*slices)[c].reverse || !hasSliceLengths())
    {
        pull (readPosition, *info.buffer, info.startSample, info.numSamples);
        return;
    }

    // Centre of the slice, rounded half to even; the read is mirrored around it within the
    // loop lap that the read position lies in.
    const auto twiceCentre = (2 * (int64_t)c + 1) * map.fileSliceLength;
    auto centre = twiceCentre / 2;

    // With a slice length of 5, slice 0 has its centre at 2.5 and gets 2, while slice 1 has it at
    // 7.5 and gets 8.
    if (twiceCentre % 2 != 0 && centre % 2 != 0)
        ++centre;

    const auto loopLength = (int64_t)map.fileLoopLength;
    const auto lapStart = readPosition - positiveModulo (readPosition, loopLength);
    // Finds the block that, played backwards, belongs here. For slice 1 of length 1000 the centre
    // is 1500; 100 samples at position 1000 give 3000 - 1100 = 1900, so 1900 to 1999 are read and
    // then reversed to start with 1999.
    const auto mirrored = lapStart + 2 * centre - (readPosition - lapStart + info.numSamples);
    pullWrapped (mirrored, *info.buffer, info.startSample, info.numSamples);

    // Silence reads the same both ways, and taking a write pointer would drop the buffer's cleared
    // mark.
    if (channels > 0 && info.numSamples >= 2 && !info.buffer->hasBeenCleared())
    {
        for (int ch = 0; ch < channelsIn (*info.buffer); ++ch)
        {
            auto* d = info.buffer->getWritePointer (ch, info.startSample);
            std::reverse (d, d + info.numSamples);
        }
    }
}

void KVReverseUnit::reset (bool resetLocks)
{
    // False plays every slice forwards.
    resetCrossfaded (resetLocks, [] (int) { return false; });
}

void KVReverseUnit::randomize (Slices* target)
{
    const juce::ScopedLock sl (morph->getLock());
    const bool live = target == nullptr;

    if (live)
        morph->capturePendingBlock();

    auto& dest = live ? *slices : *target;
    // The number of slices that should end up reversed, less the locked ones that already are.
    auto count = drawValue();
    KVSliceCandidates candidates;

    for (int i = 0; i < map.usedSlices(); ++i)
    {
        if (locked[(size_t)i])
        {
            if (dest[(size_t)i].reverse)
                --count;
        }
        else
        {
            store (dest, i, false);
            candidates.add (i);
        }
    }

    for (int k = 0; k < count && candidates.size() > 0; ++k)
    {
        const auto chosen = pick (candidates.size());
        store (dest, candidates[chosen], true);
        candidates.removeAt (chosen);
    }

    if (live)
        listeners.call (&Listener::unitUpdated);
}

//==============================================================================
KVDensityUnit::KVDensityUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d, KVMorphingUnit* m)
    : KVMorphedUnit (index, ph, src, d, &Slice::density, KVUnitType::density, m)
{
    tailBuffer.clear();
}

void KVDensityUnit::prepare()
{
    // The base is prepared before the lock is taken for the buffer.
    KVUnit::prepare();
    const juce::ScopedLock sl (lock);
    tailBuffer.clear();
}

void KVDensityUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);
    const auto c = playingSlice (map);
    const auto density = (size_t)juce::jmin ((int)(*slices)[c].density, 5);

    if (density == 0 || !hasSliceLengths())
    {
        pull (readPosition, *info.buffer, info.startSample, info.numSamples);
        return;
    }

    const auto sliceLength = map.fileSliceLength;
    const auto repeats = (int64_t)KVGlobal::densityFactors[density];
    // Rounded up, so that the repeats cover the whole slice: 1000 samples in 3 repeats give parts
    // of 334, starting at 0, 334 and 668.
    const auto part = (sliceLength + repeats - 1) / repeats;
    // Position relative to the slice start. It is negative in a lead-in, which yields a negative
    // part index and so an unshifted read.
    auto offset = positiveModulo (readPosition, (int64_t)map.fileLoopLength) - (int64_t)c * sliceLength;
    auto partIndex = floorDivide (offset, part);

    // Splits the block at part borders, so each piece needs just one shift. At offset 400 with
    // parts of 334, part 1 is playing and the read moves back 334, to 66 samples into the slice.
    for (int done = 0; done < info.numSamples;)
    {
        const auto toPartEnd = (partIndex + 1) * part - offset;
        const auto len = (int)juce::jmin (toPartEnd, (int64_t)(info.numSamples - done));
        const auto shift = (partIndex > 0 && partIndex < repeats) ? partIndex * part : 0;

        // Every repeat replays the slice from its start.
        pullWrapped (readPosition - shift, *info.buffer, info.startSample + done, len);

        // Fades only when the piece reaches into the last fadeLength samples of its part. This
        // must run before readPosition advances, as the fade computes its own read from the
        // piece's start.
        if (partIndex >= 0 && partIndex < repeats && len > toPartEnd - KVMorphingUnit::fadeLength)
            fadeIntoRepeat (info, done, partIndex, part, toPartEnd, len, (int)repeats);

        readPosition += len;
        offset += len;
        done += len;

        if (len == toPartEnd)
            ++partIndex;
    }
}

// Blends the end of a part into what follows, so the jump back to the slice start makes no step. A
// fade may be spread over several blocks; its progress is worked out from the distance to the part
// end, so no state is carried over.
void KVDensityUnit::fadeIntoRepeat (const juce::AudioSourceChannelInfo& info, int done, int64_t partIndex, int64_t part,
                                    int64_t toPartEnd, int len, int repeats)
{
    constexpr auto fadeLength = KVMorphingUnit::fadeLength;
    // With a fade of 64 samples, 100 left and a piece of 50, 36 samples stay untouched and 14 are
    // faded, from 0 to 14/64. The next piece has 50 left, so already is 14 and the ramp goes on
    // from there.
    const auto skip = toPartEnd >= fadeLength + 1 ? (int)(toPartEnd - fadeLength) : 0;
    const auto already = toPartEnd < fadeLength ? (int)(fadeLength - toPartEnd) : 0;
    // Never more than fadeLength, because len does not exceed toPartEnd; the samples therefore fit
    // tailBuffer.
    const auto n = len - skip;

    // Before the next repeat: the samples that lead into the slice start. Before the slice end:
    // the slice's own continuation.
    const auto incoming = partIndex == repeats - 1 ? readPosition + skip : readPosition + skip - (partIndex + 1) * part;

    // Before slice 0 the lead-in reads before the loop start; Reverse and Re-arrange wrap it.
    tailBuffer.clear();
    pull (incoming, tailBuffer, 0, n);

    const auto from = (float)already / fadeLength;
    const auto to = (float)(already + n) / fadeLength;
    const auto numChannels = juce::jmin (channelsIn (*info.buffer), tailBuffer.getNumChannels());

    // The two gains add up to 1 throughout. The old sound must be scaled before the new one is
    // added, or the new one would be scaled as well.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        info.buffer->applyGainRamp (ch, info.startSample + done + skip, n, 1.0f - from, 1.0f - to);
        info.buffer->addFromWithRamp (ch, info.startSample + done + skip, tailBuffer.getReadPointer (ch), n, from, to);
    }
}

void KVDensityUnit::reset (bool resetLocks)
{
    // Density 0 plays the slice straight through.
    resetCrossfaded (resetLocks, [] (int) { return (unsigned char)0; });
}

void KVDensityUnit::randomize (Slices* target)
{
    const juce::ScopedLock sl (morph->getLock());
    const bool live = target == nullptr;

    if (live)
        morph->capturePendingBlock();

    auto& dest = live ? *slices : *target;
    // Unlike the other units, the number of slices comes from its own setting, and drawValue gives
    // the density of each. Read as a signed byte, 255 becomes -1 and selects none.
    auto count = (int)(int8_t)diceTrack().getDensitySlices();
    KVSliceCandidates candidates;

    for (int i = 0; i < map.usedSlices(); ++i)
    {
        if (locked[(size_t)i])
        {
            if (dest[(size_t)i].density != 0)
                --count;
        }
        else
        {
            store (dest, i, 0);
            candidates.add (i);
        }
    }

    for (int k = 0; k < count && candidates.size() > 0; ++k)
    {
        const auto chosen = pick (candidates.size());
        // A draw of 0 still uses up one of the count, though that slice then has no repeats.
        store (dest, candidates[chosen], clampValue (drawValue()));
        candidates.removeAt (chosen);
    }

    if (live)
        listeners.call (&Listener::unitUpdated);
}

//==============================================================================
KVVolumeUnit::KVVolumeUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d)
    : KVUnit (index, ph, src, d, &Slice::volume, KVUnitType::volume)
{
    // Sets the ramp length first; starting at full level means a first slice at volume 100 needs
    // no ramp.
    gain.reset (rampLength);
    gain.setCurrentAndTargetValue (1.0f);
}

void KVVolumeUnit::swapLevel (Level& other)
{
    const juce::ScopedLock sl (lock);
    // Swaps the whole ramp, so current level, target and remaining steps stay together.
    std::swap (gain, other);
}

KVVolumeUnit::Level KVVolumeUnit::getLevel() const
{
    const juce::ScopedLock sl (lock);
    return gain;
}

float KVVolumeUnit::settledLevelBefore (int64_t end, int margin) const
{
    // The ramp starts where a slice does (see getNextAudioBlock); past its length it holds.
    const juce::ScopedLock sl (lock);
    if (!hasSliceLengths())
        return -1.0f;
    // The last sample read is end - 1, so an end at the loop start asks about the lap's last
    // slice.
    const auto last = positiveModulo (end - 1, (int64_t)map.fileLoopLength);
    const auto slice = (int)juce::jmin ((int64_t)map.usedSlices() - 1, last / map.fileSliceLength);
    // With rampLength 32 and a margin of 8, the last sample must lie at least 40 samples into its
    // slice. In slices of 1000, an end of 2040 fails with 39 and 2041 passes.
    if (last - (int64_t)slice * map.fileSliceLength < (int64_t)rampLength + margin)
        return -1.0f;
    return (float)(*slices)[(size_t)slice].volume * 0.01f;
}

void KVVolumeUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);
    // The whole block is pulled first, with readPosition still at its start; the loop below then
    // only scales it.
    pull (readPosition, *info.buffer, info.startSample, info.numSamples);

    if (!hasSliceLengths())
        return;

    const auto sliceLength = map.fileSliceLength;
    const auto loopLength = (int64_t)map.fileLoopLength;
    const auto numSlices = map.usedSlices();
    auto p = positiveModulo (readPosition, loopLength);
    // Samples left over behind the last full slice count as part of the last slice.
    auto slice = (int)juce::jmin ((int64_t)numSlices - 1, p / sliceLength);

    for (int done = 0; done < info.numSamples;)
    {
        const auto g = (float)(*slices)[(size_t)slice].volume * 0.01f;

        // A new target starts a ramp from the present level: going from volume 100 to 50 changes
        // the gain by 1/64 per sample over 32 samples.
        if (g != gain.getTargetValue())
            gain.setTargetValue (g);

        const auto left = info.numSamples - done;
        const auto toEnd = sliceEnd (slice) - p;
        // If no distance to the slice end is left, the rest of the block is taken at once; a
        // length of zero would keep the loop from advancing.
        const auto len = toEnd > 0 ? (int)juce::jmin (toEnd, (int64_t)left) : left;

        // The scratch buffer only points into the output, so the ramp is applied in place. Once
        // settled, a constant gain is enough, and at full level nothing is done.
        if (gain.isSmoothing())
        {
            scratch.setDataToReferTo (info.buffer->getArrayOfWritePointers(), channelsIn (*info.buffer),
                                      info.startSample + done, len);
            gain.applyGain (scratch, len);
        }
        else if (g < 1.0f)
        {
            info.buffer->applyGain (info.startSample + done, len, g);
        }

        if (len == toEnd)
            slice = sliceAfter (slice);

        readPosition += len;
        done += len;
        p = positiveModulo (readPosition, loopLength);
    }
}

void KVVolumeUnit::setSlice (uint8_t slice, const unsigned char& value)
{
    // The lock keeps an edit from landing in the middle of a block's render.
    const juce::ScopedLock sl (lock);
    KVUnit::setSlice (slice, value);
}

void KVVolumeUnit::reset (bool resetLocks)
{
    const juce::ScopedLock sl (lock);
    resetSlices (resetLocks, [] (int) { return (unsigned char)KVGlobal::defaultVolume; });
}

void KVVolumeUnit::randomize (Slices* target)
{
    const juce::ScopedLock sl (lock);
    const bool live = target == nullptr;
    auto& dest = live ? *slices : *target;

    // Every unlocked slice draws a level of its own. No pending block is captured here, since
    // rendering ramps towards a changed level.
    for (int i = 0; i < map.usedSlices(); ++i)
        if (!locked[(size_t)i])
            store (dest, i, clampValue (drawValue()));

    if (live)
        listeners.call (&Listener::unitUpdated);
}

//==============================================================================
KVPitchUnit::KVPitchUnit (uint8_t index, KVPlayheadBase& ph, KVDice& d)
    : KVUnit (index, ph, nullptr, d, &Slice::pitch, KVUnitType::pitch)
{
}

void KVPitchUnit::reset (bool resetLocks)
{
    resetSlices (resetLocks, [] (int) { return (signed char)0; });
}

void KVPitchUnit::randomize (Slices* target)
{
    const bool live = target == nullptr;
    auto& dest = live ? *slices : *target;
    const auto numSlices = map.usedSlices();

    // Draws all pitches first; the snapping pass below then works on the stored results, in the
    // live slices or in the set handed in.
    for (int i = 0; i < numSlices; ++i)
        if (!locked[(size_t)i])
            store (dest, i, clampValue (drawValue()));

    const auto& settings = diceTrack();

    // Index 4 is pitch in the order of the dice units. Fixed values are left as drawn, even off
    // the scale.
    if (!settings.isFixed (4))
    {
        const juce::Range<int> range = settings.getRange (4); // one load: both ends of the same range
        const auto lo = range.getStart(), hi = range.getEnd();
        const auto& scale = KVGlobal::getPitchScale (map.pitchScale);

        // Snapping is skipped when no pitch of the range lies on the scale.
        if (lo <= hi && KVGlobal::scaleHasPitchIn (scale, lo, hi))
            for (int i = 0; i < numSlices; ++i)
                if (!locked[(size_t)i])
                    store (dest, i, (signed char)KVGlobal::snapToScale (dest[(size_t)i].pitch, scale, lo, hi));
    }

    if (live)
        listeners.call (&Listener::unitUpdated);
}

// An id that equals the stored one after clamping ends the call early: nothing is snapped and
// nothing is announced. Without snap the slices keep their pitches and unitUpdated is not sent,
// but the new id is still announced.
void KVPitchUnit::setPitchScale (uint16_t scaleId, bool snap)
{
    scaleId = (uint16_t)juce::jlimit (1, (int)KVGlobal::pitchScales.size(), (int)scaleId);

    if (scaleId == map.pitchScale)
        return;

    map.pitchScale = scaleId;

    if (snap)
    {
        const auto& scale = KVGlobal::getPitchScale (scaleId);

        for (int i = 0; i < map.usedSlices(); ++i)
            if (!locked[(size_t)i])
                store (*slices, i, (signed char)KVGlobal::snapToScale ((*slices)[(size_t)i].pitch, scale, -12, 12));

        listeners.call (&Listener::unitUpdated);
    }

    announceScale (scaleId);
}

void KVPitchUnit::fitToScale()
{
    const auto& scale = KVGlobal::getPitchScale (map.pitchScale);
    // Goes by the track's slice count, limited to the array, rather than by usedSlices.
    const auto count = juce::jlimit (0, KVPlayheadTrackBase::maxSlices, (int)map.sliceCount);

    // Through setSlice: a slice that moves while it plays crossfades from its old sound.
    for (int i = 0; i < count; ++i)
        if (!isSliceLocked ((uint8_t)i))
            setSlice ((uint8_t)i, (signed char)KVGlobal::snapToScale (getSlice ((uint8_t)i), scale, -12, 12));

    listeners.call (&Listener::unitUpdated);
}

void KVPitchUnit::announceScale (uint16_t scaleId) noexcept
{
    // Posting a JUCE message would lock and allocate: the message thread polls a flag instead.
    announcedScale.store (scaleId, std::memory_order_release);
    // Triggered after the store, so the delivery finds this id or a newer one.
    scaleWakeUp.trigger();
}

void KVPitchUnit::deliverScale()
{
    // Reads the id at delivery time, which is why several announcements can merge into one call.
    if (onScaleChanged)
        onScaleChanged (announcedScale.load (std::memory_order_acquire));
}

/*
 * Renders a track's timeline through a chain of units, where a unit sets its source's read
 * position and pulls a block from it. The morphing unit cuts each block at slice boundaries and
 * sets the map's current slice before pulling, so the units before it render with that slice's
 * values. Edits that change the sound take the morphing unit's lock, capture the old sound and
 * only then write to the map, which lets the next render fade from old to new. Slice units read
 * and write one field of the map's slice records and draw random values for it.
 */
#include "engine/units/KVUnit.h"

KVSourceUnit::KVSourceUnit (uint8_t index, KVPlayheadBase& ph)
    : trackIndex (index), playhead (ph), map (ph.getMap ((size_t)juce::jmin ((int)index, 5)))
{
    jassert (index < 6);
}

int64_t KVSourceUnit::positiveModulo (int64_t value, int64_t m) noexcept
{
    // In C++ the remainder takes the sign of the dividend: -3 % 8 is -3, and adding 8 gives 5.
    const auto r = value % m;
    return r < 0 ? r + m : r;
}

int64_t KVSourceUnit::wrapNegative (int64_t position) const noexcept
{
    // Positions at or past the loop end come back unchanged; only negative ones are folded.
    if (position >= 0 || map.fileLoopLength < 1)
        return position;

    return positiveModulo (position, (int64_t)map.fileLoopLength);
}

int64_t KVSourceUnit::wrapBeforeFile (int64_t position) const noexcept
{
    // With a loop of 1000 frames in a file of 4000, position -10 becomes 3990 here, where
    // wrapNegative gives 990.
    const auto pass = juce::jmax ((int64_t)map.fileLoopLength, map.fileLength);
    return position >= 0 || pass < 1 ? position : positiveModulo (position, pass);
}

int64_t KVSourceUnit::sliceEnd (int slice) const noexcept
{
    // With slices of 300 frames in a loop of 1000, slice 3 ends at 1000 rather than 1200.
    return juce::jmin (((int64_t)slice + 1) * map.fileSliceLength, (int64_t)map.fileLoopLength);
}

int KVSourceUnit::sliceAfter (int slice) const noexcept
{
    // The modulo covers used slices that stop short of the loop end: with three slices of 300 in a
    // loop of 1000, slice 2 ends at 900 and is still followed by slice 0.
    return sliceEnd (slice) >= (int64_t)map.fileLoopLength ? 0 : (slice + 1) % map.usedSlices();
}

//==============================================================================
KVBaseUnit::KVBaseUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src) : KVSourceUnit (index, ph), source (src)
{
}

void KVBaseUnit::prepare()
{
    if (source != nullptr)
        source->prepare();

    channels = juce::jmin (playhead.getTrackChannels (trackIndex), map.fileChannels);
}

void KVBaseUnit::pull (int64_t position, juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Without a source the buffer is left as it was, not cleared.
    if (source == nullptr || numSamples <= 0)
        return;

    source->setReadPosition (position);
    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, start, numSamples));
}

void KVBaseUnit::pullWrapped (int64_t position, juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Taken whole, a read from before the loop start would run on past the loop end into the frames
    // after it (the next segment of a long file) rather than into the loop's own start.
    const auto loopLength = (int64_t)map.fileLoopLength;

    while (position < 0 && numSamples > 0 && loopLength >= 1)
    {
        const auto wrapped = wrapNegative (position);
        // The wrapped position is below loopLength, so n is at least 1 and the loop ends. With a
        // loop of 1000, 64 samples from -10 become 10 frames from 990, then 54 from frame 0.
        const auto n = (int)juce::jmin ((int64_t)numSamples, loopLength - wrapped);
        pull (wrapped, buffer, start, n);
        position += n;
        start += n;
        numSamples -= n;
    }

    pull (position, buffer, start, numSamples);
}

int KVBaseUnit::channelsIn (const juce::AudioBuffer<float>& buffer) const noexcept
{
    return juce::jmin ((int)channels, buffer.getNumChannels());
}

//==============================================================================
KVPositionUnit::KVPositionUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVMorphingUnit* m)
    : KVBaseUnit (index, ph, src), morph (m)
{
}

void KVPositionUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);
    // Segment 2, a loop of 1000, offset 3, slices of 250 and read position 10 give file frame
    // 2760.
    const auto start =
        (int64_t)map.segment * (int64_t)map.fileLoopLength + readPosition + (int64_t)map.offset * map.fileSliceLength;
    pull (start, *info.buffer, info.startSample, info.numSamples);
}

void KVPositionUnit::setOffset (int16_t newOffset)
{
    if (newOffset == map.offset)
        return;

    // The morphing unit holds this lock while it pulls a whole block, so the offset cannot change
    // halfway through one.
    const juce::ScopedLock sl (morph->getLock());
    // Must come before the write below, because the capture renders through this unit and has to
    // hear the old offset.
    morph->capturePendingBlock();
    // Keeps the divisor at 1 or more. With a range of 8, an offset of -1 is stored as 7.
    const auto range = juce::jmax (1, (int)(int16_t)map.offsetRange);
    map.offset = (int16_t)positiveModulo (newOffset, range);
    // Listeners run with the morphing unit's lock still held, so a slow one delays the render.
    listeners.call (&Listener::unitUpdated);
}

void KVPositionUnit::reset()
{
    if (map.segment == 0 && map.offset == 0)
        return;

    const juce::ScopedLock sl (morph->getLock());
    morph->capturePendingBlock();
    map.segment = 0;
    map.offset = 0;
    listeners.call (&Listener::unitUpdated);
}

//==============================================================================
KVMorphingUnit::KVMorphingUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src) : KVBaseUnit (index, ph, src)
{
    // JUCE does not zero the samples of a newly allocated AudioBuffer.
    fadeBuffer.clear();
    pendingBuffer.clear();
}

void KVMorphingUnit::prepare()
{
    KVBaseUnit::prepare();
    const juce::ScopedLock sl (lock);
    pendingCount = fadeLength;
    fadeBuffer.clear();
    pendingBuffer.clear();
}

void KVMorphingUnit::capturePendingBlock()
{
    // Callers already hold this lock; juce::CriticalSection is re-entrant, so taking it again is
    // fine.
    const juce::ScopedLock sl (lock);

    // A second edit during an unfinished fade keeps the first capture, since replacing it would
    // make the fading sound jump.
    if (playhead.isPlaying() && map.fileLoopLength != 0 && pendingCount == fadeLength)
    {
        pendingBuffer.clear();
        // The render leaves readPosition just past its last sample, so this takes the frames that
        // would have come next.
        pull (readPosition, pendingBuffer, 0, fadeLength);
        pendingCount = 0;
    }
}

bool KVMorphingUnit::isFadingFromEdit() const
{
    const juce::ScopedLock sl (lock);
    return pendingCount < fadeLength;
}

void KVMorphingUnit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (lock);

    if (!hasSliceLengths())
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto sliceLength = map.fileSliceLength;
    const auto loopLength = (int64_t)map.fileLoopLength;
    const auto numSlices = map.usedSlices();
    auto p = positiveModulo (readPosition, loopLength);
    // The cap keeps frames after the last used slice in that slice.
    map.currentSlice = (uint8_t)juce::jmin ((int64_t)numSlices - 1, p / sliceLength);

    for (int done = 0; done < info.numSamples;)
    {
        const auto toEnd = sliceEnd (map.currentSlice) - p;

        if (toEnd <= 0)
        {
            // The used slices end before the loop does (a map whose lengths disagree): play the
            // rest of the block as it stands rather than stepping backwards.
            pull (readPosition, *info.buffer, info.startSample + done, info.numSamples - done);
            readPosition += info.numSamples - done;
            break;
        }

        const auto len = (int)juce::jmin (toEnd, (int64_t)(info.numSamples - done));

        if (len > 0)
            pull (readPosition, *info.buffer, info.startSample + done, len);

        const auto next = sliceAfter (map.currentSlice);

        // True once this piece reaches into the last 64 frames of the slice: with 100 frames left,
        // a piece of 50 does (50 > 36) and one of 30 does not.
        if (len > toEnd - fadeLength)
            fadeIntoNextSlice (info, done, toEnd, len, next);

        if (pendingCount < fadeLength)
            fadeFromPending (info, done, len);

        // The next turn's pull reads currentSlice, so it has to move on before that.
        if (len == toEnd)
            map.currentSlice = (uint8_t)next;

        readPosition += len;
        done += len;
        p = positiveModulo (readPosition, loopLength);
    }
}

void KVMorphingUnit::fadeIntoNextSlice (const juce::AudioSourceChannelInfo& info, int done, int64_t toEnd, int len,
                                        int next)
{
    // A fade may span blocks. With toEnd 100 and len 50, skip is 36 and the gain rises from 0 to
    // 14/64; the next block, with toEnd 50, resumes at 14/64 and reaches 1. As len never exceeds
    // toEnd, n fits the 64-sample buffer.
    const auto skip = toEnd >= fadeLength + 1 ? (int)(toEnd - fadeLength) : 0;
    const auto already = toEnd < fadeLength ? (int)(fadeLength - toEnd) : 0;
    const auto n = len - skip;
    const auto current = map.currentSlice;

    // Render the audio that leads into the next slice as the units will play that slice.
    map.currentSlice = (uint8_t)next;
    fadeBuffer.clear();
    pull (readPosition + skip, fadeBuffer, 0, n);
    // The rest of the block still belongs to the old slice until its end is reached.
    map.currentSlice = current;

    const auto from = (float)already / fadeLength;
    const auto to = (float)(already + n) / fadeLength;
    const auto numChannels = juce::jmin (channelsIn (*info.buffer), fadeBuffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        info.buffer->applyGainRamp (ch, info.startSample + done + skip, n, 1.0f - from, 1.0f - to);
        info.buffer->addFromWithRamp (ch, info.startSample + done + skip, fadeBuffer.getReadPointer (ch), n, from, to);
    }
}

void KVMorphingUnit::fadeFromPending (const juce::AudioSourceChannelInfo& info, int done, int len)
{
    // With pieces of 40 samples, the first fades 40 and the second the remaining 24, reading on
    // from sample 40 of the pending block.
    const auto m = juce::jmin (fadeLength - (int)pendingCount, len);
    const auto from = (float)pendingCount / fadeLength;
    const auto to = (float)(pendingCount + m) / fadeLength;
    const auto numChannels = juce::jmin (channelsIn (*info.buffer), pendingBuffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        info.buffer->applyGainRamp (ch, info.startSample + done, m, from, to);
        info.buffer->addFromWithRamp (ch, info.startSample + done, pendingBuffer.getReadPointer (ch) + pendingCount, m,
                                      1.0f - from, 1.0f - to);
    }

    pendingCount = (uint8_t)(pendingCount + m);
}

//==============================================================================
template<typename T>
KVUnit<T>::KVUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d, Field f, KVUnitType t)
    : KVBaseUnit (index, ph, src), dice (d), slices (&map.slices), field (f), type (t)
{
}

template<typename T>
const T& KVUnit<T>::getSlice (uint8_t slice) const
{
    // The result is a reference, so the neutral value must outlive the call.
    static const T none{};
    return slice < KVPlayheadTrackBase::maxSlices ? (*slices)[slice].*field : none;
}

template<typename T>
void KVUnit<T>::setSlice (uint8_t slice, const T& value)
{
    if (slice < KVPlayheadTrackBase::maxSlices)
        store (*slices, slice, clampValue ((int)value));
}

template<typename T>
void KVUnit<T>::resetLockedSlices (bool notify)
{
    const juce::ScopedLock sl (lock);

    // Flags of slices beyond the used ones are kept.
    for (int i = 0; i < map.usedSlices(); ++i)
        locked[(size_t)i] = false;

    if (notify)
        listeners.call (&Listener::unitUpdated);
}

template<typename T>
int KVUnit<T>::drawValue()
{
    const auto& settings = diceTrack();
    const auto u = (size_t)kvIndex (type);

    if (settings.isFixed (u))
        return settings.getValue (u);

    const juce::Range<int> range = settings.getRange (u); // one load: both ends of the same range
    const auto start = range.getStart(), end = range.getEnd();

    if (start == end)
        return end;

    // nextInt excludes the upper end, hence the + 1: a range of 2 to 5 can give 2, 3, 4 or 5.
    return dice.getRandom().nextInt (juce::Range<int> (juce::jmin (start, end + 1), end + 1));
}

// The member templates are defined in this source file, so another value type needs its own line
// here to link.
template class KVUnit<unsigned char>;
template class KVUnit<bool>;
template class KVUnit<signed char>;

//==============================================================================
template<typename T>
KVMorphedUnit<T>::KVMorphedUnit (uint8_t index, KVPlayheadBase& ph, KVSourceUnit* src, KVDice& d,
                                 typename KVUnit<T>::Field f, KVUnitType t, KVMorphingUnit* m)
    : KVUnit<T> (index, ph, src, d, f, t), morph (m)
{
}

template<typename T>
void KVMorphedUnit<T>::setSlice (uint8_t slice, const T& value)
{
    const juce::ScopedLock sl (morph->getLock());

    // Values for other slices are stored without a capture. The lock spans both steps, so no block
    // is rendered between capture and store.
    if (slice == this->map.currentSlice)
        morph->capturePendingBlock();

    KVUnit<T>::setSlice (slice, value);
}

template class KVMorphedUnit<unsigned char>;
template class KVMorphedUnit<bool>;

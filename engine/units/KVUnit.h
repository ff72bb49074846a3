#pragma once

#include "engine/dice/KVDice.h"
#include "engine/playhead/KVPlayhead.h"
#include "shared/KVModelListeners.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/**
    A link of a track's pulled unit chain: renders a block of the track's timeline starting at
    the read position (file frames from the start of the track loop). The caller sets it with
    `setReadPosition` before every call; a unit may move it while rendering.
*/
class KVSourceUnit
{
public:
    /** Message thread. */
    KVSourceUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead);
    virtual ~KVSourceUnit() = default;

    KVSourceUnit (const KVSourceUnit&) = delete;
    KVSourceUnit& operator= (const KVSourceUnit&) = delete;

    /** Message thread, audio stopped: prepares this unit and everything before it. */
    virtual void prepare() = 0;
    /** Audio thread. Renders info.numSamples samples into info.buffer from info.startSample. */
    virtual void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) = 0;

    /** Audio thread, or the message thread with audio stopped: where the next block starts. */
    void setReadPosition (int64_t position) noexcept { readPosition = position; }
    /** Any thread. Guards this unit's state against its render, which holds it through a block. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

protected:
    const KVTrackIndex trackIndex;
    KVPlayheadBase& playhead;
    KVPlayheadTrackBase& map;
    int64_t readPosition = 0;
    juce::CriticalSection lock;

    /** A position before the loop start is taken one loop later, so no source reads before frame 0. */
    int64_t wrapNegative (int64_t position) const noexcept;
    /** A position before the loop start taken one pass of the file later (of the loop when that is
        longer): once the segment and offset are added, the file plays the frames that precede them
        in the file, as a re-seat's history does. */
    int64_t wrapBeforeFile (int64_t position) const noexcept;
    /** Non-negative remainder; m must be at least 1. */
    static int64_t positiveModulo (int64_t value, int64_t m) noexcept;
    /** True when the map's loop and slice lengths allow slice arithmetic. */
    bool hasSliceLengths() const noexcept { return map.fileLoopLength >= 1 && map.fileSliceLength >= 1; }
    /** Loop frame where `slice` ends: the last slice is cut at the loop end, so that a read across
        the wrap plays the new lap as slice 0, as one starting there does. Needs slice lengths. */
    int64_t sliceEnd (int slice) const noexcept;
    /** The slice after `slice`: slice 0 once the loop ends. Needs slice lengths. */
    int sliceAfter (int slice) const noexcept;
};

/** A unit with a source before it, a channel count and listeners. */
class KVBaseUnit : public KVSourceUnit
{
public:
    using Listener = KVUnitListener;

    /** Message thread. */
    KVBaseUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source);

    /** Message thread, audio stopped. Prepares the source, then takes the track's channel count. */
    void prepare() override;

    /** Any thread calls it, the message thread adds and removes (see vek::ListenerList). */
    vek::ListenerList<Listener>& getListeners() noexcept { return listeners; }

protected:
    KVSourceUnit* source;
    uint8_t channels = 0;
    vek::ListenerList<Listener> listeners;

    /** Lets the source render `numSamples` of the timeline from `position` into `buffer` at `start`. */
    void pull (int64_t position, juce::AudioBuffer<float>& buffer, int start, int numSamples);
    /** As pull, with every frame before the loop start taken one loop later (wrapNegative) frame by
        frame: a read that crosses the loop start is split there, so that how reads are cut does not
        change which frames they play. */
    void pullWrapped (int64_t position, juce::AudioBuffer<float>& buffer, int start, int numSamples);
    /** The channels this unit may process in `buffer`. */
    int channelsIn (const juce::AudioBuffer<float>& buffer) const noexcept;
};

/** The dice side of a slice unit: slice locks, reset and the slice dice. */
class KVDiceUnit
{
public:
    using Slices = std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>;

    virtual ~KVDiceUnit() = default;

    /** Message thread, or the render between blocks (the door's and a device's unit resets are
        handed over to it). Every used slice back to its neutral value; with resetLocks the locks
        too. */
    virtual void reset (bool resetLocks) = 0;
    /** Any thread. Draws new values for the unlocked slices, into `target` or (null) the live map. */
    virtual void randomize (Slices* target) = 0;
    /** Any thread. Clears the lock flags of the used slices. */
    virtual void resetLockedSlices (bool notify) = 0;

    /** Any thread. Slices 64 and above are never locked. */
    bool isSliceLocked (uint8_t slice) const noexcept { return slice < locked.size() && locked[slice]; }
    /** Any thread. Slices 64 and above are ignored. */
    void setSliceLocked (uint8_t slice, bool isLocked) noexcept
    {
        if (slice < locked.size())
            locked[slice] = isLocked;
    }

    /** Any thread. Every slice's lock flag, the unused slices' included. */
    const std::array<bool, KVPlayheadTrackBase::maxSlices>& getLockedSlices() const noexcept { return locked; }

protected:
    std::array<bool, KVPlayheadTrackBase::maxSlices> locked{};
};

class KVMorphingUnit;

/**
    Position of the track's timeline in its file: adds the segment and the slice offset.
    Its setters change what the chain plays, so they crossfade through the morphing unit.
*/
class KVPositionUnit : public KVBaseUnit
{
public:
    /** Message thread. */
    KVPositionUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVMorphingUnit* morph);

    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread; takes the morphing unit's lock. Wraps into 0 .. offsetRange - 1. */
    void setOffset (int16_t offset);
    /** Any thread; takes the morphing unit's lock. Segment and offset back to 0. */
    void reset();

private:
    KVMorphingUnit* morph;
};

/**
    Hides jumps in the chain: a 64-sample crossfade into the next slice at every slice change,
    and a 64-sample crossfade from a pending block captured before an edit. Writes the map's
    `currentSlice`, which the position-bending units before it read.
*/
class KVMorphingUnit : public KVBaseUnit
{
public:
    static constexpr int fadeLength = 64;

    /** Message thread. */
    KVMorphingUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source);

    /** Message thread, audio stopped. Also ends any pending crossfade. */
    void prepare() override;
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread, holding this unit's lock, before an edit changes what the chain plays:
        keeps the next 64 samples of the old sound to fade out of. */
    void capturePendingBlock();
    /** Audio thread; takes this unit's lock. Whether an edit's crossfade is still to be read: the
        next read of the chain plays it, whichever read that is. */
    bool isFadingFromEdit() const;

private:
    friend struct KVUnitTestAccess;

    // Under this unit's lock: samples of the pending block already faded from (fadeLength: none
    // pending), and the two blocks the crossfades read.
    uint8_t pendingCount = fadeLength;
    juce::AudioBuffer<float> fadeBuffer{ 2, fadeLength };
    juce::AudioBuffer<float> pendingBuffer{ 2, fadeLength };

    void fadeIntoNextSlice (const juce::AudioSourceChannelInfo& info, int done, int64_t toEnd, int len, int next);
    void fadeFromPending (const juce::AudioSourceChannelInfo& info, int done, int len);
};

/**
    A slice unit: one field of the map's slice records, with locks and the slice dice steered by
    the track's dice settings and the dice model's shared generator.
*/
template<typename T>
class KVUnit : public KVBaseUnit, public KVDiceUnit
{
public:
    using Field = T KVPlayheadTrackBase::Slice::*;

    /** Message thread. */
    KVUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice, Field field,
            KVUnitType type);

    /** Any thread. Slice 64 and above give the neutral value. */
    virtual const T& getSlice (uint8_t slice) const;
    /** Any thread. Stores one value (clamped to the unit's range); no notification. */
    virtual void setSlice (uint8_t slice, const T& value);

    /** Any thread; takes this unit's lock. */
    void resetLockedSlices (bool notify) override;

protected:
    KVDice& dice;
    KVDiceUnit::Slices* slices;

    /** The dice settings of this unit's track. */
    KVDiceTrack& diceTrack() const { return dice.track (trackIndex); }
    /** One value draw for this unit's type: the fixed value, or an inclusive draw within the range. */
    int drawValue();
    /** One pick among n candidates. */
    int pick (int n) { return dice.getRandom().nextInt (n); }
    /** Writes into the used slices' field. */
    void store (Slices& dest, int slice, T value) { dest[(size_t)slice].*field = value; }
    /** The unit's value range. */
    virtual T clampValue (int value) const = 0;
    /** Every used slice to neutral (slice) and, with resetLocks, unlocked; then notifies unitUpdated.
        The caller holds whatever guards the values. */
    template<typename Neutral>
    void resetSlices (bool resetLocks, Neutral neutral)
    {
        for (int i = 0; i < map.usedSlices(); ++i)
        {
            store (*slices, i, neutral (i));

            if (resetLocks)
                locked[(size_t)i] = false;
        }

        listeners.call (&Listener::unitUpdated);
    }

    const Field field;
    const KVUnitType type;
};

/**
    A slice unit that bends what the chain plays: its values are guarded by the morphing unit's
    lock, and an edit of the playing slice crossfades from the morphing unit's pending block.
*/
template<typename T>
class KVMorphedUnit : public KVUnit<T>
{
public:
    /** Message thread. */
    KVMorphedUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice,
                   typename KVUnit<T>::Field field, KVUnitType type, KVMorphingUnit* morph);

    /** Any thread; takes the morphing unit's lock. */
    void setSlice (uint8_t slice, const T& value) override;

protected:
    KVMorphingUnit* morph;

    /** Any thread; takes the morphing unit's lock and crossfades, then resets like resetSlices. */
    template<typename Neutral>
    void resetCrossfaded (bool resetLocks, Neutral neutral)
    {
        const juce::ScopedLock sl (morph->getLock());
        morph->capturePendingBlock();
        this->resetSlices (resetLocks, neutral);
    }
};

/** Fixed-capacity candidate list of slice indices for the dice: no allocation. */
class KVSliceCandidates
{
public:
    void add (int slice) { items[(size_t)count++] = (uint8_t)slice; }
    int size() const { return count; }
    int operator[] (int i) const { return items[(size_t)i]; }
    void removeAt (int i)
    {
        for (int k = i; k < count - 1; ++k)
            items[(size_t)k] = items[(size_t)k + 1];
        --count;
    }

private:
    std::array<uint8_t, KVPlayheadTrackBase::maxSlices> items{};
    int count = 0;
};

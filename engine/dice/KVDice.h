#pragma once

#include "shared/KVGlobal.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/vek/ListenerList.h"
#include "shared/vek/RelaxedAtomic.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

/** The persistent part of the dice model; stored as a 24-byte record. The settings are relaxed
    atomics: the audio thread's dice read them without the lock while the setters write them. */
struct KVDiceBase
{
    static constexpr size_t recordSize = 24;

    vek::RelaxedAtomic<KVDiceMode> mode = KVDiceMode::regular;
    vek::RelaxedAtomic<bool> sequenceActive = true;
    vek::RelaxedAtomic<KVDiceSequenceMode> sequenceMode = KVDiceSequenceMode::complex;
    vek::RelaxedAtomic<uint8_t> sequenceAnchorTrack = 0;
    vek::RelaxedAtomic<bool> sequenceInfinityActive = false;
    vek::RelaxedAtomic<uint8_t> sequenceInfinityFactor = 1;
    vek::RelaxedAtomic<bool> disintegrationActive = false;
    vek::RelaxedAtomic<uint8_t> disintegrationFactor = 4;
    std::array<vek::RelaxedAtomic<juce::Range<int>>, 2> ranges{ juce::Range<int> (0, 1), juce::Range<int> (0, 1) };

    /** Any thread. The 24 bytes as JUCE base-64 text. */
    juce::String serialize() const;
    /** Any thread. Replaces every field from a text of exactly 24 bytes; otherwise changes nothing. */
    void deserialize (const juce::String& text);
};

/** The persistent part of one track's dice settings; stored as a 74-byte record. The settings are
    relaxed atomics: the audio thread's loop-end dice read them while the setters write them. A
    range is one atomic word, so a roll that loads it once sees both ends of the same range. */
struct KVDiceTrackBase
{
    static constexpr size_t recordSize = 74;
    static constexpr int numUnits = 5;
    static_assert (numUnits == (int)std::size (kvSliceUnits));

    template<typename T>
    using Settings = std::array<vek::RelaxedAtomic<T>, numUnits>;

    Settings<bool> active{ true, false, true, false, false };
    Settings<bool> fixed{};
    Settings<int32_t> value = toSettings (KVGlobal::defaultDiceValue);
    Settings<juce::Range<int>> range = toSettings (KVGlobal::defaultDiceRange);
    vek::RelaxedAtomic<bool> locked = false;
    vek::RelaxedAtomic<uint8_t> densitySlices = 1;
    vek::RelaxedAtomic<bool> infinityActive = false;
    vek::RelaxedAtomic<uint8_t> infinityFactor = 1;

    /** Any thread. The 74 bytes as JUCE base-64 text. */
    juce::String serialize() const;
    /** Any thread. Replaces every field from a text of exactly 74 bytes; otherwise changes nothing. */
    void deserialize (const juce::String& text);

    /** True for the slice unit types 0-4, the indices of the per-unit arrays. */
    static bool isSliceUnit (KVUnitType u) noexcept { return kvIsSliceUnit (u); }

private:
    template<typename T>
    static Settings<T> toSettings (const std::array<T, numUnits>& values) noexcept
    {
        Settings<T> out;
        for (size_t i = 0; i < values.size(); ++i)
            out[i] = values[i];
        return out;
    }
};

/**
    One track's dice settings with their limits, infinity counter, sample lock and listeners.
    No lock of its own: every setting is a relaxed atomic written by the message or MIDI threads
    and read by the audio thread's loop-end dice.
*/
class KVDiceTrack
{
public:
    using Listener = KVDiceTrackListener;
    static constexpr int numUnits = KVDiceTrackBase::numUnits;

    /** Message thread. */
    explicit KVDiceTrack (KVTrackIndex trackIndex);

    // Any thread (message or MIDI device thread). Unit types outside 0-4 are ignored.
    void setActive (KVUnitType u, bool isActive);
    void setFixed (KVUnitType u, bool isFixed);
    void setValue (KVUnitType u, int v);
    void setRangeMin (KVUnitType u, int v);
    void setRangeMax (KVUnitType u, int v);
    void setRange (KVUnitType u, juce::Range<int> r);
    void setDensitySlices (uint8_t n);
    void setInfinityActive (bool isActive);
    void setInfinityFactor (uint8_t factor);
    void setLocked (bool isLocked);
    void setSampleLocked (bool isLocked, bool notify);

    /** Any thread holding the track's lock, right after setLimits: slice unit `u`'s range becomes
        `r` (already inside the new limits) and its value is held within them. Tells nobody. */
    void fitToLimits (size_t u, juce::Range<int> r) noexcept;

    /** Message thread. Applies a record through the setter rules; never runs the unlock hook. */
    void restoreFrom (const KVDiceTrackBase& record, bool keepLoopSettings);
    /** Any thread. The settings as one record, to save or copy. */
    const KVDiceTrackBase& getRecord() const noexcept { return settings; }

    // Any thread; lock-free. The settings of slice unit u (0-4, the index of KVUnitType).
    bool isActive (size_t u) const noexcept { return settings.active[u]; }
    bool isFixed (size_t u) const noexcept { return settings.fixed[u]; }
    int32_t getValue (size_t u) const noexcept { return settings.value[u]; }
    juce::Range<int> getRange (size_t u) const noexcept { return settings.range[u]; }
    // Any thread; lock-free. The track's own settings.
    bool isLocked() const noexcept { return settings.locked; }
    uint8_t getDensitySlices() const noexcept { return settings.densitySlices; }
    bool isInfinityActive() const noexcept { return settings.infinityActive; }
    uint8_t getInfinityFactor() const noexcept { return settings.infinityFactor; }

    /** Any thread. The track's number (0-5). */
    KVTrackIndex getIndex() const noexcept { return index; }
    /** Any thread; lock-free. Loops played since the last slice re-roll of the infinity mode. */
    int32_t getInfinityCounter() const noexcept { return infinityCounter.load(); }
    /** Audio thread, under the sequencer lock: counts a loop end; returns the loops played. */
    int32_t countInfinityLoop() noexcept { return infinityCounter.fetch_add (1) + 1; }
    /** Audio thread, under the sequencer lock: the infinity count starts again. */
    void restartInfinityCount() noexcept { infinityCounter.store (0); }
    /** Message thread, once by the owner before the track is used: runs when the track unlocks. */
    void setUnlockHook (std::function<void()> hook) { unlockHook = std::move (hook); }
    /** Any thread. Whether the track's sample is kept when the dice roll samples. */
    bool isSampleLocked() const noexcept { return sampleLocked; }
    /** Any thread. The value range each slice unit (0-4) may take; follows the track's slice count. */
    const std::array<juce::Range<int>, numUnits>& getLimits() const noexcept { return limits; }
    /** Any thread holding the track's lock, as its slice count changes: unit `u`'s limits (0-4). */
    void setLimits (size_t u, juce::Range<int> r) noexcept { limits[u] = r; }
    /** Any thread: calls queue for the message thread; listeners register on the message thread. */
    vek::ListenerList<Listener>& getListeners() noexcept { return listeners; }

    /** True for the slice unit types 0-4, the indices of the per-unit settings. */
    static bool isSliceUnit (KVUnitType u) noexcept { return kvIsSliceUnit (u); }

private:
    friend struct KVDiceTestAccess;

    KVDiceTrackBase settings;
    const KVTrackIndex index;
    std::atomic<int32_t> infinityCounter{ 0 };
    std::function<void()> unlockHook;
    bool sampleLocked = false;
    std::array<juce::Range<int>, numUnits> limits = KVGlobal::defaultDiceLimits;
    vek::ListenerList<Listener> listeners;

    void storeRange (KVUnitType u, juce::Range<int> r);
};

/**
    The dice model: global settings, loop counters, the one random generator every dice of the
    system draws from, and the six dice tracks. `lock` serialises the setters of the global
    settings and guards the ranges; the flags themselves (KVDiceBase, lockMode) are relaxed atomics
    that the audio thread's dice read without waiting.
*/
class KVDice
{
public:
    using Listener = KVDiceListener;

    static constexpr int numTracks = 6;

    /** Message thread. */
    KVDice();
    KVDice (const KVDice&) = delete;
    KVDice& operator= (const KVDice&) = delete;

    // Any thread; each takes `lock`. Out-of-domain modes, complexities and anchor tracks are clamped.
    void setMode (KVDiceMode m);
    void setSequenceActive (bool isActive);
    void setSequenceMode (KVDiceSequenceMode m);
    void setSequenceAnchorTrack (uint8_t track);
    void setSequenceInfinityActive (bool isActive);
    void setSequenceInfinityFactor (uint8_t factor);
    void setDisintegrationActive (bool isActive);
    void setDisintegrationFactor (uint8_t factor);
    void setLockMode (bool on);
    void setRangeMin (KVUnitType unit, int v, bool applyToTracks, bool notify);
    void setRangeMax (KVUnitType unit, int v, bool applyToTracks, bool notify);

    /** Message thread; takes `lock`. Applies a record through the setter rules. */
    void restoreFrom (const KVDiceBase& record, bool keepLoopSettings);
    /** Any thread. The global settings as one record, to save or copy. */
    const KVDiceBase& getRecord() const noexcept { return settings; }

    // Any thread; lock-free. The global settings.
    KVDiceMode getMode() const noexcept { return settings.mode; }
    bool isSequenceActive() const noexcept { return settings.sequenceActive; }
    KVDiceSequenceMode getSequenceMode() const noexcept { return settings.sequenceMode; }
    uint8_t getSequenceAnchorTrack() const noexcept { return settings.sequenceAnchorTrack; }
    bool isSequenceInfinityActive() const noexcept { return settings.sequenceInfinityActive; }
    uint8_t getSequenceInfinityFactor() const noexcept { return settings.sequenceInfinityFactor; }
    bool isDisintegrationActive() const noexcept { return settings.disintegrationActive; }
    uint8_t getDisintegrationFactor() const noexcept { return settings.disintegrationFactor; }
    /** Any thread; lock-free, both ends of one range. Global range `entry`: 0 Re-arrange, 1 Reverse. */
    juce::Range<int> getRange (size_t entry) const noexcept { return settings.ranges[entry]; }
    static constexpr size_t numRanges = 2;

    /** The dice track of track t (0-5). Any thread. */
    KVDiceTrack& track (int t) const { return *tracks[(size_t)juce::jlimit (0, numTracks - 1, t)]; }

    /** Any thread (takes the lock): sets global range `entry` (0 or 1) to `r` held inside the
        flexible limits, and notifies. */
    void restoreRange (size_t entry, juce::Range<int> r);
    /** Any thread (takes the lock). Track `t`'s Re-arrange and Reverse ranges become the global
        ones, held inside the flexible limits; tells nobody. */
    void copyRangesOf (KVTrackIndex t);
    /** Any thread holding the lock. The global Re-arrange and Reverse ranges go back to their
        first value within the flexible limits, and the listeners are told. */
    void resetRanges();

    /** Any thread; lock-free. Loops played since the last pattern re-roll of the infinity mode. */
    uint8_t getSequenceInfinityCounter() const noexcept { return sequenceInfinityCounter.load(); }
    /** Any thread; lock-free. Loops left before the pattern's disintegration ends. */
    uint8_t getDisintegrationCounter() const noexcept { return disintegrationCounter.load(); }
    /** Audio thread, under the sequencer lock: both loop counters start again. */
    void restartLoopCounters() noexcept
    {
        sequenceInfinityCounter.store (0);
        disintegrationCounter.store (settings.disintegrationFactor);
    }
    /** Audio thread, under the sequencer lock: counts a loop end of the infinity mode; returns the
        loops played. */
    uint8_t countSequenceLoop() noexcept { return (uint8_t)(sequenceInfinityCounter.fetch_add (1) + 1); }
    /** Audio thread, under the sequencer lock: counts a loop end of the disintegration; returns
        the loops left. */
    uint8_t countDisintegrationLoop() noexcept { return (uint8_t)(disintegrationCounter.fetch_sub (1) - 1); }
    /** Audio thread, under the sequencer lock; takes `lock`. The disintegration switches itself off
        after its last loop, and notifies. */
    void endDisintegration();

    /** Any thread; lock-free. Whether lock mode is on: resets then reach only the locked slices. */
    bool isLockMode() const noexcept { return lockMode; }
    /** Any thread, under getLock(). The limits of the global ranges: the widest of the tracks'. */
    juce::Range<int> getFlexibleLimits() const noexcept { return flexibleLimits; }
    /** Any thread, under getLock(), as a track's slice count changes. */
    void setFlexibleLimits (juce::Range<int> r) noexcept { flexibleLimits = r; }
    /** Any thread holding the sequencer lock (the render and the randomising setters): the
        generator every dice of the system draws from. */
    juce::Random& getRandom() noexcept { return random; }
    /** Any thread. Serialises the global setters and guards the ranges and the flexible limits. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }
    /** Any thread: calls queue for the message thread; listeners register on the message thread. */
    vek::ListenerList<Listener>& getListeners() noexcept { return listeners; }

private:
    template<typename Value, typename Method>
    void store (vek::RelaxedAtomic<Value>& field, Value v, Method method);
    void setGlobalRange (KVUnitType unit, int v, bool isMin, bool applyToTracks, bool notify);

    friend struct KVDiceTestAccess;

    KVDiceBase settings;
    std::atomic<uint8_t> sequenceInfinityCounter{ 0 };
    std::atomic<uint8_t> disintegrationCounter{ 4 };
    std::array<std::unique_ptr<KVDiceTrack>, numTracks> tracks;
    juce::Random random;
    juce::Range<int> flexibleLimits{ 0, 16 };
    vek::RelaxedAtomic<bool> lockMode = false;
    juce::CriticalSection lock;
    vek::ListenerList<Listener> listeners;
};

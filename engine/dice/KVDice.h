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
class KVDiceTrack : public KVDiceTrackBase
{
public:
    using Listener = KVDiceTrackListener;

    /** Message thread. */
    explicit KVDiceTrack (uint8_t trackIndex);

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

    /** Message thread. Applies a record through the setter rules; never runs the unlock hook. */
    void restoreFrom (const KVDiceTrackBase& record, bool keepLoopSettings);

    const uint8_t index;
    std::atomic<int32_t> infinityCounter{ 0 };
    std::function<void()> unlockHook;
    bool sampleLocked = false;
    std::array<juce::Range<int>, numUnits> limits = KVGlobal::defaultDiceLimits;
    vek::ListenerList<Listener> listeners;

private:
    void storeRange (KVUnitType u, juce::Range<int> r);
};

/**
    The dice model: global settings, loop counters, the one random generator every dice of the
    system draws from, and the six dice tracks. `lock` serialises the setters of the global
    settings and guards the ranges; the flags themselves (KVDiceBase, lockMode) are relaxed atomics
    that the audio thread's dice read without waiting.
*/
class KVDice : public KVDiceBase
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

    /** The dice track of track t (0-5). Any thread. */
    KVDiceTrack& track (int t) const { return *tracks[(size_t)juce::jlimit (0, numTracks - 1, t)]; }

    std::atomic<uint8_t> sequenceInfinityCounter{ 0 };
    std::atomic<uint8_t> disintegrationCounter{ 4 };
    std::array<std::unique_ptr<KVDiceTrack>, numTracks> tracks;
    juce::Random random;
    juce::Range<int> flexibleLimits{ 0, 16 };
    vek::RelaxedAtomic<bool> lockMode = false;
    juce::CriticalSection lock;
    vek::ListenerList<Listener> listeners;

private:
    template<typename Value, typename Method>
    void store (vek::RelaxedAtomic<Value>& field, Value v, Method method);
    void setGlobalRange (KVUnitType unit, int v, bool isMin, bool applyToTracks, bool notify);

public:
    /** Any thread (takes the lock): sets global range `entry` (0 or 1) to `r` held inside the
        flexible limits, and notifies. */
    void restoreRange (size_t entry, juce::Range<int> r);
};

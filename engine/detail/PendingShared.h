#pragma once

// Stand-in for the shared constant tables and listener list until they are merged; holds
// exactly the names the engine uses. Removed once the shared headers exist.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

using KVUnitType = int8_t;
using KVSlicerMode = uint8_t;
using KVTrackFactor = uint8_t;
using KVQuantization = uint8_t;
using KVPitchMode = uint8_t;
using KVDiceMode = uint8_t;
using KVDiceSequenceMode = uint8_t;

struct KVPitchScale
{
    juce::String name;
    std::set<uint8_t> semitones;
    uint16_t id;

    bool contains (int pitch) const { return semitones.count ((uint8_t)(((pitch % 12) + 12) % 12)) != 0; }
};

namespace KVGlobal
{
inline constexpr std::array<uint8_t, 6> allTracks{ 0, 1, 2, 3, 4, 5 };
inline constexpr std::array<int32_t, 12> sliceCounts{ 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64 };
inline constexpr std::array<double, 5> trackFactors{ 0.125, 0.25, 0.5, 1.0, 2.0 };
inline constexpr std::array<double, 6> quantizationFactors{ 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };
inline constexpr std::array<uint8_t, 6> densityFactors{ 1, 2, 3, 4, 6, 8 };
inline constexpr uint8_t defaultVolume = 90;

inline constexpr std::array<juce::Range<int>, 5> defaultDiceLimits{ juce::Range<int> (0, 16), juce::Range<int> (0, 16),
                                                                    juce::Range<int> (1, 5), juce::Range<int> (0, 100),
                                                                    juce::Range<int> (-12, 12) };
inline constexpr std::array<juce::Range<int>, 5> defaultDiceRange{ juce::Range<int> (0, 1), juce::Range<int> (0, 1),
                                                                   juce::Range<int> (1, 3), juce::Range<int> (80, 100),
                                                                   juce::Range<int> (-12, 12) };
inline constexpr std::array<int32_t, 5> defaultDiceValue{ 8, 8, 1, 90, 0 };
inline constexpr juce::Range<int> diceSequenceLimits (0, 16);

inline const std::array<KVPitchScale, 67> pitchScales{ {
    { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 1 },
    { "Blues", { 0, 3, 5, 6, 7, 10 }, 2 },
    { "Major", { 0, 2, 4, 5, 7, 9, 11 }, 3 },
    { "Minor", { 0, 2, 3, 5, 7, 8, 10 }, 4 },
    { "Dorian", { 0, 2, 3, 5, 7, 9, 10 }, 5 },
    { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 }, 6 },
    { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 }, 7 },
    { "Lydian", { 0, 2, 4, 6, 7, 9, 11 }, 8 },
    { "Locrian", { 0, 1, 3, 5, 6, 8, 10 }, 9 },
    { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 }, 10 },
    { "Melodic Minor", { 0, 2, 3, 5, 7, 9, 11 }, 11 },
    { "Pentatonic Neutral", { 0, 2, 5, 7, 10 }, 12 },
    { "Pentatonic Minor", { 0, 3, 5, 7, 10 }, 13 },
    { "Pentatonic Major", { 0, 2, 4, 7, 9 }, 14 },
    { "Dim Half", { 0, 1, 3, 4, 6, 7, 10 }, 15 },
    { "Dim Whole", { 0, 2, 3, 5, 6, 8, 9, 11 }, 16 },
    { "Augmented", { 0, 3, 4, 6, 8, 11 }, 17 },
    { "Roumanian Minor", { 0, 2, 3, 6, 7, 9, 10 }, 18 },
    { "Spanish - Gypsy", { 0, 1, 4, 5, 7, 8, 10 }, 19 },
    { "Diatonic", { 0, 2, 4, 5, 7, 9 }, 20 },
    { "Double Harmonic", { 0, 1, 4, 5, 7, 8, 10 }, 21 },
    { "Eight-Tone Spanish", { 0, 1, 3, 4, 5, 6, 8, 10 }, 22 },
    { "Enigmatic", { 0, 1, 4, 6, 8, 10, 11 }, 23 },
    { "Algerian", { 0, 2, 3, 5, 6, 7, 8, 11 }, 24 },
    { "Arabian A", { 0, 2, 3, 5, 6, 8, 9, 11 }, 25 },
    { "Arabian B", { 0, 2, 4, 5, 6, 8, 10 }, 26 },
    { "Balinese", { 0, 1, 3, 7, 8 }, 27 },
    { "Byzantine", { 0, 1, 4, 5, 7, 8, 11 }, 28 },
    { "Chinese", { 0, 4, 6, 7, 11 }, 29 },
    { "Egyptian", { 0, 2, 5, 7, 10 }, 30 },
    { "Hindu", { 0, 2, 4, 5, 7, 8, 10 }, 31 },
    { "Hirajoshi", { 0, 2, 3, 7, 8 }, 32 },
    { "Hungarian Gypsy", { 0, 2, 3, 6, 7, 8, 11 }, 33 },
    { "H.Gypsy - Persian", { 0, 1, 4, 5, 7, 8, 11 }, 34 },
    { "Japanese A", { 0, 1, 5, 7, 8 }, 35 },
    { "Japanese B", { 0, 2, 5, 7, 8 }, 36 },
    { "Persian", { 0, 1, 4, 5, 6, 8, 11 }, 37 },
    { "Prometheus", { 0, 2, 4, 6, 9, 10 }, 38 },
    { "Six-Tone Symetrical", { 0, 1, 4, 5, 8, 9 }, 39 },
    { "Super Locrian", { 0, 1, 3, 4, 6, 8, 10 }, 40 },
    { "Wholetone", { 0, 2, 4, 6, 8, 10 }, 41 },
    { "Major triad", { 0, 4, 7 }, 42 },
    { "Minor triad", { 0, 3, 7 }, 43 },
    { "Major 7th", { 0, 4, 7, 11 }, 44 },
    { "Minor 7th", { 0, 3, 7, 10 }, 45 },
    { "Major Dominant", { 0, 4, 7, 10 }, 46 },
    { "Minor Major 7th", { 0, 3, 7, 11 }, 47 },
    { "Diminished", { 0, 3, 6, 9 }, 48 },
    { "Half Diminished", { 0, 3, 6, 10 }, 49 },
    { "Major 6th", { 0, 4, 7, 8 }, 50 },
    { "Minor 6th", { 0, 3, 7, 8 }, 51 },
    { "Major 9th", { 0, 2, 4, 7, 11 }, 52 },
    { "Minor 9th", { 0, 2, 3, 7, 10 }, 53 },
    { "Major Add 9", { 0, 2, 4, 7 }, 54 },
    { "Minor Add 9", { 0, 2, 3, 7 }, 55 },
    { "Major Augmented", { 0, 4, 8, 11 }, 56 },
    { "Minor Augmented", { 0, 3, 8, 10 }, 57 },
    { "Phrygian Dominant", { 0, 1, 4, 5, 7, 8 }, 58 },
    { "Hexatonic", { 0, 2, 4, 6, 8, 10 }, 59 },
    { "Tritone", { 0, 1, 4, 6, 7, 10 }, 60 },
    { "Two-Semitone Tritone", { 0, 1, 2, 6, 7, 8 }, 61 },
    { "Ultraphrygian", { 0, 1, 3, 4, 7, 8, 9 }, 62 },
    { "Kung", { 0, 2, 4, 6, 9 }, 63 },
    { "Raga Chitthakarshini", { 0, 1, 3, 5, 8 }, 64 },
    { "Mixolimic", { 0, 3, 5, 8, 11 }, 65 },
    { "Phradimic", { 0, 2, 3, 5, 8, 10 }, 66 },
    { "Epacrian", { 0, 3, 5, 7, 8, 9, 10 }, 67 },
} };

inline const KVPitchScale& getPitchScale (uint16_t id)
{
    return id < 1 || id > pitchScales.size() ? pitchScales.front() : pitchScales[id - 1u];
}

inline bool scaleHasPitchIn (const KVPitchScale& scale, int lo, int hi)
{
    for (int p = lo; p <= hi && p < lo + 12; ++p)
        if (scale.contains (p))
            return true;
    return false;
}

inline int snapToScale (int pitch, const KVPitchScale& scale, int lo = -12, int hi = 12)
{
    if (!scaleHasPitchIn (scale, lo, hi))
        return pitch;
    const auto maxDistance = std::max (std::abs (pitch - lo), std::abs (pitch - hi));
    for (int d = 0; d <= maxDistance; ++d)
        for (auto c : { pitch + d, pitch - d })
            if (scale.contains (juce::jlimit (lo, hi, c)))
                return juce::jlimit (lo, hi, c);
    return pitch;
}
} // namespace KVGlobal

namespace vek
{
/** Minimal listener list: direct delivery on the message thread, queued from elsewhere. */
template<typename T>
class ListenerList : private juce::AsyncUpdater
{
public:
    ~ListenerList() override { cancelPendingUpdate(); }

    void add (T* l) { listeners.add (l); }
    void remove (T* l) { listeners.remove (l); }
    int size() const { return listeners.size(); }

    template<typename... MethodArgs, typename... Args>
    void call (void (T::*method) (MethodArgs...), Args&&... args)
    {
        call ([method, args...] (T& l) { (l.*method) (args...); });
    }

    template<typename Callback>
    void call (Callback&& callback)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread())
        {
            listeners.call (callback);
            return;
        }
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            queue.emplace_back ([this, cb = std::function<void (T&)> (callback)] { listeners.call (cb); });
        }
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        std::vector<std::function<void()>> pending;
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            pending.swap (queue);
        }
        for (auto& f : pending)
            f();
    }

    juce::ListenerList<T, juce::Array<T*, juce::DummyCriticalSection>> listeners;
    std::vector<std::function<void()>> queue;
    juce::SpinLock queueLock;
};
} // namespace vek

#pragma once

#include "engine/units/KVUnit.h"
#include "shared/vek/WakeUp.h"

#include <atomic>
#include <functional>
#include <utility>

/**
    Plays another slice's audio in each slice's place. Values are guarded by the morphing
    unit's lock, whose pending block crossfades audible edits.
*/
class KVRearrangeUnit : public KVMorphedUnit<unsigned char>
{
public:
    /** Message thread. */
    KVRearrangeUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice,
                     KVMorphingUnit* morph);

    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Any thread (message thread in practice); notifies unitUpdated. */
    void reset (bool resetLocks) override;
    /** Any thread, the audio thread at loop ends included; allocates nothing itself. */
    void randomize (Slices* target) override;

protected:
    /** Targets are kept below 64. */
    unsigned char clampValue (int v) const override { return (unsigned char)juce::jlimit (0, 63, v); }
};

/** Plays slices backwards by mirroring the read around the slice centre. */
class KVReverseUnit : public KVMorphedUnit<bool>
{
public:
    /** Message thread. */
    KVReverseUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice,
                   KVMorphingUnit* morph);

    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Any thread (message thread in practice); notifies unitUpdated. */
    void reset (bool resetLocks) override;
    /** Any thread, the audio thread at loop ends included; allocates nothing itself. */
    void randomize (Slices* target) override;

protected:
    bool clampValue (int v) const override { return v != 0; }
};

/** Repeats the start of a slice 2 to 8 times within the slice, with 64-sample crossfades. */
class KVDensityUnit : public KVMorphedUnit<unsigned char>
{
public:
    /** Message thread. */
    KVDensityUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice,
                   KVMorphingUnit* morph);

    /** Message thread, audio stopped. */
    void prepare() override;
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Any thread (message thread in practice); notifies unitUpdated. */
    void reset (bool resetLocks) override;
    /** Any thread, the audio thread at loop ends included; allocates nothing itself. */
    void randomize (Slices* target) override;

protected:
    /** Densities are kept within 0-5. */
    unsigned char clampValue (int v) const override { return (unsigned char)juce::jlimit (0, 5, v); }

private:
    // Audio thread, under this unit's lock: the lead-in a repeat fades into.
    juce::AudioBuffer<float> tailBuffer{ 2, KVMorphingUnit::fadeLength };

    void fadeIntoRepeat (const juce::AudioSourceChannelInfo& info, int done, int64_t partIndex, int64_t part,
                         int64_t toPartEnd, int len, int repeats);
};

/** Sets each slice's level (linear, value / 100), ramping over 32 samples at changes. */
class KVVolumeUnit : public KVUnit<unsigned char>
{
public:
    static constexpr int rampLength = 32;

    /** Message thread. */
    KVVolumeUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVSourceUnit* source, KVDice& dice);

    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Any thread; takes this unit's lock. Volumes are kept within 0-100. */
    void setSlice (uint8_t slice, const unsigned char& value) override;
    /** Any thread (message thread in practice); notifies unitUpdated. */
    void reset (bool resetLocks) override;
    /** Any thread, the audio thread at loop ends included; allocates nothing itself. */
    void randomize (Slices* target) override;
    using Level = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    /** Audio thread; takes this unit's lock. Exchanges the level ramp's state with `other`: a
        second reader of the chain (a seat made ahead) keeps its own between its reads. */
    void swapLevel (Level& other);
    /** Audio thread; takes this unit's lock. The ramp's state, as a read of the slices' levels
        leaves it. */
    Level getLevel() const;
    /** Audio thread; takes this unit's lock. The level a read ending just before `end` (a read
        position) leaves the ramp settled at, if it settles there with `margin` samples to spare;
        otherwise -1. */
    float settledLevelBefore (int64_t end, int margin) const;

protected:
    unsigned char clampValue (int v) const override { return (unsigned char)juce::jlimit (0, 100, v); }

private:
    // Audio thread, under this unit's lock.
    Level gain;
    juce::AudioBuffer<float> scratch;
};

/**
    Holds each slice's pitch offset, kept on the track's scale; renders nothing (the track
    reads the values for its stretcher). Takes no lock: each value is one byte.
*/
class KVPitchUnit : public KVUnit<signed char>
{
public:
    /** Message thread. */
    KVPitchUnit (KVTrackIndex trackIndex, KVPlayheadBase& playhead, KVDice& dice);

    /** Does nothing. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override {}
    /** Any thread (message thread in practice); notifies unitUpdated. */
    void reset (bool resetLocks) override;
    /** Any thread, the audio thread at loop ends included; allocates nothing itself. */
    void randomize (Slices* target) override;

    /** Message thread, or a MIDI command's thread (the audio thread for host MIDI) under the
        callback lock; allocates nothing. Ids outside 1-67 are clamped. With snap, moves every
        unlocked used slice onto the new scale. Announces the stored id (see announceScale). */
    void setPitchScale (uint16_t scaleId, bool snap);

    /** Message thread, a MIDI command's thread under the callback lock, or the render between
        blocks; allocates nothing. Moves every unlocked slice
        pitch among the track's slices (none while its slice count is 0) onto its scale, the nearest
        pitch first (the higher of two as near), and notifies unitUpdated, also when nothing moved. */
    void fitToScale();

    /** Any thread, the audio thread included: lock-free and allocation-free. Has onScaleChanged
        called on the message thread; announcements before it runs give one call, with the last id. */
    void announceScale (uint16_t scaleId) noexcept;

    /** Message thread. Called there with the newest announced scale id; null for none. */
    void setOnScaleChanged (std::function<void (uint16_t)> callback) { onScaleChanged = std::move (callback); }

protected:
    /** Pitches are kept within -12..12. */
    signed char clampValue (int v) const override { return (signed char)juce::jlimit (-12, 12, v); }

private:
    void deliverScale();

    std::function<void (uint16_t)> onScaleChanged;
    std::atomic<uint16_t> announcedScale{ 0 };
    vek::WakeUp scaleWakeUp{ [this] { deliverScale(); } };
};

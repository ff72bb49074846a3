#pragma once

#include "engine/base/KVFixedList.h"
#include "engine/dice/KVDice.h"
#include "engine/playhead/KVPlayhead.h"
#include "shared/KVModelListeners.h"
#include "shared/vek/LatestValue.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** A stored copy of a pattern or of its step locks, indexed [step][track]. */
using KVSteps = std::array<std::array<bool, 6>, 16>;

/**
    The sequencer's pattern side: the 16 x 6 pattern with its step locks, the settings that shape
    playback (mono or poly, smooth amount, performance cue and solo flags, effects in cue mode,
    master volume), the dice model, the sequence dice and the loop counters with their loop-end
    events. It holds no tracks: `KVSequencer` adds those with the render and supplies the three
    track hooks below, so everything here can be exercised on its own.

    All editing goes through the setters, which take `lock` (recursive; the render holds it for
    the whole block) and notify while still holding it; the rest of the system reads the pattern,
    the locks and the settings through the getters. Every notice first publishes a copy of the
    pattern, its locks and the settings, which readers off the render take without a lock.
*/
class KVSequencerModel
{
public:
    static constexpr int numSteps = 16;
    static constexpr int numTracks = 6;

    using Listener = KVSequencerListener;

    /** Message thread. */
    explicit KVSequencerModel (KVPlayheadBase& transport);
    virtual ~KVSequencerModel() = default;

    KVSequencerModel (const KVSequencerModel&) = delete;
    KVSequencerModel& operator= (const KVSequencerModel&) = delete;

    //==============================================================================
    // Editing. Indices are not range-checked: a track is 0-5, a step 0-15, a flag 0-6.

    /** Any thread; takes the sequencer lock. Sets or clears one cell; in mono mode a hit of an
        unlocked track clears the other unlocked tracks' hits on that step. */
    void setTrackActiveOnStep (KVTrackIndex track, uint8_t step, bool active);
    /** Any thread; takes the sequencer lock. */
    void setStepLocked (KVTrackIndex track, uint8_t step, bool locked);
    /** Any thread; takes the sequencer lock. Copies a saved pattern in; the locks stay. */
    void restoreSteps (const KVSteps& steps);
    /** Any thread; takes the sequencer lock. Switching to mono with `reduce` thins every step to
        one hit among the unlocked tracks. */
    void setPolyMode (bool poly, bool reduce);
    /** Any thread; takes the sequencer lock. 0-100. */
    void setSmooth (uint8_t newSmooth);
    /** Any thread; takes the sequencer lock. Index 0 all tracks, 1-6 one track. */
    void setCueFlag (uint8_t index, bool value);
    /** Any thread; takes the sequencer lock. Index 0 all tracks, 1-6 one track. */
    void setSoloFlag (uint8_t index, bool value);

    /** The cue and solo flags as a reader off the render sees them. */
    struct CueSoloFlags
    {
        std::array<bool, 7> cue{}, solo{};
    };
    /** Any thread; takes no lock (reads what the flags' setters published). */
    CueSoloFlags readCueSoloFlags() const noexcept;
    /** Any thread; takes the sequencer lock. */
    void setApplyEffectsInCueMode (bool apply);
    /** Any thread; takes the sequencer lock. Always stores and notifies, also when unchanged;
        the master gain ramps while playing. */
    void setMasterVolume (uint8_t volume);
    /** Any thread; takes the sequencer lock. */
    void resetLockedSteps();
    /** Any thread; takes the sequencer lock. Clears every cell and lock, with one notification. */
    void reset();
    /** Any thread; takes the sequencer lock. Rotates the rows one step: 0 or less earlier,
        above 0 later. The locks stay. */
    void shift (int8_t direction);

    //==============================================================================
    // The 192-byte pattern record, step-major, a cell byte and a lock byte per track.

    /** Any thread; takes no lock (callers hold the callback lock). Cells from `steps` (live when
        null), locks from `locks` (live when null). */
    juce::String serializePattern (const KVSteps* steps, const KVSteps* locks) const;
    /** Any thread (callers hold the callback lock); takes the sequencer lock when it decodes into
        the live pattern. Decodes into `steps` and `locks` (live when null). A text that is not a full 192-byte record
       clears both targets and returns false. */
    bool deserializePattern (const juce::String& text, KVSteps* steps, KVSteps* locks);

    //==============================================================================
    // Sequence dice.

    /** Any thread; takes the sequencer lock. The sequence dice on `target`, or on the live
        pattern (then notifying sequenceUpdated) when null. Allocates nothing. */
    void randomize (KVSteps* target);

    //==============================================================================
    // Reading.

    /** Any thread. The live cell (step, track). */
    bool isActive (int step, KVTrackIndex track) const noexcept { return (*pattern[(size_t)step])[(size_t)track]; }
    /** Any thread. Whether track t is left out of every dice and free of the mono rule. */
    bool isDiceLocked (KVTrackIndex track) const noexcept { return dice.track (track).isLocked(); }
    /** Any thread. A copy of the live pattern. */
    KVSteps copySteps() const noexcept;

    /** Any thread; callers hold the sequencer lock for a consistent copy. The live step locks. */
    const KVSteps& getStepLocks() const noexcept { return stepLocks; }
    /** Any thread. The settings as their setters stored them. */
    bool isPolyMode() const noexcept { return polyMode; }
    uint8_t getSmooth() const noexcept { return smooth; }
    bool getApplyEffectsInCueMode() const noexcept { return applyEffectsInCueMode; }
    uint8_t getMasterVolume() const noexcept { return masterVolume; }
    /** Any thread; callers off the render hold the sequencer lock (lock-free: readCueSoloFlags). */
    const std::array<bool, 7>& getCueFlags() const noexcept { return cueFlags; }
    const std::array<bool, 7>& getSoloFlags() const noexcept { return soloFlags; }

    /** The pattern, its step locks and the playback settings, copied together. */
    struct Published
    {
        KVSteps pattern{};
        KVSteps stepLocks{};
        bool polyMode = false;
        uint8_t smooth = 20;
        bool applyEffectsInCueMode = true;
        uint8_t masterVolume = KVGlobal::defaultVolume;
    };
    /** Any thread but the render; takes no lock the render or a setter takes. The copy the last
        change published (every change publishes before it notifies). */
    Published readPublished() const { return published.read(); }

    /** Any thread; takes the sequencer lock. Replaces the pattern and its step locks, with one
        sequenceUpdated. */
    void restorePattern (const KVSteps& steps, const KVSteps& locks);
    /** Any thread; takes the sequencer lock. Replaces the step locks, with one sequenceUpdated. */
    void restoreStepLocks (const KVSteps& locks);

    //==============================================================================
    /** Any thread. The transport the pattern follows. */
    KVPlayheadBase& getPlayhead() const noexcept { return playhead; }
    /** Any thread; its setters take their own lock. The dice model. */
    KVDice& getDice() noexcept { return dice; }
    const KVDice& getDice() const noexcept { return dice; }
    /** Any thread. The recursive lock every setter and the render hold. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Message thread: registers a listener for pattern and setting changes. */
    void addListener (Listener* l) { listeners.add (l); }
    /** Message thread. */
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The gain of a track or master volume 0-100: -24 dB to 0 dB, 0 being silence. Any thread. */
    static float volumeToGain (uint8_t volume) noexcept;

protected:
    /** Audio thread, under the sequencer lock. The master volume's gain ramp. */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getMasterGain() noexcept { return masterGain; }
    /** Under the sequencer lock. Clears track t's cells, with one sequenceUpdated. */
    void clearCellsOfTrack (KVTrackIndex track);

    //==============================================================================
    // Loop counters and loop-end events; audio thread, under the sequencer lock.

    /** At the start edge: counters back to their start values. */
    void resetLoopCounters() noexcept;
    /** In every stopped block: every segment back to 0. */
    void resetSegments();
    /** At every loop end: sequence infinity or disintegration, then per track the segment
        advance and the track's infinity. */
    void runLoopEndEvents();
    /** The pattern's share of a loop end: sequence infinity or disintegration. */
    void runPatternLoopEndEvents();
    /** Track t's share of a loop end: its segment advance and its infinity. Deterministic in
        when it fires, so it may run ahead of the loop end (only the slice roll is random). */
    void runTrackLoopEndEvents (KVTrackIndex track);

    //==============================================================================
    // What the pattern side needs of the tracks.

    /** Whether track t has a sample loaded (the sequence dice prefer such tracks). */
    virtual bool trackHasSample (KVTrackIndex /*track*/) const { return false; }
    /** The slice dice of track t on its live slices (its infinity fired). */
    virtual void randomizeTrackSlices (KVTrackIndex /*track*/) {}
    /** Stores a new segment of track t and lets the track's position unit know. */
    virtual void storeTrackSegment (KVTrackIndex track, uint8_t segment);

private:
    friend struct KVSequencerModelTestAccess;

    KVPlayheadBase& playhead;
    KVDice dice;
    std::vector<std::unique_ptr<std::array<bool, 6>>> pattern;
    bool polyMode = false;
    uint8_t smooth = 20;
    std::array<bool, 7> cueFlags{};
    std::array<bool, 7> soloFlags{};
    /** The two flag arrays as bits (cue 0-6, solo 8-14); stored under the lock after each change. */
    std::atomic<uint16_t> publishedCueSolo{ 0 };
    bool applyEffectsInCueMode = true;
    uint8_t masterVolume = KVGlobal::defaultVolume;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGain;
    KVSteps stepLocks{};
    juce::CriticalSection lock;
    vek::ListenerList<Listener> listeners;
    vek::LatestValue<Published> published;

    //==============================================================================
    /** Any thread; takes the (recursive) lock, which every writer already holds, so one writer
        publishes at a time. Allocates nothing. */
    void publish() noexcept;
    /** Under the lock, after a change: publishes, then notifies the listeners. */
    template<typename... Args>
    void announce (Args&&... args)
    {
        publish();
        listeners.call (std::forward<Args> (args)...);
    }
    /** Under the lock, after a cue or solo flag changed. */
    void publishCueSoloFlags() noexcept;

    /** One pattern cell's place: step and track. */
    struct Cell
    {
        uint8_t step = 0, track = 0;
        bool operator== (const Cell&) const = default;
    };

    using CellList = KVFixedList<Cell, numSteps * numTracks>;
    using TrackList = KVFixedList<uint8_t, numTracks>;
    using StepList = KVFixedList<uint8_t, numSteps>;

    /** Uniform access to the live rows or to a stored copy. */
    class Cells
    {
    public:
        Cells (KVSequencerModel& owner, KVSteps* target) : model (owner), stored (target) {}
        bool get (int s, KVTrackIndex t) const noexcept
        {
            return stored != nullptr ? (*stored)[(size_t)s][(size_t)t] : model.isActive (s, t);
        }
        void set (int s, KVTrackIndex t, bool v) noexcept
        {
            (stored != nullptr ? (*stored)[(size_t)s] : *model.pattern[(size_t)s])[(size_t)t] = v;
        }
        void set (Cell c, bool v) noexcept { set (c.step, c.track, v); }
        bool anySet() const noexcept;

    private:
        KVSequencerModel& model;
        KVSteps* stored;
    };

    bool locked (int s, KVTrackIndex t) const noexcept { return stepLocks[(size_t)s][(size_t)t]; }
    int draw (int n) { return dice.getRandom().nextInt (n); }

    void remix (Cells& cells, const TrackList& candidates);
    void remixPoly (Cells& cells, const TrackList& candidates);
    void remixMono (Cells& cells, const TrackList& candidates);
    void randomizeSequence (TrackList& candidates, Cells& cells);
    void freshMono (Cells& cells, const TrackList& candidates, uint8_t anchor);
    void freshPoly (Cells& cells, TrackList& candidates, uint8_t anchor);
    void reduceToMono();
    void releaseTrackFromMonoRule (KVTrackIndex track);
    void thinPattern (uint8_t loopsLeft);
    void advanceSegment (KVTrackIndex track);
};

#pragma once

#include "control/history/KVLockedSlices.h"
#include "engine/base/KVBlockHandover.h"
#include "engine/dice/KVDice.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "shared/KVModelListeners.h"
#include "shared/KVStateReplacement.h"
#include "shared/KVUndoSteps.h"
#include "shared/vek/File.h"
#include "shared/vek/LatestValue.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class KVSequencer;

/**
    The undo history and the 24 snapshot slots. Both hold the same fixed record of the pattern
    state (`State`): the history is a ring of 40 records, one of which is the redo anchor, so at
    most 39 steps can be undone; the snapshots are what the performance keyboard stores and
    recalls.

    Locking: the manager has no lock of its own. Every operation that changes the records runs
    under the processor's callback lock (recursive) for its whole body, so records are never half
    written while another thread reads or recalls one, and a restore never lands in the middle
    of an audio block. While blocks render, another thread never takes that lock: it hands the
    operation to the render, which runs it at its next block's start (`handover`), and waits for
    it; the render itself (a quantised key) runs it at once. The callback lock is the outermost
    lock of the system; restoring then takes the sequencer's, the tracks' and the dice model's
    locks through their setters, in that order. Callers must hold none of those locks.

    Real time: storing, recalling, clearing and moving snapshots copy plain values and allocate
    nothing, so the performance keys may run them on the audio thread. Recording a history step
    copies each track's sample reference, which shares its text (no allocation) but may free an
    old one that no other record still holds.

    Notifications go through `listeners`: at once on the message thread, queued from any other.

    Undo steps: an editor handler calls startAction() before it changes the pattern, the step
    locks, slices or slice locks, a track's or unit's settings, a track's sample, the mixer, the
    playback range, the dice settings (and the dice button's roll), the tempo, the quantization or
    the mono/poly mode, and endAction() when its gesture ends (mouse-up, button release, or at once
    for a one-shot command); a reset of the sequencer or mixer and a snapshot recall are single
    steps. Transport, host sync, the performance mode switch, the momentary dice, the performance
    keys' cue and solo flags, the unit selection, the MIDI settings and every change a MIDI
    command makes are not recorded.
*/
class KVActionManager : public KVUndoSteps
{
public:
    using Steps = KVSteps;

    /** One recorded state of the live model. */
    struct State
    {
        /** One track of a record. */
        struct Track
        {
            /** History records only: the sample loaded or being loaded, or empty. */
            vek::File file;
            /** History records only: the file was still loading to choose the track's factor, so
                `map` does not hold that choice yet and a reload must make it. */
            bool choosesFactor = false;
            /** The persistent track map (settings and the 64 slice records). */
            KVPlayheadTrackBase map;
            /** The five dice units' slice locks; only the slices of the map's slicer mode count. */
            KVLockedSlices::Flags lockedSlices{};
        };

        bool valid = false;
        bool user = false;            // snapshots: stored from the live state (true) or generated
        bool locked = false;          // snapshots: kept from write-back on key release and from generation
        double tempo = 120.0;         // history records only
        bool performanceMode = false; // history records only
        KVQuantization quantization = KVQuantization::eighth;
        juce::Range<double> range{ 0.0, 0.0 };
        std::array<bool, 7> cueFlags{};  // snapshots only; 0 all tracks, 1-6 one track
        std::array<bool, 7> soloFlags{}; // snapshots only
        bool polyMode = false;
        uint8_t smooth = 20;
        uint8_t masterVolume = KVGlobal::defaultVolume;
        Steps pattern{};
        Steps lockedSteps{};
        std::array<Track, 6> tracks{};
        KVDiceBase dice;
        std::array<KVDiceTrackBase, 6> diceTracks{};
    };

    using Listener = KVActionListener;

    static constexpr int historySize = 40;
    static constexpr int maxUndoSteps = historySize - 1;
    static constexpr int numSnapshots = 24;
    static constexpr int8_t noSnapshot = -1;
    static constexpr size_t flagsRecordSize = 14;

    /** Message thread. */
    KVActionManager (KVPlayhead& playhead, KVSequencer& sequencer, KVDice& dice);

    //==============================================================================
    // Records (KVActionManager.cpp)

    /** Any thread, holding the callback lock. Records the live state into snapshot slot `index`
        (only what a snapshot holds) or history slot `index` (with tempo, performance mode and
        samples). Marks the record valid; its user and locked flags stay. */
    void saveState (bool snapshot, uint8_t index);
    /** Any thread (the render at a block's start included), holding the callback lock; allocates
        nothing. Puts a record back into the live engine; a snapshot keeps the live tempo,
        performance mode, samples, smoothing and infinity settings. A history record's samples
        are not loaded here: a track whose sample changes falls silent until restoreSamples(). Cue and solo flags are
       not applied here (the performance keys do that on recall). */
    void restoreState (bool snapshot, uint8_t index);

    //==============================================================================
    // History (KVActionManager.cpp)

    /** Any thread holding no engine lock; runs at the render's next block while it plays. Opens
        an undo step by recording the state before the edit; does nothing (and waits for nothing)
        while a step is open, so nested brackets form one step. Drops the redo states and the
        loaded snapshot. */
    void startAction() override;
    /** Any thread holding no engine lock; runs at the render's next block while it plays. Closes
        the open step; without one it does nothing and waits for nothing. */
    void endAction() override;
    /** Message thread. Closes an open step, then goes back one step, on the render at its next
        block's start (or under the callback lock while nothing renders), then loads the samples
        that step names; nothing happens at 39 steps or without an earlier record. */
    void undo();
    /** Message thread. Goes forward one undone step, as undo() goes back. */
    void redo();
    /** Any thread; takes no lock (reads what the last history change published). Whether undo()
        would go back a step. */
    bool canUndo() const;
    /** Any thread; takes no lock. Whether redo() would go forward a step. */
    bool canRedo() const;
    /** Any thread holding no engine lock; runs at the render's next block while it plays. Forgets
        the history and every snapshot (their locks too, their user flags stay). Announces every
        slot that changed, then the loaded snapshot. */
    void reset();

    //==============================================================================
    // Snapshots (KVActionManagerSnapshots.cpp). Slots outside 0-23 are ignored.

    /** Any thread (also the audio thread) holding no engine lock; runs at the render's next block
        while it plays, as every snapshot command does. Stores the live state as a
        user snapshot and makes it the loaded one: `loadedSnapshotChanged`, then `snapshotUpdated`. */
    void saveSnapshot (uint8_t slot);
    /** Any thread (also the audio thread) holding no engine lock. Recalls a stored slot as one
        undo step and makes it the loaded one; clears `changed`. An empty slot does nothing. The
        caller then applies the slot's cue and solo flags. */
    void loadSnapshot (uint8_t slot);
    /** Any thread (also the audio thread) holding no engine lock. Empties the slot and unlocks
        it; an empty, unlocked slot is left alone without a notification. */
    void resetSnapshot (uint8_t slot);
    /** Any thread holding no engine lock. Moves a snapshot: the target becomes a user snapshot
        that keeps its own lock; the source is emptied and keeps its flags. */
    void moveSnapshot (uint8_t from, uint8_t to);
    /** Message thread; runs at the render's next block while it plays (the dice take the
        sequencer's and the tracks' locks there). Stores a re-diced variant of the live state (pattern while the
       sequence dice is on, slices unless the dice mode is Remix) as a generated snapshot with every cue and solo flag
       off; the live state is left alone. A locked slot is left alone. */
    void generateSnapshot (uint8_t slot);

    /** What the performance keyboard draws of the slots, as last published. */
    struct SnapshotFlags
    {
        /** One slot's flags. */
        struct Slot
        {
            bool valid = false, user = false, locked = false;
        };
        std::array<Slot, numSnapshots> slots{};
        int8_t loaded = noSnapshot;
    };
    /** Any thread but the render; takes no lock the render or a command takes. The slots' flags and
        the loaded snapshot as the last change published them. */
    SnapshotFlags readSnapshotFlags() const { return publishedSnapshots.read(); }
    /** Under the callback lock, after a change of the slots' flags that announces nothing (every
        announced change publishes itself). Allocates nothing. */
    void publishSnapshots() noexcept;

    //==============================================================================
    // The "Snapshots" element of state and preset documents (KVActionManagerXml.cpp)

    /** Any thread holding no engine lock; copies the slots at the render's next block while it
        plays. Adds the 24 "S" children. */
    void saveSnapshotsToXml (juce::XmlElement* snapshots) const;
    /** Any thread; takes the callback lock. Reads the 24 slots of a "Snapshots" element: a slot
        without a "Sequencer" child, or whose pattern record is damaged, or that the element does
        not reach, is empty; missing parts of a stored slot keep what the slot held (a slot that
        was empty starts from a blank record). Never reads or writes past the 24 slots, six
        tracks or 64 slices. Ends with no loaded snapshot. */
    void loadSnapshotsFromXml (const juce::XmlElement* snapshots, uint8_t version);

    /** The 24 slots a "Snapshots" element makes, and which of them to announce. */
    using Snapshots = std::array<State, numSnapshots>;
    struct DecodedSnapshots
    {
        std::unique_ptr<Snapshots> slots = std::make_unique<Snapshots>();
        std::array<bool, numSnapshots> announce{};
    };
    /** Any thread (allocates); reads the slots as they are as the base of what the element leaves
        out, or, with `afterReset`, as reset() leaves them. Null without an element. */
    std::unique_ptr<DecodedSnapshots> decodeSnapshots (const juce::XmlElement* snapshots, uint8_t version,
                                                       bool afterReset) const;
    /** Any thread holding no engine lock (runs at the render's next block while it plays);
        allocates nothing (a snapshot holds no sample). Stores decoded slots by swapping them in
        (the slots they replace come back in `decoded`, freed by its owner off the render),
        announces them and ends with no loaded snapshot. */
    void installSnapshots (DecodedSnapshots& decoded);

    //==============================================================================
    // Reading and wiring

    /** Under the callback lock (the performance keys read it there). Slot 0-23 as stored. */
    const State& getSnapshot (int slot) const noexcept { return (*snapshots)[(size_t)slot]; }
    /** Under the callback lock. Sets or clears a slot's locked flag and publishes the slots' flags;
        announces nothing. Slots outside 0-23 are ignored. */
    void setSnapshotLocked (uint8_t slot, bool locked) noexcept;
    /** Under the callback lock. The slot last stored, recalled or moved into and not edited since;
        -1 for none (other threads read readSnapshotFlags()). */
    int8_t getLoadedSnapshot() const noexcept { return loadedSnapshot; }
    /** Under the callback lock. Set by every startAction, cleared by a recall: whether a released
        key writes edits back. */
    bool isChanged() const noexcept { return changed; }
    /** Under the callback lock. Undo steps taken since the last recorded edit, 0-39. */
    int8_t getUndoDepth() const noexcept { return depth; }
    /** Any thread; lock-free. Whether a step is open. */
    bool isActionOpen() const noexcept { return actionOpen.load(); }

    /** Message thread. Registers or drops a listener of the slots' notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Message thread, once, before any use. Announces undo, redo and snapshot recalls as
        replacements of the whole state; may stay null (nothing is announced then). */
    void setReplacement (KVStateReplacement* announcer) noexcept { replacement = announcer; }
    /** Message thread, once, before any use. Hands undo and redo to the render at a block's start;
        may stay null (they then run under the callback lock on the caller's thread). */
    void setHandover (KVBlockHandover* blockHandover) noexcept { handover = blockHandover; }

private:
    friend struct KVActionManagerTestAccess;

    const juce::CriticalSection& callbackLock() const { return playhead.getCallbackLock(); }
    /** Under the callback lock, after every change of the history: what canUndo/canRedo read. */
    void publishHistory() noexcept;
    void resetRecords();
    /** Under the callback lock: startAction's and endAction's work. */
    void openStep();
    void closeStep();
    void storeSnapshots (DecodedSnapshots& decoded);
    void setLoadedSnapshot (int8_t slot);
    /** Publishes the slots' flags, then announces `snapshotUpdated` for `slot`. */
    void announceSnapshot (uint8_t slot);
    void restoreSample (KVTrackIndex track, const State::Track& stored);
    /** Message thread, after a history record's restore: loads the samples it names. */
    void restoreSamples (uint8_t index);
    /** Whether restoring `stored` changes track t's sample. */
    bool sampleChanges (KVTrackIndex track, const vek::File& stored) const;
    /** Runs `work` under the callback lock: on the render at its next block through `handover`. */
    void runAtBlock (const std::function<void()>& work) const;
    /** Reads one "S" into a slot; false when its pattern record did not decode. */
    bool readSnapshot (State& slot, const juce::XmlElement& element, uint8_t version) const;
    static bool isSlot (int slot) noexcept { return slot >= 0 && slot < numSnapshots; }
    static int wrap (int index) noexcept { return ((index % historySize) + historySize) % historySize; }

    KVPlayhead& playhead;
    KVSequencer& sequencer;
    KVDice& dice;

    // Written only by this class, under the callback lock; readable there by the performance keys.
    std::array<State, historySize> history{};
    // Held by pointer so that a document's install swaps them in instead of copying 24 records.
    std::unique_ptr<Snapshots> snapshots = std::make_unique<Snapshots>();
    /** Set by every startAction, cleared by a recall: whether a released key writes edits back. */
    bool changed = false;
    /** The history slot the next startAction records into, 0-39. */
    int8_t writeIndex = 0;
    /** Undo steps taken since the last recorded edit, 0-39. At depth d > 0 the slot at the write
        index holds the redo anchor and the state in force is slot writeIndex - d. */
    int8_t depth = 0;
    /** Whether a step is open; written under the callback lock, read anywhere. */
    std::atomic<bool> actionOpen{ false };
    /** The slot last stored, recalled or moved into and not edited since; -1 for none. */
    int8_t loadedSnapshot = noSnapshot;
    vek::ListenerList<Listener> listeners;
    // Set once before any use; either may stay null.
    KVStateReplacement* replacement = nullptr;
    KVBlockHandover* handover = nullptr;

    std::atomic<bool> undoable{ false }, redoable{ false };
    vek::LatestValue<SnapshotFlags> publishedSnapshots;

    JUCE_DECLARE_NON_COPYABLE (KVActionManager)
};

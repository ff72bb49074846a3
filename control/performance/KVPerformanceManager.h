#pragma once

#include "control/performance/KVKeyboardState.h"
#include "engine/base/KVFixedList.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVPendingEvents.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/vek/ListenerList.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

class KVActionManager;

/**
    The performance keyboard's logic. Keys 0-11 cue and keys 12-23 solo tracks while held (their
    white keys drive flag 0, all tracks, and flags 1-6); keys 24-47 store and recall the 24
    snapshots. A key applies at once or, in quantised mode while the transport plays, at the next
    step boundary or loop end; in performance mode the keys also start and stop the transport.

    Threads and locks: the sources only play `keyboardState` (lock-free, any thread). Everything
    else here runs under the processor's callback lock (recursive), which is this manager's only
    lock: the audio callback applies the queued key events at the start of each block
    (processKeyEvents), the render applies the quantised ones inside the block (applyPendingEvents),
    and the option setters and snapshot management take the callback lock on the thread that calls
    them. So no key ever waits for a lock while holding the MIDI lock, and no key is applied in
    the middle of a block except by the render itself. Should no block run for a while (the host
    has stopped its audio), a message-thread timer applies the queued keys, taking the callback
    lock only if it is free; it runs only while keys wait, started by the queue's wake-up.

    Fields read by the keyboard's drawing (pressed and pending snapshot, pending presses, options)
    are atomics, written under the callback lock.
*/
class KVPerformanceManager : public KVPendingEvents, private juce::Timer
{
public:
    using Listener = KVPerformanceListener;

    static constexpr int numKeys = KVKeyboardState::numKeys;
    static constexpr int firstSnapshotKey = 24;
    static constexpr int noPendingSnapshot = 4096;
    static constexpr int pendingRelease = -1;
    static constexpr int noSnapshot = -1;
    static constexpr int pendingCapacity = 64;
    static constexpr int fallbackIntervalMs = 50;

    /** Message thread. */
    KVPerformanceManager (KVPlayhead& playhead, KVSequencerModel& sequencer, KVActionManager& actions);
    /** Message thread. */
    ~KVPerformanceManager() override;

    //==============================================================================
    // Keys (KVPerformanceManager.cpp)

    /** Audio thread at the start of every block, or any thread holding the callback lock. Applies
        every key event queued since, in order, as handleNoteOn and handleNoteOff. Allocates nothing. */
    void processKeyEvents();
    /** Any thread; lock-free. A press of `key` that no key makes (the transport's play button
        starts with key 12); applied with the queued keys. */
    void postNoteOn (int key) noexcept { keyboardState.postPress (key); }

    /** Under the callback lock (processKeyEvents). A press: stores a snapshot key on an empty slot
        (or while keys other than key 12 are held), else queues it in quantised mode while
        playing, else applies it. */
    void handleNoteOn (int key);
    /** Under the callback lock (processKeyEvents). A release: queued in quantised mode while
        playing, else applied. */
    void handleNoteOff (int key);
    /** Any thread; takes the callback lock. Applies a press now. */
    void performNoteOn (int key);
    /** Any thread; takes the callback lock. Applies a release now; `force` overrides the holds. */
    void performNoteOff (int key, bool force);
    /** See KVPendingEvents: the quantised presses and releases, the snapshot event first. */
    void applyPendingEvents (bool force) override;
    /** Any thread; takes the callback lock. Applies what is queued, then releases every key with
        force and drops the quantised events: every cue and solo flag ends off. */
    void resetAllNotes();

    //==============================================================================
    // Options and snapshot management (KVPerformanceOptions.cpp)

    /** Any thread; takes the callback lock. Switching off releases the latched cue keys. */
    void setHoldCue (bool on);
    /** Any thread; takes the callback lock. Switching off releases the latched solo keys. */
    void setHoldSolo (bool on);
    /** Any thread; takes the callback lock. Switching off releases a latched snapshot key. */
    void setHoldSnapshot (bool on);
    /** Any thread; no lock. Always announces, also when unchanged. */
    void setSnapshotAction (KVSnapshotAction action);
    /** Any thread; takes the callback lock. Switching off applies what is queued at once. */
    void setQuantMode (bool on);
    /** Any thread; takes no lock of its own. Every unlocked slot receives a generated remix. */
    void generateSnapshots();
    /** Any thread; takes the callback lock. Empties and unlocks slot 0-23; the pressed snapshot's
        slot lets go of its key. */
    void clearSnapshot (uint8_t slot);
    /** Any thread; takes the callback lock. clearSnapshot for all 24 slots. */
    void clearAllSnapshots();

    //==============================================================================
    // Reading, for the keyboard's drawing: any thread, lock-free.

    /** The slot whose press applied last and has not been released, or -1. */
    int getPressedSnapshot() const noexcept { return pressedSnapshot.load (std::memory_order_relaxed); }
    /** 4096 for none, 0-23 for a queued press, -1 for a queued release of the pressed snapshot. */
    int getPendingSnapshot() const noexcept { return pendingSnapshot.load (std::memory_order_relaxed); }
    /** Whether key 0-23 has a queued press. */
    bool hasPendingPress (int key) const noexcept;
    /** Whether key 0-23 is in effect (held, or latched by a hold). */
    bool isKeyHeld (int key) const noexcept;
    /** Key events refused because a queue was full, since construction. */
    uint32_t getNumDroppedEvents() const noexcept;
    /** The options as their setters last stored them. */
    bool getHoldCue() const noexcept { return holdCue.load(); }
    bool getHoldSolo() const noexcept { return holdSolo.load(); }
    bool getHoldSnapshot() const noexcept { return holdSnapshot.load(); }
    KVSnapshotAction getSnapshotAction() const noexcept { return snapshotAction.load(); }
    bool getQuantMode() const noexcept { return quantMode.load(); }

    //==============================================================================
    /** Any thread; lock-free. The keys as the sources play them; the on-screen keyboard and the
        MIDI zones play it. */
    KVKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** Message thread. Whether the message thread watches for queued keys that no block applies;
        it does only while keys wait. */
    bool isWatchingKeys() const noexcept { return isTimerRunning(); }

    /** Message thread. Registers or drops a listener of the keys' and options' notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Any thread. Flag index 0-6 of a white key below 24, or -1 for a black key or any other key. */
    static int flagIndex (int key) noexcept;
    /** Any thread. The key 0-23 of flag index 0-6: a cue key, or with `solo` a solo key. */
    static int keyOfFlag (int index, bool solo) noexcept
    {
        return (index < 3 ? 2 * index : 2 * index - 1) + (solo ? 12 : 0);
    }

private:
    KVKeyboardState keyboardState;
    // Written by the option setters (the holds and quant mode under the callback lock), read anywhere.
    std::atomic<bool> holdCue{ false };
    std::atomic<bool> holdSolo{ false };
    std::atomic<bool> holdSnapshot{ false };
    std::atomic<KVSnapshotAction> snapshotAction{ KVSnapshotAction::recall };
    std::atomic<bool> quantMode{ false };
    vek::ListenerList<Listener> listeners;

    /** One quantised press or release waiting for its boundary. */
    struct PendingEvent
    {
        int8_t key = 0;
        bool press = false;
        bool operator== (const PendingEvent&) const = default;
    };

    const juce::CriticalSection& callbackLock() const { return playhead.getCallbackLock(); }
    static bool isSnapshotKey (int key) noexcept { return key >= firstSnapshotKey && key < numKeys; }
    static uint32_t bit (int key) noexcept { return uint32_t{ 1 } << key; }
    bool snapshotHasFlag (int slot, bool solo, int index) const;
    void setFlagOfKey (int key, bool value);
    void applyFlags (int slot);
    void startTransport();
    void stopTransportIfIdle();
    void queuePending (int key, bool press);
    void publishPending();
    void releaseLatched (bool solo);
    void watchQueuedKeys();
    void timerCallback() override;

    KVPlayhead& playhead;
    KVSequencerModel& sequencer;
    KVActionManager& actions;

    // Written only under the callback lock.
    std::atomic<int> pressedSnapshot{ noSnapshot };
    std::atomic<int> pendingSnapshot{ noPendingSnapshot };
    std::atomic<uint32_t> heldKeys{ 0 };       // cue and solo keys in effect, as bits of keys 0-23
    std::atomic<uint32_t> pendingPresses{ 0 }; // keys with a queued press, for drawing
    KVFixedList<PendingEvent, pendingCapacity> pendingEvents;
    bool restoreEffects = false;
    std::atomic<uint32_t> droppedPending{ 0 };
    std::atomic<uint32_t> drains{ 0 };
    uint32_t drainsAtLastTick = 0;

    JUCE_DECLARE_NON_COPYABLE (KVPerformanceManager)
};

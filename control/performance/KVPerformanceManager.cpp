// The performance keys: presses and releases, the quantised queue and the reset of all keys.
#include "control/performance/KVPerformanceManager.h"

#include "control/history/KVActionManager.h"
#include "engine/base/KVAtBlock.h"

KVPerformanceManager::KVPerformanceManager (KVPlayhead& transport, KVSequencerModel& seq,
                                            KVActionManager& actionManager)
    : keyboardState ([this] { watchQueuedKeys(); }), playhead (transport), sequencer (seq), actions (actionManager)
{
}

KVPerformanceManager::~KVPerformanceManager()
{
    stopTimer();
}

int KVPerformanceManager::flagIndex (int key) noexcept
{
    if (key < 0 || key >= firstSnapshotKey)
        return -1;

    static constexpr int indices[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
    return indices[key % 12];
}

bool KVPerformanceManager::hasPendingPress (int key) const noexcept
{
    return key >= 0 && key < firstSnapshotKey && (pendingPresses.load (std::memory_order_relaxed) & bit (key)) != 0;
}

bool KVPerformanceManager::isKeyHeld (int key) const noexcept
{
    return key >= 0 && key < firstSnapshotKey && (heldKeys.load (std::memory_order_relaxed) & bit (key)) != 0;
}

uint32_t KVPerformanceManager::getNumDroppedEvents() const noexcept
{
    return keyboardState.getNumDropped() + droppedPending.load (std::memory_order_relaxed);
}

//==============================================================================
void KVPerformanceManager::processKeyEvents()
{
    const KVAtBlock::Hold sl (callbackLock());
    drains.fetch_add (1, std::memory_order_relaxed);

    for (KVKeyboardState::Event e; keyboardState.nextEvent (e);)
    {
        if (e.press)
            handleNoteOn (e.key);
        else
            handleNoteOff (e.key);
    }
}

void KVPerformanceManager::watchQueuedKeys()
{
    if (isTimerRunning())
        return;
    drainsAtLastTick = drains.load (std::memory_order_relaxed);
    startTimer (fallbackIntervalMs);
}

void KVPerformanceManager::timerCallback()
{
    // While blocks run, the audio callback applies the keys; only when none ran since the last
    // tick does the message thread step in, and never by waiting for the callback lock.
    const auto seen = drains.load (std::memory_order_relaxed);
    const auto idle = seen == drainsAtLastTick;
    drainsAtLastTick = seen;

    // With no key waiting the timer stops, so that a still instance never wakes for it; the next
    // queued key starts it again (watchQueuedKeys).
    if (!keyboardState.hasEvents())
    {
        stopTimer();
        return;
    }

    if (!idle || !callbackLock().tryEnter())
        return;

    processKeyEvents();
    callbackLock().exit();
    drainsAtLastTick = drains.load (std::memory_order_relaxed);
}

//==============================================================================
void KVPerformanceManager::handleNoteOn (int key)
{
    const KVAtBlock::Hold sl (callbackLock());

    // Black keys below 24 do nothing, now or at a boundary.
    if (key < 0 || key >= numKeys || (key < firstSnapshotKey && flagIndex (key) < 0))
        return;

    if (isSnapshotKey (key))
    {
        const auto slot = key - firstSnapshotKey;
        const auto held = heldKeys.load (std::memory_order_relaxed);

        // An empty slot, or a press while cue or solo keys other than key 12 are in effect,
        // stores the live state; a store never waits for a boundary.
        if (!actions.getSnapshot (slot).valid || (held != 0 && held != bit (12)))
        {
            actions.saveSnapshot ((uint8_t)slot);
            return;
        }
    }

    if (quantMode.load() && playhead.isPlaying())
    {
        if (isSnapshotKey (key))
            pendingSnapshot = key - firstSnapshotKey; // a later press replaces an earlier event
        else
            queuePending (key, true);

        publishPending();
        listeners.call (&Listener::pendingEventsUpdated);
        return;
    }

    performNoteOn (key);
}

void KVPerformanceManager::handleNoteOff (int key)
{
    const KVAtBlock::Hold sl (callbackLock());

    if (key < 0 || key >= numKeys || (key < firstSnapshotKey && flagIndex (key) < 0))
        return;

    if (quantMode.load() && playhead.isPlaying())
    {
        if (isSnapshotKey (key))
        {
            const auto slot = key - firstSnapshotKey;

            // Only the pressed or the pending slot's release means anything.
            if (slot != pressedSnapshot.load() && slot != pendingSnapshot.load())
                return;

            pendingSnapshot = pendingRelease;
        }
        else
        {
            queuePending (key, false);
        }

        publishPending();
        listeners.call (&Listener::pendingEventsUpdated);
        return;
    }

    performNoteOff (key, false);
}

void KVPerformanceManager::queuePending (int key, bool press)
{
    // A press and a release of one key inside one step cancel each other.
    const PendingEvent opposite{ (int8_t)key, !press };

    if (pendingEvents.contains (opposite))
    {
        pendingEvents.removeValue (opposite);
        return;
    }

    if (pendingEvents.size() >= pendingCapacity)
    {
        droppedPending.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    pendingEvents.add ({ (int8_t)key, press });
}

void KVPerformanceManager::publishPending()
{
    uint32_t presses = 0;

    for (const auto& e : pendingEvents)
        if (e.press)
            presses |= bit (e.key);

    pendingPresses.store (presses, std::memory_order_relaxed);
}

//==============================================================================
bool KVPerformanceManager::snapshotHasFlag (int slot, bool solo, int index) const
{
    if (slot < 0 || slot >= KVActionManager::numSnapshots || index < 0 || index > 6)
        return false;

    const auto& s = actions.getSnapshot (slot);
    return s.valid && (solo ? s.soloFlags : s.cueFlags)[(size_t)index];
}

void KVPerformanceManager::setFlagOfKey (int key, bool value)
{
    const auto index = (uint8_t)flagIndex (key);

    if (key < 12)
        sequencer.setCueFlag (index, value);
    else
        sequencer.setSoloFlag (index, value);
}

void KVPerformanceManager::applyFlags (int slot)
{
    // The flags of the snapshot `slot` (none for -1) together with the keys in effect.
    for (int i = 0; i < 7; ++i)
    {
        sequencer.setCueFlag ((uint8_t)i, snapshotHasFlag (slot, false, i) || isKeyHeld (keyOfFlag (i, false)));
        sequencer.setSoloFlag ((uint8_t)i, snapshotHasFlag (slot, true, i) || isKeyHeld (keyOfFlag (i, true)));
    }
}

void KVPerformanceManager::startTransport()
{
    if (playhead.isPerformanceMode() && !playhead.isPlaying())
        playhead.setPlaying (true); // in performance mode a start always begins at the range start
}

void KVPerformanceManager::stopTransportIfIdle()
{
    if (playhead.isPerformanceMode() && heldKeys.load() == 0 && pressedSnapshot.load() == noSnapshot)
        playhead.setPlaying (false);
}

void KVPerformanceManager::performNoteOn (int key)
{
    const KVAtBlock::Hold sl (callbackLock());

    if (isSnapshotKey (key))
    {
        const auto slot = key - firstSnapshotKey;

        // The first of overlapping snapshot presses remembers whether effects were off in cue mode.
        if (pressedSnapshot.load() == noSnapshot)
        {
            restoreEffects = !sequencer.getApplyEffectsInCueMode();
            sequencer.setApplyEffectsInCueMode (true);
        }

        if (actions.getSnapshot (slot).valid)
            actions.loadSnapshot ((uint8_t)slot);

        pressedSnapshot = slot;
        applyFlags (slot);
        startTransport();
        listeners.call (&Listener::pendingEventsUpdated);
        return;
    }

    if (flagIndex (key) < 0)
        return;

    heldKeys.store (heldKeys.load() | bit (key));
    setFlagOfKey (key, true);
    startTransport();
}

void KVPerformanceManager::performNoteOff (int key, bool force)
{
    const KVAtBlock::Hold sl (callbackLock());

    if (isSnapshotKey (key))
    {
        const auto slot = pressedSnapshot.load();

        if ((holdSnapshot.load() && !force) || key - firstSnapshotKey != slot)
            return;

        // Edits made while the key was held go into the snapshot, unless it is locked.
        if (actions.isChanged() && !actions.getSnapshot (slot).locked)
            actions.saveSnapshot ((uint8_t)slot);

        pressedSnapshot = noSnapshot;
        applyFlags (noSnapshot);
        stopTransportIfIdle();

        if (std::exchange (restoreEffects, false))
            sequencer.setApplyEffectsInCueMode (false);

        listeners.call (&Listener::pendingEventsUpdated);
        return;
    }

    const auto index = flagIndex (key);

    if (index < 0 || heldKeys.load() == 0)
        return;

    const auto solo = key >= 12;

    // A flag the pressed snapshot carries stays, and such a key is never latched.
    if (!snapshotHasFlag (pressedSnapshot.load(), solo, index))
    {
        if ((solo ? holdSolo.load() : holdCue.load()) && !force)
            return;

        setFlagOfKey (key, false);
    }

    heldKeys.store (heldKeys.load() & ~bit (key));
    stopTransportIfIdle();
}

//==============================================================================
void KVPerformanceManager::applyPendingEvents (bool force)
{
    // The render calls this at every step: with nothing queued it only reads three values.
    if (!force
        && (!quantMode.load (std::memory_order_relaxed)
            || (pendingEvents.isEmpty() && pendingSnapshot.load (std::memory_order_relaxed) == noPendingSnapshot)))
        return;

    const KVAtBlock::Hold sl (callbackLock());

    const auto snapshot = pendingSnapshot.exchange (noPendingSnapshot);
    const auto events = pendingEvents;
    pendingEvents.clear();

    // The snapshot event goes before the cue and solo events of the same boundary.
    if (snapshot >= 0 && snapshot < KVActionManager::numSnapshots)
        performNoteOn (snapshot + firstSnapshotKey);
    else if (snapshot == pendingRelease && pressedSnapshot.load() != noSnapshot)
        performNoteOff (pressedSnapshot.load() + firstSnapshotKey, false);

    for (const auto& e : events)
    {
        if (e.press)
            performNoteOn (e.key);
        else
            performNoteOff (e.key, false);
    }

    publishPending();
    listeners.call (&Listener::pendingEventsUpdated);
}

void KVPerformanceManager::resetAllNotes()
{
    const KVAtBlock::Hold sl (callbackLock());

    // Keys already played go first, so none lands after the reset.
    processKeyEvents();

    if (const auto slot = pressedSnapshot.load(); slot != noSnapshot)
        performNoteOff (slot + firstSnapshotKey, true);

    while (const auto held = heldKeys.load())
    {
        const auto before = held;
        performNoteOff (juce::findHighestSetBit (held), true);

        if (heldKeys.load() == before)
            break; // cannot happen; guards the loop
    }

    pendingEvents.clear();
    pendingSnapshot = noPendingSnapshot;
    publishPending();
}

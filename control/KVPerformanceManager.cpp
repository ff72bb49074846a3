/*
 * Holds the performance options and the queue of pending key events, and tells listeners about
 * changes while the manager's lock is held. Setting a hold option or the quantised mode to its
 * present value does nothing. The queue is emptied by applyPendingEvents, either at a boundary in
 * quantised mode or by force when that mode is switched off.
 */
#include "control/KVPerformanceManager.h"

KVPerformanceManager::KVPerformanceManager (KVPlayheadBase& transport, KVSequencerModel& seq)
    : playhead (transport), sequencer (seq)
{
    // Reserved up front: the render drains the queue on the audio thread.
    pendingEvents.reserve (48);
}

bool KVPerformanceManager::hasPendingEvents() const
{
    const juce::ScopedLock sl (lock);
    return pendingSnapshot != noPendingSnapshot || !pendingEvents.empty();
}

void KVPerformanceManager::applyPendingEvents (bool force)
{
    if (!force && !(quantMode && hasPendingEvents()))
        return;

    const juce::ScopedLock sl (lock);
    pendingEvents.clear(); // keeps its capacity
    pendingSnapshot = noPendingSnapshot;
    listeners.call (&Listener::pendingEventsUpdated);
}

template<typename Method>
void KVPerformanceManager::storeOption (bool& field, bool value, Method method)
{
    if (field == value)
        return;

    const juce::ScopedLock sl (lock);
    field = value;
    listeners.call (method, value);
}

void KVPerformanceManager::setHoldCue (bool on)
{
    storeOption (holdCue, on, &Listener::holdCueChanged);
}

void KVPerformanceManager::setHoldSolo (bool on)
{
    storeOption (holdSolo, on, &Listener::holdSoloChanged);
}

void KVPerformanceManager::setHoldSnapshot (bool on)
{
    storeOption (holdSnapshot, on, &Listener::holdSnapshotChanged);
}

void KVPerformanceManager::setQuantMode (bool on)
{
    if (quantMode == on)
        return;

    const juce::ScopedLock sl (lock);
    quantMode = on;

    // applyPendingEvents takes the lock already held here, which works because
    // juce::CriticalSection is re-entrant. Listeners therefore hear pendingEventsUpdated before
    // quantModeChanged.
    if (!on)
        applyPendingEvents (true);

    listeners.call (&Listener::quantModeChanged, on);
}

void KVPerformanceManager::setSnapshotAction (KVSnapshotAction action)
{
    const juce::ScopedLock sl (lock);
    snapshotAction = action;
    listeners.call (&Listener::snapshotActionChanged, action);
}

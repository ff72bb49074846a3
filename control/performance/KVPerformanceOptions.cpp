// The performance options (holds, snapshot action, quant mode) and snapshot management.
#include "control/history/KVActionManager.h"
#include "control/performance/KVPerformanceManager.h"
#include "engine/base/KVAtBlock.h"

// Visits the seven flag keys of one bank through keyOfFlag: 0, 2, 4, 5, 7, 9 and 11 for cue, the
// same plus 12 for solo. The caller clears the hold option first, because the release goes out
// without force and an active hold would override it.
void KVPerformanceManager::releaseLatched (bool solo)
{
    // Latched keys end; keys a source still holds down stay.
    for (int i = 0; i < 7; ++i)
    {
        const auto key = keyOfFlag (i, solo);

        if (isKeyHeld (key) && !keyboardState.isNoteOn (key))
            performNoteOff (key, false);
    }
}

void KVPerformanceManager::setHoldCue (bool on)
{
    if (holdCue.load() == on)
        return;

    const KVAtBlock::Hold sl (callbackLock());
    processKeyEvents(); // keys played before the switch apply before it
    holdCue = on;

    if (!on)
        releaseLatched (false);

    listeners.call (&Listener::holdCueChanged, on);
}

void KVPerformanceManager::setHoldSolo (bool on)
{
    if (holdSolo.load() == on)
        return;

    const KVAtBlock::Hold sl (callbackLock());
    processKeyEvents();
    holdSolo = on;

    if (!on)
        releaseLatched (true);

    listeners.call (&Listener::holdSoloChanged, on);
}

void KVPerformanceManager::setHoldSnapshot (bool on)
{
    if (holdSnapshot.load() == on)
        return;

    const KVAtBlock::Hold sl (callbackLock());
    processKeyEvents();
    holdSnapshot = on;

    // Slots and keys differ by firstSnapshotKey, so pressed slot 5 is checked and released as key
    // 29. A key that a source still holds down keeps its snapshot pressed.
    if (const auto slot = pressedSnapshot.load();
        !on && slot != noSnapshot && !keyboardState.isNoteOn (slot + firstSnapshotKey))
        performNoteOff (slot + firstSnapshotKey, false);

    listeners.call (&Listener::holdSnapshotChanged, on);
}

void KVPerformanceManager::setSnapshotAction (KVSnapshotAction action)
{
    snapshotAction = action;
    listeners.call (&Listener::snapshotActionChanged, action);
}

void KVPerformanceManager::setQuantMode (bool on)
{
    if (quantMode.load() == on)
        return;

    const KVAtBlock::Hold sl (callbackLock());
    // Runs while the old mode still holds, so with quantisation on these keys may join the pending
    // events; the forced apply below then flushes them too.
    processKeyEvents();
    quantMode = on;

    if (!on)
        applyPendingEvents (true);

    listeners.call (&Listener::quantModeChanged, on);
}

void KVPerformanceManager::generateSnapshots()
{
    for (uint8_t slot = 0; slot < KVActionManager::numSnapshots; ++slot)
        if (!actions.getSnapshot (slot).locked)
            actions.generateSnapshot (slot);
}

void KVPerformanceManager::clearSnapshot (uint8_t slot)
{
    if (slot >= KVActionManager::numSnapshots)
        return;

    const KVAtBlock::Hold sl (callbackLock());
    // Queued keys may change the pressed snapshot or store into this slot, so they are applied
    // before either is examined.
    processKeyEvents();

    const auto& s = actions.getSnapshot (slot);

    if (s.valid || s.locked)
        actions.resetSnapshot (slot);

    if (pressedSnapshot.load() != (int)slot)
        return;

    // The pressed snapshot lets go without storing edits; with keys held every flag stays.
    if (heldKeys.load() == 0)
    {
        for (uint8_t i = 0; i < 7; ++i)
        {
            sequencer.setCueFlag (i, false);
            sequencer.setSoloFlag (i, false);
        }
    }

    pressedSnapshot = noSnapshot;
    stopTransportIfIdle();
    listeners.call (&Listener::pressedSnapshotChanged);
}

void KVPerformanceManager::clearAllSnapshots()
{
    // The lock is recursive: clearSnapshot takes it again per slot, and holding it here keeps an
    // audio block from running between two slots.
    const KVAtBlock::Hold sl (callbackLock());

    for (uint8_t slot = 0; slot < KVActionManager::numSnapshots; ++slot)
        clearSnapshot (slot);
}

// The door's performance keys, holds and snapshots: what the performance bar and the keyboard
// reach of the model.
#include "core/KVEditorModel.h"

#include "core/KVManager.h"

KVEditorModel::PerformanceState KVEditorModel::getPerformanceState() const
{
    const auto& p = manager.getPerformanceManager();
    PerformanceState s;
    s.holdCue = p.getHoldCue();
    s.holdSolo = p.getHoldSolo();
    s.holdSnapshot = p.getHoldSnapshot();
    s.quantMode = p.getQuantMode();
    s.snapshotAction = p.getSnapshotAction();
    s.pressedSnapshot = p.getPressedSnapshot();
    s.pendingSnapshot = p.getPendingSnapshot();

    for (int key = 0; key < KVPerformanceManager::firstSnapshotKey; ++key)
        if (p.hasPendingPress (key))
            s.pendingPresses |= uint32_t{ 1 } << key;

    return s;
}

KVEditorModel::PerformanceFlags KVEditorModel::getPerformanceFlags() const
{
    // Published copies only: the keyboard's reads never hold a lock a block or a command waits for.
    PerformanceFlags f;
    const auto snapshots = manager.getActionManager().readSnapshotFlags();
    for (size_t slot = 0; slot < f.snapshots.size(); ++slot)
    {
        const auto& s = snapshots.slots[slot];
        f.snapshots[slot] = { s.valid, s.user, s.locked };
    }
    f.loadedSnapshot = snapshots.loaded;

    const auto flags = manager.getSequencer().readCueSoloFlags();
    f.cue = flags.cue;
    f.solo = flags.solo;
    f.zoneOctaves = manager.getMidiManager().readZones().octaves;
    return f;
}

void KVEditorModel::playPerformanceKey (int key, bool down)
{
    auto& keys = manager.getPerformanceManager().getKeyboardState();
    if (down)
        keys.noteOn (key);
    else
        keys.noteOff (key);
}

void KVEditorModel::startPerformance()
{
    // Queued as a key's press, but held by no key: the keyboard shows no key down for it.
    manager.getPerformanceManager().postNoteOn (12);
}

void KVEditorModel::releasePerformanceKeys()
{
    manager.atBlock ([this] { manager.getPerformanceManager().resetAllNotes(); });
}

// The performance manager's commands run under the callback lock: on the render while it plays.
// clang-format off
void KVEditorModel::setHoldCue (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldCue (on); }); }
void KVEditorModel::setHoldSolo (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldSolo (on); }); }
void KVEditorModel::setHoldSnapshot (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldSnapshot (on); }); }
void KVEditorModel::setSnapshotAction (KVSnapshotAction a) { manager.getPerformanceManager().setSnapshotAction (a); }
void KVEditorModel::setQuantMode (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setQuantMode (on); }); }
void KVEditorModel::generateSnapshots() { manager.getPerformanceManager().generateSnapshots(); }
void KVEditorModel::saveSnapshot (uint8_t slot) { manager.getActionManager().saveSnapshot (slot); }
void KVEditorModel::moveSnapshot (uint8_t from, uint8_t to) { manager.getActionManager().moveSnapshot (from, to); }
void KVEditorModel::clearSnapshot (uint8_t slot) { manager.atBlock ([&] { manager.getPerformanceManager().clearSnapshot (slot); }); }
void KVEditorModel::clearAllSnapshots() { manager.atBlock ([this] { manager.getPerformanceManager().clearAllSnapshots(); }); }
// clang-format on

void KVEditorModel::setSnapshotLocked (uint8_t slot, bool locked)
{
    if (slot >= KVActionManager::numSnapshots)
        return;

    manager.atBlock ([&] { manager.getActionManager().setSnapshotLocked (slot, locked); });
}

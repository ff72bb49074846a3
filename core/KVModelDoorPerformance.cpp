// The door's performance keys, snapshots and export: what the performance bar, the keyboard and
// the export page reach of the model.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"

// Asks the performance manager itself for each value, whereas getPerformanceFlags reads published
// copies.
KVEditorModel::PerformanceState KVModelDoor::getPerformanceState() const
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

    // Packs the waiting keys into one word, one bit for each key: presses on keys 0 and 3 give 1 +
    // 8 = 9. The loop stops before the snapshot keys, as a waiting snapshot is reported in
    // pendingSnapshot. firstSnapshotKey must not exceed 32, or the shift would leave the word.
    for (int key = 0; key < KVPerformanceManager::firstSnapshotKey; ++key)
        if (p.hasPendingPress (key))
            s.pendingPresses |= uint32_t{ 1 } << key;

    return s;
}

KVEditorModel::PerformanceFlags KVModelDoor::getPerformanceFlags() const
{
    // Published copies only: the keyboard's reads never hold a lock a block or a command waits for.
    PerformanceFlags f;
    // Read once for all slots and the loaded number, so that they belong to the same published
    // state.
    const auto snapshots = manager.getActionManager().readSnapshotFlags();
    for (size_t slot = 0; slot < f.snapshots.size(); ++slot)
    {
        const auto& s = snapshots.slots[slot];
        // The order must match the fields of the flag struct: valid, user, locked.
        f.snapshots[slot] = { s.valid, s.user, s.locked };
    }
    f.loadedSnapshot = snapshots.loaded;

    // Cue and solo are taken from a single read, so the two can't come from different moments.
    const auto flags = manager.getSequencer().readCueSoloFlags();
    f.cue = flags.cue;
    f.solo = flags.solo;
    f.zoneOctaves = manager.getMidiManager().readZones().octaves;
    return f;
}

void KVModelDoor::playPerformanceKey (int key, bool down)
{
    // The press goes in as a note on the manager's keyboard state, the way a key on a keyboard
    // would. Send a matching call with down set to false, or the note stays held there.
    auto& keys = manager.getPerformanceManager().getKeyboardState();
    if (down)
        keys.noteOn (key);
    else
        keys.noteOff (key);
}

// The performance manager's commands run under the callback lock: on the render while it plays.
// clang-format off
void KVModelDoor::setApplyEffectsInCueMode (bool apply) { manager.getSequencer().setApplyEffectsInCueMode (apply); }
// The lambda captures the parameter by reference, so atBlock must have run it before this method
// returns. The same goes for the other setters of this form.
void KVModelDoor::setHoldCue (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldCue (on); }); }
void KVModelDoor::setHoldSolo (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldSolo (on); }); }
void KVModelDoor::setHoldSnapshot (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setHoldSnapshot (on); }); }
// Set directly, without atBlock, unlike the hold and quant modes around it.
void KVModelDoor::setSnapshotAction (KVSnapshotAction a) { manager.getPerformanceManager().setSnapshotAction (a); }
void KVModelDoor::setQuantMode (bool on) { manager.atBlock ([&] { manager.getPerformanceManager().setQuantMode (on); }); }
void KVModelDoor::generateSnapshots() { manager.getPerformanceManager().generateSnapshots(); }
// Saving and moving go to the action manager, while the clear calls below go to the performance
// manager and run through atBlock.
void KVModelDoor::saveSnapshot (uint8_t slot) { manager.getActionManager().saveSnapshot (slot); }
void KVModelDoor::moveSnapshot (uint8_t from, uint8_t to) { manager.getActionManager().moveSnapshot (from, to); }
void KVModelDoor::clearSnapshot (uint8_t slot) { manager.atBlock ([&] { manager.getPerformanceManager().clearSnapshot (slot); }); }
void KVModelDoor::clearAllSnapshots() { manager.atBlock ([this] { manager.getPerformanceManager().clearAllSnapshots(); }); }
// clang-format on

void KVModelDoor::setSnapshotLocked (uint8_t slot, bool locked)
{
    // A wrong slot is dropped before atBlock, so it costs the render nothing.
    if (slot >= KVActionManager::numSnapshots)
        return;

    manager.atBlock ([&] { manager.getActionManager().setSnapshotLocked (slot, locked); });
}

//==============================================================================
juce::File KVModelDoor::getExportedLoopsFolder() const
{
    // Only builds the path below the samples root; the folder isn't created by this call.
    return manager.getSampleManager().getRootFolder().getChildFile ("Exported Loops");
}

juce::File KVModelDoor::createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const
{
    // The kind is cast by its number, so ExportKind and KVExportManager::FileKind must keep the
    // same values in the same order. A kind added to one has to be added to the other.
    return KVExportManager::createExportFile (folder, (KVExportManager::FileKind)kind, when);
}

bool KVModelDoor::exportAudioFile (KVExportTarget which, const juce::File& file, std::function<void()> onFinished)
{
    // The callback is moved into the export manager, so the door holds nothing to clean up
    // afterwards. Progress is read separately through isExporting and getExportProgress.
    return manager.getExportManager().exportAudioFile (which, file, std::move (onFinished));
}

void KVModelDoor::cancelAudioExport()
{
    manager.getExportManager().cancelAudioExport();
}

bool KVModelDoor::isExporting() const
{
    return manager.getExportManager().isExporting();
}

float KVModelDoor::getExportProgress() const
{
    return manager.getExportManager().getProgress();
}

bool KVModelDoor::exportMidiSequence (KVExportTarget which, const juce::File& file)
{
    return manager.getExportManager().exportMidiSequence (which, file);
}

uint8_t KVModelDoor::getExportRootNote() const
{
    return manager.getExportManager().getRootNote();
}

void KVModelDoor::setExportRootNote (uint8_t note)
{
    manager.getExportManager().setRootNote (note);
}

void KVModelDoor::setExportPageOpen (bool open)
{
    manager.getExportManager().setPageOpen (open);
}

void KVModelDoor::setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged,
                                      std::function<void()> renderStopped)
{
    // Both callbacks are handed over in one call, so a caller that wants to change one must pass
    // the other again. They are moved, and the door keeps no copy.
    manager.getExportManager().setCallbacks (std::move (rootNoteChanged), std::move (renderStopped));
}

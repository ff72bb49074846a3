// The door's performance keys, snapshots and export: what the performance bar, the keyboard and
// the export page reach of the model.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"

KVEditorModel::PerformanceState KVModelDoor::getPerformanceState() const
{
    const auto& p = manager.performanceManager;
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

KVEditorModel::PerformanceFlags KVModelDoor::getPerformanceFlags() const
{
    // Published copies only: the keyboard's reads never hold a lock a block or a command waits for.
    PerformanceFlags f;
    const auto snapshots = manager.actionManager.readSnapshotFlags();
    for (size_t slot = 0; slot < f.snapshots.size(); ++slot)
    {
        const auto& s = snapshots.slots[slot];
        f.snapshots[slot] = { s.valid, s.user, s.locked };
    }
    f.loadedSnapshot = snapshots.loaded;

    const auto flags = manager.sequencer.readCueSoloFlags();
    f.cue = flags.cue;
    f.solo = flags.solo;
    f.zoneOctaves = manager.midiManager.readZones().octaves;
    return f;
}

void KVModelDoor::playPerformanceKey (int key, bool down)
{
    auto& keys = manager.performanceManager.getKeyboardState();
    if (down)
        keys.noteOn (key);
    else
        keys.noteOff (key);
}

// The performance manager's commands run under the callback lock: on the render while it plays.
// clang-format off
void KVModelDoor::setApplyEffectsInCueMode (bool apply) { manager.sequencer.setApplyEffectsInCueMode (apply); }
void KVModelDoor::setHoldCue (bool on) { manager.atBlock ([&] { manager.performanceManager.setHoldCue (on); }); }
void KVModelDoor::setHoldSolo (bool on) { manager.atBlock ([&] { manager.performanceManager.setHoldSolo (on); }); }
void KVModelDoor::setHoldSnapshot (bool on) { manager.atBlock ([&] { manager.performanceManager.setHoldSnapshot (on); }); }
void KVModelDoor::setSnapshotAction (KVSnapshotAction a) { manager.performanceManager.setSnapshotAction (a); }
void KVModelDoor::setQuantMode (bool on) { manager.atBlock ([&] { manager.performanceManager.setQuantMode (on); }); }
void KVModelDoor::generateSnapshots() { manager.performanceManager.generateSnapshots(); }
void KVModelDoor::saveSnapshot (uint8_t slot) { manager.actionManager.saveSnapshot (slot); }
void KVModelDoor::moveSnapshot (uint8_t from, uint8_t to) { manager.actionManager.moveSnapshot (from, to); }
void KVModelDoor::clearSnapshot (uint8_t slot) { manager.atBlock ([&] { manager.performanceManager.clearSnapshot (slot); }); }
void KVModelDoor::clearAllSnapshots() { manager.atBlock ([this] { manager.performanceManager.clearAllSnapshots(); }); }
// clang-format on

void KVModelDoor::setSnapshotLocked (uint8_t slot, bool locked)
{
    if (slot >= KVActionManager::numSnapshots)
        return;

    manager.atBlock ([&] { manager.actionManager.setSnapshotLocked (slot, locked); });
}

//==============================================================================
juce::File KVModelDoor::getExportedLoopsFolder() const
{
    return manager.sampleManager.getRootFolder().getChildFile ("Exported Loops");
}

juce::File KVModelDoor::createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const
{
    return KVExportManager::createExportFile (folder, (KVExportManager::FileKind)kind, when);
}

bool KVModelDoor::exportAudioFile (uint8_t which, const juce::File& file, std::function<void()> onFinished)
{
    return manager.exportManager.exportAudioFile (which, file, std::move (onFinished));
}

void KVModelDoor::cancelAudioExport()
{
    manager.exportManager.cancelAudioExport();
}

bool KVModelDoor::isExporting() const
{
    return manager.exportManager.isExporting();
}

float KVModelDoor::getExportProgress() const
{
    return manager.exportManager.getProgress();
}

bool KVModelDoor::exportMidiSequence (uint8_t which, const juce::File& file)
{
    return manager.exportManager.exportMidiSequence (which, file);
}

uint8_t KVModelDoor::getExportRootNote() const
{
    return manager.exportManager.getRootNote();
}

void KVModelDoor::setExportRootNote (uint8_t note)
{
    manager.exportManager.setRootNote (note);
}

void KVModelDoor::setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged,
                                      std::function<void()> renderStopped)
{
    manager.exportManager.setCallbacks (std::move (rootNoteChanged), std::move (renderStopped));
}

// The recorded state and the undo history.
#include "control/history/KVActionManager.h"

#include "engine/base/KVAtBlock.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"

#include <optional>

namespace
{
/** The slices whose lock flags a map gives meaning to (0 while a track has none). */
int slicesInUse (const KVPlayheadTrackBase& map)
{
    return juce::jlimit (0, KVLockedSlices::maxSlices, (int)map.sliceCount);
}
} // namespace

KVActionManager::KVActionManager (KVPlayhead& transport, KVSequencer& seq, KVDice& diceModel)
    : playhead (transport), sequencer (seq), dice (diceModel)
{
}

void KVActionManager::setLoadedSnapshot (int8_t slot)
{
    loadedSnapshot = slot;
    publishSnapshots();
    listeners.call (&Listener::loadedSnapshotChanged);
}

void KVActionManager::announceSnapshot (uint8_t slot)
{
    publishSnapshots();
    listeners.call (&Listener::snapshotUpdated, slot);
}

void KVActionManager::publishSnapshots() noexcept
{
    auto& p = publishedSnapshots.beginWrite();
    for (size_t i = 0; i < snapshots->size(); ++i)
        p.slots[i] = { (*snapshots)[i].valid, (*snapshots)[i].user, (*snapshots)[i].locked };
    p.loaded = loadedSnapshot;
    publishedSnapshots.publish();
}

//==============================================================================
void KVActionManager::saveState (bool snapshot, uint8_t index)
{
    jassert (index < (snapshot ? numSnapshots : historySize));
    auto& r = snapshot ? (*snapshots)[(size_t)index % numSnapshots] : history[(size_t)index % historySize];

    if (!snapshot)
    {
        r.tempo = playhead.getTempo();
        r.performanceMode = playhead.isPerformanceMode();
    }

    r.quantization = playhead.getQuantization();
    r.range = playhead.getRange();
    r.polyMode = sequencer.isPolyMode();
    r.smooth = sequencer.getSmooth();
    r.masterVolume = sequencer.getMasterVolume();
    r.pattern = sequencer.copySteps();
    r.lockedSteps = sequencer.getStepLocks();

    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *sequencer.getTracks()[t];
        auto& rt = r.tracks[t];

        if (!snapshot)
        {
            // A load under way is recorded as the file it loads: that is the sample the track
            // will hold, and a restore that named no sample would empty the track.
            const juce::ScopedLock sl (track.getAudioFile().getLock());
            const auto holds = track.getAudioFile().isLoaded() || track.getAudioFile().isLoading();
            rt.file = holds ? track.getAudioFile().getFile() : vek::File();
            rt.choosesFactor = track.getAudioFile().isLoadingForJobLoaded();
        }

        rt.map = playhead.getMap (t);

        // Only the slices in use carry meaning; the rest of the record is kept blank so equal
        // states make equal records.
        const auto n = (size_t)slicesInUse (rt.map);
        for (size_t u = 0; u < rt.lockedSlices.size(); ++u)
        {
            const auto& live = track.getDiceUnits()[u]->getLockedSlices();
            std::copy_n (live.begin(), n, rt.lockedSlices[u].begin());
            std::fill (rt.lockedSlices[u].begin() + (std::ptrdiff_t)n, rt.lockedSlices[u].end(), false);
        }

        r.diceTracks[t] = dice.track (t).getRecord();
    }

    if (snapshot)
    {
        r.cueFlags = sequencer.getCueFlags();
        r.soloFlags = sequencer.getSoloFlags();
    }

    r.dice = dice.getRecord();
    r.valid = true;
}

void KVActionManager::restoreState (bool snapshot, uint8_t index)
{
    jassert (index < (snapshot ? numSnapshots : historySize));
    const auto& r = snapshot ? (*snapshots)[(size_t)index % numSnapshots] : history[(size_t)index % historySize];

    // While the host sets the tempo, an undo must not fight it.
    if (!snapshot && !playhead.isSyncedToHost())
        playhead.setTempo (r.tempo, true);

    playhead.setQuantization (r.quantization);
    playhead.setRange (r.range, true);

    if (!snapshot)
        playhead.setPerformanceMode (r.performanceMode);

    sequencer.setPolyMode (r.polyMode, false);
    sequencer.restoreSteps (r.pattern);
    sequencer.restoreStepLocks (r.lockedSteps);
    sequencer.setMasterVolume (r.masterVolume);

    // The smoothing stepper brackets its changes as undo steps, so undo puts the amount back.
    // Snapshots leave it alone: their documents do not carry it, and a recall from a document
    // must sound like one made before saving.
    if (!snapshot)
        sequencer.setSmooth (r.smooth);

    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *sequencer.getTracks()[t];
        const auto& rt = r.tracks[t];

        // The render must not meet the restored map on the old sample: the track falls silent
        // here and restoreSamples() loads the record's sample after the restore.
        if (!snapshot && sampleChanges (t, rt.file))
            track.getAudioFile().detach();

        track.restoreFrom (rt.map);

        // No announcement of their own: restoreFrom has announced the whole map. The callback
        // lock keeps every dice (render, MIDI, editor) away while they change.
        const auto n = (size_t)slicesInUse (track.getMap());
        for (size_t u = 0; u < rt.lockedSlices.size(); ++u)
            for (size_t i = 0; i < n; ++i)
                track.getDiceUnits()[u]->setSliceLocked ((uint8_t)i, rt.lockedSlices[u][i]);
        track.publishView();

        dice.track (t).restoreFrom (r.diceTracks[t], snapshot);
    }

    dice.restoreFrom (r.dice, snapshot);
}

bool KVActionManager::sampleChanges (KVTrackIndex t, const vek::File& stored) const
{
    // Paths compare exactly, as the audio file compares them: on this system "Kick.wav" and
    // "kick.wav" are two files.
    // A load of the stored file that is under way is let finish, as it would have had nothing
    // been undone; a load of another file is superseded.
    const auto& audioFile = sequencer.getTracks()[(size_t)t]->getAudioFile();
    return audioFile.getFile().file.getFullPathName() != stored.file.getFullPathName();
}

void KVActionManager::restoreSample (KVTrackIndex t, const State::Track& stored)
{
    auto& track = *sequencer.getTracks()[(size_t)t];
    auto& audioFile = track.getAudioFile();
    const auto path = stored.file.file.getFullPathName();

    if (!sampleChanges (t, stored.file))
        return;

    // A sample that has gone since is not reported: the track is emptied as it would have been.
    // A step taken before a first load finished holds the factor from before it, so the reload
    // chooses the factor as that load would have.
    if (path.isEmpty() || !stored.file.file.existsAsFile())
        track.clear();
    else
        audioFile.loadFromFile (stored.file, stored.choosesFactor);
}

//==============================================================================
void KVActionManager::startAction()
{
    // Inside an open step nothing is recorded: a drag's later edits wait for no block.
    if (!actionOpen.load (std::memory_order_acquire))
        runAtBlock ([this] { openStep(); });
}

void KVActionManager::endAction()
{
    if (actionOpen.load (std::memory_order_acquire))
        runAtBlock ([this] { closeStep(); });
}

void KVActionManager::openStep()
{
    if (actionOpen)
        return;

    actionOpen = true;
    changed = true;

    if (loadedSnapshot != noSnapshot)
        setLoadedSnapshot (noSnapshot);

    // An edit after undo steps drops the states that redo would have brought back; the slot at
    // the moved write index then holds the state in force.
    if (depth > 0)
    {
        for (int k = 0; k < depth; ++k)
            history[(size_t)wrap (writeIndex - k)].valid = false;

        writeIndex = (int8_t)wrap (writeIndex - depth);
        depth = 0;
    }

    saveState (false, (uint8_t)writeIndex);
    publishHistory();
}

void KVActionManager::closeStep()
{
    if (!actionOpen)
        return;

    actionOpen = false;
    writeIndex = (int8_t)wrap (writeIndex + 1);
    publishHistory();
}

void KVActionManager::undo()
{
    std::optional<KVStateReplacement::Scope> replacing; // its notice follows the samples' loads
    int restored = -1;

    runAtBlock (
        [&]
        {
            closeStep();

            const auto target = wrap (writeIndex - depth - 1);

            // One of the 40 slots holds the redo anchor, so 39 steps is the limit.
            if (!canUndo())
                return;

            replacing.emplace (replacement);

            if (depth == 0)
                saveState (false, (uint8_t)writeIndex);

            ++depth;
            restoreState (false, (uint8_t)target);
            restored = target;
            publishHistory();
        });

    if (restored >= 0)
        restoreSamples ((uint8_t)restored);
}

void KVActionManager::redo()
{
    std::optional<KVStateReplacement::Scope> replacing;
    int restored = -1;

    runAtBlock (
        [&]
        {
            closeStep();

            if (depth == 0)
                return;

            replacing.emplace (replacement);
            --depth;
            restored = wrap (writeIndex - depth);
            restoreState (false, (uint8_t)restored);
            publishHistory();
        });

    if (restored >= 0)
        restoreSamples ((uint8_t)restored);
}

void KVActionManager::runAtBlock (const std::function<void()>& work) const
{
    KVAtBlock::run (handover, callbackLock(), work);
}

void KVActionManager::restoreSamples (uint8_t index)
{
    const auto& r = history[(size_t)index % historySize];

    for (auto t : KVGlobal::allTracks)
        restoreSample (t, r.tracks[t]);
}

bool KVActionManager::canUndo() const
{
    return undoable.load (std::memory_order_acquire);
}

bool KVActionManager::canRedo() const
{
    return redoable.load (std::memory_order_acquire);
}

void KVActionManager::publishHistory() noexcept
{
    undoable.store (depth < maxUndoSteps && history[(size_t)wrap (writeIndex - depth - 1)].valid,
                    std::memory_order_release);
    redoable.store (depth > 0, std::memory_order_release);
}

void KVActionManager::reset()
{
    runAtBlock ([this] { resetRecords(); });
}

void KVActionManager::resetRecords()
{
    for (auto& state : history)
        state.valid = false;

    writeIndex = 0;
    depth = 0;
    actionOpen = false;
    publishHistory();

    // Every slot that changes is announced, so a keyboard never shows a slot the new project
    // does not have.
    for (uint8_t i = 0; i < numSnapshots; ++i)
    {
        auto& slot = (*snapshots)[i];

        if (!slot.valid && !slot.locked)
            continue;

        slot.valid = false;
        slot.locked = false;
        announceSnapshot (i);
    }

    setLoadedSnapshot (noSnapshot);
}

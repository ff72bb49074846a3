// The state documents: the host state, preset bodies and the defaults file share one layout.
#include "core/KVManager.h"

#include "control/performance/KVPerformanceRecord.h"
#include "core/KVTracksRecord.h"
#include "engine/dice/KVDiceRecord.h"
#include "engine/playhead/KVPlayheadRecord.h"
#include "engine/sequencer/KVSequencerRecord.h"
#include "shared/KVStateXml.h"

#include <optional>

void KVManager::saveStateToXml (juce::XmlElement* root, bool isPreset)
{
    root->setAttribute ("v", KVStateXml::formatVersion);
    root->setAttribute ("pv", KVStateXml::programVersion);

    if (!isPreset)
    {
        KVEditorRecord editor;
        editor.editorHeight = editorHeight;
        editor.activeUnit = kvIndex (getActiveUnit());
        editor.activeTrack = activeTrack;
        editor.zoom = scaleState;
        editor.snapRange = snapRangeToGrid;
        editor.preset = presetManager.getLoadedPreset();
        editor.exportRootNote = exportManager.getRootNote();

        auto* state = root->createNewChildElement ("State");
        editor.write (*state);
        midiManager.saveToXml (state->createNewChildElement ("Midi"));
    }

    KVPlayheadRecord::write (playhead, *root->createNewChildElement ("Playhead"), isPreset);
    KVSequencerRecord::write (sequencer, *root->createNewChildElement ("Sequencer"));

    KVTracksRecord::write (sequencer, playhead, sampleManager, *root, *root->createNewChildElement ("Tracks"));

    KVDiceRecord::write (dice, *root->createNewChildElement ("Dice"), isPreset);
    KVPerformanceRecord::write (performanceManager, *root->createNewChildElement ("Performance"), isPreset);

    actionManager.saveSnapshotsToXml (root->createNewChildElement ("Snapshots"));
}

// Everything a document sets, read, limited and decoded before the model is touched (each record
// by its owner's rules for damaged ones), so that the install only stores values.
struct KVManager::StateValues
{
    uint8_t version = KVStateXml::formatVersion;

    const juce::XmlElement* state = nullptr; // host mode only
    KVEditorRecord editor;

    std::optional<KVPlayheadRecord> playhead;
    std::optional<KVSequencerRecord> sequencer;

    KVTracksRecord tracks;

    std::optional<KVDiceRecord> dice;
    std::optional<KVPerformanceRecord> performance;

    std::unique_ptr<KVActionManager::DecodedSnapshots> snapshots;
};

void KVManager::loadStateFromXml (juce::XmlElement* root, bool isPreset)
{
    if (root == nullptr)
        return;

    // ---- Read and check, without any lock: nothing of the model changes here. -----------------

    const auto version = KVStateXml::readInt (*root, "v", KVStateXml::formatVersion);

    if (version > KVStateXml::formatVersion)
    {
        popupController->addPopupMessage (KVPopupType::newerVersion, {}, {}, nullptr);
        return;
    }

    // A state applied before a first start's default preset loaded wins over it.
    presetManager.skipFirstStartPreset();

    StateValues in;
    // Older formats are read as far back as version 1; the number only steers the record readers.
    in.version = (uint8_t)juce::jlimit (1, KVStateXml::formatVersion, version);

    if (!isPreset && (in.state = KVStateXml::findChild (root, "State")) != nullptr)
    {
        in.editor = KVEditorRecord::read (*in.state, root->getStringAttribute ("pv", KVStateXml::programVersion),
                                          presetManager.getFactoryIds());
    }

    if (const auto* e = KVStateXml::findChild (root, "Playhead"))
        in.playhead = KVPlayheadRecord::read (*e);

    if (const auto* e = KVStateXml::findChild (root, "Sequencer"))
        in.sequencer = KVSequencerRecord::read (sequencer, *e);

    in.tracks = KVTracksRecord::read (sequencer, dice, *root, KVStateXml::findChild (root, "Tracks"), in.version);
    // The one exception: a track holding no sample begins reading its new file now, so that the
    // read runs beside the rest of this one and the install's wait for a block (see
    // KVTracksRecord::loadIntoEmptyTracks). A document read this far is installed.
    in.tracks.loadIntoEmptyTracks (sequencer);

    if (const auto* e = KVStateXml::findChild (root, "Dice"))
        in.dice = KVDiceRecord::read (dice, *e);

    if (const auto* e = KVStateXml::findChild (root, "Performance"))
        in.performance = KVPerformanceRecord::read (*e);

    // Host states bring their own snapshots: read as the history's reset leaves the slots.
    in.snapshots = actionManager.decodeSnapshots (KVStateXml::findChild (root, "Snapshots"), in.version, !isPreset);

    // ---- Install: on the render at its next block's start (or here under the callback lock while
    // nothing renders). Only stores of values decoded above, and queued notices.

    // The one notice of the replacement goes out when this function returns, after every value.
    const KVStateReplacement::Scope replacing (&stateReplacement);

    // The old state's crossfade tails are its last output: the render that finds the install
    // waiting at a block's end renders them there, so the block that installs carries only stores.
    const std::function<void()> tails = [this, &in] { renderCrossfadeTails (in); };
    atBlock ([&] { installState (in, isPreset); }, &tails);
    // An empty track's file may have been read while the install waited for its block.
    installFinishedLoads (in);

    // ---- Samples: their jobs are cancelled and started here, off the render (empty tracks' began
    // above). The install has already emptied every track whose sample changes, after rendering
    // its tail.
    in.tracks.loadSamples (sequencer, *popupController);

    // ---- Editor-level state, the loaded preset and the MIDI settings: none of them is read by a
    // block, and the preset's file and the MIDI devices are not touched under the callback lock.

    if (in.state != nullptr)
    {
        const auto& editor = in.editor;
        setEditorHeight (editor.editorHeight, true);
        setActiveUnit (kvCode<KVUnitType> (editor.activeUnit));
        setActiveTrack ((uint8_t)editor.activeTrack);
        setScaleState (editor.zoom, true);
        setSnapRangeToGrid (editor.snapRange, true);
        presetManager.setLoadedPreset (editor.preset);
        exportManager.setRootNote (editor.exportRootNote);
        midiManager.loadFromXml (KVStateXml::findChild (in.state, "Midi"));
    }

    // A host's call holds the message thread's turn until it returns: a file read by now would
    // otherwise wait for that, and its message then for the queue.
    installFinishedLoads (in);
}

void KVManager::installFinishedLoads (const StateValues& in)
{
    for (auto t : KVGlobal::allTracks)
        if (in.tracks.sampleChanges[(size_t)t] == KVTracksRecord::SampleChange::load)
            track (t).getAudioFile().installFinishedLoad();
}

void KVManager::installState (const StateValues& in, bool isPreset)
{
    const juce::ScopedLock sl (callbackLock());

    // Host states bring their own history and snapshots: the old ones go only now, with the whole
    // document read, and the document's snapshots are put back below.
    if (!isPreset)
        actionManager.reset();

    renderCrossfadeTails (in); // none when the render already did at the end of the block before

    if (in.playhead.has_value())
        in.playhead->install (playhead, isPreset);

    if (in.sequencer.has_value())
        in.sequencer->install (sequencer);

    in.tracks.install (sequencer);

    if (in.dice.has_value())
        in.dice->install (dice, isPreset);

    if (in.performance.has_value())
        in.performance->install (performanceManager, isPreset);

    if (in.snapshots != nullptr)
        actionManager.installSnapshots (*in.snapshots);
}

void KVManager::renderCrossfadeTails (const StateValues& in)
{
    // Tails rendered and not yet begun are kept as they are (a track's own call returns).
    if (playhead.isPlaying())
        for (auto t : KVGlobal::allTracks)
            if (endsSoundOf (t, in))
                track (t).renderCrossfadeTail();
}

bool KVManager::endsSoundOf (KVTrackIndex t, const StateValues& in) const
{
    // Only these install steps re-seat a track or empty it; everything else a state stores (pitch,
    // slices, volume, the pattern) plays on from the same stretcher. A re-seat this misses renders
    // its own tail as it begins.
    using Change = KVTracksRecord::SampleChange;
    const auto change = in.tracks.sampleChanges[(size_t)t];
    if (change == Change::clear || change == Change::load)
        return true;
    if (const auto& map = in.tracks.maps[(size_t)t];
        map.has_value() && map->record.trackFactor != playhead.getMap ((size_t)t).trackFactor)
        return true;
    return in.playhead.has_value()
           && (in.playhead->quantization != playhead.getQuantization() || in.playhead->range != playhead.getRange());
}

void KVManager::loadPreset (const juce::String& id)
{
    if (const auto root = presetManager.readPresetToLoad (id))
    {
        loadStateFromXml (root.get(), true);
        presetManager.presetInstalled (id, *root, KVPresetManager::LoadingMode::load);
    }
}

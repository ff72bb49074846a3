// The state documents: the host state, preset bodies and the defaults file share one layout.
#include "core/KVManager.h"

#include "engine/KVTrackRecord.h"
#include "shared/KVStateXml.h"

#include <optional>

void KVManager::saveStateToXml (juce::XmlElement* root, bool isPreset)
{
    root->setAttribute ("v", KVStateXml::formatVersion);
    root->setAttribute ("pv", KVStateXml::programVersion);

    if (!isPreset)
    {
        auto* state = root->createNewChildElement ("State");
        state->setAttribute ("editor-h", editorHeight);
        state->setAttribute ("active-unit", (int)(KVUnitType)activeUnit);
        state->setAttribute ("active-track", activeTrack);
        state->setAttribute ("scale", scaleState.scale);
        state->setAttribute ("scale-sb", scaleState.startBar);
        state->setAttribute ("snap-range", snapRangeToGrid ? 1 : 0);
        state->setAttribute ("preset", presetManager.loadedPreset);
        state->setAttribute ("export-root-note", exportManager.rootNote);
        midiManager.saveToXml (state->createNewChildElement ("Midi"));
    }

    auto* ph = root->createNewChildElement ("Playhead");
    if (!isPreset)
    {
        ph->setAttribute ("sync", playhead.syncToHost ? 1 : 0);
        ph->setAttribute ("perform", playhead.performanceMode ? 1 : 0);
        if (!playhead.syncToHost)
            ph->setAttribute ("tempo", playhead.tempo);
    }
    ph->setAttribute ("quant", playhead.quantization);
    ph->setAttribute ("range-l", playhead.range.getStart());
    ph->setAttribute ("range-r", playhead.range.getEnd());

    auto* seq = root->createNewChildElement ("Sequencer");
    seq->setAttribute ("poly", sequencer.polyMode ? 1 : 0);
    seq->setAttribute ("smooth", sequencer.smooth);
    seq->setAttribute ("cue-mode-fx", sequencer.applyEffectsInCueMode ? 1 : 0);
    seq->setAttribute ("mv", sequencer.masterVolume);
    seq->addTextElement (sequencer.serializePattern (nullptr, nullptr));

    auto* tracks = root->createNewChildElement ("Tracks");
    for (auto t : KVGlobal::allTracks)
    {
        const auto file = track (t).audioFile.getFile().file;

        if (file.getFullPathName().isNotEmpty() && file.exists())
            root->setAttribute ("s" + juce::String (t), sampleManager.getSampleString (file));

        auto* e = tracks->createNewChildElement ("T");
        e->setAttribute ("locked",
                         KVTrackRecord::serializeLocks (track (t).getLockedSlices(), playhead.tracks[t].usedSlices()));
        e->addTextElement (KVTrackRecord::serialize (playhead.tracks[t]));
    }

    auto* diceElement = root->createNewChildElement ("Dice");
    if (!isPreset)
        diceElement->setAttribute ("lock-mode", dice.lockMode ? 1 : 0);
    diceElement->setAttribute ("state", static_cast<const KVDiceBase&> (dice).serialize());
    for (int t = 0; t < KVDice::numTracks; ++t)
    {
        auto* e = diceElement->createNewChildElement ("T");
        if (!isPreset)
            e->setAttribute ("sample-locked", dice.track (t).sampleLocked ? 1 : 0);
        e->addTextElement (static_cast<const KVDiceTrackBase&> (dice.track (t)).serialize());
    }

    auto* perf = root->createNewChildElement ("Performance");
    perf->setAttribute ("hold-cue", performanceManager.holdCue ? 1 : 0);
    perf->setAttribute ("hold-solo", performanceManager.holdSolo ? 1 : 0);
    perf->setAttribute ("hold-snapshot", performanceManager.holdSnapshot ? 1 : 0);
    perf->setAttribute ("quant", performanceManager.quantMode ? 1 : 0);
    if (!isPreset)
        perf->setAttribute ("snapshot-action", performanceManager.snapshotAction);

    actionManager.saveSnapshotsToXml (root->createNewChildElement ("Snapshots"));
}

namespace
{
/** What a document does to a track's sample. */
enum class SampleChange
{
    keep,   // the sample it has (a locked sample, the same file, or none asked for)
    clear,  // no sample
    load,   // another file
    missing // a file that is not there: reported, the sample kept
};
} // namespace

// Everything a document sets, read, limited and decoded before the model is touched (each record
// by its owner's rules for damaged ones), so that the install only stores values.
struct KVManager::StateValues
{
    uint8_t version = KVStateXml::formatVersion;

    const juce::XmlElement* state = nullptr; // host mode only
    int editorHeight = 0, activeUnit = -1, activeTrack = 0;
    KVScaleState zoom;
    bool snapRange = true;
    juce::String preset;
    uint8_t exportRootNote = 60;

    const juce::XmlElement* playhead = nullptr;
    bool sync = true, perform = true;
    std::optional<double> tempo;
    KVQuantization quantization = 3;
    juce::Range<double> range{ 0.0, 1.0 };

    const juce::XmlElement* sequencer = nullptr;
    KVSteps steps{}, stepLocks{};
    bool poly = false, cueModeEffects = true;
    uint8_t smooth = 20, masterVolume = 90;

    const juce::XmlElement* tracks = nullptr;
    std::array<std::optional<KVTrack::DecodedMap>, 6> maps;
    std::array<SampleChange, 6> sampleChanges{};
    std::array<vek::File, 6> samples; // what each track loads, or the path of a missing one

    const juce::XmlElement* dice = nullptr;
    bool diceLockMode = false;
    KVDiceBase diceRecord;
    int diceTrackCount = 0;
    std::array<bool, 6> sampleLocked{};
    std::array<KVDiceTrackBase, 6> diceTracks{};

    const juce::XmlElement* performance = nullptr;
    bool holdCue = false, holdSolo = false, holdSnapshot = false, performanceQuant = false;
    KVSnapshotAction snapshotAction = 0;

    std::unique_ptr<KVActionManager::DecodedSnapshots> snapshots;
};

namespace
{
juce::String upgradedPresetId (juce::String preset, const juce::String& writtenBy,
                               const KVPresetManager::IdSet& factoryIds)
{
    // Before 1.1.2 factory presets were stored under user identifiers (a text comparison, as
    // those versions wrote it).
    if (writtenBy.compare ("1.1.2") < 0 && preset.startsWith ("U"))
        if (const auto twin = "F" + preset.substring (1); factoryIds.count (twin) > 0)
            return twin;

    return preset;
}
} // namespace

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
        const auto& e = *in.state;
        in.editorHeight = KVStateXml::readInt (e, "editor-h", defaultEditorHeight);
        if (in.editorHeight < minEditorHeight || in.editorHeight > maxEditorHeight)
            in.editorHeight = defaultEditorHeight;
        in.activeUnit = KVStateXml::readInt (e, "active-unit", -1, -1, 4);
        in.activeTrack = KVStateXml::readInt (e, "active-track", 0, 0, 6);
        in.zoom.scale = KVStateXml::readInt (e, "scale", 0);
        in.zoom.startBar = KVStateXml::readInt (e, "scale-sb", 0);
        in.snapRange = KVStateXml::readBool (e, "snap-range", true);
        in.preset =
            upgradedPresetId (e.getStringAttribute ("preset"),
                              root->getStringAttribute ("pv", KVStateXml::programVersion), presetManager.factoryIds);
        in.exportRootNote = (uint8_t)KVStateXml::readInt (e, "export-root-note", 60, 0, 127);
    }

    if ((in.playhead = KVStateXml::findChild (root, "Playhead")) != nullptr)
    {
        const auto& e = *in.playhead;
        in.sync = KVStateXml::readBool (e, "sync", true);
        in.perform = KVStateXml::readBool (e, "perform", true);

        if (const auto tempo = KVStateXml::readDouble (e, "tempo", 0.0); tempo > 0.0)
            in.tempo = tempo;

        in.quantization = (KVQuantization)KVStateXml::readInt (e, "quant", 3, 0, 5);
        in.range = KVStateXml::readRange (e);
    }

    if ((in.sequencer = KVStateXml::findChild (root, "Sequencer")) != nullptr)
    {
        const auto& e = *in.sequencer;
        in.poly = KVStateXml::readBool (e, "poly", false);
        in.smooth = (uint8_t)KVStateXml::readInt (e, "smooth", 20, 0, 100);
        in.cueModeEffects = KVStateXml::readBool (e, "cue-mode-fx", true);
        in.masterVolume = (uint8_t)KVStateXml::readInt (e, "mv", 90, 0, 100);
        sequencer.deserializePattern (e.getAllSubText(), &in.steps, &in.stepLocks);
    }

    in.tracks = KVStateXml::findChild (root, "Tracks");

    // Sample files are looked up here, so no file system call runs inside the install. A
    // sample-locked track keeps its sample, and so does one asked for the file it already has.
    for (auto t : KVGlobal::allTracks)
    {
        const auto reference = root->getStringAttribute ("s" + juce::String (t));
        auto& track = *sequencer.tracks[t];
        const auto& current = track.audioFile;

        if (const auto* e = KVStateXml::childAt (in.tracks, t))
            in.maps[t] = KVTrack::decodeMap (*e, in.version);

        if (dice.track (t).sampleLocked)
            continue;

        if (reference.isEmpty())
        {
            in.sampleChanges[t] = SampleChange::clear;
            continue;
        }

        const auto file = track.sampleResolver ? track.sampleResolver (reference, in.version) : vek::File();
        const auto path = file.file.getFullPathName();
        // The message thread is the only writer of the unit's file: read without its lock.
        const auto unchanged = (current.loaded || current.loading) && file.file != juce::File()
                               && path == current.file.file.getFullPathName() && file.file.existsAsFile();

        if (!unchanged)
            in.sampleChanges[t] = path.isNotEmpty() && file.file.exists() ? SampleChange::load : SampleChange::missing;
        in.samples[t] = file;
    }

    if ((in.dice = KVStateXml::findChild (root, "Dice")) != nullptr)
    {
        in.diceLockMode = KVStateXml::readBool (*in.dice, "lock-mode", false);
        in.diceRecord.deserialize (in.dice->getStringAttribute ("state"));

        for (; in.diceTrackCount < KVDice::numTracks; ++in.diceTrackCount)
        {
            const auto* e = KVStateXml::childAt (in.dice, in.diceTrackCount);

            if (e == nullptr)
                break;

            in.sampleLocked[(size_t)in.diceTrackCount] = KVStateXml::readBool (*e, "sample-locked", false);
            // A record that does not decode leaves the track's dice settings as they are.
            auto& record = in.diceTracks[(size_t)in.diceTrackCount];
            record = dice.track (in.diceTrackCount);
            record.deserialize (e->getAllSubText());
        }
    }

    if ((in.performance = KVStateXml::findChild (root, "Performance")) != nullptr)
    {
        const auto& e = *in.performance;
        in.holdCue = KVStateXml::readBool (e, "hold-cue", false);
        in.holdSolo = KVStateXml::readBool (e, "hold-solo", false);
        in.holdSnapshot = KVStateXml::readBool (e, "hold-snapshot", false);
        in.performanceQuant = KVStateXml::readBool (e, "quant", false);
        in.snapshotAction = (KVSnapshotAction)KVStateXml::readInt (e, "snapshot-action", 0, 0, 3);
    }

    // Host states bring their own snapshots: read as the history's reset leaves the slots.
    in.snapshots = actionManager.decodeSnapshots (KVStateXml::findChild (root, "Snapshots"), in.version, !isPreset);

    // ---- Install: on the render at its next block's start (or here under the callback lock while
    // nothing renders). Only stores of values decoded above, and queued notices.

    // The one notice of the replacement goes out when this function returns, after every value.
    const KVStateReplacement::Scope replacing (&stateReplacement);

    atBlock ([&] { installState (in, isPreset); });

    // ---- Samples: their jobs are cancelled and started here, off the render. The install has
    // already emptied every track whose sample changes, after rendering its tail.
    for (auto t : KVGlobal::allTracks)
    {
        auto& audioFile = track (t).audioFile;

        switch (in.sampleChanges[t])
        {
            case SampleChange::clear:
                audioFile.clearFile();
                break;
            case SampleChange::load:
                audioFile.loadFromFile (in.samples[t], false);
                break;
            case SampleChange::missing:
                popupController->addPopupMessage (KVPopupType::missingSamples, in.samples[t].file.getFullPathName(), {},
                                                  nullptr);
                break;
            case SampleChange::keep:
                break;
        }
    }

    // ---- Editor-level state, the loaded preset and the MIDI settings: none of them is read by a
    // block, and the preset's file and the MIDI devices are not touched under the callback lock.

    if (in.state != nullptr)
    {
        setEditorHeight (in.editorHeight, true);
        setActiveUnit ((KVUnitType)in.activeUnit);
        setActiveTrack ((uint8_t)in.activeTrack);
        setScaleState (in.zoom, true);
        setSnapRangeToGrid (in.snapRange, true);
        presetManager.setLoadedPreset (in.preset);
        exportManager.rootNote = in.exportRootNote;
        midiManager.loadFromXml (KVStateXml::findChild (in.state, "Midi"));
    }
}

void KVManager::installState (const StateValues& in, bool isPreset)
{
    const juce::ScopedLock sl (callbackLock());

    // Host states bring their own history and snapshots: the old ones go only now, with the whole
    // document read, and the document's snapshots are put back below.
    if (!isPreset)
        actionManager.reset();

    if (playhead.playing)
        for (auto t : KVGlobal::allTracks)
            track (t).renderCrossfadeTail();

    if (in.playhead != nullptr)
    {
        if (!isPreset)
        {
            playhead.setSyncToHost (in.sync);
            playhead.setPerformanceMode (in.perform);

            if (!playhead.syncToHost && in.tempo.has_value())
                playhead.setTempo (*in.tempo, false);
        }

        playhead.setQuantization (in.quantization);
        playhead.setRange (in.range, true);
        playhead.updateLengths();
    }

    if (in.sequencer != nullptr)
    {
        sequencer.setPolyMode (in.poly, false);
        sequencer.setSmooth (in.smooth);
        sequencer.setApplyEffectsInCueMode (in.cueModeEffects);
        sequencer.setMasterVolume (in.masterVolume);
        for (size_t s = 0; s < in.steps.size(); ++s)
            *sequencer.pattern[s] = in.steps[s];
        sequencer.stepLocks = in.stepLocks;
        sequencer.listeners.call (&KVSequencer::Listener::sequenceUpdated);
    }

    for (auto t : KVGlobal::allTracks)
    {
        // The tail above was the old sample's; the new one is loaded after the install.
        if (in.sampleChanges[t] == SampleChange::clear || in.sampleChanges[t] == SampleChange::load)
            track (t).audioFile.detach();

        if (in.maps[t].has_value())
            track (t).applyMap (*in.maps[t]);
    }

    if (in.dice != nullptr)
    {
        const juce::ScopedLock diceLock (dice.lock);

        if (!isPreset)
            dice.setLockMode (in.diceLockMode);

        dice.restoreFrom (in.diceRecord, false);

        for (int t = 0; t < in.diceTrackCount; ++t)
        {
            auto& diceTrack = dice.track (t);

            if (!isPreset)
                diceTrack.setSampleLocked (in.sampleLocked[(size_t)t], true);

            diceTrack.restoreFrom (in.diceTracks[(size_t)t], false);
        }
    }

    if (in.performance != nullptr)
    {
        performanceManager.setHoldCue (in.holdCue);
        performanceManager.setHoldSolo (in.holdSolo);
        performanceManager.setHoldSnapshot (in.holdSnapshot);
        performanceManager.setQuantMode (in.performanceQuant);

        if (!isPreset)
            performanceManager.setSnapshotAction (in.snapshotAction);
    }

    if (in.snapshots != nullptr)
        actionManager.installSnapshots (*in.snapshots);
}

// The state documents: the host state, preset bodies and the defaults file share one layout.
#include "core/KVManager.h"

#include "engine/KVTrackRecord.h"
#include "shared/KVStateXml.h"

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
        const auto file = track (t).audioFile.file.file;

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

void KVManager::loadStateFromXml (juce::XmlElement* root, bool isPreset)
{
    if (root == nullptr)
        return;

    const juce::ScopedLock sl (callbackLock());

    const auto version = KVStateXml::readInt (*root, "v", KVStateXml::formatVersion);

    if (version > KVStateXml::formatVersion)
    {
        popupController->addPopupMessage (KVPopupType::newerVersion, {}, {}, nullptr);
        return;
    }

    // Older formats are read as far back as version 1; the number only steers the record readers.
    const auto v = (uint8_t)juce::jlimit (1, KVStateXml::formatVersion, version);
    const auto* state = isPreset ? nullptr : KVStateXml::findChild (root, "State");

    if (!isPreset)
        actionManager.reset();

    if (state != nullptr)
    {
        setEditorHeight (KVStateXml::readInt (*state, "editor-h", defaultEditorHeight, 1, 100000), true);
        setActiveUnit ((KVUnitType)KVStateXml::readInt (*state, "active-unit", -1, -1, 4));
        setActiveTrack ((uint8_t)KVStateXml::readInt (*state, "active-track", 0, 0, 6));

        KVScaleState zoom;
        zoom.scale = KVStateXml::readInt (*state, "scale", 0);
        zoom.startBar = KVStateXml::readInt (*state, "scale-sb", 0);
        setScaleState (zoom, true);
        setSnapRangeToGrid (KVStateXml::readBool (*state, "snap-range", true), true);

        auto preset = state->getStringAttribute ("preset");
        const auto writtenBy = root->getStringAttribute ("pv", KVStateXml::programVersion);

        // Before 1.1.2 factory presets were stored under user identifiers (a text comparison, as
        // those versions wrote it).
        if (writtenBy.compare ("1.1.2") < 0 && preset.startsWith ("U"))
        {
            const auto twin = "F" + preset.substring (1);
            if (presetManager.factoryIds.count (twin) > 0)
                preset = twin;
        }

        presetManager.setLoadedPreset (preset);
        exportManager.rootNote = (uint8_t)KVStateXml::readInt (*state, "export-root-note", 60, 0, 127);
        midiManager.loadFromXml (KVStateXml::findChild (state, "Midi"));
    }

    if (playhead.playing)
        for (auto t : KVGlobal::allTracks)
            track (t).renderCrossfadeTail();

    if (const auto* ph = KVStateXml::findChild (root, "Playhead"))
    {
        if (!isPreset)
        {
            playhead.setSyncToHost (KVStateXml::readBool (*ph, "sync", true));
            playhead.setPerformanceMode (KVStateXml::readBool (*ph, "perform", true));

            if (!playhead.syncToHost)
            {
                const auto tempo = KVStateXml::readDouble (*ph, "tempo", playhead.tempo);
                if (tempo > 0.0)
                    playhead.setTempo (tempo, false);
            }
        }

        playhead.setQuantization ((KVQuantization)KVStateXml::readInt (*ph, "quant", 3, 0, 5));
        playhead.setRange (KVStateXml::readRange (*ph), true);
        playhead.updateLengths();
    }

    if (const auto* seq = KVStateXml::findChild (root, "Sequencer"))
    {
        sequencer.setPolyMode (KVStateXml::readBool (*seq, "poly", false), false);
        sequencer.setSmooth ((uint8_t)KVStateXml::readInt (*seq, "smooth", 20, 0, 100));
        sequencer.setApplyEffectsInCueMode (KVStateXml::readBool (*seq, "cue-mode-fx", true));
        sequencer.setMasterVolume ((uint8_t)KVStateXml::readInt (*seq, "mv", 90, 0, 100));
        sequencer.deserializePattern (seq->getAllSubText(), nullptr, nullptr);
        sequencer.listeners.call (&KVSequencer::Listener::sequenceUpdated);
    }

    const auto* tracks = KVStateXml::findChild (root, "Tracks");
    for (auto t : KVGlobal::allTracks)
    {
        // A sample-locked track keeps its sample whatever the document says ("0" keeps it).
        const auto reference =
            dice.track (t).sampleLocked ? juce::String ("0") : root->getStringAttribute ("s" + juce::String (t));
        track (t).loadFromXml (KVStateXml::childAt (tracks, t), reference, v);
    }

    if (const auto* diceElement = KVStateXml::findChild (root, "Dice"))
    {
        const juce::ScopedLock diceLock (dice.lock);

        if (!isPreset)
            dice.setLockMode (KVStateXml::readBool (*diceElement, "lock-mode", false));

        KVDiceBase record;
        record.deserialize (diceElement->getStringAttribute ("state"));
        dice.restoreFrom (record, false);

        for (int t = 0; t < KVDice::numTracks; ++t)
        {
            const auto* e = KVStateXml::childAt (diceElement, t);

            if (e == nullptr)
                break;

            auto& diceTrack = dice.track (t);

            if (!isPreset)
                diceTrack.setSampleLocked (KVStateXml::readBool (*e, "sample-locked", false), true);

            // A record that does not decode leaves the track's dice settings as they are.
            KVDiceTrackBase trackRecord = diceTrack;
            trackRecord.deserialize (e->getAllSubText());
            diceTrack.restoreFrom (trackRecord, false);
        }
    }

    if (const auto* perf = KVStateXml::findChild (root, "Performance"))
    {
        performanceManager.setHoldCue (KVStateXml::readBool (*perf, "hold-cue", false));
        performanceManager.setHoldSolo (KVStateXml::readBool (*perf, "hold-solo", false));
        performanceManager.setHoldSnapshot (KVStateXml::readBool (*perf, "hold-snapshot", false));
        performanceManager.setQuantMode (KVStateXml::readBool (*perf, "quant", false));

        if (!isPreset)
            performanceManager.setSnapshotAction (
                (KVSnapshotAction)KVStateXml::readInt (*perf, "snapshot-action", 0, 0, 3));
    }

    actionManager.loadSnapshotsFromXml (KVStateXml::findChild (root, "Snapshots"), v);
}

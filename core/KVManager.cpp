#include "core/KVManager.h"

#include "engine/base/KVAtBlock.h"
#include "shared/KVSetAside.h"
#include "shared/KVStateXml.h"
#include "shared/vek/FileUtils.h"

#include <utility>

KVManager::KVManager (const juce::AudioProcessor* owner, KVPlayhead& transport)
    : popupController (std::make_unique<KVPopupService>()), processor (owner), playhead (transport),
      sequencer (playhead, pool, popupController.get()), dice (sequencer.getDice()),
      actionManager (playhead, sequencer, dice), performanceManager (playhead, sequencer, actionManager),
      midiManager (*this, owner->getCallbackLock(), performanceManager.getKeyboardState()), sampleManager (*this),
      exportManager (playhead, sequencer,
                     [this] (KVPopupType type, juce::String text)
                     { popupController->addPopupMessage (type, std::move (text), nullptr, nullptr); }),
      presetManager (*this, sampleManager), defaultsFile (vek::FileUtils::storagePath.getChildFile ("defaults.kvx"))
{
    // No block can run before the processor's construction returns, so this needs no lock.
    sequencer.setPerformanceManager (&performanceManager);
    actionManager.setReplacement (&stateReplacement);
    actionManager.setHandover (&blockHandover);
    playhead.setHandover (&blockHandover);
    midiManager.setHandover (&blockHandover); // before readDefaults opens a device
    for (auto& t : sequencer.getTracks())
        t->getAudioFile().setHandover (&blockHandover);
    readDefaults();
}

KVManager::~KVManager()
{
    // Device threads reach the performance keyboard and the model: they stop before anything
    // else does.
    midiManager.shutdown();
    playhead.setHandover (nullptr); // the transport outlives this model

    // Jobs check whether they should stop and hand their results over through guarded messages.
    // Library jobs use the members destroyed below, so every job must have returned first: the
    // request is repeated each round (a job may have queued another meanwhile) until none runs.
    // No thread is ever stopped by force; that would abort the host.
    while (!stopJobs (jobTimeoutMs))
    {
    }
}

bool KVManager::stopJobs (int timeoutMs)
{
    return pool.removeAllJobs (true, timeoutMs);
}

void KVManager::readDefaults()
{
    auto read = KVStateXml::readDocumentChecked (defaultsFile);

    // Such a file (or a FIFO or device in its place) would be refused at every start: it goes out
    // of the way once, with a message, and the defaults in force are written in its place.
    if (KVStateXml::needsSettingAside (read.getStatus()))
    {
        if (const auto aside = KVSetAside::once (defaultsFile); aside != juce::File())
        {
            popupController->addPopupMessage (KVPopupType::libraryFileSetAside, aside.getFileName(), {}, nullptr);
            saveDefaults();
        }
        return;
    }

    const auto root = read.takeRoot();

    if (root != nullptr && root->getTagName().equalsIgnoreCase (KVGlobal::defaultsXmlTag))
        midiManager.loadFromXml (KVStateXml::findChild (root.get(), "Midi"));
}

void KVManager::saveDefaults() const
{
    juce::XmlElement root (KVGlobal::defaultsXmlTag);
    root.setAttribute ("pv", KVStateXml::programVersion);
    midiManager.saveToXml (root.createNewChildElement ("Midi"));

    // Written beside the old file and renamed over it: a failed write keeps the old settings.
    KVStateXml::writeDocument (root, defaultsFile);
}

// ---- Editor-level state ------------------------------------------------------------------------

void KVManager::setEditorHeight (int height, bool notify)
{
    if (height == editorHeight)
        return;

    editorHeight = height;

    if (notify)
        listeners.call ([this] (Listener& l) { l.editorHeightChanged (editorHeight); });
}

void KVManager::setActiveUnit (KVUnitType unit)
{
    if (!kvIsUnit (unit))
        unit = KVUnitType::sequencer;

    if (kvUnitByte (unit) == activeUnit)
        return;

    activeUnit = kvUnitByte (unit);
    listeners.call ([this] (Listener& l) { l.activeUnitChanged (kvUnitFromByte (activeUnit)); });
}

void KVManager::setActiveTrack (uint8_t track)
{
    if (track > 6)
        track = 0;

    if (track == activeTrack)
        return;

    if (track == 0 && activeTrack != 0)
        copyTrackRangesToGlobal (activeTrack);

    activeTrack = track;
    listeners.call ([this] (Listener& l) { l.activeTrackChanged (activeTrack); });
}

void KVManager::copyTrackRangesToGlobal (uint8_t track)
{
    dice.copyRangesOf (track - 1);
}

void KVManager::setScale (int scale, double anchor)
{
    if (scaleState.zoom (scale, anchor))
        listeners.call (&Listener::scaleStateChanged);
}

void KVManager::setScaleStartBar (uint16_t startBar)
{
    if (scaleState.scrollTo (startBar))
        listeners.call (&Listener::scaleStateChanged);
}

void KVManager::setScaleState (const KVScaleState& state, bool notify)
{
    // A document may hold any numbers: zoom and window are kept inside the waveform.
    const auto limited = state.limited();

    if (limited.scale == scaleState.scale && limited.startBar == scaleState.startBar)
        return;

    scaleState = limited;

    if (notify)
        listeners.call (&Listener::scaleStateChanged);
}

void KVManager::setSnapRangeToGrid (bool on, bool notify)
{
    if (on == snapRangeToGrid)
        return;

    snapRangeToGrid = on;

    if (notify)
        listeners.call ([this] (Listener& l) { l.snapRangeToGridChanged (snapRangeToGrid); });
}

void KVManager::atBlock (const std::function<void()>& work, const std::function<void()>* ahead)
{
    // A unit edit notifies nobody the editor reads through: the tracks publish once it ran.
    KVAtBlock::run (
        &blockHandover, callbackLock(),
        [&]
        {
            work();
            for (auto& t : sequencer.getTracks())
                t->publishView();
        },
        ahead);
}

void KVManager::randomize (bool keepCopy)
{
    atBlock ([&] { diceNow (keepCopy); });
}

void KVManager::restoreSavedState()
{
    atBlock ([this] { restoreSavedNow(); });
}

void KVManager::pressMomentaryDice()
{
    atBlock (
        [this]
        {
            if (!std::exchange (momentaryHeld, true))
                diceNow (true);
        });
}

void KVManager::releaseMomentaryDice()
{
    atBlock (
        [this]
        {
            if (std::exchange (momentaryHeld, false))
                restoreSavedNow();
        });
}

void KVManager::diceNow (bool keepCopy)
{
    if (keepCopy)
    {
        savedSteps = sequencer.copySteps();

        for (auto t : KVGlobal::allTracks)
            savedSlices[t] = playhead.getMap (t).slices;

        hasSavedState = true;
    }

    if (dice.isSequenceActive())
        sequencer.randomize (nullptr);

    if (dice.getMode() != KVDiceMode::remix)
        for (auto t : KVGlobal::allTracks)
            track (t).randomize (nullptr);
}

void KVManager::restoreSavedNow()
{
    // Before the first kept copy there is nothing to put back: restoring the zeroed copy would
    // wipe the pattern and every slice.
    if (!hasSavedState)
        return;

    sequencer.restoreSteps (savedSteps);

    for (auto t : KVGlobal::allTracks)
        track (t).restoreMap (savedSlices[t]);
}

void KVManager::reset()
{
    // One undo step, so it never lands half done in a block.
    atBlock (
        [&]
        {
            sequencer.reset();

            for (auto t : KVGlobal::allTracks)
                track (t).reset (false);

            // Unlocking a dice track runs its hook, which takes the sequencer's lock: that lock is taken
            // first, as the render takes it before the dice model's at the end of a disintegration.
            const juce::ScopedLock seq (sequencer.getLock());
            const juce::ScopedLock sl (dice.getLock());

            for (int t = 0; t < KVDice::numTracks; ++t)
            {
                auto& diceTrack = dice.track (t);

                if (diceTrack.isLocked())
                    diceTrack.setLocked (false);

                if (diceTrack.isSampleLocked())
                    diceTrack.setSampleLocked (false, true);
            }

            dice.setMode (KVDiceMode::regular);
            dice.setSequenceActive (true);
            dice.setSequenceMode (KVDiceSequenceMode::complex);
            dice.setSequenceInfinityActive (false);
            dice.setSequenceInfinityFactor (1);
            dice.setDisintegrationActive (false);
            dice.setDisintegrationFactor (4);

            dice.resetRanges();
        });
}

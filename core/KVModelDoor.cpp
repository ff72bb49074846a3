/*
 * Turns the editor's calls into calls on the manager's parts and answers its reads from their
 * current state. A command that belongs in the history goes through edit(), which opens an undo
 * step, runs the change and ends the step at once unless a gesture is open. Track settings reach
 * edit() through editTrack(), which first drops a value the track already has. The list of open
 * gesture tokens is the state these share: while it holds a token, successive edits stay in one
 * step, and closing the last token ends that step. A gesture that is opened must therefore be
 * closed, or later edits keep joining it.
 */
#include "core/KVModelDoor.h"

#include "core/KVManager.h"
#include "engine/track/KVTrack.h"
#include "shared/KVTempo.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// The common kit's widgets bracket their own steps through KVUndoSteps; each bracket is a gesture.
void KVEditorModel::startAction()
{
    // A repeated start keeps the token already held. Zero can stand for "no bracket" because
    // openGesture() hands out tokens from 1 up.
    if (widgetBracket == 0)
        widgetBracket = openGesture();
}

void KVEditorModel::endAction()
{
    // std::exchange zeroes the member before closeGesture() runs, so the same token is not closed
    // twice, and an end without a start does nothing. Starts are not counted: two starts and one
    // end close the gesture.
    if (widgetBracket != 0)
        closeGesture (std::exchange (widgetBracket, uint64_t{ 0 }));
}

KVModelDoor::KVModelDoor (KVManager& m) : manager (m) {}

// An open gesture may have left an undo step open, so it is ended here through the manager
// reference. The manager must therefore still be alive at this point.
KVModelDoor::~KVModelDoor()
{
    endAllGestures();
}

//==============================================================================
// Gestures and history. A gesture's step opens at its first edit, so a press that changes nothing
// records nothing; it closes when the last open gesture ends.

uint64_t KVModelDoor::openGesture()
{
    // The history is not touched yet; the first edit() opens the step. The counter only goes up,
    // so two gestures do not share a token: from 0, the first call stores and returns 1, the next
    // 2.
    openGestures.push_back (++lastToken);
    return lastToken;
}

// Gestures may close in any order, since the token is looked up and not taken off the end. With 1
// and 2 open, closing 1 leaves 2 and the step stays open; closing 2 empties the list and ends the
// step.
void KVModelDoor::closeGesture (uint64_t token)
{
    const auto it = std::find (openGestures.begin(), openGestures.end(), token);

    // A token may be gone already, for example after endAllGestures(). Going on would hand end()
    // to erase, and could end a step that other gestures still use.
    if (it == openGestures.end())
        return;

    openGestures.erase (it);

    if (openGestures.empty())
        manager.getActionManager().endAction();
}

// Drops all tokens together and ends their shared step once. A holder that later closes its old
// token finds nothing in the list and changes nothing.
void KVModelDoor::endAllGestures()
{
    // With no gesture open, edit() has already ended its own step, so the history must be left
    // alone.
    if (openGestures.empty())
        return;

    openGestures.clear();
    manager.getActionManager().endAction();
}

// The pointer to member says which field of the published settings to compare, and the set
// callable makes the matching call on the track. Value is deduced from both the field and the
// argument, so the two must have exactly the same type or the call does not compile.
template<typename Value, typename Set>
void KVModelDoor::editTrack (uint8_t track, Value TrackSettings::*field, Value value, Set&& set)
{
    // The range test has to come first. getTrackSettings() clamps, so track 9 would be compared
    // with track 5 and then index past the six tracks. An equal value returns before edit(), so no
    // step opens for it.
    if (track > 5 || getTrackSettings (track).*field == value)
        return;

    // The setter takes the track's lock: on the render at its next block, never on this thread.
    edit ([&] { manager.atBlock ([&] { set (*manager.getSequencer().getTracks()[track]); }); });
}

// Say one gesture sets a volume to 80, 81 and then 82. The first call opens the step, the other
// two join it, and closeGesture() ends it, so all three form one step. Without a gesture they
// would be three steps. As a template, the body must be visible in the source file that uses it.
template<typename Change>
void KVModelDoor::edit (Change&& change)
{
    // Opens the step, or joins the one a gesture opened (startAction does nothing while open).
    auto& history = manager.getActionManager();
    history.startAction();
    change();

    // With a gesture open, the end is left to closeGesture() or endAllGestures(). Ending it here
    // would cut one drag into many steps.
    if (openGestures.empty())
        history.endAction();
}

void KVModelDoor::undo()
{
    manager.getActionManager().undo();
}

void KVModelDoor::redo()
{
    manager.getActionManager().redo();
}

bool KVModelDoor::canUndo() const
{
    return manager.getActionManager().canUndo();
}

bool KVModelDoor::canRedo() const
{
    return manager.getActionManager().canRedo();
}

//==============================================================================
// Reads

KVDisplayState KVModelDoor::readDisplay() const
{
    return manager.getSequencer().readDisplay();
}

KVEditorModel::Transport KVModelDoor::getTransport() const
{
    // The published copy: the render never waits for the editor's reads.
    const auto p = manager.getPlayhead().readSettings();
    // Filled by position, so the order must follow the members of Transport; two flags swapped
    // here would still compile.
    return { p.playing, p.syncToHost, p.performanceMode, p.tempo, p.quantization };
}

// The sequencer's published copy: a panel's paint never waits for a block, nor a block for it.
KVEditorModel::Steps KVModelDoor::getPattern() const
{
    // The result is indexed by step first and track second. It is a copy, so a later edit does not
    // change what the caller holds.
    return manager.getSequencer().readPublished().pattern;
}

KVEditorModel::Steps KVModelDoor::getLockedSteps() const
{
    return manager.getSequencer().readPublished().stepLocks;
}

KVEditorModel::SequencerSettings KVModelDoor::getSequencerSettings() const
{
    // One read supplies all four values, so they come from the same published copy and not from
    // four separate ones.
    const auto s = manager.getSequencer().readPublished();
    return { s.polyMode, s.smooth, s.applyEffectsInCueMode, s.masterVolume };
}

// An index outside the range is clamped: -1 reads track 0 and 6 reads track 5. Commands differ, as
// editTrack() refuses such a track.
KVEditorModel::TrackSettings KVModelDoor::getTrackSettings (int track) const
{
    // The track's published copy, as the sequencer's reads above.
    const auto view = manager.getSequencer().getTracks()[(size_t)juce::jlimit (0, 5, track)]->readPublished();
    // The slice count is asked of usedSlices(), while the other values are copied from members.
    // The order is again that of the struct being filled.
    const auto& m = view.map;
    return { m.slicerMode, m.usedSlices(), m.trackFactor, m.pitchMode, m.pitchScale, m.pitch,
             m.trim,       m.offset,       m.solo,        m.mute,      m.volume,     m.pan };
}

juce::String KVModelDoor::getSampleName (int track) const
{
    // Clamps the track as getTrackSettings() does. With nothing loaded the answer is an empty
    // string, without asking the file object for a name.
    const auto& file = manager.getSequencer().getTracks()[(size_t)juce::jlimit (0, 5, track)]->getAudioFile();
    return file.isLoaded() ? file.getName() : juce::String();
}

KVEditorModel::EditorState KVModelDoor::getEditorState() const
{
    return { manager.getActiveUnit(), manager.getActiveTrack(), manager.getSnapRangeToGrid(), manager.getEditorHeight(),
             manager.getScaleState().scale };
}

juce::String KVModelDoor::getLoadedPreset() const
{
    return manager.getPresetManager().getLoadedPreset();
}

juce::String KVModelDoor::getPreviewedPreset() const
{
    return manager.getPresetManager().getPreviewedPreset();
}

KVEditorModel::PresetFolders KVModelDoor::getPresetFolders() const
{
    const auto& library = manager.getPresetManager();
    // Copies the ids into an array the caller owns, so the editor's lists do not hang on the
    // library's sets. The full size is reserved first, so adding does not regrow the array. The
    // order is the one the set iterates in.
    const auto toArray = [] (const KVPresetManager::IdSet& ids)
    {
        juce::StringArray a;
        a.ensureStorageAllocated ((int)ids.size());
        for (const auto& id : ids)
            a.add (id);
        return a;
    };

    // The empty braces hold the place of the packs, which the loop below appends. Factory, user
    // and favourite ids share a type, so only their order tells them apart.
    PresetFolders f{ toArray (library.getFactoryIds()),   toArray (library.getUserIds()),
                     toArray (library.getFavouriteIds()), {},
                     library.getBrowserFolder(),          library.getBrowserPack() };

    // A missing pack keeps its place, so the browsed index still names the same pack.
    for (const auto& pack : library.getPacks())
        f.packs.push_back (pack != nullptr ? PresetPack{ pack->name, toArray (pack->ids) } : PresetPack{});

    return f;
}

KVPopupService& KVModelDoor::getPopups()
{
    return manager.getPopupController();
}

bool KVModelDoor::isReplacingState() const
{
    return manager.getStateReplacement().isReplacing();
}

void KVModelDoor::editorOpening()
{
    manager.getPresetManager().loadFirstStartPreset();
}

//==============================================================================
// Commands that are not undo steps

void KVModelDoor::setPlaying (bool playing)
{
    manager.getPlayhead().setPlaying (playing);
}

void KVModelDoor::setSyncToHost (bool sync)
{
    manager.getPlayhead().setSyncToHost (sync);
}

void KVModelDoor::setPerformanceMode (bool on)
{
    manager.getPlayhead().setPerformanceMode (on);
}

void KVModelDoor::setActiveUnit (KVUnitType unit)
{
    manager.setActiveUnit (unit);
}

void KVModelDoor::setActiveTrack (uint8_t track)
{
    manager.setActiveTrack (track);
}

void KVModelDoor::setSnapRangeToGrid (bool on)
{
    manager.setSnapRangeToGrid (on, false);
}

void KVModelDoor::setScale (int index, double anchor)
{
    manager.setScale (index, anchor);
}

void KVModelDoor::setEditorHeight (int height, bool notify)
{
    manager.setEditorHeight (height, notify);
}

void KVModelDoor::previewPreset (const juce::String& id)
{
    manager.getPresetManager().previewPreset (id);
}

void KVModelDoor::loadPreset (const juce::String& id)
{
    manager.loadPreset (id);
}

// The performance keys' commands run under the callback lock: on the render while it plays.
void KVModelDoor::pressPerformanceKey (int key)
{
    // The lambda holds the key by reference, so it is valid only while this call is running.
    manager.atBlock ([&] { manager.getPerformanceManager().handleNoteOn (key); });
}

void KVModelDoor::releasePerformanceKeys()
{
    // Resets all notes in one go, so a caller need not know which keys are still down.
    manager.atBlock ([this] { manager.getPerformanceManager().resetAllNotes(); });
}

//==============================================================================
// Commands, each one undo step. A value that would not change records nothing.

void KVModelDoor::setTempo (double bpm)
{
    // Compared as the transport would take it: a clamped value it already has is no edit.
    const auto bounded = KVTempo::bounded (bpm);
    // bounded() can come back empty, which must be ruled out before it is dereferenced. The
    // bounded figure, not bpm, is also what gets passed on, so dragging on past a limit the tempo
    // already sits at opens no step.
    if (!bounded.has_value() || *bounded == getTransport().tempo)
        return;

    edit ([&] { manager.getPlayhead().setTempo (*bounded, true); });
}

void KVModelDoor::setQuantization (KVQuantization q)
{
    if (q == getTransport().quantization)
        return;

    edit ([&] { manager.getPlayhead().setQuantization (q); });
}

void KVModelDoor::setTrackActiveOnStep (uint8_t track, uint8_t step, bool active)
{
    // The bounds come first, so the pattern is not indexed outside six tracks and sixteen steps:
    // step 15 passes, step 16 returns. Note that the index order is the reverse of the parameter
    // order.
    if (track > 5 || step > 15 || getPattern()[step][track] == active)
        return;

    edit ([&] { manager.getSequencer().setTrackActiveOnStep (track, step, active); });
}

void KVModelDoor::setStepLocked (uint8_t track, uint8_t step, bool locked)
{
    // Only the lock itself is compared. Whether the step is active in the pattern plays no part,
    // so a silent step can be locked too.
    if (track > 5 || step > 15 || getLockedSteps()[step][track] == locked)
        return;

    edit ([&] { manager.getSequencer().setStepLocked (track, step, locked); });
}

// A shift has no target value to compare with the present one, so it goes to edit() on each call.
void KVModelDoor::shift (int8_t direction)
{
    edit ([&] { manager.getSequencer().shift (direction); });
}

void KVModelDoor::setPolyMode (bool poly)
{
    if (poly == getSequencerSettings().polyMode)
        return;

    edit ([&] { manager.getSequencer().setPolyMode (poly, true); });
}

void KVModelDoor::setSmooth (uint8_t amount)
{
    if (amount == getSequencerSettings().smooth)
        return;

    edit ([&] { manager.getSequencer().setSmooth (amount); });
}

void KVModelDoor::setMasterVolume (uint8_t volume)
{
    if (volume == getSequencerSettings().masterVolume)
        return;

    edit ([&] { manager.getSequencer().setMasterVolume (volume); });
}

void KVModelDoor::resetMixer()
{
    edit ([&] { manager.getSequencer().resetMixer(); });
}

// The setters from here to setPitchMode() leave the range and equality tests to editTrack() and
// only name the track's own setter. Their lambdas capture the value by reference, so they must not
// be kept beyond the call.
void KVModelDoor::setVolume (uint8_t track, uint8_t volume)
{
    editTrack (track, &TrackSettings::volume, volume, [&] (KVTrack& t) { t.setVolume (volume); });
}

void KVModelDoor::setPan (uint8_t track, int8_t pan)
{
    editTrack (track, &TrackSettings::pan, pan, [&] (KVTrack& t) { t.setPan (pan); });
}

void KVModelDoor::setSolo (uint8_t track, bool on)
{
    editTrack (track, &TrackSettings::solo, on, [&] (KVTrack& t) { t.setSolo (on); });
}

void KVModelDoor::setMute (uint8_t track, bool on)
{
    editTrack (track, &TrackSettings::mute, on, [&] (KVTrack& t) { t.setMute (on); });
}

void KVModelDoor::setPitchSemitones (uint8_t track, int8_t semitones)
{
    editTrack (track, &TrackSettings::pitch, semitones, [&] (KVTrack& t) { t.setPitchSemitones (semitones, true); });
}

void KVModelDoor::setTrackFactor (uint8_t track, KVTrackFactor factor)
{
    editTrack (track, &TrackSettings::trackFactor, factor, [&] (KVTrack& t) { t.setTrackFactor (factor); });
}

void KVModelDoor::setSlicerMode (uint8_t track, KVSlicerMode mode)
{
    // A new slice count resets the track's units: their slices no longer line up.
    editTrack (track, &TrackSettings::slicerMode, mode, [&] (KVTrack& t) { t.setSlicerMode (mode, true); });
}

void KVModelDoor::setTrimmed (uint8_t track, bool on)
{
    editTrack (track, &TrackSettings::trim, on, [&] (KVTrack& t) { t.setTrimmed (on); });
}

void KVModelDoor::setPitchMode (uint8_t track, KVPitchMode mode)
{
    editTrack (track, &TrackSettings::pitchMode, mode, [&] (KVTrack& t) { t.setPitchMode (mode); });
}

// A random result cannot be compared beforehand, so this goes to edit() without a test.
void KVModelDoor::randomize()
{
    edit ([&] { manager.randomize (false); });
}

//==============================================================================
// Notices

KVBaseUnit* KVModelDoor::unitOf (int track, KVUnitType unit) const
{
    // The pointer returned leads into the track, which keeps ownership. It is null for a track
    // outside 0-5 or a unit without a case below, so callers have to test it.
    if (track < 0 || track > 5)
        return nullptr;

    auto& t = *manager.getSequencer().getTracks()[(size_t)track];

    switch (unit)
    {
        // For listeners the sequencer value stands for the track's position unit, whereas
        // diceUnit() and resetUnit() take it to mean the sequencer as a whole.
        case KVUnitType::sequencer:
            return &t.getPositionUnit();
        case KVUnitType::rearrange:
            return &t.getRearrangeUnit();
        case KVUnitType::reverse:
            return &t.getReverseUnit();
        case KVUnitType::density:
            return &t.getDensityUnit();
        case KVUnitType::volume:
            return &t.getVolumeUnit();
        case KVUnitType::pitch:
            return &t.getPitchUnit();
        default:
            return nullptr;
    }
}

// clang-format off
void KVModelDoor::addListener (KVStateListener* l) { manager.getStateReplacement().addListener (l); }
// Each pair goes to the object that sends the notices, and the door keeps no list of its own. Its
// destructor removes no listener, so whoever adds one must also remove it before the listener is
// destroyed.
void KVModelDoor::removeListener (KVStateListener* l) { manager.getStateReplacement().removeListener (l); }
void KVModelDoor::addListener (KVManagerListener* l) { manager.addListener (l); }
void KVModelDoor::removeListener (KVManagerListener* l) { manager.removeListener (l); }
void KVModelDoor::addListener (KVPlayheadListener* l) { manager.getPlayhead().getListeners().add (l); }
void KVModelDoor::removeListener (KVPlayheadListener* l) { manager.getPlayhead().getListeners().remove (l); }
void KVModelDoor::addListener (KVSequencerListener* l) { manager.getSequencer().addListener (l); }
void KVModelDoor::removeListener (KVSequencerListener* l) { manager.getSequencer().removeListener (l); }
void KVModelDoor::addListener (KVDiceListener* l) { manager.getDice().getListeners().add (l); }
void KVModelDoor::removeListener (KVDiceListener* l) { manager.getDice().getListeners().remove (l); }
void KVModelDoor::addListener (KVActionListener* l) { manager.getActionManager().addListener (l); }
void KVModelDoor::removeListener (KVActionListener* l) { manager.getActionManager().removeListener (l); }
void KVModelDoor::addListener (KVPerformanceListener* l) { manager.getPerformanceManager().addListener (l); }
void KVModelDoor::removeListener (KVPerformanceListener* l) { manager.getPerformanceManager().removeListener (l); }
void KVModelDoor::addListener (KVPresetLibraryListener* l) { manager.getPresetManager().addListener (l); }
void KVModelDoor::removeListener (KVPresetLibraryListener* l) { manager.getPresetManager().removeListener (l); }
void KVModelDoor::addListener (KVSampleLibraryListener* l) { manager.getSampleManager().addListener (l); }
void KVModelDoor::removeListener (KVSampleLibraryListener* l) { manager.getSampleManager().removeListener (l); }
void KVModelDoor::addListener (KVMidiMappingListener* l) { manager.getMidiManager().getMapping().addListener (l); }
void KVModelDoor::removeListener (KVMidiMappingListener* l) { manager.getMidiManager().getMapping().removeListener (l); }
// clang-format on

void KVModelDoor::addListener (int track, KVTrackListener* l)
{
    // An index outside 0-5 is ignored and not clamped as in the reads, since clamping would attach
    // the listener to a track it did not ask for.
    if (track >= 0 && track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->addListener (l);
}

void KVModelDoor::removeListener (int track, KVTrackListener* l)
{
    // The same test as for adding, so a pair of calls with one index either both reach the track
    // or both do nothing.
    if (track >= 0 && track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->removeListener (l);
}

void KVModelDoor::addListener (int track, KVAudioFileListener* l)
{
    // The listener is put on the track's audio file object, not on the track, so adding a
    // KVTrackListener does not bring these notices.
    if (track >= 0 && track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().addListener (l);
}

void KVModelDoor::removeListener (int track, KVAudioFileListener* l)
{
    if (track >= 0 && track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().removeListener (l);
}

void KVModelDoor::addListener (int track, KVDiceTrackListener* l)
{
    // The dice keep an object of their own for each track, with a listener list separate from that
    // of the KVTrack.
    if (track >= 0 && track <= 5)
        manager.getDice().track (track).getListeners().add (l);
}

void KVModelDoor::removeListener (int track, KVDiceTrackListener* l)
{
    if (track >= 0 && track <= 5)
        manager.getDice().track (track).getListeners().remove (l);
}

void KVModelDoor::addListener (int track, KVUnitType unit, KVUnitListener* l)
{
    if (auto* u = unitOf (track, unit))
        u->getListeners().add (l);
}

void KVModelDoor::removeListener (int track, KVUnitType unit, KVUnitListener* l)
{
    // Each unit has its own list, so the track and unit must be those given when adding; with
    // others, the wrong list is searched and the listener stays registered.
    if (auto* u = unitOf (track, unit))
        u->getListeners().remove (l);
}

//==============================================================================
// The control panel: the dice, the loop counters, the locks and the unit controllers.

namespace
{
// The bounds shared by the disintegration and infinity factors. 1 and 16 pass; 0 and 17 make the
// setter return with the old factor in place.
bool isLoopCount (uint8_t loops) noexcept
{
    return loops >= 1 && loops <= 16;
}
} // namespace

// Turns the manager's selection into track indices. With 0 active, the action runs for each track;
// with 3 active, only t == 2 passes. The selection is read once before the loop, so an action
// cannot change which tracks are visited.
template<typename Action>
void KVModelDoor::forSelectedTracks (Action&& action) const
{
    const auto active = manager.getActiveTrack();

    for (int t = 0; t < KVDice::numTracks; ++t)
        if (active == 0 || active == t + 1)
            action (t);
}

KVEditorModel::DiceSettings KVModelDoor::getDiceSettings() const
{
    // Filled by position. The two counters and the lock mode come from getters, the other values
    // from members.
    const auto& d = manager.getDice();
    return { d.mode,
             d.sequenceActive,
             d.isLockMode(),
             d.sequenceInfinityActive,
             d.sequenceInfinityFactor,
             d.getSequenceInfinityCounter(),
             d.disintegrationActive,
             d.disintegrationFactor,
             d.getDisintegrationCounter() };
}

KVEditorModel::DiceTrackSettings KVModelDoor::getDiceTrackSettings (int track) const
{
    const auto& t = manager.getDice().track (track);
    DiceTrackSettings s;

    // Copied one by one up to the size of the array being filled, so the dice track must hold at
    // least that many flags.
    for (size_t u = 0; u < s.active.size(); ++u)
        s.active[u] = t.active[u];

    s.locked = t.locked;
    s.infinityActive = t.infinityActive;
    s.infinityFactor = t.infinityFactor;
    s.infinityCounter = t.getInfinityCounter();
    return s;
}

void KVModelDoor::setLockMode (bool on)
{
    manager.getDice().setLockMode (on);
}

void KVModelDoor::setMomentaryDiceDown (bool down)
{
    // Press and release are separate manager calls, so a caller that sends down has to follow it
    // with up.
    if (down)
        manager.pressMomentaryDice();
    else
        manager.releaseMomentaryDice();
}

void KVModelDoor::setLoopCallback (std::function<void()> callback)
{
    manager.getSequencer().setOnLoopStart (std::move (callback));
}

void KVModelDoor::setMidiFlashTarget (KVMidiFlashTarget* target)
{
    manager.getMidiManager().getMapping().setEditor (target);
}

void KVModelDoor::setDiceMode (KVDiceMode mode)
{
    edit ([&] { manager.getDice().setMode (mode); });
}

// Step locks and slice locks are cleared inside a single edit(), so they share one undo step. The
// step locks go through the sequencer in one call, while the slice locks are cleared only on the
// selected tracks.
void KVModelDoor::resetLocks()
{
    edit (
        [&]
        {
            manager.getSequencer().resetLockedSteps();
            forSelectedTracks (
                [&] (int t)
                {
                    auto& track = *manager.getSequencer().getTracks()[(size_t)t];
                    for (auto* unit : track.getDiceUnits())
                        unit->resetLockedSlices (true);
                    // Comes after the unit loop, so the view published for the track takes in all
                    // of its units' cleared locks.
                    track.publishView(); // the units publish nothing of their own
                });
        });
}

void KVModelDoor::resetPatternAndDice()
{
    edit ([&] { manager.reset(); });
}

void KVModelDoor::setDisintegrationActive (bool on)
{
    if (on == manager.getDice().disintegrationActive)
        return;

    edit ([&] { manager.getDice().setDisintegrationActive (on); });
}

void KVModelDoor::setDisintegrationFactor (uint8_t loops)
{
    if (!isLoopCount (loops) || loops == manager.getDice().disintegrationFactor)
        return;

    edit ([&] { manager.getDice().setDisintegrationFactor (loops); });
}

void KVModelDoor::setInfinityActive (bool on)
{
    auto& dice = manager.getDice();

    // The sequence has one infinity flag of its own, so the track selection does not matter here.
    // The return also covers an unchanged flag, which must not fall through to the tracks.
    if (manager.getActiveUnit() == KVUnitType::sequencer)
    {
        if (on != dice.sequenceInfinityActive)
            edit ([&] { dice.setSequenceInfinityActive (on); });
        return;
    }

    // One differing track is enough. With all tracks selected and only index 5 still off,
    // switching on makes this true, and the flag is then set on all six in one step. If none
    // differs, no step opens.
    bool changes = false;
    forSelectedTracks ([&] (int t) { changes = changes || dice.track (t).infinityActive != on; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (int t) { dice.track (t).setInfinityActive (on); }); });
}

void KVModelDoor::setInfinityFactor (uint8_t loops)
{
    auto& dice = manager.getDice();

    if (!isLoopCount (loops))
        return;

    // The active unit decides where the factor goes, as in setInfinityActive(): to the whole
    // sequence, or to each selected track.
    if (manager.getActiveUnit() == KVUnitType::sequencer)
    {
        if (loops != dice.sequenceInfinityFactor)
            edit ([&] { dice.setSequenceInfinityFactor (loops); });
        return;
    }

    // The comparison is made ahead of the change because edit() opens the step before it runs the
    // change; finding out inside it would be too late.
    bool changes = false;
    forSelectedTracks ([&] (int t) { changes = changes || dice.track (t).infinityFactor != loops; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (int t) { dice.track (t).setInfinityFactor (loops); }); });
}

void KVModelDoor::diceUnit (KVUnitType unit)
{
    // Turns away values that are not units before kvIndex() serves as an array index below.
    if (!kvIsUnit (unit))
        return;

    edit (
        [&]
        {
            // The sequencer is diced whole, whatever the selection. The return must leave the
            // lambda before the loop, because the sequencer's kvIndex() is negative, as
            // setUnitDiceActive() relies on, and cannot index the dice units.
            if (unit == KVUnitType::sequencer)
                return manager.getSequencer().randomize (nullptr);

            forSelectedTracks (
                [&] (int t)
                {
                    auto& track = *manager.getSequencer().getTracks()[(size_t)t];
                    if (!manager.getDice().track (t).locked)
                        track.getDiceUnits()[(size_t)kvIndex (unit)]->randomize (nullptr);
                    track.publishView(); // the units publish nothing of their own
                });
        });
}

void KVModelDoor::resetUnit (KVUnitType unit)
{
    if (!kvIsUnit (unit))
        return;

    // Read once before the work is handed over, so all selected tracks are reset in the same
    // manner.
    const bool locksOnly = manager.getDice().isLockMode();

    // On the render, as the unit edits: a reset of what plays captures the old sound under the unit lock.
    edit (
        [&]
        {
            // One atBlock encloses the whole loop, so the selected tracks are reset within the
            // same call and not one call each.
            manager.atBlock (
                [&]
                {
                    if (unit == KVUnitType::sequencer)
                        return locksOnly ? manager.getSequencer().resetLockedSteps() : manager.getSequencer().reset();

                    // Locked dice tracks are reset too: the lock keeps dice off, not the user's own reset.
                    forSelectedTracks (
                        [&] (int t)
                        {
                            auto* u =
                                manager.getSequencer().getTracks()[(size_t)t]->getDiceUnits()[(size_t)kvIndex (unit)];
                            locksOnly ? u->resetLockedSlices (true) : u->reset (true);
                        });
                });
        });
}

void KVModelDoor::setUnitDiceActive (KVUnitType unit, bool on)
{
    auto& dice = manager.getDice();

    // A negative index means the unit has no entry in the tracks' active flags. Of such units only
    // the sequencer has a flag elsewhere, in sequenceActive; others are ignored. This must precede
    // the cast to size_t, which would turn -1 into a huge index.
    if (kvIndex (unit) < 0)
    {
        if (unit == KVUnitType::sequencer && on != dice.sequenceActive)
            edit ([&] { dice.setSequenceActive (on); });
        return;
    }

    // Having an index is not enough: a unit that is not a slice unit is left as it is.
    if (!kvIsSliceUnit (unit))
        return;

    // The flags are read by index but set through setActive(), which takes the unit itself. As
    // with infinity, a single differing track leads to one step for the whole selection.
    bool changes = false;
    forSelectedTracks ([&] (int t) { changes = changes || dice.track (t).active[(size_t)kvIndex (unit)] != on; });

    if (changes)
        edit ([&] { forSelectedTracks ([&] (int t) { dice.track (t).setActive (unit, on); }); });
}

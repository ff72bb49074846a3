// The door itself, its history and gestures, the editor's own state and the notices.
#include "core/KVEditorModel.h"

#include "core/KVEditorModelPackForm.h"
#include "core/KVManager.h"
#include "engine/track/KVTrack.h"

#include <algorithm>

KVEditorModel::KVEditorModel (KVManager& m) : manager (m), packForm (std::make_unique<PackForm>()) {}

// Closes a step that a gesture still holds open, since no closeGesture can arrive once this object
// is gone.
KVEditorModel::~KVEditorModel()
{
    endAllGestures();
}

//==============================================================================
// History. A gesture's step opens at its first edit, so a press that changes nothing records
// nothing; it closes when the last open gesture ends.

uint64_t KVEditorModel::openGesture()
{
    // The token is the incremented counter, so each gesture gets a different one. Zero must not be
    // handed out, because widgetBracket uses it to mean that no bracket is open.
    openGestures.push_back (++lastToken);
    return lastToken;
}

void KVEditorModel::closeGesture (uint64_t token)
{
    const auto it = std::find (openGestures.begin(), openGestures.end(), token);

    // An unknown token is ignored. That covers a gesture closed twice, or one closed late after
    // endAllGestures has already emptied the list.
    if (it == openGestures.end())
        return;

    openGestures.erase (it);

    // Overlapping gestures share one step: with tokens 7 and 8 open, closing 7 leaves the step
    // open and closing 8 ends it. A gesture without edits also gets here, so endAction has to
    // accept that no step was started.
    if (openGestures.empty())
        manager.getActionManager().endAction();
}

void KVEditorModel::endAllGestures()
{
    if (openGestures.empty())
        return;

    // Forgetting the tokens first makes any later closeGesture for them do nothing, so the single
    // endAction below is the only one for the step they shared.
    openGestures.clear();
    manager.getActionManager().endAction();
}

// Runs a change as part of an undo step. Outside a gesture the change is a step of its own; during
// a drag, for example, every edit made between openGesture and closeGesture lands in the same
// step.
void KVEditorModel::edit (const std::function<void()>& change)
{
    // Opens the step, or joins the one a gesture opened (startAction does nothing while open).
    auto& history = manager.getActionManager();
    history.startAction();
    change();

    // Tested after the change has run, so a gesture opened by the change itself also keeps the
    // step open.
    if (openGestures.empty())
        history.endAction();
}

// The common kit's widgets bracket their own steps through KVUndoSteps; each bracket is a gesture.
void KVEditorModel::startAction()
{
    // Only one bracket exists at a time: a second startAction before endAction opens no further
    // gesture, and the first endAction closes the bracket.
    if (widgetBracket == 0)
        widgetBracket = openGesture();
}

void KVEditorModel::endAction()
{
    // The exchange resets widgetBracket before closeGesture runs, so a call coming back in through
    // the history finds no bracket to close again.
    if (widgetBracket != 0)
        closeGesture (std::exchange (widgetBracket, uint64_t{ 0 }));
}

void KVEditorModel::undo()
{
    manager.getActionManager().undo();
}

void KVEditorModel::redo()
{
    manager.getActionManager().redo();
}

bool KVEditorModel::canUndo() const
{
    return manager.getActionManager().canUndo();
}

bool KVEditorModel::canRedo() const
{
    return manager.getActionManager().canRedo();
}

bool KVEditorModel::isReplacingState() const
{
    return manager.getStateReplacement().isReplacing();
}

//==============================================================================
// The editor's own state

KVEditorModel::EditorState KVEditorModel::getEditorState() const
{
    // The values are matched to the fields of EditorState by position, so their order here must
    // follow the struct's declaration.
    return { manager.getActiveUnit(), manager.getActiveTrack(), manager.getSnapRangeToGrid(), manager.getEditorHeight(),
             manager.getScaleState().scale };
}

KVEditorModel::GridView KVEditorModel::getGridView() const
{
    const auto& z = manager.getScaleState();
    return { z.scale, (int)z.startBar, z.viewStart, z.viewEnd };
}

KVPopupService& KVEditorModel::getPopups()
{
    return manager.getPopupController();
}

void KVEditorModel::setActiveUnit (KVUnitType unit)
{
    manager.setActiveUnit (unit);
}

void KVEditorModel::setActiveTrack (uint8_t track)
{
    manager.setActiveTrack (track);
}

void KVEditorModel::setSnapRangeToGrid (bool on)
{
    manager.setSnapRangeToGrid (on, false);
}

void KVEditorModel::setScale (int index, double anchor)
{
    manager.setScale (index, anchor);
}

void KVEditorModel::setGridStart (int point)
{
    // Limits the point before narrowing it to 16 bits: -3 becomes 0 and 70000 becomes 65535. The
    // cast alone would wrap 70000 round to 4464.
    manager.setScaleStartBar ((uint16_t)juce::jlimit (0, 0xffff, point));
}

void KVEditorModel::setEditorHeight (int height, bool notify)
{
    manager.setEditorHeight (height, notify);
}

void KVEditorModel::editorOpening()
{
    manager.getPresetManager().loadFirstStartPreset();
}

void KVEditorModel::forSelectedTracks (const std::function<void (KVTrackIndex)>& action) const
{
    // Read once, so an action that changes the active track does not alter which tracks this loop
    // visits.
    const auto active = manager.getActiveTrack();

    // The active track counts from 1 while the index counts from 0, and 0 stands for all tracks.
    // Active track 3 thus runs the action for index 2 only.
    for (KVTrackIndex t = 0; t < KVDice::numTracks; ++t)
        if (active == 0 || active == t + 1)
            action (t);
}

//==============================================================================
// Notices

KVBaseUnit* KVEditorModel::unitOf (KVTrackIndex track, KVUnitType unit) const
{
    // Checked before the track array is indexed; the listener overloads for units rely on the null
    // result to skip a bad track.
    if (track > 5)
        return nullptr;

    auto& t = *manager.getSequencer().getTracks()[(size_t)track];

    switch (unit)
    {
        // The sequencer type maps to the track's position unit; the other cases match their
        // getters by name.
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
        // Types without a unit of their own on a track give null, which callers must check for.
        default:
            return nullptr;
    }
}

// clang-format off
void KVEditorModel::addListener (KVStateListener* l) { manager.getStateReplacement().addListener (l); }
void KVEditorModel::removeListener (KVStateListener* l) { manager.getStateReplacement().removeListener (l); }
// The pointer's static type alone selects the overload and thereby the object that sends the
// notices. A class implementing several of these interfaces must register once for each,
// converting its pointer to the interface meant, or the call is ambiguous.
void KVEditorModel::addListener (KVManagerListener* l) { manager.addListener (l); }
void KVEditorModel::removeListener (KVManagerListener* l) { manager.removeListener (l); }
void KVEditorModel::addListener (KVPlayheadListener* l) { manager.getPlayhead().getListeners().add (l); }
void KVEditorModel::removeListener (KVPlayheadListener* l) { manager.getPlayhead().getListeners().remove (l); }
void KVEditorModel::addListener (KVSequencerListener* l) { manager.getSequencer().addListener (l); }
void KVEditorModel::removeListener (KVSequencerListener* l) { manager.getSequencer().removeListener (l); }
void KVEditorModel::addListener (KVDiceListener* l) { manager.getDice().getListeners().add (l); }
void KVEditorModel::removeListener (KVDiceListener* l) { manager.getDice().getListeners().remove (l); }
void KVEditorModel::addListener (KVActionListener* l) { manager.getActionManager().addListener (l); }
void KVEditorModel::removeListener (KVActionListener* l) { manager.getActionManager().removeListener (l); }
void KVEditorModel::addListener (KVPerformanceListener* l) { manager.getPerformanceManager().addListener (l); }
void KVEditorModel::removeListener (KVPerformanceListener* l) { manager.getPerformanceManager().removeListener (l); }
void KVEditorModel::addListener (KVPresetLibraryListener* l) { manager.getPresetManager().addListener (l); }
void KVEditorModel::removeListener (KVPresetLibraryListener* l) { manager.getPresetManager().removeListener (l); }
void KVEditorModel::addListener (KVSampleLibraryListener* l) { manager.getSampleManager().addListener (l); }
void KVEditorModel::removeListener (KVSampleLibraryListener* l) { manager.getSampleManager().removeListener (l); }
void KVEditorModel::addListener (KVMidiMappingListener* l) { manager.getMidiManager().getMapping().addListener (l); }
void KVEditorModel::removeListener (KVMidiMappingListener* l) { manager.getMidiManager().getMapping().removeListener (l); }
// clang-format on

void KVEditorModel::addListener (KVTrackIndex track, KVTrackListener* l)
{
    // An index above 5 registers nothing and reports nothing. The matching removal has the same
    // guard, so callers can pair the two calls without checking the index themselves.
    if (track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->addListener (l);
}

void KVEditorModel::removeListener (KVTrackIndex track, KVTrackListener* l)
{
    if (track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->removeListener (l);
}

void KVEditorModel::addListener (KVTrackIndex track, KVAudioFileListener* l)
{
    // The listener is attached to the track's audio file object, not to the track, so it needs its
    // own removal besides that of a KVTrackListener.
    if (track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().addListener (l);
}

void KVEditorModel::removeListener (KVTrackIndex track, KVAudioFileListener* l)
{
    if (track <= 5)
        manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().removeListener (l);
}

void KVEditorModel::addListener (KVTrackIndex track, KVDiceTrackListener* l)
{
    if (track <= 5)
        manager.getDice().track (track).getListeners().add (l);
}

void KVEditorModel::removeListener (KVTrackIndex track, KVDiceTrackListener* l)
{
    if (track <= 5)
        manager.getDice().track (track).getListeners().remove (l);
}

void KVEditorModel::addListener (KVTrackIndex track, KVUnitType unit, KVUnitListener* l)
{
    // Nothing is registered when the track has no unit of this type, for instance for track 6.
    if (auto* u = unitOf (track, unit))
        u->getListeners().add (l);
}

void KVEditorModel::removeListener (KVTrackIndex track, KVUnitType unit, KVUnitListener* l)
{
    // Looks the unit up again, so removal must name the same track and unit type as the
    // registration did.
    if (auto* u = unitOf (track, unit))
        u->getListeners().remove (l);
}

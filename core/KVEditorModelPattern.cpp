// The door's pattern: the steps, their locks and the sequencer's playback settings.
#include "core/KVEditorModel.h"

#include "core/KVFieldSetters.h"
#include "core/KVManager.h"

// The sequencer's published copy: a panel's paint never waits for a block, nor a block for it.
KVEditorModel::Steps KVEditorModel::getPattern() const
{
    return manager.getSequencer().readPublished().pattern;
}

KVEditorModel::Steps KVEditorModel::getLockedSteps() const
{
    return manager.getSequencer().readPublished().stepLocks;
}

KVEditorModel::SequencerSettings KVEditorModel::getSequencerSettings() const
{
    const auto s = manager.getSequencer().readPublished();
    return { s.polyMode, s.smooth, s.applyEffectsInCueMode, s.masterVolume };
}

void KVEditorModel::setTrackActiveOnStep (KVTrackIndex track, uint8_t step, bool active)
{
    if (track > 5 || step > 15 || getPattern()[step][track] == active)
        return;

    edit ([&] { manager.getSequencer().setTrackActiveOnStep (track, step, active); });
}

void KVEditorModel::setStepLocked (KVTrackIndex track, uint8_t step, bool locked)
{
    if (track > 5 || step > 15 || getLockedSteps()[step][track] == locked)
        return;

    edit ([&] { manager.getSequencer().setStepLocked (track, step, locked); });
}

void KVEditorModel::shift (int8_t direction)
{
    edit ([&] { manager.getSequencer().shift (direction); });
}

namespace
{
using Settings = KVEditorModel::SequencerSettings;
template<typename Value>
using Row = KVFieldRow<Settings, KVSequencer, Value>;

// The sequencer setter behind each field the door sets as an undo step, named by the field.
constexpr std::tuple rows{
    Row<bool>{ &Settings::polyMode, [] (KVSequencer& s, bool on) { s.setPolyMode (on, true); } },
    Row<uint8_t>{ &Settings::smooth, [] (KVSequencer& s, uint8_t smooth) { s.setSmooth (smooth); } },
    Row<uint8_t>{ &Settings::masterVolume, [] (KVSequencer& s, uint8_t volume) { s.setMasterVolume (volume); } },
};

// applyEffectsInCueMode has a call of its own: it is no undo step.
constexpr std::tuple setElsewhere{ &Settings::applyEffectsInCueMode };

static_assert (kvListsEveryField<Settings> (std::tuple_cat (rows, setElsewhere)),
               "each field of SequencerSettings needs a row here, or a place among those set elsewhere");
} // namespace

template<typename Value>
void KVEditorModel::setSequencerSetting (Value SequencerSettings::*field, std::type_identity_t<Value> value)
{
    if (!kvHasRow (rows, field) || value == getSequencerSettings().*field)
        return;

    edit ([&] { kvSetField (rows, manager.getSequencer(), field, value); });
}

// The types of the fields the sequence bar and the mixer set; another type does not link.
template void KVEditorModel::setSequencerSetting (bool SequencerSettings::*, bool);
template void KVEditorModel::setSequencerSetting (uint8_t SequencerSettings::*, uint8_t);

void KVEditorModel::setApplyEffectsInCueMode (bool apply)
{
    manager.getSequencer().setApplyEffectsInCueMode (apply);
}

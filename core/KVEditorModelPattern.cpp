// The door's pattern: the steps, their locks and the sequencer's playback settings.
#include "core/KVEditorModel.h"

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

// The sequencer setter behind each field the door sets as an undo step.
void store (KVSequencer& sequencer, bool Settings::*, bool on)
{
    sequencer.setPolyMode (on, true);
}

void store (KVSequencer& sequencer, uint8_t Settings::*field, uint8_t value)
{
    if (field == &Settings::smooth)
        sequencer.setSmooth (value);
    else
        sequencer.setMasterVolume (value);
}
} // namespace

template<typename Value>
void KVEditorModel::setSequencerSetting (Value SequencerSettings::*field, std::type_identity_t<Value> value)
{
    // applyEffectsInCueMode has a call of its own: it is no undo step.
    if constexpr (std::is_same_v<Value, bool>)
        if (field != &SequencerSettings::polyMode)
            return;

    if (value == getSequencerSettings().*field)
        return;

    edit ([&] { store (manager.getSequencer(), field, value); });
}

// The fields the sequence bar and the mixer set; another type has no setter and does not link.
template void KVEditorModel::setSequencerSetting (bool SequencerSettings::*, bool);
template void KVEditorModel::setSequencerSetting (uint8_t SequencerSettings::*, uint8_t);

void KVEditorModel::setApplyEffectsInCueMode (bool apply)
{
    manager.getSequencer().setApplyEffectsInCueMode (apply);
}

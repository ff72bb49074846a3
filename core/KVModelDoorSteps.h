#pragma once

#include "control/history/KVActionManager.h"
#include "core/KVEditorModel.h"

/** The undo step the door's commands in files of their own record. Message thread. */
namespace KVModelDoorSteps
{
/** One undo step around `change`, or the open gesture's step (as the door's other commands). */
template<typename Change>
void oneStep (KVActionManager& history, const KVEditorModel& door, Change&& change)
{
    history.startAction();
    change();

    if (!door.isGestureOpen())
        history.endAction();
}
} // namespace KVModelDoorSteps

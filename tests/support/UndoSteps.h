#pragma once

#include "core/KVEditorModel.h"

namespace KVTest
{
/** Message thread. The undo steps that can be taken in a row from here; each is taken and then
    redone, so the model ends as it was. */
inline int undoableSteps (KVEditorModel& model)
{
    int n = 0;
    while (model.canUndo() && n < 50)
    {
        model.undo();
        ++n;
    }
    for (int i = 0; i < n; ++i)
        model.redo();
    return n;
}
} // namespace KVTest

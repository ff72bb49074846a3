#pragma once

/**
    Brackets an editor gesture as one undo step. The undo history implements it; widgets of the
    common user-interface library, which stands below the history, reach it through this interface.
*/
class KVUndoSteps
{
public:
    virtual ~KVUndoSteps() = default;
    /** Opens a step before an edit; while a step is open it does nothing, so nested brackets form
        one step. Thread: as the implementation says (the history takes any thread). */
    virtual void startAction() = 0;
    /** Closes the open step; without one it does nothing. */
    virtual void endAction() = 0;
};

#include "control/performance/KVKeyboardState.h"

void KVKeyboardState::noteOn (int key) noexcept
{
    if (!isKey (key))
        return;

    if ((down.fetch_or (bit (key), std::memory_order_acq_rel) & bit (key)) != 0)
        return;

    // A dropped press leaves the key up, so what is shown is what the manager was told.
    if (!push ({ (int8_t)key, true }))
        down.fetch_and (~bit (key), std::memory_order_acq_rel);
}

void KVKeyboardState::noteOff (int key) noexcept
{
    if (!isKey (key))
        return;

    if ((down.fetch_and (~bit (key), std::memory_order_acq_rel) & bit (key)) == 0)
        return;

    // A dropped release leaves the key down: the manager still holds it, and the next release
    // of the key ends it.
    if (!push ({ (int8_t)key, false }))
        down.fetch_or (bit (key), std::memory_order_acq_rel);
}

void KVKeyboardState::postPress (int key) noexcept
{
    if (isKey (key))
        push ({ (int8_t)key, true });
}

bool KVKeyboardState::isNoteOn (int key) const noexcept
{
    return isKey (key) && (down.load (std::memory_order_acquire) & bit (key)) != 0;
}

bool KVKeyboardState::push (Event e) noexcept
{
    // The wake-up after the push: a handler that finds the queue empty has seen this event drained.
    if (!events.push (e))
        return false;
    queued.trigger();
    return true;
}

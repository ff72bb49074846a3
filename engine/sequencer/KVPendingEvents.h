#pragma once

/**
    What the render lets apply at the step clock: events held back until the next step boundary
    (the performance keys in quantised mode). The engine declares it so that it needs nothing of
    the layer that implements it.
*/
class KVPendingEvents
{
public:
    virtual ~KVPendingEvents() = default;

    /** Audio thread, under the processor's callback lock and the sequencer lock, right after
        every step advance and at every loop end (force false); any thread holding the callback
        lock with force true. With force false and nothing queued it returns without locking or
        allocating. */
    virtual void applyPendingEvents (bool force) = 0;
};

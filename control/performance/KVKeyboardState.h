#pragma once

#include "control/performance/KVEventQueue.h"
#include "shared/vek/WakeUp.h"

#include <atomic>
#include <cstdint>
#include <functional>

/**
    The 48 keys of the performance keyboard as its sources play them: which keys are down, and
    the presses and releases in arrival order for the performance manager to apply.

    Every source (the on-screen keyboard on the message thread, MIDI device threads, the audio
    thread for host MIDI) calls noteOn and noteOff without taking any lock: the down state is one
    atomic word and the events go into a preallocated lock-free queue that the audio callback
    drains at the start of each block. A press of a key that is already down and a release of a
    key that is not down queue nothing, as a keyboard reports only real changes; a source that
    presses a key another source holds does not press it twice. Each queued event also wakes the
    message thread (`onQueued`), for when no block runs to drain the queue.
*/
class KVKeyboardState
{
public:
    static constexpr int numKeys = 48;
    static constexpr std::size_t queueCapacity = 1024;

    /** One queued key change. */
    struct Event
    {
        int8_t key = 0;
        bool press = false;
    };

    /** Message thread. `onQueued` runs on the message thread after events were queued. */
    explicit KVKeyboardState (std::function<void()> onQueued = {})
        : events (queueCapacity), queued (std::move (onQueued))
    {
    }

    /** Any thread; lock-free. Keys outside 0-47 are ignored. */
    void noteOn (int key) noexcept;
    /** Any thread; lock-free. Keys outside 0-47 are ignored. */
    void noteOff (int key) noexcept;
    /** Any thread; lock-free. Queues a press that does not come from a key (the transport's play
        button): the key's down state is left alone. */
    void postPress (int key) noexcept;

    /** Any thread; lock-free. Whether a source holds the key down. */
    bool isNoteOn (int key) const noexcept;

    /** The performance manager only, under the processor's callback lock. The next event. */
    bool nextEvent (Event& event) noexcept { return events.pop (event); }
    /** Any thread. Whether an event may be waiting. */
    bool hasEvents() const noexcept { return !events.isEmpty(); }
    /** Any thread. Events dropped because the queue was full. */
    uint32_t getNumDropped() const noexcept { return events.getNumDropped(); }

private:
    static bool isKey (int key) noexcept { return key >= 0 && key < numKeys; }
    static uint64_t bit (int key) noexcept { return uint64_t{ 1 } << key; }
    bool push (Event e) noexcept;

    std::atomic<uint64_t> down{ 0 };
    KVEventQueue<Event> events;
    vek::WakeUp queued;
};

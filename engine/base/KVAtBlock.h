#pragma once

#include "engine/base/KVBlockHandover.h"
#include "engine/base/KVReservedTls.h"
#include "shared/vek/MessageThread.h"
#include "shared/vek/WakeUp.h"

#include <functional>
#include <thread>
#include <utility>

/**
    Runs a command under the callback lock without making the render wait for it: through a
    `KVBlockHandover`, on the render at its next block while blocks render, on the caller (under
    the lock) otherwise. A command that runs on its caller and runs another one inside it (an
    install that stores snapshots, a MIDI command that dices) runs the inner one at once: the
    caller already holds the lock, and handing it to a render that waits for that lock would
    stall both.
*/
namespace KVAtBlock
{
/** Whether this thread runs a command itself, holding the callback lock. */
KV_RESERVED_TLS inline thread_local bool holdsLock = false;

/** Takes the callback lock on any thread for work of its own (a performance key applied at once);
    commands run inside it run at once, under it, instead of waiting for a render it holds up. */
class Hold
{
public:
    explicit Hold (const juce::CriticalSection& callbackLock) : lock (callbackLock)
    {
        lock.enter();
        was = std::exchange (holdsLock, true);
    }

    ~Hold()
    {
        holdsLock = was;
        lock.exit();
    }

    Hold (const Hold&) = delete;
    Hold& operator= (const Hold&) = delete;

private:
    const juce::CriticalSection& lock;
    bool was = false;
};

/** Any thread holding no engine lock but the callback lock it may already hold for a command.
    `handover` may be null: the command then runs here under `callbackLock`. Returns once it ran.
    `ahead`: a part of `work` the render may run at the end of the block before (see
    `KVBlockHandover::run`); `work` does it itself when it was not. */
inline void run (KVBlockHandover* handover, const juce::CriticalSection& callbackLock,
                 const std::function<void()>& work, const std::function<void()>* ahead = nullptr)
{
    if (holdsLock || handover == nullptr)
    {
        const juce::ScopedLock sl (callbackLock);
        const auto was = std::exchange (holdsLock, true);
        work();
        holdsLock = was;
        return;
    }

    // One pointer to the call's state: the function object must fit its small buffer, or making it
    // would allocate on the render, which calls this too.
    struct Call
    {
        const std::function<void()>& work;
        std::thread::id caller = std::this_thread::get_id();
        bool onRender = false;
    } call{ work };

    handover->run (
        [c = &call]
        {
            if (std::this_thread::get_id() != c->caller)
            {
                c->onRender = true;
                c->work();
                return;
            }

            holdsLock = true;
            c->work();
            holdsLock = false;
        },
        ahead);

    // Run on the render, the command's notices wait for the message thread's next clock tick, which
    // is slow while the editor is still: an editor would then lag its own edit (a SYNC click whose
    // space key is not armed yet). The message thread takes them now, as it would have had it run
    // the command itself.
    if (call.onRender && vek::isMessageThread())
        vek::WakeUp::deliverPending();
}
} // namespace KVAtBlock

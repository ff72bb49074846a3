#pragma once

#include "shared/KVModelListeners.h"
#include "shared/vek/ListenerList.h"

#include <atomic>

/**
    Sends one `stateReplaced` notice for each replacement of the whole model state (an undo, a
    redo, a snapshot recall, a preset or a host state), however many values it changed. Each
    replacement runs inside a `Scope`; replacements nested in one another (a recall inside a
    preset load) count as the outer one. The notice goes out when the outermost scope closes: at
    once when that is on the message thread, queued without a lock or an allocation from any
    other thread (a snapshot recall by a performance key on the audio thread).
*/
class KVStateReplacement
{
public:
    /** Brackets one replacement. Any thread. */
    class Scope
    {
    public:
        explicit Scope (KVStateReplacement* r) noexcept : owner (r)
        {
            if (owner != nullptr)
                owner->depth.fetch_add (1, std::memory_order_acq_rel);
        }
        ~Scope()
        {
            if (owner != nullptr && owner->depth.fetch_sub (1, std::memory_order_acq_rel) == 1)
                owner->listeners.call (&KVStateListener::stateReplaced);
        }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        KVStateReplacement* owner;
    };

    /** Any thread. Whether a replacement is under way (on any thread): per-value notices that
        arrive meanwhile are part of it, and the notice follows. */
    bool isReplacing() const noexcept { return depth.load (std::memory_order_acquire) > 0; }

    /** Message thread. Registers or drops a listener of the replacement notice. */
    void addListener (KVStateListener* l) { listeners.add (l); }
    void removeListener (KVStateListener* l) { listeners.remove (l); }

private:
    vek::ListenerList<KVStateListener> listeners;
    std::atomic<int> depth{ 0 };
};

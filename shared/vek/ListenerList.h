#pragma once

#include "shared/vek/MessageThread.h"
#include "shared/vek/WakeUp.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vek
{
/**
    The notification list of a model class. Listeners register on the message thread; `call` may be
    made from any thread, and every listener method runs on the message thread: at once when the
    caller is the message thread, otherwise queued and delivered later in the order of the calls.

    Delivery calls the listeners in registration order. A listener removed during a pass is not
    called after its removal, a listener added during a pass is first called by the next one.

    Queued calls are fixed-size records in a lock-free ring of `queueCapacity` slots allocated with
    the list. Each argument is copied (decayed to a value) into the record, and a callback object is
    copied whole; nothing refers to a listener until delivery, which reaches the listeners
    registered at that moment. Queuing takes no lock, allocates nothing and makes no system call,
    so the audio thread may notify: the message thread is woken through a `WakeUp`. A closure that
    does not fit a record does not compile. When the ring is full (the message thread has not run
    for a long time) further calls are dropped and counted, never waited for.

    Destroying the list drops every call not yet delivered.
*/
template<typename ListenerClass>
class ListenerList
{
public:
    static constexpr int queueCapacity = 256; // a power of two
    static constexpr std::size_t inlineBytes = 96;

    // Message thread (construction allocates the queue).
    ListenerList() : ring (new Slot[(std::size_t)queueCapacity]), wakeUp ([this] { deliverQueued(); })
    {
        for (int i = 0; i < queueCapacity; ++i)
            ring[(std::size_t)i].sequence.store ((std::uint64_t)i, std::memory_order_relaxed);
    }

    // Message thread. Undelivered calls are dropped; a delivery in progress stops.
    ~ListenerList()
    {
        wakeUp.cancel();

        for (auto* pass = activePasses; pass != nullptr; pass = pass->next)
        {
            pass->list = nullptr;
            pass->index = pass->end = 0;
        }

        if (deliveryAlive != nullptr)
            *deliveryAlive = false;

        Record r;
        while (pop (r))
            r.clear();
    }

    // Message thread. Adding a registered listener again does nothing.
    void add (ListenerClass* listener)
    {
        jassert (listener != nullptr);

        if (listener != nullptr)
            listeners.addIfNotAlreadyThere (listener);
    }

    // Message thread; also allowed from inside a delivery, including the listener's own callback.
    void remove (ListenerClass* listener)
    {
        const auto index = listeners.indexOf (listener);

        if (index < 0)
            return;

        listeners.remove (index);

        for (auto* pass = activePasses; pass != nullptr; pass = pass->next)
        {
            if (index < pass->end)
                --pass->end;
            if (index < pass->index)
                --pass->index;
        }
    }

    // Message thread.
    int size() const noexcept { return listeners.size(); }

    /** Any thread. Calls dropped because the queue was full, since construction. */
    std::uint64_t droppedCalls() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** Calls `method` with copies of `args` on every listener.
        Any thread; from a thread other than the message thread it queues without allocating. */
    template<typename... MethodArgs, typename... Args>
    void call (void (ListenerClass::*method) (MethodArgs...), Args&&... args)
    {
        if (isMessageThread())
        {
            deliver ([&] (ListenerClass& l) { (l.*method) (args...); });
            return;
        }

        enqueue (
            [method,
             values = std::tuple<std::decay_t<Args>...> (std::forward<Args> (args)...)] (ListenerList& list) mutable {
                list.deliver ([&] (ListenerClass& l)
                              { std::apply ([&] (auto&... v) { (l.*method) (v...); }, values); });
            });
    }

    /** Calls `callback (listener)` once per listener; a queued callback runs at delivery, so it sees
        its owner's state of that moment. Any thread; queues without allocating. */
    template<typename Callback>
    requires (
        std::is_invocable_v<
            Callback&,
            ListenerClass&> && !std::is_member_function_pointer_v<std::decay_t<Callback>>) void call (Callback&&
                                                                                                          callback)
    {
        if (isMessageThread())
        {
            deliver (callback);
            return;
        }

        enqueue ([cb = std::decay_t<Callback> (std::forward<Callback> (callback))] (ListenerList& list) mutable
                 { list.deliver (cb); });
    }

private:
    //==============================================================================
    // A queued call: a closure stored in place, with the three operations it needs.
    struct Record
    {
        void (*invoke) (void* closure, ListenerList&) = nullptr;
        void (*relocate) (void* from, void* to) = nullptr; // move-constructs into `to`, destroys `from`
        void (*destroy) (void* closure) = nullptr;
        alignas (std::max_align_t) std::byte storage[inlineBytes];

        Record() = default;
        ~Record() { clear(); }
        Record (const Record&) = delete;
        Record& operator= (const Record&) = delete;

        template<typename Closure>
        void emplace (Closure&& closure)
        {
            using C = std::decay_t<Closure>;
            static_assert (sizeof (C) <= inlineBytes && alignof (C) <= alignof (std::max_align_t),
                           "a queued notification must fit its record: pass fewer or smaller arguments");
            static_assert (std::is_nothrow_move_constructible_v<C>);

            new (storage) C (std::forward<Closure> (closure));
            invoke = [] (void* c, ListenerList& list) { (*static_cast<C*> (c)) (list); };
            relocate = [] (void* from, void* to)
            {
                new (to) C (std::move (*static_cast<C*> (from)));
                static_cast<C*> (from)->~C();
            };
            destroy = [] (void* c) { static_cast<C*> (c)->~C(); };
        }

        void clear()
        {
            if (destroy != nullptr)
                destroy (storage);
            invoke = nullptr;
            relocate = nullptr;
            destroy = nullptr;
        }

        // Moves this record's closure into `other` (which must be empty) and leaves this one empty.
        void moveTo (Record& other)
        {
            relocate (storage, other.storage);
            other.invoke = invoke;
            other.relocate = relocate;
            other.destroy = destroy;
            invoke = nullptr;
            relocate = nullptr;
            destroy = nullptr;
        }
    };

    // A ring slot with its turn counter (a bounded multi-producer queue): a producer owns slot
    // i of round r when sequence == position; it publishes with position + 1; the consumer frees it
    // for the next round with position + capacity.
    struct Slot
    {
        std::atomic<std::uint64_t> sequence{ 0 };
        Record record;
    };

    // One delivery pass over the listeners; passes nest when a listener notifies again.
    struct Pass
    {
        ListenerList* list;
        int index, end;
        Pass* next;
    };

    template<typename Fn>
    void deliver (Fn&& fn)
    {
        Pass pass{ this, 0, listeners.size(), activePasses };
        activePasses = &pass;

        while (pass.index < pass.end)
        {
            auto* listener = listeners.getUnchecked (pass.index++);
            fn (*listener);
        }

        if (pass.list != nullptr) // the list may have been destroyed by a listener
            activePasses = pass.next;
    }

    // Any thread: claims a free slot without a lock, or drops the call when none is free.
    template<typename Closure>
    void enqueue (Closure&& closure)
    {
        auto position = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = ring[(std::size_t) (position & mask)];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = (std::int64_t) (sequence - position);

            if (difference == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.record.emplace (std::forward<Closure> (closure));
                    slot.sequence.store (position + 1, std::memory_order_release);
                    wakeUp.trigger();
                    return;
                }
            }
            else if (difference < 0)
            {
                dropped.fetch_add (1, std::memory_order_relaxed); // full
                wakeUp.trigger();
                return;
            }
            else
            {
                position = tail.load (std::memory_order_relaxed);
            }
        }
    }

    // Message thread: takes the oldest published call, if any.
    bool pop (Record& into)
    {
        auto& slot = ring[(std::size_t) (head & mask)];

        if (slot.sequence.load (std::memory_order_acquire) != head + 1)
            return false;

        slot.record.moveTo (into);
        slot.sequence.store (head + (std::uint64_t)queueCapacity, std::memory_order_release);
        ++head;
        return true;
    }

    // Message thread: runs the queued calls oldest first, outside the ring.
    void deliverQueued()
    {
        if (deliveryAlive != nullptr)
            return; // re-entered from a nested message loop inside a listener: the outer run continues

        bool alive = true;
        deliveryAlive = &alive;

        // At most one ring's worth per wake-up, so a steady stream of calls cannot starve the
        // message thread; the rest follows at the next tick, in order.
        for (int budget = queueCapacity; budget > 0; --budget)
        {
            Record local;
            if (!pop (local))
                break;

            local.invoke (local.storage, *this);
            local.clear();

            if (!alive)
                return;
        }

        if (ring[(std::size_t) (head & mask)].sequence.load (std::memory_order_acquire) == head + 1)
            wakeUp.trigger();

        deliveryAlive = nullptr;
    }

    static constexpr std::uint64_t mask = (std::uint64_t)queueCapacity - 1;
    static_assert ((queueCapacity & (queueCapacity - 1)) == 0);

    juce::Array<ListenerClass*, juce::DummyCriticalSection> listeners;
    Pass* activePasses = nullptr;
    bool* deliveryAlive = nullptr;

    std::unique_ptr<Slot[]> ring;
    std::atomic<std::uint64_t> tail{ 0 }; // next position a producer claims
    std::uint64_t head = 0;               // next position the message thread reads
    std::atomic<std::uint64_t> dropped{ 0 };
    WakeUp wakeUp;

    JUCE_DECLARE_NON_COPYABLE (ListenerList)
};
} // namespace vek

#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>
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

    Queued calls are fixed-size records in a ring of `queueCapacity` slots that is allocated with
    the list, so queuing a call whose captured arguments fit `inlineBytes` allocates nothing; this
    is what lets the audio thread notify. Each argument is copied (decayed to a value) into the
    record, and a callback object is copied whole; nothing refers to a listener until delivery,
    which reaches the listeners registered at that moment. Larger closures are boxed on the heap.
    When the ring is full (the message thread has not run for a long time) further calls go to an
    overflow list that allocates, so no notification is ever lost and the order is kept.

    Destroying the list drops every call not yet delivered.
*/
template<typename ListenerClass>
class ListenerList : private juce::AsyncUpdater
{
public:
    static constexpr int queueCapacity = 256;
    static constexpr std::size_t inlineBytes = 64;

    // Message thread (construction allocates the queue).
    ListenerList() : ring (new Record[(std::size_t)ringSlots]) {}

    // Message thread. Undelivered calls are dropped; a delivery in progress stops.
    ~ListenerList() override
    {
        cancelPendingUpdate();

        for (auto* pass = activePasses; pass != nullptr; pass = pass->next)
        {
            pass->list = nullptr;
            pass->index = pass->end = 0;
        }

        if (deliveryAlive != nullptr)
            *deliveryAlive = false;

        for (auto i = head; i != tail; i = (i + 1) % ringSlots)
            ring[(std::size_t)i].clear();

        while (overflowHead != nullptr)
            delete std::exchange (overflowHead, overflowHead->next);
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
        its owner's state of that moment. Any thread; queues without allocating for small callbacks. */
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
        Record* next = nullptr; // overflow list only
        alignas (std::max_align_t) std::byte storage[inlineBytes];

        Record() = default;
        ~Record() { clear(); }
        Record (const Record&) = delete;
        Record& operator= (const Record&) = delete;

        template<typename Closure>
        void emplace (Closure&& closure)
        {
            using C = std::decay_t<Closure>;

            if constexpr (sizeof (C) <= inlineBytes && alignof (C) <= alignof (std::max_align_t)
                          && std::is_nothrow_move_constructible_v<C>)
            {
                new (storage) C (std::forward<Closure> (closure));
                invoke = [] (void* c, ListenerList& list) { (*static_cast<C*> (c)) (list); };
                relocate = [] (void* from, void* to)
                {
                    new (to) C (std::move (*static_cast<C*> (from)));
                    static_cast<C*> (from)->~C();
                };
                destroy = [] (void* c) { static_cast<C*> (c)->~C(); };
            }
            else
            {
                emplace ([boxed = std::make_unique<C> (std::forward<Closure> (closure))] (ListenerList& list)
                         { (*boxed) (list); });
            }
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

    // One delivery pass over the listeners; passes nest when a listener notifies again.
    struct Pass
    {
        ListenerList* list;
        int index, end;
        Pass* next;
    };

    static bool isMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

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

    template<typename Closure>
    void enqueue (Closure&& closure)
    {
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            const auto nextTail = (tail + 1) % ringSlots;

            if (overflowHead == nullptr && nextTail != head)
            {
                ring[(std::size_t)tail].emplace (std::forward<Closure> (closure));
                tail = nextTail;
            }
            else
            {
                auto* record = new Record();
                record->emplace (std::forward<Closure> (closure));
                (overflowTail != nullptr ? overflowTail->next : overflowHead) = record;
                overflowTail = record;
            }
        }

        triggerAsyncUpdate();
    }

    // Message thread: runs the queued calls oldest first, never holding the lock while one runs.
    void handleAsyncUpdate() override
    {
        if (deliveryAlive != nullptr)
            return; // re-entered from a modal loop inside a listener: the outer run continues

        bool alive = true;
        deliveryAlive = &alive;
        auto budget = 2 * queueCapacity;

        for (;;)
        {
            if (--budget < 0)
            {
                triggerAsyncUpdate(); // lets other messages through; the rest follows in order
                break;
            }

            Record local;
            Record* overflow = nullptr;

            {
                const juce::SpinLock::ScopedLockType sl (queueLock);

                if (head != tail)
                {
                    ring[(std::size_t)head].moveTo (local);
                    head = (head + 1) % ringSlots;
                }
                else if (overflowHead != nullptr)
                {
                    overflow = overflowHead;
                    overflowHead = overflow->next;
                    if (overflowHead == nullptr)
                        overflowTail = nullptr;
                }
                else
                {
                    break;
                }
            }

            auto& record = overflow != nullptr ? *overflow : local;
            record.invoke (record.storage, *this);
            record.clear();
            delete overflow;

            if (!alive)
                return;
        }

        deliveryAlive = nullptr;
    }

    static constexpr int ringSlots = queueCapacity + 1; // one slot stays free to tell full from empty

    juce::Array<ListenerClass*, juce::DummyCriticalSection> listeners;
    Pass* activePasses = nullptr;
    bool* deliveryAlive = nullptr;

    juce::SpinLock queueLock; // guards the ring indices and the overflow list, nothing else
    std::unique_ptr<Record[]> ring;
    int head = 0, tail = 0;
    Record* overflowHead = nullptr;
    Record* overflowTail = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ListenerList)
};
} // namespace vek

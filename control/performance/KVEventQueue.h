#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

/**
    A bounded queue of small values for many producers and one consumer at a time, without locks
    and without allocating after construction: every cell carries a sequence number that tells a
    producer whether the cell is free and the consumer whether it is written (the classic bounded
    ring with per-cell sequence numbers). A full queue refuses the newest value and counts it.

    The capacity is a power of two fixed at construction; the queue never grows, so nothing on
    the audio thread ever waits for memory or for another thread.
*/
template<typename T>
class KVEventQueue
{
public:
    /** Message thread. `capacity` is rounded up to a power of two. */
    explicit KVEventQueue (std::size_t capacity)
    {
        std::size_t size = 2;
        while (size < capacity)
            size <<= 1;

        mask = size - 1;
        cells = std::make_unique<Cell[]> (size);

        for (std::size_t i = 0; i < size; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    KVEventQueue (const KVEventQueue&) = delete;
    KVEventQueue& operator= (const KVEventQueue&) = delete;

    /** Any thread; lock-free. False (and counted) when the queue is full. */
    bool push (const T& value) noexcept
    {
        auto pos = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (std::intptr_t)seq - (std::intptr_t)pos;

            if (diff == 0)
            {
                if (tail.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.value = value;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                dropped.fetch_add (1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                pos = tail.load (std::memory_order_relaxed);
            }
        }
    }

    /** One consumer at a time (the owner serialises them); never waits. False when nothing is
        ready. */
    bool pop (T& value) noexcept
    {
        const auto pos = head.load (std::memory_order_relaxed);
        auto& cell = cells[pos & mask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);

        if ((std::intptr_t)seq - (std::intptr_t) (pos + 1) < 0)
            return false;

        value = cell.value;
        cell.sequence.store (pos + mask + 1, std::memory_order_release);
        head.store (pos + 1, std::memory_order_relaxed);
        return true;
    }

    /** Any thread. Whether something may be waiting (a hint; exact for the consumer). */
    bool isEmpty() const noexcept
    {
        return head.load (std::memory_order_relaxed) == tail.load (std::memory_order_relaxed);
    }

    /** Any thread. Values refused because the queue was full, since construction. */
    std::uint32_t getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** Any thread. */
    std::size_t capacity() const noexcept { return mask + 1; }

private:
    // A slot of the ring: its sequence number says whose turn it is to write or read `value`.
    class Cell
    {
        friend class KVEventQueue;
        std::atomic<std::size_t> sequence{ 0 };
        T value{};
    };

    std::unique_ptr<Cell[]> cells;
    std::size_t mask = 0;
    alignas (64) std::atomic<std::size_t> tail{ 0 };
    alignas (64) std::atomic<std::size_t> head{ 0 };
    std::atomic<std::uint32_t> dropped{ 0 };
};

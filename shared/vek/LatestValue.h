#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace vek
{
/**
    Hands the newest complete copy of a plain value from one writer to its readers without the
    writer ever waiting: three slots, one the writer fills, one the readers hold, and one in the
    middle that the two exchange atomically. A reader sees either the copy it already had or a
    whole newer one, never a mix of two writes.

    The writer (one thread at a time, typically the audio thread) calls `write`, or fills
    `beginWrite()` and calls `publish()`; it takes no lock and allocates nothing. Readers may be
    several threads: they take a small lock among themselves only, which the writer never touches.
*/
template<typename T>
class LatestValue
{
    static_assert (std::is_trivially_copyable_v<T>, "the slots are copied while another thread may run");

public:
    LatestValue() = default;
    explicit LatestValue (const T& initial) { slots.fill (initial); }

    /** Writer thread. The slot to fill for the next `publish`; it holds an older copy, not the newest. */
    T& beginWrite() noexcept { return slots[back]; }

    /** Writer thread. Makes the slot filled since the last call the newest copy. */
    void publish() noexcept
    {
        back = (uint8_t)(middle.exchange ((uint8_t)(back | freshBit), std::memory_order_acq_rel) & indexMask);
    }

    /** Writer thread. Copies `value` in and publishes it. */
    void write (const T& value) noexcept
    {
        beginWrite() = value;
        publish();
    }

    /** Any reader thread. The newest copy published so far (the initial value before any). */
    T read() const
    {
        const std::lock_guard<std::mutex> lock (readerLock);

        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
            front = (uint8_t)(middle.exchange (front, std::memory_order_acq_rel) & indexMask);

        return slots[front];
    }

private:
    static constexpr uint8_t indexMask = 3, freshBit = 4;

    mutable std::array<T, 3> slots{};
    mutable std::atomic<uint8_t> middle{ 1 }; // slot index, plus freshBit while it holds an unread copy
    uint8_t back = 0;                         // the writer's slot
    mutable uint8_t front = 2;                // the readers' slot, under readerLock
    mutable std::mutex readerLock;
};
} // namespace vek

#pragma once

#include <atomic>

namespace vek
{
/**
    A setting that one thread writes while others read it without a lock: every load and store is
    a relaxed atomic, so a reader sees the old or the new value, never a torn one, and never waits.
    Unlike std::atomic it copies as a value, so a record of settings stays a plain copyable struct.

    Relaxed order only: use it for values that stand on their own, not to publish other data.
*/
template<typename T>
class RelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "readers on the audio thread must never wait");

    constexpr RelaxedAtomic (T v = T{}) noexcept : value (v) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }
    RelaxedAtomic& operator= (T v) noexcept
    {
        store (v);
        return *this;
    }

    /** Any thread. */
    operator T() const noexcept { return load(); }
    /** Any thread. */
    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    /** Any thread. */
    void store (T v) noexcept { value.store (v, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
} // namespace vek

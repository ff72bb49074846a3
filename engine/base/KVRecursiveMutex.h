#pragma once

#include <pthread.h>

/**
    A recursive mutex with the priority-inheritance protocol: a thread of low priority that holds
    it while the audio thread waits runs at the audio thread's priority until it lets go, so a
    setter on the message thread cannot stall the render behind unrelated work.
    Meets BasicLockable and Lockable, so std::scoped_lock and std::unique_lock work with it.
*/
class KVRecursiveMutex
{
public:
    // Any thread.
    KVRecursiveMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }

    // Any thread; nobody may hold it.
    ~KVRecursiveMutex() { pthread_mutex_destroy (&mutex); }

    KVRecursiveMutex (const KVRecursiveMutex&) = delete;
    KVRecursiveMutex& operator= (const KVRecursiveMutex&) = delete;

    /** Any thread; waits. */
    void lock() noexcept { pthread_mutex_lock (&mutex); }
    /** Any thread; the caller holds it. */
    void unlock() noexcept { pthread_mutex_unlock (&mutex); }
    /** Any thread; never waits. */
    bool try_lock() noexcept { return pthread_mutex_trylock (&mutex) == 0; }

private:
    pthread_mutex_t mutex;
};

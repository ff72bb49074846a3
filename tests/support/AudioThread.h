#pragma once

#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace KVTest
{
/**
    Plays a processor as a host's audio thread does: blocks of `blockSize` under the callback lock,
    one after another with a short pause, until destroyed. Counts the blocks and the heap
    allocations the blocks made. Start it on the message thread after prepareToPlay.
*/
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, int blockSize,
                 std::chrono::microseconds pause = std::chrono::microseconds (200))
        : thread ([this, &p, blockSize, pause] { run (p, blockSize, pause); })
    {
    }
    ~AudioThread() { stop(); }

    /** Message thread. Waits for the block under way to finish; no block runs afterwards. */
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks{ 0 };
    std::atomic<size_t> allocations{ 0 };
    /** Times a block found a mutex held by another thread (the callback lock included). */
    std::atomic<size_t> waits{ 0 };

private:
    void run (juce::AudioProcessor& p, int blockSize, std::chrono::microseconds pause)
    {
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        while (!stopping)
        {
            {
                LockWaitCounter lockWaits; // the callback lock's wait counts too
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    AllocationCounter counter;
                    p.processBlock (buffer, midi);
                    allocations += counter.count();
                }
                waits += lockWaits.count();
            }
            ++blocks;
            std::this_thread::sleep_for (pause);
        }
    }

    std::atomic<bool> stopping{ false };
    std::thread thread; // last: it starts once everything above exists
};
} // namespace KVTest

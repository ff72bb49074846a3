#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vek
{
/**
    A fixed ring of stereo frames between one producer (a thread that decodes) and one consumer
    (the audio thread). Neither side locks, waits or allocates: each owns one position and reads
    the other's. Positions count frames since construction and never wrap, so a position also
    names a frame for good.

    The consumer may skip ahead to any position the producer has reached (`skipTo`), which is how
    a new preview drops what is left of the one before.
*/
class PreviewRing
{
public:
    static constexpr int channels = 2;

    /** Any thread, before either side uses the ring. */
    explicit PreviewRing (int capacityFrames)
        : frames ((size_t)(channels * capacityFrames), 0.0f), capacity (capacityFrames)
    {
    }

    /** Producer. The position the next written frame takes. */
    uint64_t writePosition() const noexcept { return written.load (std::memory_order_relaxed); }
    /** Producer. Frames that can be written without reaching unread ones. */
    int freeSpace() const noexcept
    {
        return capacity - (int)(written.load (std::memory_order_relaxed) - read.load (std::memory_order_acquire));
    }
    /** Producer. Appends `n` frames (at most freeSpace()) from `source`, channel 1 copying channel 0
        when the source has one channel. */
    void write (const juce::AudioBuffer<float>& source, int n) noexcept
    {
        const auto start = written.load (std::memory_order_relaxed);
        jassert (n <= freeSpace());
        forEachSpan (start, n,
                     [&] (int ringIndex, int offset, int length)
                     {
                         for (int c = 0; c < channels; ++c)
                             juce::FloatVectorOperations::copy (
                                 channel (c) + ringIndex,
                                 source.getReadPointer (std::min (c, source.getNumChannels() - 1), offset), length);
                     });
        written.store (start + (uint64_t)n, std::memory_order_release);
    }

    /** Consumer. Frames written and not yet read. */
    int available() const noexcept
    {
        return (int)(written.load (std::memory_order_acquire) - read.load (std::memory_order_relaxed));
    }
    /** Consumer. The position of the next frame read. */
    uint64_t readPosition() const noexcept { return read.load (std::memory_order_relaxed); }
    /** Consumer. Moves `n` frames (at most available()) into `dest` from `destStart`, its first
        two channels at most. */
    void readInto (juce::AudioBuffer<float>& dest, int destStart, int n) noexcept
    {
        const auto start = read.load (std::memory_order_relaxed);
        jassert (n <= available());
        forEachSpan (start, n,
                     [&] (int ringIndex, int offset, int length)
                     {
                         for (int c = 0; c < std::min (channels, dest.getNumChannels()); ++c)
                             juce::FloatVectorOperations::copy (dest.getWritePointer (c, destStart + offset),
                                                                channel (c) + ringIndex, length);
                     });
        read.store (start + (uint64_t)n, std::memory_order_release);
    }
    /** Consumer. Drops the frames before `position`, which the producer must have reached. */
    void skipTo (uint64_t position) noexcept
    {
        jassert (position <= written.load (std::memory_order_acquire));
        if (position > read.load (std::memory_order_relaxed))
            read.store (position, std::memory_order_release);
    }

private:
    /** Calls `span (ringIndex, offset, length)` for the one or two pieces of [start, start + n). */
    template<typename Span>
    void forEachSpan (uint64_t start, int n, Span&& span) const
    {
        const auto first = (int)(start % (uint64_t)capacity);
        const auto head = std::min (n, capacity - first);
        if (head > 0)
            span (first, 0, head);
        if (n > head)
            span (0, head, n - head);
    }

    float* channel (int c) noexcept { return frames.data() + (size_t)c * (size_t)capacity; }

    // Plain memory rather than an AudioBuffer, whose "is clear" flag both sides would write.
    std::vector<float> frames;
    const int capacity;
    std::atomic<uint64_t> written{ 0 }, read{ 0 };
};
} // namespace vek

// Built twice: into the shared tests, and on its own under ThreadSanitizer (no JUCE inside), where
// any unsynchronised access between the writer and the readers fails the run.
#include "shared/KVDisplayState.h"
#include "shared/vek/LatestValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
/** Every field of block `b`'s copy follows from `b`, so a copy mixed from two blocks shows. */
KVDisplayState blockState (uint64_t b)
{
    KVDisplayState d;
    d.block = b;
    d.playing = (b & 1) != 0;
    d.tempo = 60.0 + (double)(b % 1000);
    d.position = (int64_t)b * 512 - 1000;
    d.loopLength = 88200;
    d.loopPosition = (int64_t)((b * 512) % 88200);
    d.currentStep = (uint8_t)(b % 16);
    for (size_t t = 0; t < 6; ++t)
    {
        d.currentSlice[t] = (uint8_t)((b + t) % 64);
        d.segment[t] = (uint8_t)((b >> t) & 3);
        d.sounding[t] = ((b >> t) & 1) != 0;
    }
    for (size_t i = 0; i < 7; ++i)
    {
        d.cue[i] = ((b + i) & 2) != 0;
        d.solo[i] = ((b + i) & 4) != 0;
    }
    for (size_t m = 0; m < d.meters.size(); ++m)
        d.meters[m] = (float)((b + m) % 97) / 96.0f;
    return d;
}

bool isWhole (const KVDisplayState& d)
{
    const auto e = blockState (d.block);
    return d.playing == e.playing && d.tempo == e.tempo && d.position == e.position && d.loopLength == e.loopLength
           && d.loopPosition == e.loopPosition && d.currentStep == e.currentStep && d.currentSlice == e.currentSlice
           && d.segment == e.segment && d.sounding == e.sounding && d.cue == e.cue && d.solo == e.solo
           && d.meters == e.meters;
}

// One writer at block rate, three readers at frame rate: each reader sees whole copies only, never
// an older block after a newer one, and finally the last block written.
TEST (VekLatestValue, ReadersSeeOnlyWholeCopiesOfOneBlockInOrder)
{
    vek::LatestValue<KVDisplayState> exchange (blockState (0));
    constexpr uint64_t blocks = 60000;
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, backwards{ 0 }, reads{ 0 }, readersStarted{ 0 };

    std::thread writer (
        [&]
        {
            // On a busy machine the readers could otherwise start only after the last block.
            while (readersStarted.load() < 3)
                std::this_thread::yield();
            for (uint64_t b = 1; b <= blocks; ++b)
            {
                auto& slot = exchange.beginWrite();
                slot = blockState (b);
                exchange.publish();
                if (b % 64 == 0)
                    std::this_thread::yield();
            }
            done = true;
        });

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back (
            [&]
            {
                uint64_t last = 0;
                ++readersStarted;
                do
                {
                    const auto d = exchange.read();
                    torn += isWhole (d) ? 0 : 1;
                    backwards += d.block < last ? 1 : 0;
                    last = d.block;
                    ++reads;
                } while (!done.load());
            });

    writer.join();
    for (auto& r : readers)
        r.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
    EXPECT_GT (reads.load(), 0);
    const auto final = exchange.read();
    EXPECT_EQ (final.block, blocks);
    EXPECT_TRUE (isWhole (final));
}

TEST (VekLatestValue, AReaderKeepsItsCopyUntilANewerOneIsPublished)
{
    vek::LatestValue<KVDisplayState> exchange (blockState (0));
    EXPECT_EQ (exchange.read().block, 0u);
    exchange.write (blockState (1));
    exchange.write (blockState (2)); // the reader skips block 1
    EXPECT_EQ (exchange.read().block, 2u);
    EXPECT_EQ (exchange.read().block, 2u);
    exchange.write (blockState (3));
    EXPECT_TRUE (isWhole (exchange.read()));
    EXPECT_EQ (exchange.read().block, 3u);
}
} // namespace

#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    Readies the memory of a session's first export while the user does something else. An
    export's private tracks configure their stretchers anew, and fresh memory costs a page fault
    per page. This configures the stretchers of six such tracks once on a thread of its own and
    destroys them again: their populated regions then wait in KVResidentMemory's kept mappings for
    the export's tracks, as the first export's wait for the second's. Once per process and rate.
*/
class KVExportWarmUp : private juce::Thread
{
public:
    /** Message thread. */
    KVExportWarmUp();
    /** Message thread. Waits for a warm-up under way, which stops after its current stretcher. */
    ~KVExportWarmUp() override;

    /** Message thread. Starts readying exports at `rate` whose tracks play `channels` each (1 or 2;
        0 for a track without a sample), unless this process has done so at that rate or a
        warm-up of this object runs. */
    void start (double rate, const std::array<int, 6>& channels);

    /** Message thread. Stops a warm-up under way (waiting for its current stretcher) and gives
        back every mapping kept for reuse in this process, readied or left by exports: the next
        start readies again. */
    void giveBack();

    /** Message thread. Waits until a warm-up under way has finished (tests, benchmarks). */
    void waitUntilDone() { waitForThreadToExit (-1); }

private:
    void run() override;

    double rate = 0.0;
    std::array<int, 6> channels{};
};

#include "control/export/KVExportWarmUp.h"

#include "engine/base/KVResidentMemory.h"
#include "engine/track/KVTrack.h"

#include <atomic>
#include <memory>
#include <vector>

namespace
{
// The rate this process's kept mappings were readied for: every instance's exports share them.
std::atomic<double> warmedRate{ 0.0 };
} // namespace

KVExportWarmUp::KVExportWarmUp() : juce::Thread ("Zentrova.Tavorin_ExportWarmUp") {}

KVExportWarmUp::~KVExportWarmUp()
{
    stopThread (-1);
}

void KVExportWarmUp::start (double newRate, const std::array<int, 6>& newChannels)
{
    if (newRate <= 0.0 || isThreadRunning() || warmedRate.exchange (newRate) == newRate)
        return;

    rate = newRate;
    channels = newChannels;
    startThread (juce::Thread::Priority::low);
}

void KVExportWarmUp::giveBack()
{
    stopThread (-1);
    warmedRate = 0.0;
    KVResidentMemory::releaseKept();
}

void KVExportWarmUp::run()
{
    // All destroyed together at the end, so that no stretcher here takes back a region another
    // one gave up.
    std::vector<std::unique_ptr<KVTrackStretch>> stretches;

    for (const auto c : channels)
    {
        if (c == 0 || threadShouldExit())
            continue;

        stretches.push_back (std::make_unique<KVTrackStretch>());
        stretches.back()->onePair = true; // as an export's track configures it
        stretches.back()->prepare (rate, juce::jlimit (1, 2, c));
    }
}

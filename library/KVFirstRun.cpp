#include "library/KVFirstRun.h"

#include <atomic>

namespace
{
struct ProcessPart
{
    std::atomic<bool> read{ false }, holds{ false };
};

ProcessPart& part()
{
    static ProcessPart instance;
    return instance;
}
} // namespace

namespace KVFirstRun
{
void processStarting (const juce::File& initFile, const juce::File& marker)
{
    if (part().read.exchange (true))
        return;

    const auto initExisted = initFile.existsAsFile();
    part().holds = !initExisted || marker.existsAsFile();
}

bool holdsThisProcess() noexcept
{
    return part().holds.load();
}

void endInThisProcess() noexcept
{
    part().holds = false;
}
} // namespace KVFirstRun

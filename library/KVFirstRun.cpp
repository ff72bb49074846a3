#include "library/KVFirstRun.h"

#include "library/KVFirstRunEnd.h"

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

juce::File endRecordBeside (const juce::File& marker)
{
    return marker.getSiblingFile (marker.getFileName() + "-ended");
}

/** Whether this process was started with the run that `record` says has ended. */
bool startedWithEndedRun (const juce::File& record)
{
    const auto end = KVFirstRunEnd::read (record);
    if (!end.has_value())
        return false;
    const auto start = KVFirstRunEnd::processStart();
    const auto current = KVFirstRunEnd::now();
    return start.has_value() && current.has_value() && KVFirstRunEnd::startedWith (*end, *start, *current);
}
} // namespace

namespace KVFirstRun
{
void processStarting (const juce::File& initFile, const juce::File& marker)
{
    if (part().read.exchange (true))
        return;

    const auto initExisted = initFile.existsAsFile();
    part().holds = !initExisted || marker.existsAsFile() || startedWithEndedRun (endRecordBeside (marker));
}

bool holdsThisProcess() noexcept
{
    return part().holds.load();
}

void endInThisProcess() noexcept
{
    part().holds = false;
}

void endRun (const juce::File& marker)
{
    if (!marker.existsAsFile())
        return;

    // A record that cannot be made leaves only processes that reach the plug-in late without it.
    if (const auto end = KVFirstRunEnd::now())
        KVFirstRunEnd::write (endRecordBeside (marker), *end);
    marker.deleteFile();
}
} // namespace KVFirstRun

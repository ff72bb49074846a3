#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    When a first run ended, told in the terms in which the kernel dates every process's start: the
    boot's id and the time since that boot (CLOCK_BOOTTIME). Any process of the machine can then
    place its own start against it: one started before the end was started during the run, however
    late a busy machine let it reach the plug-in.
*/
namespace KVFirstRunEnd
{
struct Moment
{
    juce::String boot;           ///< the kernel's id of this boot
    juce::int64 sinceBootNs = 0; ///< CLOCK_BOOTTIME
};

/** How long after the end a process started before it may first reach the plug-in and still count
    as started with the run: a busy machine holds a process back for seconds, while a host that ran
    before the first start and adds an instance later is a later start. */
constexpr juce::int64 lateStartLimitNs = 5LL * 60 * 1000 * 1000 * 1000;

/** Any thread. Now; nullopt where the boot's id cannot be read. */
std::optional<Moment> now();

/** Any thread. The latest moment at which this process may have started: the kernel dates a start
    to a clock tick, and this is that tick's end. Nullopt where it cannot be read. */
std::optional<Moment> processStart();

/** Any thread. A process that started at `start` and reaches the plug-in at `current` was started
    with the run that ended at `end`: all on one boot, the start before the end, and `current`
    within lateStartLimitNs after it. */
bool startedWith (const Moment& end, const Moment& start, const Moment& current) noexcept;

/** Any thread (file I/O). Writes `moment` to `record` through a temporary renamed over it; false
    when it was not written. */
bool write (const juce::File& record, const Moment& moment);

/** Any thread (file I/O, never blocking: only a regular file is read, and only its first bytes).
    The moment `record` holds; nullopt when it is missing, not a regular file or damaged. */
std::optional<Moment> read (const juce::File& record);
} // namespace KVFirstRunEnd

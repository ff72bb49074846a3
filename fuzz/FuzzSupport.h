#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ftw.h>
#include <string>
#include <unistd.h>

/**
    What every fuzz target shares: JUCE's message manager on the fuzzing thread (the state readers
    run on the message thread), a private HOME so the plug-in's per-user folders never reach the
    real ones, and a way to let queued messages run.
*/
namespace KVFuzz
{
/** Stops the run with a finding: libFuzzer keeps the input that led here. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}

namespace detail
{
    inline int removeEntry (const char* path, const struct stat*, int, struct FTW*) { return ::remove (path); }

    inline void removeHome()
    {
        if (const auto* home = std::getenv ("TAVORIN_FUZZ_HOME"); home != nullptr && home[0] == '/')
            ::nftw (home, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    /** Runs before any static initialiser of the project or JUCE (priority 101): the per-user
        folders are fixed when the process starts (vek::FileUtils::storagePath is a static), so
        a HOME set in LLVMFuzzerInitialize would come too late and the library files would be
        read from the real home. Each process (each fork worker too) gets its own folder, which
        goes when it exits normally. */
    __attribute__ ((constructor (101))) inline void usePrivateHome()
    {
        // Set already by this very process (another translation unit's copy of this function).
        const auto* owner = std::getenv ("TAVORIN_FUZZ_PID");
        if (std::getenv ("TAVORIN_FUZZ_HOME") != nullptr && owner != nullptr && ::getpid() == std::atoi (owner))
            return;

        char path[] = "/tmp/tavorin-fuzz-home-XXXXXX";

        if (::mkdtemp (path) == nullptr)
        {
            std::perror ("tavorin fuzz: no private HOME");
            std::abort();
        }

        const std::string home = path, config = home + "/.config";
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv ("TAVORIN_FUZZ_HOME", home.c_str(), 1);
        ::setenv ("TAVORIN_FUZZ_PID", std::to_string (::getpid()).c_str(), 1);
        std::atexit (removeHome);
    }
} // namespace detail

/** Call once, first, from LLVMFuzzerInitialize. */
inline void initialise()
{
    // The private HOME was set up before main (see detail::usePrivateHome).
    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()
        != juce::String (std::getenv ("TAVORIN_FUZZ_HOME")))
        fail ("the fuzz process does not run in its private HOME");

    // Never shut down: the run ends with exit(), after JUCE's own static lists are gone.
    juce::initialiseJuce_GUI();
}

/** Runs the message loop until `condition` holds or `timeoutMs` passed. Message thread. */
inline bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

} // namespace KVFuzz

#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

/**
    What every fuzz target shares: JUCE's message manager on the fuzzing thread (the state readers
    run on the message thread), a private HOME so the plug-in's per-user folders never reach the
    real ones, and a way to let queued messages run.
*/
namespace KVFuzz
{
/** Call once, first, from LLVMFuzzerInitialize. */
inline void initialise()
{
    static const auto home = juce::File::createTempFile ("tavorin-fuzz-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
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

/** Stops the run with a finding: libFuzzer keeps the input that led here. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}
} // namespace KVFuzz

#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>

/**
    What every fuzz target shares: JUCE's message manager on the fuzzing thread (the state readers
    run on the message thread), private per-user folders, and a way to let queued messages run.
*/
namespace KVFuzz
{
/** A HOME and XDG_CONFIG_HOME of this process's own: the plug-in's first start copies the factory
    content there and writes its library files, and these must never be the user's nor another
    worker's. A normal exit removes it; TMPDIR chooses where it is. Runs once, before the static
    initialisers below. */
inline void usePrivateHome()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    const char* tmp = std::getenv ("TMPDIR");
    std::string home = std::string (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tavorin-fuzz-home.XXXXXX";

    if (::mkdtemp (home.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }

    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    static std::string removeAtExit;
    removeAtExit = home;
    std::atexit (
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all (removeAtExit, ignored);
        });
}

namespace
{
    // Before any static initialiser of the project's code: the per-user folder is computed by one
    // (vek::FileUtils::storagePath), and the targets that link the model statically would have it
    // under the real HOME, shared by every worker, had it waited for LLVMFuzzerInitialize.
    __attribute__ ((constructor (101), used)) void usePrivateHomeBeforeStaticInitialisers()
    {
        usePrivateHome();
    }
} // namespace

/** Call once, first, from LLVMFuzzerInitialize. */
inline void initialise()
{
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

/** Prints where two states first differ, with some text around it from each: what a finding of
    an unstable round trip needs to be understood without replaying it. */
inline void printFirstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto size = std::min (a.getSize(), b.getSize());
    // The blob's length field differs whenever the text does: look for the text's difference.
    size_t at =
        size > 8 && std::memcmp (a.getData(), "VC2!", 4) == 0 && std::memcmp (b.getData(), "VC2!", 4) == 0 ? 8 : 0;
    while (at < size && a[at] == b[at])
        ++at;

    const auto excerpt = [at] (const juce::MemoryBlock& m)
    {
        std::string text;
        for (auto i = at > 80 ? at - 80 : 0; i < std::min (m.getSize(), at + 80); ++i)
            text += m[i] >= ' ' && m[i] <= '~' ? (char)m[i] : '.';
        return text;
    };
    std::fprintf (stderr, "sizes %zu and %zu, first difference at byte %zu:\n  %s\n  %s\n", a.getSize(), b.getSize(),
                  at, excerpt (a).c_str(), excerpt (b).c_str());
}

/** Stops the run with a finding: libFuzzer keeps the input that led here. */
[[noreturn]] inline void fail (const char* what)
{
    // "ERROR:" makes a fork-mode run print the line: it shows only such lines of a failed job.
    std::fprintf (stderr, "==%d== ERROR: fuzz finding: %s\n", (int)::getpid(), what);
    std::abort();
}
} // namespace KVFuzz

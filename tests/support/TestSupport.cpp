/*
 * Gives tests scratch folders, a redirected home and waits that end on a condition instead of a
 * fixed delay. ScopedTempHome builds on TempFolder and points the environment into a folder that
 * goes away with the object. flushMessages and runTimersDueWithin queue a marker of their own and
 * hand over to runMessageLoopUntil, which dispatches messages between its checks; waitUntil polls
 * the same way but only sleeps. The environment belongs to the whole process, so nested homes must
 * end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <string>

namespace KVTest
{
TempFolder::TempFolder()
{
    // mkdtemp picks and creates the folder in one step: test processes that CTest runs in
    // parallel can never share (and delete) each other's folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tavorin-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp replaces the six X's inside the string itself, so pattern holds the real path
    // afterwards.
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (juce::String (pattern));
    else
        jassertfalse;
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

namespace
{
    const char* const homeVariables[] = { "HOME",          "XDG_CONFIG_HOME",   "XDG_DATA_HOME",
                                          "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR" };
}

ScopedTempHome::ScopedTempHome()
{
    for (auto* name : homeVariables)
    {
        // The value is copied into a String at once, as the setenv calls below may overwrite what
        // getenv points to.
        const auto* value = std::getenv (name);
        saved.emplace_back (name, value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)) : juce::String());
    }

    const auto home = temp.get();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_MUSIC_DIR");
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_PICTURES_DIR");
}

// Runs before the temp member is destroyed, so the variables point away from the folder by the
// time it is deleted.
ScopedTempHome::~ScopedTempHome()
{
    for (auto& [name, value] : saved)
    {
        if (value.isEmpty())
            unsetenv (name.toRawUTF8());
        else
            setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }
}

void flushMessages()
{
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    runMessageLoopUntil ([&] { return done; });
}

bool runTimersDueWithin (int ms)
{
    struct Probe : juce::Timer
    {
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
        bool fired = false;
    } probe;

    probe.startTimer (ms);
    return runMessageLoopUntil ([&] { return probe.fired; });
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        // One last look after the deadline, so a condition met during the final 5 ms dispatch
        // still counts.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::Thread::sleep (1);
    }

    return true;
}

juce::uint32 exitCodeOnceEnded (juce::ChildProcess& process)
{
    if (!process.waitForProcessToFinish (generousTimeoutMs))
    {
        process.kill();
        return notEnded;
    }
    return process.getExitCode();
}
} // namespace KVTest

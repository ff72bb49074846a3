#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace KVTest
{
/** A fresh folder under the system's temporary folder, deleted with everything in it at scope end. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& relative) const { return folder.getChildFile (relative); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Points HOME and the XDG folders at a temporary folder for the scope, then restores them. */
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    juce::File home() const { return temp.get(); }

private:
    TempFolder temp;
    std::vector<std::pair<juce::String, juce::String>> saved;
};

/** How long a wait for something that must happen gives it. Tests wait for conditions, never for
    an interval: on a busy machine anything may take many times its usual time, and only a fault
    waits this long. */
constexpr int generousTimeoutMs = 30000;

/** Message thread. Runs the message loop until the condition holds or the timeout passes; returns
    the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = generousTimeoutMs);

/** Any thread. Polls the condition, without running the message loop, until it holds or the timeout
    passes; returns the condition. For waits on other threads, or where the loop must not run. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = generousTimeoutMs);

/** Message thread. Runs the message loop until a timer started now for `ms` has fired; false when
    it never does. Timers fire in the order they fall due, so every timer of the process that was
    due sooner (a button's repeat, an animation's next step) has had its turn by then, however late
    a busy machine runs them: a check that such a timer did nothing holds afterwards. */
bool runTimersDueWithin (int ms);

/** Message thread. Runs what is already posted (a click from code, an asynchronous update), as the
    loop does before a person can act again. */
void flushMessages();

/** Any thread. The exit code of a child process, waiting first for it to end. The end of its output
    comes before the kernel reports it ended, and JUCE reads a child still ending as exit code 0: a
    refusal read right after `readAllProcessOutput` would pass for a success on a busy machine. A
    child that outlasts the generous timeout is killed and reads as `notEnded`. */
constexpr juce::uint32 notEnded = 0xffffffffu;
juce::uint32 exitCodeOnceEnded (juce::ChildProcess& process);
} // namespace KVTest

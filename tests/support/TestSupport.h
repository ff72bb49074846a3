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

/** Runs the message loop until the condition holds or the timeout passes; returns the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Message thread. Runs what is already posted (a click from code, an asynchronous update), as the
    loop does before a person can act again. */
void flushMessages();
} // namespace KVTest

/*
 * Launches a Python script as a child process and collects its results, either JSON files from a
 * temporary folder or printed text.
 */
#include "tests/gui/editor/window/GtkHelper.h"

namespace KVTest
{
GtkHelper::GtkHelper (const juce::String& script, const juce::StringArray& arguments)
{
    juce::StringArray command{ "/usr/bin/python3", // Debian's, where python3-gi installs
                               juce::File (TAVORIN_TEST_WINDOW_DIR).getChildFile (script).getFullPathName() };
    command.addArray (arguments);
    command.add (folder.get().getFullPathName());
    started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}

GtkHelper::~GtkHelper()
{
    if (started && process.isRunning())
        process.kill();
}

juce::var GtkHelper::json (const juce::String& name) const
{
    // A missing report and one that does not parse both come back void.
    return has (name) ? juce::JSON::parse ((folder / name).loadFileAsString()) : juce::var();
}

juce::String GtkHelper::output()
{
    if (!started)
        return "the program did not start";
    // Reading all the output lasts until the program closes its end, so a running one would block
    // here.
    if (process.isRunning())
        process.kill();
    return process.readAllProcessOutput();
}
} // namespace KVTest

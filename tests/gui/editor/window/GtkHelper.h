#pragma once

#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace KVTest
{
/** The GTK 3 program beside this file (gtk_dnd.py, through Debian's python3-gi), run on the
    test's display: the other side of a drag and drop between the editor and the desktop. It
    reports through files it writes, whole, into a folder of its own, and is ended with the
    object. Message thread. */
class GtkHelper
{
public:
    /** Starts `script` (a file name in this folder) with `arguments` and the report folder last. */
    GtkHelper (const juce::String& script, const juce::StringArray& arguments);
    ~GtkHelper();
    GtkHelper (const GtkHelper&) = delete;
    GtkHelper& operator= (const GtkHelper&) = delete;

    /** How long the program may take to report "ready": Python and GTK load slowly on a busy
        machine, and only a program that never comes up should fail a test. */
    static constexpr int startTimeoutMs = 4 * generousTimeoutMs;

    bool isRunning() const { return started; }
    /** True once the program wrote the report `name`. */
    bool has (const juce::String& name) const { return (folder / name).existsAsFile(); }
    /** The report `name` read as JSON (void while missing). */
    juce::var json (const juce::String& name) const;
    /** What the program printed; ends it first when it still runs. */
    juce::String output();

private:
    TempFolder folder;
    juce::ChildProcess process;
    bool started = false;
};
} // namespace KVTest

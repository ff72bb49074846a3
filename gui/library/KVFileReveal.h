#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Shows a file in the system's file manager: opens the folder that holds it (or the folder
    itself) with the desktop's opener, "xdg-open", started directly without a shell, so no path can
    run as a command. Without an opener on the PATH nothing happens. Message thread.
*/
namespace KVFileReveal
{
/** Message thread. Opens the folder of `file` in the file manager, if there is one. */
void reveal (const juce::File& file);

/** Message thread. The folder `reveal` opens for `file`: the file's own folder, or the file when
    it is a folder; empty when neither exists. */
juce::File folderToShow (const juce::File& file);

/** Message thread. Replaces the opener (tests record instead of opening a window); an empty
    function restores the desktop's. */
void setOpener (std::function<void (const juce::File& folder)> opener);
} // namespace KVFileReveal

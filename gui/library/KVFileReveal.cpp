/*
 * Opens a folder through either a replacement function or the xdg-open found on the PATH. reveal
 * first turns its file into a folder and stops when the result is empty. It then calls the stored
 * function, or without one looks up the program and forks twice to run it.
 */
#include "gui/library/KVFileReveal.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::function<void (const juce::File&)>& customOpener()
{
    static std::function<void (const juce::File&)> opener;
    return opener;
}

juce::File findOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program);
            folder.startsWithChar ('/') && candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate;

    return {};
}

/** Starts `program folder` detached: the middle child exits at once and is reaped here, so the
    opener leaves no zombie behind in the host. Only exec-safe calls run between fork and exec. */
void startDetached (const juce::File& program, const juce::File& folder)
{
    // Both strings are built before the fork: allocating in the child could hang on a lock that
    // another thread of the host held at that moment.
    const std::string exe = program.getFullPathName().toStdString();
    const std::string arg = folder.getFullPathName().toStdString();
    const char* const argv[] = { exe.c_str(), arg.c_str(), nullptr };

    const auto child = fork();

    if (child == 0)
    {
        setsid();

        if (fork() == 0)
            execv (argv[0], const_cast<char* const*> (argv));

        // Reached by the middle child, and by the inner one if execv fails; _exit skips the host's
        // exit handlers and static destructors.
        _exit (0);
    }

    if (child > 0)
        waitpid (child, nullptr, 0);
}
} // namespace

namespace KVFileReveal
{
// A missing file still gives its folder: for /a/b/x.wav the result is /a/b as long as that is a
// directory.
juce::File folderToShow (const juce::File& file)
{
    if (file.isDirectory())
        return file;

    const auto parent = file.getParentDirectory();
    return file != juce::File() && parent.isDirectory() ? parent : juce::File();
}

void reveal (const juce::File& file)
{
    const auto folder = folderToShow (file);

    if (folder == juce::File())
        return;

    if (customOpener())
    {
        customOpener() (folder);
        return;
    }

    if (const auto opener = findOnPath ("xdg-open"); opener != juce::File())
        startDetached (opener, folder);
}

void setOpener (std::function<void (const juce::File&)> opener)
{
    customOpener() = std::move (opener);
}
} // namespace KVFileReveal

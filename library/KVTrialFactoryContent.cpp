#include "library/KVTrialFactoryContent.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#include <sys/syscall.h>

namespace KVTrialFactoryContent
{
namespace
{
    bool isFolder (const juce::String& path)
    {
        struct stat info;
        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    bool isFileNotFolder (const juce::String& path)
    {
        struct stat info;
        return ::stat (path.toRawUTF8(), &info) == 0 && !S_ISDIR (info.st_mode);
    }

    enum class Placed
    {
        done,
        exists,
        unsupported,
        failed
    };

    Placed classify (int error)
    {
        if (error == EEXIST)
            return Placed::exists;
        // File systems without hard links (vfat, some FUSE mounts) or without the no-replace rename.
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EXDEV
            || error == EMLINK)
            return Placed::unsupported;
        return Placed::failed;
    }

    Placed linkNoReplace (const char* from, const char* to)
    {
        return ::link (from, to) == 0 ? Placed::done : classify (errno);
    }

    Placed renameNoReplace (const char* from, const char* to)
    {
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
        return ::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? Placed::done
                                                                                              : classify (errno);
#else
        juce::ignoreUnused (from, to);
        return Placed::unsupported;
#endif
    }

} // namespace

bool placeWithoutReplacing (const juce::File& temp, const juce::File& destination, Placement firstTry)
{
    const auto from = temp.getFullPathName(), to = destination.getFullPathName();
    auto result = Placed::unsupported;

    if (firstTry == Placement::hardLink)
        result = linkNoReplace (from.toRawUTF8(), to.toRawUTF8());

    if (result == Placed::unsupported && firstTry != Placement::plainRename)
        result = renameNoReplace (from.toRawUTF8(), to.toRawUTF8());

    if (result == Placed::unsupported)
    {
        // The last resort has a short window in which another installer's copy of the same
        // factory file could be replaced by this one: the same content, so nothing is lost.
        if (destination.exists())
            result = Placed::exists;
        else
            result = ::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 ? Placed::done : Placed::failed;
    }

    if (result == Placed::exists)
        return isFileNotFolder (to);

    return result == Placed::done;
}

bool ensureDirectory (const juce::File& directory)
{
    const auto path = directory.getFullPathName();

    if (isFolder (path))
        return true;

    if (path.isEmpty())
        return false;

    const auto parent = directory.getParentDirectory();

    if (parent.getFullPathName().equalsIgnoreCase (path))
        return false;

    if (!ensureDirectory (parent))
        return false;

    return directory.createDirectory().wasOk() || isFolder (path);
}

bool copyMissingFiles (const juce::File& source, const juce::File& target)
{
    if (!isFolder (source.getFullPathName()))
        return false;

    // Hidden files included; sorted so that an interrupted install always stops at the same place.
    auto files = source.findChildFiles (juce::File::findFiles, true, "*");
    files.sort();

    for (const auto& file : files)
    {
        const auto destination = target.getChildFile (file.getRelativePathFrom (source));

        if (destination.exists() && !destination.isDirectory())
            continue;

        if (!ensureDirectory (destination.getParentDirectory()))
            return false;

        juce::TemporaryFile temp (destination);

        if (!file.copyFileTo (temp.getFile()))
        {
            temp.getFile().deleteFile();
            return false;
        }

        const auto placed = placeWithoutReplacing (temp.getFile(), destination);
        temp.getFile().deleteFile(); // after a rename there is nothing left to delete

        if (!placed)
            return false;
    }

    return true;
}

bool install (const juce::File& installed, const juce::File& samplesTarget, const juce::File& presetsTarget)
{
    const auto path = installed.getFullPathName();

    if (path.isEmpty() || ::access (path.toRawUTF8(), F_OK) != 0)
        return true;

    return copyMissingFiles (installed.getChildFile ("Factory Samples"), samplesTarget)
           && copyMissingFiles (installed.getChildFile ("Presets/Factory"), presetsTarget);
}
} // namespace KVTrialFactoryContent

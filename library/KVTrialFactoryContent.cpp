#include "library/KVTrialFactoryContent.h"

#include "shared/KVRegularFile.h"
#include "shared/vek/TemporaryFiles.h"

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

namespace
{
    /** Copies `source` into `temp` and checks every byte written: a full disk or an I/O error
        anywhere is a failure, and the copy must end with exactly the source's size. */
    bool copyCompletely (const juce::File& source, const juce::File& temp)
    {
        // Only a regular file is read: a FIFO among the installed files would block for ever.
        const auto stream = KVRegularFile::open (source);
        juce::FileOutputStream out (temp);

        if (stream == nullptr || !out.openedOk() || !out.setPosition (0) || out.truncate().failed())
            return false;

        auto& in = *stream;

        juce::HeapBlock<char> buffer (1 << 16);

        while (!in.isExhausted())
        {
            const auto read = in.read (buffer, 1 << 16);

            if (read < 0 || (read > 0 && !out.write (buffer, (size_t)read)))
                return false;
            if (read == 0)
                break;
        }

        out.flush(); // also syncs: a write the disk refuses late shows here

        return out.getStatus().wasOk() && temp.getSize() == source.getSize();
    }

    /** True when `installed` is shorter than `source` and holds only its first bytes: what a copy
        cut short by a full disk or a killed host leaves. A file the user changed stays. */
    bool isCutShortCopy (const juce::File& installed, const juce::File& source)
    {
        const auto size = installed.getSize();

        if (size >= source.getSize())
            return false;

        juce::MemoryBlock have, wanted;
        const auto want = KVRegularFile::open (source);
        return KVRegularFile::read (installed, size, have) == KVRegularFile::Status::ok
               && (size_t)size == have.getSize() && want != nullptr
               && want->readIntoMemoryBlock (wanted, (ssize_t)size) == (size_t)size && have == wanted;
    }

    enum class Outcome
    {
        inPlace,
        blocked,
        failed
    };

    /** What occupies `destination`: nothing, a regular file (directly or through a link), or
        something no file can be placed over (a folder, a dangling link, a device). */
    enum class Occupant
    {
        none,
        file,
        other
    };

    Occupant occupantOf (const juce::File& destination)
    {
        struct stat info;
        const auto path = destination.getFullPathName().toRawUTF8();

        if (::lstat (path, &info) != 0)
            return Occupant::none;
        if (S_ISREG (info.st_mode))
            return Occupant::file;
        return ::stat (path, &info) == 0 && S_ISREG (info.st_mode) ? Occupant::file : Occupant::other;
    }

    /** True when a file (or anything but a folder) stands where one of the folders above
        `destination` belongs. */
    bool isBelowAFile (const juce::File& destination)
    {
        for (auto f = destination.getParentDirectory(); f != f.getParentDirectory(); f = f.getParentDirectory())
            if (occupantOf (f) != Occupant::none && !isFolder (f.getFullPathName()))
                return true;
        return false;
    }

    Outcome installOne (const juce::File& file, const juce::File& destination)
    {
        const auto occupant = occupantOf (destination);

        if (occupant == Occupant::other)
            return Outcome::blocked;

        const auto replace = occupant == Occupant::file && isCutShortCopy (destination, file);

        if (occupant == Occupant::file && !replace)
            return Outcome::inPlace;

        if (!ensureDirectory (destination.getParentDirectory()))
            return isBelowAFile (destination) ? Outcome::blocked : Outcome::failed;

        juce::TemporaryFile temp (destination, vek::TemporaryFiles::siblingOf (destination));

        if (!copyCompletely (file, temp.getFile()))
            return Outcome::failed; // the temporary goes with `temp`

        // A cut-short copy is replaced whole; every other file is only ever added.
        const auto placed =
            replace ? temp.overwriteTargetFileWithTemporary() : placeWithoutReplacing (temp.getFile(), destination);
        temp.getFile().deleteFile(); // after a rename there is nothing left to delete
        return placed ? Outcome::inPlace : Outcome::failed;
    }
} // namespace

bool copyMissingFiles (const juce::File& source, const juce::File& target, juce::StringArray* blocked)
{
    if (!isFolder (source.getFullPathName()))
        return false;

    // Temporaries of an install a killed host left behind (old ones only: another instance may be
    // installing now).
    vek::TemporaryFiles::sweep (target, true, juce::RelativeTime::minutes (2), true);

    // Hidden files included; sorted so that an interrupted install always stops at the same place.
    auto files = source.findChildFiles (juce::File::findFiles, true, "*");
    files.sort();
    bool allInPlace = true;

    for (const auto& file : files)
    {
        const auto destination = target.getChildFile (file.getRelativePathFrom (source));

        switch (installOne (file, destination))
        {
            case Outcome::inPlace:
                break;
            case Outcome::blocked:
                // Only this file is missing; the user is told which, and the rest goes on.
                if (blocked == nullptr)
                    allInPlace = false;
                else
                    blocked->addIfNotAlreadyThere (destination.getFullPathName());
                break;
            case Outcome::failed:
                return false; // a write that fails here (a full disk) fails for the rest too
        }
    }

    return allInPlace;
}

bool install (const juce::File& installed, const juce::File& samplesTarget, const juce::File& presetsTarget,
              juce::StringArray* blocked)
{
    const auto path = installed.getFullPathName();

    if (path.isEmpty() || ::access (path.toRawUTF8(), F_OK) != 0)
        return true;

    return copyMissingFiles (installed.getChildFile ("Factory Samples"), samplesTarget, blocked)
           && copyMissingFiles (installed.getChildFile ("Presets/Factory"), presetsTarget, blocked);
}
} // namespace KVTrialFactoryContent

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

/** Makes a folder unwritable for the scope: by its mode, and for root (whom modes do not bind)
    by the file system's immutable flag. `active` is false when neither could be set. */
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (juce::File f) : folder (std::move (f))
    {
        const auto path = folder.getFullPathName();
        ::chmod (path.toRawUTF8(), 0555);
        if (::geteuid() == 0)
            immutable = std::system (("chattr +i " + path.quoted() + " 2>/dev/null").toRawUTF8()) == 0;
        active = ::geteuid() != 0 || immutable;
    }

    ~ReadOnlyFolder()
    {
        const auto path = folder.getFullPathName();
        if (immutable)
            std::system (("chattr -i " + path.quoted() + " 2>/dev/null").toRawUTF8());
        ::chmod (path.toRawUTF8(), 0755);
    }

    juce::File folder;
    bool immutable = false;
    bool active = false;
};

#pragma once

#include "library/KVTrialFactoryContent.h"
#include "shared/KVStorage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

/** A HOME and XDG_CONFIG_HOME of this run's own, removed at exit: the first start writes the
    factory content and the library files there, never into the user's folders. Call it before
    any static initialiser computes the per-user folders. */
inline void usePrivateHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string home = std::string (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tavorin-bench-home.XXXXXX";

    if (::mkdtemp (home.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }

    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::unsetenv ("XDG_MUSIC_DIR");

    static std::string removeAtExit;
    removeAtExit = home;
    std::atexit (
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all (removeAtExit, ignored);
        });
}

/** Installs the factory content of a built bundle where the plug-in's first start puts it (in the
    private HOME). False when the bundle holds none. */
inline bool installFactoryContent (const juce::File& bundle)
{
    const auto content = bundle.getChildFile ("Contents/Resources/Factory Content");
    const auto& storage = KVStorage::getInstance();
    return content.isDirectory()
           && KVTrialFactoryContent::install (content, storage.factorySamplesFolder,
                                              storage.presetsFolder.getChildFile ("Factory"));
}

#pragma once

// Gives a benchmark a HOME and XDG_CONFIG_HOME of its own, removed at exit: what the plug-in's
// first start writes (factory content, library files, presets) never reaches the user's folders.
// Include it in exactly one file of a benchmark: it runs before the static initialisers, which
// fix the per-user folders.

#include "library/KVTrialFactoryContent.h"
#include "shared/KVStorage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace benchHome
{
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

// The per-user folder is computed by a static initialiser: the private HOME must come first.
__attribute__ ((constructor (101), used)) inline void usePrivateHomeBeforeStaticInitialisers()
{
    usePrivateHome();
}

/** Installs the factory content of a built bundle where the plug-in's first start puts it (in the
    private HOME). False when the bundle holds none. */
inline bool installFactoryContent (const juce::File& bundle)
{
    const auto content = bundle.getChildFile ("Contents/Resources/Factory Content");
    const auto& storage = KVStorage::getInstance();
    return content.isDirectory()
           && KVTrialFactoryContent::install (content, storage.getFactorySamplesFolder(),
                                              storage.getPresetsFolder().getChildFile ("Factory"));
}
} // namespace benchHome

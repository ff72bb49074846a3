#pragma once

#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"

#include <cstdlib>
#include <memory>

/**
    An in-process plug-in keeps its files in the per-user folders, which are fixed when the process
    starts; the test runner points HOME into the build folder. Each test that builds a model starts
    and ends with those folders empty, and refuses to run (rather than touch a real home) when they
    are not the runner's. The runner starts tests of one executable in parallel processes that share
    the folders, so a test holds them alone while it runs.
*/
struct FreshStorage
{
    static bool available()
    {
        const auto* home = std::getenv ("HOME");
        return std::getenv ("TAVORIN_TEST") != nullptr && home != nullptr && juce::String (home).endsWith ("-home")
               && vek::FileUtils::storagePath.isAChildOf (juce::File (home))
               && KVStorage::getInstance().getLibraryFolder().isAChildOf (juce::File (home));
    }

    // Lock files are held per process, so several of these in one test share one hold.
    FreshStorage()
    {
        if (holders++ == 0)
        {
            // One lock per test home: other build folders run their own tests undisturbed.
            folders = std::make_unique<juce::InterProcessLock> (
                "tavorin-test-storage-" + juce::String::toHexString (juce::String (std::getenv ("HOME")).hashCode64()));
            folders->enter();
            clear();
        }
    }

    ~FreshStorage()
    {
        if (--holders == 0)
        {
            clear();
            folders->exit();
            folders.reset();
        }
    }

    static void clear()
    {
        if (!available())
            return;

        vek::FileUtils::storagePath.deleteRecursively();
        KVStorage::getInstance().getLibraryFolder().deleteRecursively();
    }

    static inline int holders = 0;
    static inline std::unique_ptr<juce::InterProcessLock> folders;
};

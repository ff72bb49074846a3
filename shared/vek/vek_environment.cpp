#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"

#include <cstdlib>

namespace
{
// The maker and product folder names of every per-user and library location.
const char* const makerFolder = "Zentrova";
const char* const productFolder = "Tavorin";

// The XDG base directories: XDG_CONFIG_HOME when it holds an absolute path, else ~/.config.
// (A relative value is to be ignored, as the base directory rules say.)
juce::File userConfigFolder()
{
    if (const auto* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (xdg));

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File makeStoragePath()
{
    // macOS adds "Application Support" below its Library folder; the Linux user configuration
    // folder is already the per-application place.
    return userConfigFolder().getChildFile (makerFolder).getChildFile (productFolder);
}
} // namespace

namespace vek::FileUtils
{
const juce::File storagePath = makeStoragePath();

juce::File factoryContentFolderOf (const juce::File& moduleFile)
{
    return moduleFile.getParentDirectory().getSiblingFile ("Resources").getChildFile ("Factory Content");
}

juce::File factoryContentFolder()
{
    return factoryContentFolderOf (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}
} // namespace vek::FileUtils

KVStorage::KVStorage()
    : libraryFolder (juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                         .getChildFile (makerFolder)
                         .getChildFile (productFolder)),
      factorySamplesFolder (libraryFolder.getChildFile ("Factory Samples")),
      presetsFolder (makeStoragePath().getChildFile ("Presets")) // same as storagePath, whatever the init order
{
}

const KVStorage& KVStorage::getInstance()
{
    static const KVStorage instance;
    return instance;
}

#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"

#include <cstdlib>

namespace
{
// The maker and product folder names of every per-user and library location.
const char* const makerFolder = "Zentrova";
const char* const productFolder = "Tavorin";

juce::File makeStoragePath()
{
    return vek::FileUtils::storagePathFor (std::getenv ("XDG_CONFIG_HOME"));
}
} // namespace

namespace vek::FileUtils
{
juce::File storagePathFor (const char* xdgConfigHome)
{
    // The XDG base directories: XDG_CONFIG_HOME when it holds an absolute path (a relative one
    // is to be ignored), else ~/.config. macOS adds "Application Support" below its Library
    // folder; the Linux configuration folder is already the per-application place.
    const auto config = xdgConfigHome != nullptr && xdgConfigHome[0] == '/'
                            ? juce::File (juce::CharPointer_UTF8 (xdgConfigHome))
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return config.getChildFile (makerFolder).getChildFile (productFolder);
}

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

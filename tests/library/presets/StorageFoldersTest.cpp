// The per-user data folder follows the XDG base directories.
#include "shared/vek/FileUtils.h"

#include <gtest/gtest.h>

TEST (StorageFolders, ThePerUserFolderHonoursAnAbsoluteXdgConfigHome)
{
    const auto fallback =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/Zentrova/Tavorin");

    EXPECT_EQ (vek::FileUtils::storagePathFor ("/srv/conf"), juce::File ("/srv/conf/Zentrova/Tavorin"));
    EXPECT_EQ (vek::FileUtils::storagePathFor ("/srv/conf/"), juce::File ("/srv/conf/Zentrova/Tavorin"));

    // Unset, empty or relative values are ignored, as the base directory rules say.
    for (const char* value : { (const char*)nullptr, "", "relative/conf", "~/conf" })
        EXPECT_EQ (vek::FileUtils::storagePathFor (value), fallback) << (value != nullptr ? value : "unset");
}

// A first start whose configuration folder is full or read-only, with factory content installed
// beside the plug-in: every step that writes there fails, and the user is told once, with the
// preset-system message. The start after the folder takes writes again repairs everything
// quietly. Each start runs in a process of its own (this executable, placed in a bundle's layout
// with installed factory content beside it), since the per-user folders are fixed when a process
// starts.
#include "core/KVProcessor.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const expectVariable = "TAVORIN_CONFIG_MESSAGES";
const juce::String presetSystemText =
    "Failed to create preset system on your drive.\r\nPlease contact support if the problem persists.";

/** What the start left in the configuration folder: every file, relative, one a line. */
juce::String filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names.joinIntoString ("\n");
}

/** A bundle's layout in a folder of its own: this executable (linked, or copied across file
    systems) in Contents/<arch>, factory content made here in Contents/Resources, and an empty
    configuration folder. */
struct BundleLayout
{
    BundleLayout()
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        executable = folder.getChildFile ("Contents/x86_64-linux").getChildFile (self.getFileName());
        const auto content = folder.getChildFile ("Contents/Resources/Factory Content");
        made = executable.getParentDirectory().createDirectory()
               && (::link (self.getFullPathName().toRawUTF8(), executable.getFullPathName().toRawUTF8()) == 0
                   || self.copyFileTo (executable))
               && content.getChildFile ("Factory Samples/Made Here.wav").create()
               && content.getChildFile ("Factory Samples/Made Here.wav").replaceWithText ("RIFF")
               && content.getChildFile ("Presets/Factory/Made Here.kvq").create()
               && content.getChildFile ("Presets/Factory/Made Here.kvq").replaceWithText ("<preset/>")
               && config.createDirectory();
    }

    ~BundleLayout()
    {
        ::umount2 (config.getFullPathName().toRawUTF8(), MNT_DETACH);
        ::chmod (config.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    // Beside the test home, on the file system of the build folder, so that the link works.
    const juce::File folder{ juce::File (juce::CharPointer_UTF8 (std::getenv ("HOME")))
                                 .getSiblingFile ("config-layout-" + juce::String (::getpid())) };
    const juce::File config = folder.getChildFile ("config");
    juce::File executable;
    bool made = false;
};

/** Runs the start in a process of its own with this configuration folder; the child checks that
    it raised the preset-system message `messages` times. */
juce::String runStart (const BundleLayout& layout, int messages, bool& passed)
{
    juce::ChildProcess child;
    passed = false;
    if (!child.start (juce::StringArray{ "/bin/sh", "-c",
                                         "ulimit -c 0 && exec env XDG_CONFIG_HOME=\"$1\" "
                                             + juce::String (expectVariable) + "=" + juce::String (messages)
                                             + " \"$0\" --gtest_filter=FullConfigFolderChild.* "
                                               "--gtest_also_run_disabled_tests",
                                         layout.executable.getFullPathName(), layout.config.getFullPathName() }))
        return "the start did not run";
    const auto output = child.readAllProcessOutput();
    passed = KVTest::exitCodeOnceEnded (child) == 0 && output.contains ("[  PASSED  ] 1 test.");
    return output;
}

/** Fills the file system of `folder` until a write fails for want of space. */
bool fill (const juce::File& folder)
{
    const auto path = folder.getChildFile ("filler").getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block (4096, 'x');
    while (::write (fd, block.data(), block.size()) > 0)
    {
    }
    const auto full = errno == ENOSPC;
    ::close (fd);
    return full;
}

struct Refusal
{
    const char* name;
    /** Makes the configuration folder refuse writes; false with the reason when it cannot here. */
    bool (*make) (const juce::File& config, std::string& why);
    /** Makes it take writes again. */
    bool (*lift) (const juce::File& config);
    /** The files the failed start leaves there: nothing written in part, no temporaries. */
    const char* left;
};

const Refusal refusals[] = {
    { "Full",
      [] (const juce::File& config, std::string& why)
      {
          if (::geteuid() != 0)
              return (why = "needs root to mount a small tmpfs"), false;
          if (::mount ("tmpfs", config.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") != 0)
              return (why = "cannot mount a tmpfs here: " + std::string (std::strerror (errno))), false;
          return fill (config) || ((why = "the tmpfs did not fill up"), false);
      },
      [] (const juce::File& config) { return config.getChildFile ("filler").deleteFile(); },
      // The first run's marker takes no space; it goes once an instance has played.
      "Zentrova/Tavorin/Presets/.first-run\nfiller" },
    { "ReadOnly",
      [] (const juce::File& config, std::string& why)
      {
          // Root writes through a folder's permissions: only a read-only mount refuses it.
          if (::geteuid() != 0)
              return ::chmod (config.getFullPathName().toRawUTF8(), 0555) == 0
                     || ((why = "cannot make the folder read-only"), false);
          if (::mount ("tmpfs", config.getFullPathName().toRawUTF8(), "tmpfs", MS_RDONLY, "size=1m") != 0)
              return (why = "cannot mount a tmpfs here: " + std::string (std::strerror (errno))), false;
          return true;
      },
      [] (const juce::File& config)
      {
          if (::geteuid() != 0)
              return ::chmod (config.getFullPathName().toRawUTF8(), 0755) == 0;
          return ::mount ("tmpfs", config.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT, "size=1m") == 0;
      },
      "" },
};

void PrintTo (const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class FullConfigFolder : public ::testing::TestWithParam<Refusal>
{
};
} // namespace

// The start itself, run only as the child process the test below starts.
TEST (FullConfigFolderChild, DISABLED_StartsOnce)
{
    const auto* expected = std::getenv (expectVariable);
    const auto* config = std::getenv ("XDG_CONFIG_HOME");
    ASSERT_TRUE (expected != nullptr && config != nullptr) << "run by FullConfigFolder only";
    ASSERT_TRUE (vek::FileUtils::storagePath.isAChildOf (juce::File (juce::CharPointer_UTF8 (config))));

    KVProcessor p;
    KVTest::flushMessages();
    int told = 0;
    for (const auto& m : p.getManager().getPopupController().getOpenMessages())
    {
        if (m.type != KVPopupType::presetSystemFailed)
            continue;
        ++told;
        EXPECT_EQ (m.text, juce::String());
    }
    EXPECT_EQ (told, std::atoi (expected));
    EXPECT_EQ (KVPopupContent::of (KVPopupType::presetSystemFailed).lead, presetSystemText);
    EXPECT_EQ (KVPopupContent::titleOf (KVPopupType::presetSystemFailed), "Error");
}

TEST_P (FullConfigFolder, AFirstStartSaysSoOnceAndTheNextRepairs)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    FreshStorage storage; // the sample library's folders, in the runner's home
    const BundleLayout layout;
    ASSERT_TRUE (layout.made);
    std::string why;
    if (!GetParam().make (layout.config, why))
        GTEST_SKIP() << why;

    bool passed = false;
    auto output = runStart (layout, 1, passed);
    EXPECT_TRUE (passed) << output;
    const auto presets = layout.config.getChildFile ("Zentrova/Tavorin/Presets");
    EXPECT_EQ (filesBelow (layout.config), GetParam().left);

    ASSERT_TRUE (GetParam().lift (layout.config));
    output = runStart (layout, 0, passed);
    EXPECT_TRUE (passed) << output;
    EXPECT_TRUE (presets.getChildFile ("Factory/INIT.kvq").existsAsFile());
    EXPECT_TRUE (presets.getChildFile ("Factory/Made Here.kvq").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (FirstStart, FullConfigFolder, ::testing::ValuesIn (refusals),
                          [] (const auto& info) { return std::string (info.param.name); });

// Installing factory content: only what is missing is copied, nothing existing is replaced, and
// no partial file ever carries a final name.
#include "library/KVTrialFactoryContent.h"
#include "tests/library/presets/ReadOnlyFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Makes the parent folders first, so callers can name a file deep in a tree that does not exist
// yet. A failed ASSERT ends this helper and marks the test as failed, but the caller goes on.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

// Lists files in subfolders and hidden ones too, so a forgotten temporary file shows up in every
// comparison. Folders are not listed. The sort respects case, which puts ".hidden" before "Bass"
// and "Drums", and a folder that does not exist gives an empty list.
juce::StringArray relativeFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// A small content tree of three samples and two presets, with targets that do not exist until
// something creates them. The temporary folder is declared first because the paths after it are
// built from it.
struct Installed
{
    KVTest::TempFolder temp;
    juce::File source = temp / "Factory Content";
    juce::File samples = temp / "user/Factory Samples";
    juce::File presets = temp / "user/Presets/Factory";

    Installed()
    {
        write (source.getChildFile ("Factory Samples/Drums/Beat 01.wav"), "beat");
        write (source.getChildFile ("Factory Samples/Bass/Deep/Sub 01.wav"), "sub");
        write (source.getChildFile ("Factory Samples/.hidden"), "hidden");
        write (source.getChildFile ("Presets/Factory/Groove - 110bpm.kvq"), "groove");
        write (source.getChildFile ("Presets/Factory/Calm - 90bpm.kvq"), "calm");
    }

    // Passes no list for blocked paths, and in this form a blocked file makes the call return
    // false. With a list the same situation is reported there and the call returns true.
    bool install() const { return KVTrialFactoryContent::install (source, samples, presets); }
};
} // namespace

TEST (KVTrialFactoryContent, CopiesEveryMissingFileWithItsFoldersAndNoTemporaryFiles)
{
    Installed c;
    ASSERT_TRUE (c.install());
    EXPECT_EQ (relativeFiles (c.samples),
               juce::StringArray ({ ".hidden", "Bass/Deep/Sub 01.wav", "Drums/Beat 01.wav" }));
    EXPECT_EQ (relativeFiles (c.presets), juce::StringArray ({ "Calm - 90bpm.kvq", "Groove - 110bpm.kvq" }));
    EXPECT_EQ (c.samples.getChildFile ("Bass/Deep/Sub 01.wav").loadFileAsString(), "sub");
}

// What stands in the target decides: a file with other content stays, and one the user deleted is
// simply missing and is copied again.
TEST (KVTrialFactoryContent, ChangedFilesStayAndDeletedOnesComeBack)
{
    Installed c;
    ASSERT_TRUE (c.install());
    write (c.presets.getChildFile ("Groove - 110bpm.kvq"), "my own groove");
    ASSERT_TRUE (c.presets.getChildFile ("Calm - 90bpm.kvq").deleteFile());

    ASSERT_TRUE (c.install());
    EXPECT_EQ (c.presets.getChildFile ("Groove - 110bpm.kvq").loadFileAsString(), "my own groove");
    EXPECT_EQ (c.presets.getChildFile ("Calm - 90bpm.kvq").loadFileAsString(), "calm");
}

// No content folder, or an empty path for it, means there is nothing to install. That is success,
// and the target folders are not even created.
TEST (KVTrialFactoryContent, AnInstalledFolderThatIsMissingIsNoFailure)
{
    KVTest::TempFolder temp;
    EXPECT_TRUE (KVTrialFactoryContent::install (temp / "nothing here", temp / "s", temp / "p"));
    EXPECT_TRUE (KVTrialFactoryContent::install ({}, temp / "s", temp / "p"));
    EXPECT_FALSE ((temp / "s").exists());
}

// Unlike a source that is missing altogether, a source lacking one of its two parts is an error.
// The two blocks also fix the order: samples come first, so they are in place when the presets
// fail, and without them no preset folder is made.
TEST (KVTrialFactoryContent, AMissingPartOfTheInstalledContentFails)
{
    {
        Installed c;
        ASSERT_TRUE (c.source.getChildFile ("Presets/Factory").deleteRecursively());
        EXPECT_FALSE (c.install()) << "no factory presets shipped";
        EXPECT_TRUE (c.samples.getChildFile ("Drums/Beat 01.wav").existsAsFile());
    }
    {
        Installed c;
        ASSERT_TRUE (c.source.getChildFile ("Factory Samples").deleteRecursively());
        EXPECT_FALSE (c.install()) << "no factory samples shipped";
        EXPECT_FALSE (c.presets.exists()) << "the presets wait for the samples";
    }
}

TEST (KVTrialFactoryContent, AFolderWhereAFileBelongsFailsTheCallAndTheRestIsInstalled)
{
    Installed c;
    // A folder takes the name that the preset file needs. It is neither removed nor filled, and
    // Groove is installed all the same.
    ASSERT_TRUE (c.presets.getChildFile ("Calm - 90bpm.kvq").createDirectory());
    EXPECT_FALSE (c.install());
    EXPECT_TRUE (c.presets.getChildFile ("Calm - 90bpm.kvq").isDirectory());
    EXPECT_EQ (relativeFiles (c.presets), juce::StringArray ({ "Groove - 110bpm.kvq" }))
        << "no temporary file is left behind";
}

// Whatever stands where a factory file belongs, the install goes past it, names it, and places
// everything else.
TEST (KVTrialFactoryContent, BlockedPathsAreNamedAndPassedOver)
{
    // The block function runs on a fresh tree before the install, and blockedRelative names the
    // one file that cannot be placed because of it.
    struct Case
    {
        const char* what;
        std::function<void (const Installed&)> block;
        juce::String blockedRelative; // below the samples target
    };
    const Case cases[] = {
        { "a folder", [] (const Installed& c) { c.samples.getChildFile ("Drums/Beat 01.wav").createDirectory(); },
          "Drums/Beat 01.wav" },
        { "a dangling link",
          [] (const Installed& c)
          {
              // Creating a link does not create its parent folder, so Drums is made first.
              c.samples.getChildFile ("Drums").createDirectory();
              // The link stands where the sample belongs and points to "gone", which does not
              // exist. A check that follows the link finds nothing there, although the name is
              // taken.
              c.samples.getChildFile ("gone").createSymbolicLink (c.samples.getChildFile ("Drums/Beat 01.wav"), true);
          },
          "Drums/Beat 01.wav" },
        { "a file where a folder belongs", [] (const Installed& c) { write (c.samples.getChildFile ("Bass"), "x"); },
          "Bass/Deep/Sub 01.wav" },
    };

    for (const auto& k : cases)
    {
        Installed c;
        k.block (c);
        juce::StringArray blocked;
        // Returns true in spite of the blocked file because a list was given to receive it.
        EXPECT_TRUE (KVTrialFactoryContent::install (c.source, c.samples, c.presets, &blocked)) << k.what;
        // The list holds the full path of the file that could not be placed, not of what is in the
        // way: a plain file at Bass is reported as Bass/Deep/Sub 01.wav.
        EXPECT_EQ (blocked, juce::StringArray (c.samples.getChildFile (k.blockedRelative).getFullPathName())) << k.what;
        EXPECT_EQ (relativeFiles (c.presets), juce::StringArray ({ "Calm - 90bpm.kvq", "Groove - 110bpm.kvq" }))
            << k.what << ": the presets come after the blocked sample";
        EXPECT_TRUE (c.samples.getChildFile (".hidden").existsAsFile()) << k.what;
    }
}

// A target that matches the beginning of its source counts as a copy cut short and is replaced:
// "gro" begins "groove", and an empty file begins anything. "bxyz" departs from "beat" at its
// second byte, so it is taken as the user's and stays.
TEST (KVTrialFactoryContent, ACopyCutShortIsReplacedAndAChangedOneStays)
{
    Installed c;
    ASSERT_TRUE (c.install());
    const auto groove = c.presets.getChildFile ("Groove - 110bpm.kvq");
    const auto calm = c.presets.getChildFile ("Calm - 90bpm.kvq");
    const auto beat = c.samples.getChildFile ("Drums/Beat 01.wav");
    write (groove, "gro"); // the first bytes only
    write (calm, "");      // nothing written at all
    write (beat, "bxyz");  // shorter, but not the source's start: the user's own

    ASSERT_TRUE (c.install());
    EXPECT_EQ (groove.loadFileAsString(), "groove");
    EXPECT_EQ (calm.loadFileAsString(), "calm");
    EXPECT_EQ (beat.loadFileAsString(), "bxyz");
}

// Temporary files are removed by age, not merely by name, since another instance may be writing
// one at this moment.
TEST (KVTrialFactoryContent, TemporariesOfAKilledInstallAreSweptAndYoungOnesKept)
{
    Installed c;
    const auto old = c.samples.getChildFile ("Drums/Beat 01_temp3f2a.wav");
    const auto young = c.samples.getChildFile ("Drums/.Beat 01.wav.0000abcd.partial");
    write (old, "be");
    write (young, "b");
    // Both files were written just now, so the old one needs its time set back by two hours to
    // pass the age limit.
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    ASSERT_TRUE (c.install());
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.exists()) << "may belong to another instance installing now";
}

TEST (KVTrialFactoryContent, AFolderThatCannotBeWrittenLeavesNoPartialFile)
{
    Installed c;
    // The folder has to exist before it can be made read-only.
    ASSERT_TRUE (c.presets.createDirectory());
    ReadOnlyFolder readOnly (c.presets);
    if (!readOnly.active)
        GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_FALSE (c.install());
    EXPECT_EQ (relativeFiles (c.presets), juce::StringArray());
}

// Succeeds when the path ends up as a folder. A file at the path or anywhere above it, or an empty
// path, gives false.
TEST (KVTrialFactoryContent, EnsureDirectoryCreatesParentsAndRefusesFiles)
{
    KVTest::TempFolder temp;
    EXPECT_TRUE (KVTrialFactoryContent::ensureDirectory (temp / "a/b/c"));
    EXPECT_TRUE ((temp / "a/b/c").isDirectory());
    write (temp / "file", "x");
    EXPECT_FALSE (KVTrialFactoryContent::ensureDirectory (temp / "file"));
    EXPECT_FALSE (KVTrialFactoryContent::ensureDirectory (temp / "file/below"));
    EXPECT_FALSE (KVTrialFactoryContent::ensureDirectory ({}));
}

// An installer that loses the race for a file must treat the winner's copy as installed, otherwise
// failures would rise above 0.
TEST (KVTrialFactoryContent, SeveralInstallersAtOnceEndWithOneCompleteCopy)
{
    Installed c;
    // Files of 60000 bytes and more make it likelier that the four copies overlap. Loop i holds
    // 20000 + i repeats of three letters, and the size check below expects the same sum, 60117
    // bytes for the last one.
    for (int i = 0; i < 40; ++i)
        write (c.source.getChildFile ("Factory Samples/Many/Loop " + juce::String (i) + ".wav"),
               juce::String::repeatedString ("abc", 20000 + i));

    std::vector<std::thread> installers;
    std::atomic<int> failures{ 0 };
    // The threads share c but only read its paths. The failure count is the one value they write,
    // hence atomic.
    for (int i = 0; i < 4; ++i)
        installers.emplace_back ([&] { failures += c.install() ? 0 : 1; });
    for (auto& t : installers)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (c.samples.getChildFile ("Many/Loop " + juce::String (i) + ".wav").getSize(), 60000 + 3 * i);
    // The 40 loops and the 3 samples of the fixture. A temporary file left by any thread would
    // raise the number.
    EXPECT_EQ (relativeFiles (c.samples).size(), 43);
}

// The parameter forces one way of naming the file, so the later ways are exercised even where the
// first would have worked.
class Placing : public ::testing::TestWithParam<KVTrialFactoryContent::Placement>
{
};

// Each way of naming the copy, as on a file system that lacks the ways before it.
TEST_P (Placing, NamesANewFileAndNeverReplacesAnExistingOne)
{
    KVTest::TempFolder temp;
    // Makes a finished copy under a random name, ready to be given its final one, so successive
    // copies do not meet.
    const auto copy = [&] (const juce::String& text)
    {
        const auto f = temp / ("copy_temp" + juce::String (juce::Random::getSystemRandom().nextInt()));
        write (f, text);
        return f;
    };

    const auto target = temp / "target.kvq";
    EXPECT_TRUE (KVTrialFactoryContent::placeWithoutReplacing (copy ("first"), target, GetParam()));
    EXPECT_EQ (target.loadFileAsString(), "first");

    EXPECT_TRUE (KVTrialFactoryContent::placeWithoutReplacing (copy ("second"), target, GetParam()))
        << "a file that is there counts as installed";
    // The call succeeded, yet the content is still "first": success means that a file is there,
    // not that this copy became it.
    EXPECT_EQ (target.loadFileAsString(), "first");

    ASSERT_TRUE ((temp / "folder.kvq").createDirectory());
    // A folder at the target is no installed file, so the call fails and the folder stays.
    EXPECT_FALSE (KVTrialFactoryContent::placeWithoutReplacing (copy ("third"), temp / "folder.kvq", GetParam()));
    EXPECT_TRUE ((temp / "folder.kvq").isDirectory());
}

INSTANTIATE_TEST_SUITE_P (KVTrialFactoryContent, Placing,
                          ::testing::Values (KVTrialFactoryContent::Placement::hardLink,
                                             KVTrialFactoryContent::Placement::renameNoReplace,
                                             KVTrialFactoryContent::Placement::plainRename));

namespace
{
/** A disk that fills up: a small tmpfs where the test may mount one (root), else a limit on the
    size of any file this process writes (writes past it fail as on a full disk). */
class SmallDisk
{
public:
    SmallDisk (const juce::File& folder, bool useTmpfs) : mountPoint (folder)
    {
        if (useTmpfs)
        {
            // The conditions run from left to right and stop at the first that fails, so mount is
            // tried only as root and on an existing folder. A result of 0 from the command means
            // it is mounted. The path is quoted because it may contain spaces.
            mounted = ::geteuid() == 0 && folder.createDirectory()
                      && std::system (
                             ("mount -t tmpfs -o size=512k tmpfs " + folder.getFullPathName().quoted() + " 2>/dev/null")
                                 .toRawUTF8())
                             == 0;
            active = mounted;
            return;
        }
        ::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // Lowers the soft limit and keeps the hard one, so the process may raise it again later
        // without special rights. At 150 KB the loops of 100 and 130 KB still fit and the one of
        // 160 KB does not. The ignored signal matters: by default it would end the process, while
        // now the write returns an error.
        rlimit small = saved;
        small.rlim_cur = 150 * 1024;
        active = ::setrlimit (RLIMIT_FSIZE, &small) == 0;
    }

    /** Space again, as at the next start after the user freed some. */
    void grow()
    {
        // A remount changes the size and keeps the files already there, so the second install
        // meets what the first one placed.
        if (mounted)
            std::system (("mount -o remount,size=8m " + mountPoint.getFullPathName().quoted()).toRawUTF8());
        else
            ::setrlimit (RLIMIT_FSIZE, &saved);
    }

    ~SmallDisk()
    {
        if (mounted)
            std::system (("umount " + mountPoint.getFullPathName().quoted()).toRawUTF8());
        else
            ::setrlimit (RLIMIT_FSIZE, &saved);
    }

    // False means that no limit is in force, and the test has to skip.
    bool active = false;

private:
    juce::File mountPoint;
    bool mounted = false;
    rlimit saved{};
};

// The parameter chooses the kind of disk: true for the tmpfs, false for the file size limit.
class FullDisk : public ::testing::TestWithParam<bool>
{
};
} // namespace

// A write the disk refuses fails the install; no file is placed incomplete, and the next install
// with space completes the content.
TEST_P (FullDisk, NoFileIsPlacedIncompleteAndTheNextStartCompletesTheInstall)
{
    KVTest::TempFolder temp;
    const auto source = temp / "Factory Content";
    for (int i = 0; i < 8; ++i)
    {
        // The sizes run from 100 KB to 310 KB in steps of 30, 1640 KB together. That is more than
        // the 512 KB tmpfs holds, and most of the files are larger than the 150 KB limit.
        juce::MemoryBlock data ((size_t)(100 + 30 * i) * 1024);
        // The pattern starts at a different value in each file, so a comparison notices mixed-up
        // files as well as short ones.
        for (size_t b = 0; b < data.getSize(); ++b)
            data[b] = (char)(b * 7 + (size_t)i);
        const auto f = source.getChildFile ("Factory Samples/Loop " + juce::String (i) + ".wav");
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
    }
    write (source.getChildFile ("Presets/Factory/Groove.kvq"), "groove");

    const auto disk = temp / "disk";
    ASSERT_TRUE (disk.createDirectory());
    // Comes after the source files are written, because the size limit holds for the whole process
    // and would cut them short too. Being declared after temp, it is also destroyed first, so the
    // disk is unmounted before its folder is deleted.
    SmallDisk small (disk, GetParam());
    if (!small.active)
        GTEST_SKIP() << "cannot make a small disk here";

    const auto install = [&]
    { return KVTrialFactoryContent::install (source, disk.getChildFile ("s"), disk.getChildFile ("p")); };
    // Runs after both installs. The search includes hidden files, so a leftover temporary is seen,
    // and each placed file is compared with its source byte by byte rather than by size.
    const auto checkPlacedFilesAreWhole = [&]
    {
        for (const auto& f : disk.getChildFile ("s").findChildFiles (juce::File::findFiles, true, "*"))
        {
            EXPECT_FALSE (f.getFileName().startsWithChar ('.')) << "temporary left: " << f.getFullPathName();
            juce::MemoryBlock have, want;
            f.loadFileAsData (have);
            source.getChildFile ("Factory Samples/" + f.getFileName()).loadFileAsData (want);
            EXPECT_TRUE (have == want) << f.getFileName() << " placed incomplete";
        }
    };

    EXPECT_FALSE (install());
    checkPlacedFilesAreWhole();
    // At least one loop must be absent, which shows that the disk really did refuse a write and
    // the check above was not met by a complete install.
    EXPECT_LT (disk.getChildFile ("s").getNumberOfChildFiles (juce::File::findFiles), 8);

    small.grow();
    EXPECT_TRUE (install());
    checkPlacedFilesAreWhole();
    // Completes the set without clearing the folder in between: files from the first attempt
    // remain and the missing ones are added.
    EXPECT_EQ (disk.getChildFile ("s").getNumberOfChildFiles (juce::File::findFiles), 8);
    EXPECT_EQ (disk.getChildFile ("p/Groove.kvq").loadFileAsString(), "groove");
}

// Names the two runs after the way the disk is limited, so a failure or a skip can be told apart
// in the report.
INSTANTIATE_TEST_SUITE_P (KVTrialFactoryContent, FullDisk, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Tmpfs" : "FileSizeLimit"; });

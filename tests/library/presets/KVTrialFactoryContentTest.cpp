// Installing factory content: only what is missing is copied, nothing existing is replaced, and
// no partial file ever carries a final name.
#include "library/KVTrialFactoryContent.h"
#include "tests/library/presets/ReadOnlyFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

juce::StringArray relativeFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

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

TEST (KVTrialFactoryContent, AnInstalledFolderThatIsMissingIsNoFailure)
{
    KVTest::TempFolder temp;
    EXPECT_TRUE (KVTrialFactoryContent::install (temp / "nothing here", temp / "s", temp / "p"));
    EXPECT_TRUE (KVTrialFactoryContent::install ({}, temp / "s", temp / "p"));
    EXPECT_FALSE ((temp / "s").exists());
}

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

TEST (KVTrialFactoryContent, AFolderWhereAFileBelongsFailsTheCall)
{
    Installed c;
    ASSERT_TRUE (c.presets.getChildFile ("Calm - 90bpm.kvq").createDirectory());
    EXPECT_FALSE (c.install());
    EXPECT_TRUE (c.presets.getChildFile ("Calm - 90bpm.kvq").isDirectory());
    EXPECT_EQ (relativeFiles (c.presets), juce::StringArray()) << "no temporary file is left behind";
}

TEST (KVTrialFactoryContent, AFolderThatCannotBeWrittenLeavesNoPartialFile)
{
    Installed c;
    ASSERT_TRUE (c.presets.createDirectory());
    ReadOnlyFolder readOnly (c.presets);
    if (!readOnly.active)
        GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_FALSE (c.install());
    EXPECT_EQ (relativeFiles (c.presets), juce::StringArray());
}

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

TEST (KVTrialFactoryContent, SeveralInstallersAtOnceEndWithOneCompleteCopy)
{
    Installed c;
    for (int i = 0; i < 40; ++i)
        write (c.source.getChildFile ("Factory Samples/Many/Loop " + juce::String (i) + ".wav"),
               juce::String::repeatedString ("abc", 20000 + i));

    std::vector<std::thread> installers;
    std::atomic<int> failures{ 0 };
    for (int i = 0; i < 4; ++i)
        installers.emplace_back ([&] { failures += c.install() ? 0 : 1; });
    for (auto& t : installers)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (c.samples.getChildFile ("Many/Loop " + juce::String (i) + ".wav").getSize(), 60000 + 3 * i);
    EXPECT_EQ (relativeFiles (c.samples).size(), 43);
}

class Placing : public ::testing::TestWithParam<KVTrialFactoryContent::Placement>
{
};

// Each way of naming the copy, as on a file system that lacks the ways before it.
TEST_P (Placing, NamesANewFileAndNeverReplacesAnExistingOne)
{
    KVTest::TempFolder temp;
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
    EXPECT_EQ (target.loadFileAsString(), "first");

    ASSERT_TRUE ((temp / "folder.kvq").createDirectory());
    EXPECT_FALSE (KVTrialFactoryContent::placeWithoutReplacing (copy ("third"), temp / "folder.kvq", GetParam()));
    EXPECT_TRUE ((temp / "folder.kvq").isDirectory());
}

INSTANTIATE_TEST_SUITE_P (KVTrialFactoryContent, Placing,
                          ::testing::Values (KVTrialFactoryContent::Placement::hardLink,
                                             KVTrialFactoryContent::Placement::renameNoReplace,
                                             KVTrialFactoryContent::Placement::plainRename));

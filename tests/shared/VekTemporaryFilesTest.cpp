// Temporaries: named so no listing takes them for content, and swept once they are old.
#include "shared/vek/TemporaryFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace T = vek::TemporaryFiles;

TEST (VekTemporaryFiles, ASiblingIsHiddenKeepsNoContentExtensionAndIsKnownAsTemporary)
{
    const juce::File target ("/some/folder/Groove - 110bpm.kvq");
    const auto a = T::siblingOf (target), b = T::siblingOf (target);

    EXPECT_EQ (a.getParentDirectory(), target.getParentDirectory());
    EXPECT_TRUE (a.getFileName().startsWith (".Groove - 110bpm.kvq."));
    EXPECT_EQ (a.getFileExtension(), ".partial");
    EXPECT_NE (a, b);
    EXPECT_TRUE (T::isTemporaryName (a.getFileName()));
}

// Several installers name temporaries for the same target at once, each on a thread of its own:
// two equal names would have them write, place and delete one file.
TEST (VekTemporaryFiles, SiblingsNamedOnSeveralThreadsAtOnceAreAllDifferent)
{
    const juce::File target ("/some/folder/Loop.wav");
    constexpr int threads = 8, each = 4000;
    std::vector<std::vector<juce::String>> names ((size_t)threads);
    std::atomic<int> ready{ 0 };
    std::vector<std::thread> namers;
    for (int t = 0; t < threads; ++t)
        namers.emplace_back (
            [&, t]
            {
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield(); // all start together
                for (int i = 0; i < each; ++i)
                    names[(size_t)t].push_back (T::siblingOf (target).getFileName());
            });
    for (auto& n : namers)
        n.join();

    std::set<juce::String> distinct;
    for (const auto& list : names)
        distinct.insert (list.begin(), list.end());
    EXPECT_EQ (distinct.size(), (size_t)(threads * each));
}

// A target whose name takes all of a file name's 255 bytes still gets a temporary the file system
// stores, cut at a whole character, and the write through it lands under the target's name.
TEST (VekTemporaryFiles, AFullLengthNameStillGetsATemporaryThatCanBeWritten)
{
    KVTest::TempFolder temp;
    for (const auto* character : { "a", "\xc3\xa9", "\xe6\x97\xa5" })
    {
        const juce::String c (juce::CharPointer_UTF8{ character });
        auto name = juce::String::repeatedString (c, 251 / (int)c.getNumBytesAsUTF8());
        while (name.getNumBytesAsUTF8() + 4 < 255)
            name += "x";
        const auto target = temp.get().getChildFile (name + ".kvq");
        ASSERT_EQ (target.getFileName().getNumBytesAsUTF8(), 255u);

        const auto sibling = T::siblingOf (target);
        EXPECT_LE (sibling.getFileName().getNumBytesAsUTF8(), 255u) << c;
        EXPECT_TRUE (T::isTemporaryName (sibling.getFileName())) << c;
        EXPECT_TRUE (sibling.getFileName().startsWith ("." + name.substring (0, 50))) << c;

        juce::TemporaryFile write (target, sibling);
        ASSERT_TRUE (write.getFile().appendText ("preset")) << c; // written in place, as our writers do
        ASSERT_TRUE (write.overwriteTargetFileWithTemporary()) << c;
        EXPECT_EQ (target.loadFileAsString(), "preset");
    }
}

TEST (VekTemporaryFiles, KnowsTemporaryNamesAndNothingElse)
{
    struct Case
    {
        const char* name;
        bool hiddenOnly, alsoVisible;
    };
    const Case cases[] = {
        { ".Beat.kvq.0a1b2c3d.partial", true, true },
        { ".Beat_temp1a2b3c4d.kvq", true, true }, // earlier versions' hidden temporaries
        { "Beat 01_temp7fff.wav", false, true },  // an interrupted install's visible copy
        { "Beat 01.wav", false, false },
        { ".hidden", false, false },
        { ".partial", false, false },
        { ".Beat.kvq.partial", false, false }, // no tag
        { ".Beat.kvq.0a1b2c3g.partial", false, false },
        { "Beat_template.wav", false, false }, // "_temp" followed by more than hex digits
        { "_temp12.wav", false, false },       // no name before the marker
        { "My_temp.wav", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (T::isTemporaryName (c.name), c.hiddenOnly) << c.name;
        EXPECT_EQ (T::isTemporaryName (c.name, true), c.alsoVisible) << c.name;
    }
}

TEST (VekTemporaryFiles, SweepDeletesOnlyOldTemporaries)
{
    KVTest::TempFolder temp;
    const auto make = [&] (const juce::String& path, bool old)
    {
        const auto f = temp / path;
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (f.replaceWithText ("x"));
        if (old)
            EXPECT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        return f;
    };

    const auto oldTemp = make ("a/.P.kvq.00000001.partial", true);
    const auto youngTemp = make ("a/.P.kvq.00000002.partial", false); // another instance writing now
    const auto content = make ("a/P.kvq", true);
    const auto deep = make ("a/b/.Q.kvq.00000003.partial", true);
    const auto visible = make ("a/Q_temp12ab.wav", true);

    EXPECT_EQ (T::sweep (temp / "a", false, juce::RelativeTime::minutes (2)), 1);
    EXPECT_FALSE (oldTemp.exists());
    EXPECT_TRUE (youngTemp.exists());
    EXPECT_TRUE (content.exists());
    EXPECT_TRUE (deep.exists()) << "not recursive";
    EXPECT_TRUE (visible.exists()) << "visible names only when asked";

    EXPECT_EQ (T::sweep (temp / "a", true, juce::RelativeTime::minutes (2), true), 2);
    EXPECT_FALSE (deep.exists());
    EXPECT_FALSE (visible.exists());
    EXPECT_TRUE (content.exists());
    EXPECT_EQ (T::sweep (temp / "missing", true, {}), 0);
}

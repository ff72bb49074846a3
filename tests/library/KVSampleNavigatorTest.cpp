// Folder rules of sample navigation: listing, natural order, wrap-around and dice index rules.
#include "library/KVSampleManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KVTest;

namespace
{
// JUCE splits this list at the semicolons. Letter case does not matter in the match, as the
// listing test expects "B.WAV" and "c.Flac" to be found.
const juce::String wildcard = "*.wav;*.bwf;*.aiff;*.aif;*.mp3;*.flac;*.ogg";

juce::StringArray names (const juce::Array<juce::File>& files)
{
    juce::StringArray out;
    for (const auto& f : files)
        out.add (f.getFileName());
    return out;
}
} // namespace

TEST (SampleNavigator, SiblingIndexWrapsForAnyStep)
{
    struct Case
    {
        int position, step, count, expected;
    };
    // The result is position plus step, wrapped into 0..count-1 also for negative sums: 0 - 4 in 3
    // gives 2, and 4 - 32767 = -32763 in 5 gives 2. An unlisted position of -1 enters the same
    // sum, so a step of 1 lands on the first entry, but a step of -1 gives -2 and lands on the
    // second to last.
    const Case cases[] = {
        { 2, 1, 3, 0 },   { 0, -1, 3, 2 },  { 0, 7, 3, 1 },      { 0, -4, 3, 2 }, { 1, 300, 3, 1 },   { -1, 1, 3, 0 },
        { -1, -1, 3, 1 }, { -1, -1, 5, 3 }, { 4, -32767, 5, 2 }, { 0, 0, 1, 0 },  { 1, 32767, 2, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KVSampleNavigator::siblingIndex (c.position, c.step, c.count), c.expected)
            << c.position << " + " << c.step << " in " << c.count;
}

// Every draw 0..count-2 picks a different entry, never the current one; a current sample that is
// not listed (-1) can never give the last entry.
TEST (SampleNavigator, RandomSiblingIndexSkipsTheCurrentEntry)
{
    // Counts start at 2 because a single entry leaves no other one to draw.
    for (int count = 2; count <= 7; ++count)
    {
        for (int position = -1; position < count; ++position)
        {
            std::vector<int> chosen;
            for (int draw = 0; draw < count - 1; ++draw)
                chosen.push_back (KVSampleNavigator::randomSiblingIndex (position, draw, count));
            std::sort (chosen.begin(), chosen.end());
            // adjacent_find only sees neighbours, so the sort above is needed for it to find a
            // repeated index.
            EXPECT_TRUE (std::adjacent_find (chosen.begin(), chosen.end()) == chosen.end());
            // For count 3 and position 1, draws 0 and 1 must give two different indices, neither
            // of them 1. For position -1 the excluded index is 2, the last one.
            EXPECT_TRUE (std::find (chosen.begin(), chosen.end(), position < 0 ? count - 1 : position) == chosen.end());
        }
    }
}

TEST (SampleNavigator, ListingHoldsOnlyTheAudioFilesOfTheFolder)
{
    TempFolder temp;
    // "e.txt" and "f.wav.bak" fail the pattern, while ".hidden.wav" matches it and must be left
    // out for being hidden.
    for (const auto* name : { "a.wav", "B.WAV", "c.Flac", "d.ogg", "e.txt", ".hidden.wav", "f.wav.bak", "g.aif" })
        ASSERT_TRUE ((temp / name).replaceWithText ("x"));
    // A folder whose name matches the pattern must not be listed, nor may the matching file inside
    // it, so the listing does not descend.
    ASSERT_TRUE ((temp / "sub.wav").createDirectory());
    ASSERT_TRUE ((temp / "sub.wav/inner.wav").replaceWithText ("x"));

    auto listed = names (KVSampleNavigator::listFolder (temp.get(), wildcard));
    // Sorting without regard to case makes the comparison independent of the order in which the
    // folder was read.
    listed.sort (true);
    EXPECT_EQ (listed.joinIntoString ("|"), "a.wav|B.WAV|c.Flac|d.ogg|g.aif");

    EXPECT_TRUE (KVSampleNavigator::listFolder (temp / "missing", wildcard).isEmpty());
    // A path that is a file, not a folder, gives an empty list just like a missing one.
    EXPECT_TRUE (KVSampleNavigator::listFolder (temp / "a.wav", wildcard).isEmpty());
}

TEST (SampleNavigator, OnlySubFoldersAndOtherFilesCountAsEmpty)
{
    TempFolder temp;
    ASSERT_TRUE ((temp / "Drums").createDirectory());
    ASSERT_TRUE ((temp / "readme.txt").replaceWithText ("x"));
    EXPECT_TRUE (KVSampleNavigator::listFolder (temp.get(), wildcard).isEmpty());
}

TEST (SampleNavigator, NaturalOrderReadsNumbersAndKeepsCaseVariantsApart)
{
    juce::Array<juce::File> files;
    for (const auto* name : { "Loop 10.wav", "loop 3.wav", "Loop 2.wav", "Loop 1.wav", "Kick.wav", "kick.wav" })
        files.add (juce::File ("/s").getChildFile (name));
    // Plain text order would put "Loop 10" before "Loop 2". "loop 3" has to land between them, so
    // case is ignored at first and only separates names that are otherwise equal, as with "Kick"
    // and "kick".
    std::sort (files.begin(), files.end(), KVSampleManager::CompareNatural<juce::File>());
    EXPECT_EQ (names (files).joinIntoString ("|"), "Kick.wav|kick.wav|Loop 1.wav|Loop 2.wav|loop 3.wav|Loop 10.wav");

    KVSampleManager::FileSet set;
    for (const auto& f : files)
        set.insert (vek::File (f));
    set.insert (vek::File (juce::File ("/s/Kick.wav")));
    // Seven inserts leave six entries: the repeated "Kick.wav" is dropped, but "kick.wav" counts
    // as a different file.
    EXPECT_EQ (set.size(), 6u);
}

TEST (SampleNavigator, StepAndDiceWithinARealFolder)
{
    TempFolder temp;
    for (const auto* name : { "Loop 1.wav", "Loop 2.wav", "Loop 10.wav" })
        ASSERT_TRUE ((temp / name).replaceWithText ("x"));

    // In natural order the files have indices 0, 1 and 2, so "Loop 10.wav" is the last. One step
    // on wraps to 0, and 7 steps from index 0 end at 7 mod 3 = 1.
    const auto ten = temp / "Loop 10.wav";
    EXPECT_EQ (KVSampleNavigator::stepFrom (ten, 1, wildcard).getFileName(), "Loop 1.wav");
    EXPECT_EQ (KVSampleNavigator::stepFrom (ten, -1, wildcard).getFileName(), "Loop 2.wav");
    EXPECT_EQ (KVSampleNavigator::stepFrom (temp / "Loop 1.wav", 7, wildcard).getFileName(), "Loop 2.wav");
    EXPECT_EQ (KVSampleNavigator::stepFrom (temp / "Loop 1.wav", -4, wildcard).getFileName(), "Loop 10.wav");

    juce::Random random (42);
    std::set<juce::String> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert (KVSampleNavigator::diceFrom (ten, random, wildcard).getFileName());
    // The fixed seed makes the 200 draws repeatable. Equality checks both sides: the current file
    // never comes up, and each of the two others does.
    EXPECT_EQ (seen, (std::set<juce::String>{ "Loop 1.wav", "Loop 2.wav" }));

    const auto single = temp / "Single";
    ASSERT_TRUE (single.getChildFile ("only.wav").create().wasOk());
    // With no other file to go to, the answer is an empty file and not the current one again.
    EXPECT_EQ (KVSampleNavigator::stepFrom (single.getChildFile ("only.wav"), 1, wildcard), juce::File());
    EXPECT_EQ (KVSampleNavigator::diceFrom (single.getChildFile ("only.wav"), random, wildcard), juce::File());
}

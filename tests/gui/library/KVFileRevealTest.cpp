/*
 * Checks which folder is shown for a file, a folder or a missing path, and that revealing copes
 * without a file manager. The first test swaps in an opener that records folders instead of
 * starting a program; the second empties the PATH. Both undo their change to shared state before
 * they end.
 */
#include "gui/library/KVFileReveal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (KVFileReveal, ShowsTheFolderOfAFileOrTheFolderItself)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // Spaces and shell characters in the name must not alter the folder found.
    const auto file = folder.getChildFile ("loop $(touch x).wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_EQ (KVFileReveal::folderToShow (file), folder);
    EXPECT_EQ (KVFileReveal::folderToShow (folder), folder);
    EXPECT_EQ (KVFileReveal::folderToShow (folder.getChildFile ("gone/missing.wav")), juce::File());
    EXPECT_EQ (KVFileReveal::folderToShow (juce::File()), juce::File());

    juce::Array<juce::File> opened;
    KVFileReveal::setOpener ([&] (const juce::File& f) { opened.add (f); });
    KVFileReveal::reveal (file);
    KVFileReveal::reveal (folder.getChildFile ("gone/missing.wav"));
    // The opener refers to the local `opened`, so it must not outlive this test.
    KVFileReveal::setOpener ({});
    EXPECT_EQ (opened, juce::Array<juce::File> ({ folder }));
    folder.deleteRecursively();
}

TEST (KVFileReveal, WithoutAFileManagerNothingHappens)
{
    // No opener on the PATH: the call returns and starts nothing.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const juce::TemporaryFile empty;
    ASSERT_TRUE (empty.getFile().createDirectory());
    setenv ("PATH", empty.getFile().getFullPathName().toRawUTF8(), 1);
    KVFileReveal::reveal (juce::File::getSpecialLocation (juce::File::tempDirectory));
    // The PATH belongs to the whole process, so later tests need it back.
    setenv ("PATH", path.toRawUTF8(), 1);
    empty.getFile().deleteRecursively();
    SUCCEED();
}
} // namespace

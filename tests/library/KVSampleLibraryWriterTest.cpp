// The library file writer: saves requested while a save runs never interleave and the newest
// wins; a save that cannot be written leaves the old file whole.
#include "library/KVSampleLibraryWriter.h"
#include "shared/KVStateXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace KVTest;

namespace
{
std::unique_ptr<juce::XmlElement> documentNumber (int n)
{
    auto doc = std::make_unique<juce::XmlElement> ("Zentrova.Tavorin_SampleLibrary");
    auto* user = doc->createNewChildElement ("User");
    // Large enough that a write takes a while and several requests meet one running write.
    for (int i = 0; i < 400; ++i)
        user->createNewChildElement ("U")->addTextElement ("/samples/document " + juce::String (n) + "/loop "
                                                           + juce::String (i) + ".wav");
    doc->setAttribute ("n", n);
    return doc;
}

/** Makes a folder read-only for everyone, the superuser included (who ignores permission bits),
    for the scope; `active` tells whether it worked on this machine. */
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        setImmutable (true);
        const auto probe = folder.getChildFile ("probe");
        active = !probe.create().wasOk();
        probe.deleteFile();
    }

    ~ReadOnlyFolder()
    {
        setImmutable (false);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    void setImmutable (bool on)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close (fd);
    }

    juce::File folder;
    bool active = false;
};
} // namespace

TEST (SampleLibraryWriter, SavesDuringASaveNeverInterleaveAndTheNewestWins)
{
    TempFolder temp;
    vek::ThreadPool pool (4);
    const auto target = temp / "slibrary.kvx";
    std::atomic<bool> stop{ false };
    std::atomic<int> reads{ 0 }, broken{ 0 };

    // An independent reader that keeps checking that the file is always one whole document.
    std::thread reader (
        [&]
        {
            while (!stop)
            {
                if (!target.existsAsFile())
                    continue;
                const auto doc = juce::parseXML (target);
                ++reads;
                if (doc == nullptr || doc->getChildByName ("User") == nullptr
                    || doc->getChildByName ("User")->getNumChildElements() != 400)
                    ++broken;
            }
        });

    {
        KVSampleLibraryWriter writer (pool, target);
        for (int n = 1; n <= 300; ++n)
            writer.write (documentNumber (n));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return writer.isIdle(); }));
        EXPECT_GE (writer.getWrites(), 1);
        EXPECT_EQ (writer.getFailures(), 0);
    }
    stop = true;
    reader.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (broken.load(), 0);
    const auto last = juce::parseXML (target);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getIntAttribute ("n"), 300);
    EXPECT_TRUE (
        juce::String (target.loadFileAsString()).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
}

TEST (SampleLibraryWriter, FailedSaveKeepsTheOldFile)
{
    TempFolder temp;
    vek::ThreadPool pool (2);
    const auto folder = temp / "config";
    const auto target = folder.getChildFile ("slibrary.kvx");
    KVPopupService popups;
    KVSampleLibraryWriter writer (pool, target, &popups);
    const auto told = [&]
    {
        int n = 0;
        for (const auto& m : popups.getOpenMessages())
            n += m.type == KVPopupType::libraryWriteFailed && m.text == target.getFullPathName() ? 1 : 0;
        return n;
    };

    writer.write (documentNumber (1));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return writer.isIdle(); }));
    ASSERT_EQ (juce::parseXML (target)->getIntAttribute ("n"), 1);

    const auto failTwice = [&]
    {
        const auto kept = target.loadFileAsString();
        ReadOnlyFolder readOnly (folder);
        if (!readOnly.active)
            return false;
        for (int n : { 2, 3 })
        {
            writer.write (documentNumber (n));
            EXPECT_TRUE (runMessageLoopUntil ([&] { return writer.isIdle(); }));
        }
        EXPECT_EQ (target.loadFileAsString(), kept);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
            << "no temporary is left";
        return true;
    };

    if (!failTwice())
        GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ (writer.getFailures(), 2);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return told() == 1; })) << "told once for a run of failures";

    // Writable again: the next save goes through; a later failure is told again.
    writer.write (documentNumber (4));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return writer.isIdle(); }));
    EXPECT_EQ (juce::parseXML (target)->getIntAttribute ("n"), 4);
    ASSERT_TRUE (failTwice());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return told() == 2; }));
}

TEST (SampleLibraryWriter, WaitingDocumentIsWrittenWhenTheWriterGoes)
{
    TempFolder temp;
    const auto target = temp / "slibrary.kvx";
    vek::ThreadPool pool (1);
    juce::WaitableEvent release;
    // Keep the only pool thread busy so the write job cannot start before the writer goes.
    pool.addJob ([&release] { release.wait (KVTest::generousTimeoutMs); });
    {
        KVSampleLibraryWriter writer (pool, target);
        writer.write (documentNumber (7));
        EXPECT_FALSE (target.existsAsFile());
        pool.removeAllJobs (false, 0);
    }
    release.signal();
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_EQ (juce::parseXML (target)->getIntAttribute ("n"), 7);
}

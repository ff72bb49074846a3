// Another program appending to the sample library file while the plug-in starts and the library
// browser opens: the file is set aside once, with the library-file message alone, and at most one
// copy is left beside it, whether the program reopens the file for every write (as a shell's ">>"
// does, so that it goes on at the new file) or keeps it open (and goes on in the copy).
#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/OpenMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
/** Appends lines of text that are no XML to a file, on a thread of its own, 64 kB at a time, while
    the plug-in reads it. It writes as far as the test has allowed (`allow`), then waits for more,
    so its pace follows the test's steps rather than a clock; never past `cap` bytes: a bound on
    the disk it takes, whatever happens to the checks. */
class Appender
{
public:
    Appender (const juce::File& target, bool reopenEachWrite)
        : path (target.getFullPathName().toStdString()), reopen (reopenEachWrite), thread ([this] { run(); })
    {
    }

    ~Appender() { stop(); }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            stopping = true;
        }
        more.notify_all();
        if (thread.joinable())
            thread.join();
    }

    /** Any thread. Lets it write `bytes` more than allowed so far. */
    void allow (juce::int64 bytes)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            allowed += bytes;
        }
        more.notify_all();
    }

    /** Any thread. Bytes written so far. */
    juce::int64 written() const { return total.load(); }

    static constexpr juce::int64 cap = 256ll << 20;

private:
    void run()
    {
        std::string chunk;
        while (chunk.size() < (64u << 10))
            chunk += "appended by another program, not a library\n";

        int fd = -1;
        while (total.load() < cap)
        {
            {
                std::unique_lock<std::mutex> hold (lock);
                more.wait (hold, [this] { return stopping || total.load() < allowed; });
                if (stopping)
                    break;
            }
            if (fd < 0)
                fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && ::write (fd, chunk.data(), chunk.size()) > 0)
                total += (juce::int64)chunk.size();
            if (reopen && fd >= 0)
                fd = (::close (fd), -1);
        }
        if (fd >= 0)
            ::close (fd);
    }

    const std::string path;
    const bool reopen;
    std::mutex lock;
    std::condition_variable more;
    bool stopping = false;   // under `lock`
    juce::int64 allowed = 0; // under `lock`
    std::atomic<juce::int64> total{ 0 };
    std::thread thread;
};

juce::StringArray copiesOf (const juce::File& file)
{
    juce::StringArray names;
    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                   file.getFileName() + ".damaged*"))
        names.add (f.getFileName());
    return names;
}

struct Way
{
    const char* name;
    bool reopenEachWrite;
};

const Way ways[] = { { "ReopenedForEachWrite", true }, { "KeptOpen", false } };

void PrintTo (const Way& way, std::ostream* os)
{
    *os << way.name;
}

class GrowingLibraryFile : public ::testing::TestWithParam<Way>
{
};
} // namespace

TEST_P (GrowingLibraryFile, IsSetAsideOnceWithOneMessageAndOneCopy)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    FreshStorage storage;
    const auto file = vek::FileUtils::storagePath.getChildFile ("slibrary.kvx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String library = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + KVGlobal::sampleLibraryXmlTag
                                 + ">\r\n  <User>\r\n    <U>/loops/a.wav</U>\r\n  </User>\r\n</"
                                 + KVGlobal::sampleLibraryXmlTag + ">\r\n";
    ASSERT_TRUE (file.replaceWithText (library));

    Appender appender (file, GetParam().reopenEachWrite);
    // Each step lets it write past a library file's bounds and a little more.
    const auto step = KVStateXml::maxDocumentFileSize + (2 << 20);
    appender.allow (step);
    // Past the bounds of any library file of ours before the start reads it, as in a long session.
    ASSERT_TRUE (KVTest::waitUntil ([&] { return file.getSize() > KVStateXml::maxDocumentFileSize; }));

    {
        KVProcessor p;
        auto& samples = p.getManager().getSampleManager();

        // The browser opens twice while the program goes on writing: a program that reopens the
        // file for each write has made the file at the path too long again by then.
        for (int opening = 0; opening < 2; ++opening)
        {
            const auto before = appender.written();
            appender.allow (step);
            ASSERT_TRUE (KVTest::waitUntil (
                [&]
                {
                    return GetParam().reopenEachWrite ? file.getSize() > KVStateXml::maxDocumentFileSize
                                                      : appender.written() > before + (1 << 20);
                }));
            samples.updateContent();
        }
        appender.stop();

        const auto told = messagesOf (p, KVPopupType::libraryFileSetAside);
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told[0].text, "slibrary.kvx.damaged");
        EXPECT_TRUE (messagesOf (p, KVPopupType::sampleLocationFailed).empty());
        EXPECT_TRUE (messagesOf (p, KVPopupType::missingSamples).empty());
    }

    EXPECT_EQ (copiesOf (file), juce::StringArray ("slibrary.kvx.damaged"));
    EXPECT_TRUE (file.getSiblingFile ("slibrary.kvx.damaged").loadFileAsString().startsWith (library))
        << "the library the user had is kept at the start of the copy";
}

INSTANTIATE_TEST_SUITE_P (Appenders, GrowingLibraryFile, ::testing::ValuesIn (ways),
                          [] (const auto& info) { return std::string (info.param.name); });

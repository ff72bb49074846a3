// The one reader of the files a user may put in the plug-in's folders: only regular files (directly
// or through links) are read, and never past the limit plus one byte.
#include "shared/KVRegularFile.h"
#include "shared/KVSetAside.h"
#include "shared/KVStateXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using Status = KVRegularFile::Status;

// Makes a named pipe with no writer attached. Opening such a pipe for reading in the ordinary
// blocking way waits until a writer comes, so a reader that opens first and checks the type later
// hangs here instead of returning a status.
bool makeFifo (const juce::File& f)
{
    return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0;
}

// The target is stored in the link as plain text, and a relative one is resolved from the folder
// the link is in. So "target" or "pipe" names a neighbour of the link, and a target that does not
// exist still makes a valid, dangling link.
bool linkTo (const juce::File& f, const char* target)
{
    return ::symlink (target, f.getFullPathName().toRawUTF8()) == 0;
}

// Leaves a socket file at the path by binding a local socket to it. False means the file could not
// be made, which fails the case in its setup rather than in the read under test.
bool makeSocket (const juce::File& f)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = f.getFullPathName();
    // The byte count leaves out the closing zero, so a path exactly as long as sun_path is refused
    // too: strcpy needs one byte more than the count.
    if ((size_t)path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // bind is what creates the file; nobody has to listen on it for the file type to be that of a
    // socket.
    const auto bound = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    if (fd >= 0)
        ::close (fd); // the socket file stays
    return bound;
}

// One kind of thing found at the path. make builds it and tells whether that worked; it also gets
// the folder, so that links can have a target beside them.
struct Case
{
    const char* name;
    std::function<bool (const juce::File&, const juce::File& folder)> make;
    Status expected;
    const char* content; ///< what an ok read returns
};

// Sits exactly between two cases: "sixteen bytes!!!" is 16 bytes and is read, "seventeen bytes!!"
// is 17 and is tooLarge.
constexpr juce::int64 limit = 16;

// Links count as what they lead to. One that leads nowhere is missing, like no file at all, while
// a loop is notRegular because something does stand at the path. The loops work only because the
// test names the path "file", the target these links spell out.
const Case cases[] = {
    { "regular", [] (const juce::File& f, const juce::File&) { return f.replaceWithText ("sixteen bytes!!!"); },
      Status::ok, "sixteen bytes!!!" },
    { "empty", [] (const juce::File& f, const juce::File&) { return f.create().wasOk(); }, Status::ok, "" },
    { "link to a regular file",
      [] (const juce::File& f, const juce::File& folder)
      { return folder.getChildFile ("target").replaceWithText ("linked") && linkTo (f, "target"); },
      Status::ok, "linked" },
    { "one byte past the limit",
      [] (const juce::File& f, const juce::File&) { return f.replaceWithText ("seventeen bytes!!"); }, Status::tooLarge,
      "" },
    { "FIFO", [] (const juce::File& f, const juce::File&) { return makeFifo (f); }, Status::notRegular, "" },
    { "link to a FIFO",
      [] (const juce::File& f, const juce::File& folder)
      { return makeFifo (folder.getChildFile ("pipe")) && linkTo (f, "pipe"); },
      Status::notRegular, "" },
    { "link to /dev/zero", [] (const juce::File& f, const juce::File&) { return linkTo (f, "/dev/zero"); },
      Status::notRegular, "" },
    { "link to /dev/urandom", [] (const juce::File& f, const juce::File&) { return linkTo (f, "/dev/urandom"); },
      Status::notRegular, "" },
    { "socket", [] (const juce::File& f, const juce::File&) { return makeSocket (f); }, Status::notRegular, "" },
    { "folder", [] (const juce::File& f, const juce::File&) { return f.createDirectory().wasOk(); }, Status::notRegular,
      "" },
    { "missing", [] (const juce::File&, const juce::File&) { return true; }, Status::missing, "" },
    { "dangling link", [] (const juce::File& f, const juce::File&) { return linkTo (f, "nowhere"); }, Status::missing,
      "" },
    { "link to itself", [] (const juce::File& f, const juce::File&) { return linkTo (f, "file"); }, Status::notRegular,
      "" },
    { "loop of two links",
      [] (const juce::File& f, const juce::File& folder)
      { return linkTo (folder.getChildFile ("other"), "file") && linkTo (f, "other"); },
      Status::notRegular, "" },
};
} // namespace

// Runs each case through both entrances, read with its limit and open without one, and checks that
// they agree on what the path holds.
TEST (KVRegularFile, ReadsOnlyRegularFilesUpToTheLimit)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each case, since several of them use the same name "file" and some
        // leave a second entry next to it.
        KVTest::TempFolder temp;
        const auto file = temp / "file";
        ASSERT_TRUE (c.make (file, temp.get()));

        juce::MemoryBlock bytes;
        // Old content in the block shows whether read clears it: a refusal that left the block
        // alone would still hold "stale", and an ok read that appended would begin with it.
        bytes.append ("stale", 5);
        EXPECT_EQ (KVRegularFile::read (file, limit, bytes), c.expected);
        EXPECT_EQ (bytes.toString(), juce::String (c.content)) << "emptied on anything but ok";

        // Starts at a status none of the cases expects, so an open that forgets to report is
        // noticed.
        Status opened = Status::unreadable;
        const auto stream = KVRegularFile::open (file, &opened);
        // open takes no limit, so the 17-byte file that read calls tooLarge opens as ok here.
        const auto openable = c.expected == Status::ok || c.expected == Status::tooLarge;
        EXPECT_EQ (opened, openable ? Status::ok : c.expected);
        // Has to stop the test on a mismatch, because the stream is dereferenced next.
        ASSERT_EQ (stream != nullptr, openable);
        if (c.expected == Status::ok)
            EXPECT_EQ (stream->readEntireStreamAsString(), juce::String (c.content));
    }
}

// Opens without asking for a status, then checks length, seeking and the short read at the end on
// a file whose digits equal their own offsets.
TEST (KVRegularFile, TheStreamSeeksAndReadsAtItsOwnPosition)
{
    KVTest::TempFolder temp;
    const auto file = temp / "file";
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    const auto stream = KVRegularFile::open (file);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 10);

    char two[2];
    ASSERT_TRUE (stream->setPosition (7));
    EXPECT_EQ (stream->read (two, 2), 2);
    EXPECT_EQ (juce::String (two, 2), "78");
    EXPECT_EQ (stream->getPosition(), 9);
    // Two bytes are asked for at position 9 of 10, so one is delivered and the stream is then
    // exhausted.
    EXPECT_EQ (stream->read (two, 2), 1);
    EXPECT_TRUE (stream->isExhausted());
}

// Carries the refusal one layer up: what is no regular file gets its own status in the document
// reader, and that status asks for setting aside.
TEST (KVRegularFile, DocumentsThatAreNoFilesAreRefusedAsSuch)
{
    KVTest::TempFolder temp;
    const auto fifo = temp / "defaults.kvx";
    ASSERT_TRUE (makeFifo (fifo));
    const auto device = temp / "library.kvx";
    ASSERT_TRUE (linkTo (device, "/dev/zero"));

    for (const auto& file : { fifo, device })
    {
        const auto read = KVStateXml::readDocumentChecked (file);
        EXPECT_EQ (read.getStatus(), KVStateXml::ReadStatus::notAFile) << file.getFileName();
        EXPECT_TRUE (KVStateXml::needsSettingAside (read.getStatus()));
        EXPECT_EQ (KVStateXml::readOuterElement (file), nullptr);
    }

    // Set aside as it is: the FIFO and the link themselves move, nothing is read through them.
    const auto aside = KVStateXml::setAside (device);
    EXPECT_EQ (aside, temp / "library.kvx.damaged");
    // lstat describes the link itself. stat would follow it to /dev/zero and report a device,
    // which would hide whether the link was what moved.
    struct stat info;
    ASSERT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    EXPECT_EQ (KVStateXml::setAside (fifo), temp / "defaults.kvx.damaged");
    EXPECT_FALSE (fifo.exists());
}

// Something that keeps writing at a library file's path makes every read refuse it anew: it is
// set aside once, and later refusals leave it where it is while that copy stands.
TEST (KVRegularFile, ALibraryFileIsSetAsideOncePerProcessWhileItsCopyStands)
{
    KVTest::TempFolder temp;
    const auto file = temp / "slibrary.kvx";
    // A link to its own name, so the file can be neither opened nor resolved, and yet has to be
    // moved out of the way.
    ASSERT_TRUE (linkTo (file, "slibrary.kvx"));
    juce::MemoryBlock bytes;
    EXPECT_EQ (KVRegularFile::read (file, limit, bytes), Status::notRegular);

    // Set to the opposite of what is expected, so that the check below proves once wrote to it.
    bool before = true;
    EXPECT_EQ (KVSetAside::once (file, &before), temp / "slibrary.kvx.damaged");
    EXPECT_FALSE (before);
    struct stat info;
    ASSERT_EQ (::lstat ((temp / "slibrary.kvx.damaged").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode)) << "the loop itself moved";

    ASSERT_TRUE (file.replaceWithText ("refused again"));
    // An empty File means nothing was moved; the flag tells this refusal apart from the first,
    // where it was false.
    EXPECT_EQ (KVSetAside::once (file, &before), juce::File());
    EXPECT_TRUE (before);
    EXPECT_EQ (file.loadFileAsString(), "refused again") << "left where it is";
    EXPECT_FALSE ((temp / "slibrary.kvx.damaged2").exists());

    // The copy gone (the user looked and deleted it), the next refusal is set aside again.
    ASSERT_EQ (::unlink ((temp / "slibrary.kvx.damaged").getFullPathName().toRawUTF8()), 0);
    // The plain name is free again, so the copy gets it and no number is added.
    EXPECT_EQ (KVSetAside::once (file, &before), temp / "slibrary.kvx.damaged");
    EXPECT_FALSE (before);
    EXPECT_FALSE (file.exists());
}

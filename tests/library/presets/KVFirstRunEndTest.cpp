// The record of a first run's end: written whole, read back only as written, never blocking on
// what a damaged or hostile folder puts in its place, and placed against a process's own start.
#include "library/KVFirstRunEnd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using KVFirstRunEnd::Moment;

namespace
{
// Checks how the end of a first run is recorded and how a process decides whether it was started
// along with that run. A moment is a boot id plus nanoseconds since that boot, so two moments can
// be compared only within one boot. The tests follow a moment from the system clock through write
// and read, hold a child's start between two readings of the clock, and try the comparison at its
// exact limits. The last ones put damaged text, a folder, a device and a pipe in the record's
// place, where reading must return nothing and must return at once.
const juce::String boot = "0f3c1a2b-4d5e-46f7-8899-aabbccddeeff", otherBoot = "11111111-2222-4333-8444-555555555555";
constexpr juce::int64 second = 1000000000;
} // namespace

TEST (KVFirstRunEnd, ThisProcessReadsItsBootItsStartAndTheTimeAndARecordRoundTrips)
{
    KVTest::TempFolder temp;
    const auto now = KVFirstRunEnd::now(), start = KVFirstRunEnd::processStart();
    ASSERT_TRUE (now.has_value() && start.has_value());
    EXPECT_EQ (start->boot, now->boot);
    // The start is dated to the end of its clock tick, which may not have passed yet.
    EXPECT_TRUE (KVTest::waitUntil ([&] { return KVFirstRunEnd::now()->sinceBootNs >= start->sinceBootNs; }));

    const auto record = temp / ".first-run-ended";
    ASSERT_TRUE (KVFirstRunEnd::write (record, *now));
    const auto back = KVFirstRunEnd::read (record);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->boot, now->boot);
    EXPECT_EQ (back->sinceBootNs, now->sinceBootNs);
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary is left";
}

TEST (KVFirstRunEnd, AProcessStartIsTheMomentTheMachineStartedIt)
{
    // Read before the fork, as the reading after the child has ended is the other bound. Together
    // they enclose the child's real start.
    const auto before = KVFirstRunEnd::now();
    ASSERT_TRUE (before.has_value());

    int channel[2];
    ASSERT_EQ (::pipe (channel), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const auto start = KVFirstRunEnd::processStart();
        // A start that could not be read is sent as -1, which then fails the lower bound. The
        // child leaves through _exit, so it does not run the parent's exit handlers or carry on
        // with the tests.
        const auto ns = start.has_value() ? start->sinceBootNs : (juce::int64)-1;
        ::_exit (::write (channel[1], &ns, sizeof (ns)) == (ssize_t)sizeof (ns) ? 0 : 1);
    }
    ::close (channel[1]);
    juce::int64 childStart = -1;
    // The parent has closed its own write end by now. If the child dies without writing, this
    // returns 0 instead of waiting forever.
    const auto got = ::read (channel[0], &childStart, sizeof (childStart));
    ::close (channel[0]);
    ::waitpid (child, nullptr, 0);
    const auto after = KVFirstRunEnd::now();

    // Dated to the end of the clock tick it started in: no earlier than `before`, and no later
    // than a tick after `after`.
    ASSERT_EQ (got, (ssize_t)sizeof (childStart));
    EXPECT_GE (childStart, before->sinceBootNs);
    // One tick in nanoseconds is a second divided by the tick rate: at 100 ticks per second that
    // is 10000000, or 10 ms.
    EXPECT_LE (childStart, after->sinceBootNs + second / ::sysconf (_SC_CLK_TCK));
}

TEST (KVFirstRunEnd, AProcessStartedBeforeTheEndOnTheSameBootAndReachingItSoonAfterWasStartedWithIt)
{
    const Moment end{ boot, 1000 * second };
    const auto limit = KVFirstRunEnd::lateStartLimitNs;

    struct Case
    {
        const char* what;
        Moment start, current;
        bool with;
    };
    // Both limits are inclusive. A start at exactly 1000 seconds counts and one nanosecond later
    // does not; the same holds for the current time at the end plus the limit. The last two cases
    // have times that would pass and fail only because the boot differs.
    const Case cases[] = {
        { "started before, reached at once", { boot, 990 * second }, { boot, 1001 * second }, true },
        { "started at the end", { boot, 1000 * second }, { boot, 1001 * second }, true },
        { "reached at the limit", { boot, 990 * second }, { boot, 1000 * second + limit }, true },
        { "started after the end", { boot, 1000 * second + 1 }, { boot, 1001 * second }, false },
        { "reached after the limit", { boot, 990 * second }, { boot, 1000 * second + limit + 1 }, false },
        { "started on another boot", { otherBoot, 990 * second }, { boot, 1001 * second }, false },
        { "the end on another boot", { otherBoot, 990 * second }, { otherBoot, 1001 * second }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KVFirstRunEnd::startedWith (end, c.start, c.current), c.with) << c.what;
}

TEST (KVFirstRunEnd, ADamagedOrForeignRecordHoldsNoMoment)
{
    KVTest::TempFolder temp;
    const auto record = temp / ".first-run-ended";
    EXPECT_FALSE (KVFirstRunEnd::read (record).has_value()) << "missing";

    // A valid record is a boot id, one space and a number that is not negative, with nothing after
    // it. The long digit strings do not fit into 64 bits and must be refused, not wrapped or cut
    // to a value that looks valid.
    const juce::String texts[] = { "",
                                   boot,
                                   boot + " ",
                                   boot + " -5",
                                   boot + " 12x",
                                   boot + " 1234567890123456789012",
                                   boot + " 12 34",
                                   "not-a-boot 123",
                                   boot + " " + juce::String::repeatedString ("1", 200) };
    for (const auto& text : texts)
    {
        ASSERT_TRUE (record.replaceWithText (text));
        EXPECT_FALSE (KVFirstRunEnd::read (record).has_value()) << text;
    }

    // The same path is used for each kind of entry, so the previous one has to go first.
    ASSERT_TRUE (record.deleteFile());
    ASSERT_TRUE (record.createDirectory());
    EXPECT_FALSE (KVFirstRunEnd::read (record).has_value()) << "a folder";
    ASSERT_TRUE (record.deleteRecursively());

    // A device never ends: only a regular file is read.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (record, true));
    EXPECT_FALSE (KVFirstRunEnd::read (record).has_value()) << "a device";
}

TEST (KVFirstRunEnd, AFifoInTheRecordsPlaceIsNotWaitedFor)
{
    KVTest::TempFolder temp;
    const auto record = temp / ".first-run-ended";
    ASSERT_EQ (::mkfifo (record.getFullPathName().toRawUTF8(), 0600), 0);

    // Starts as true, so only a read that really returned without a moment can satisfy the last
    // check.
    std::atomic<bool> done{ false }, found{ true };
    // Opening a pipe for reading normally waits until a writer opens it. The read runs on its own
    // thread so that the test can notice the wait and report it instead of hanging.
    std::thread reader (
        [&]
        {
            found = KVFirstRunEnd::read (record).has_value();
            done = true;
        });
    const auto returned = KVTest::waitUntil ([&] { return done.load(); });
    if (!returned)
    {
        // Lets a reader that waits for a writer go, so that the test ends.
        const auto fd = ::open (record.getFullPathName().toRawUTF8(), O_WRONLY);
        if (fd >= 0)
            ::close (fd);
    }
    // The thread refers to the local flags, so it must have ended before the test returns, whether
    // or not the read came back in time.
    reader.join();
    EXPECT_TRUE (returned);
    EXPECT_FALSE (found.load());
}

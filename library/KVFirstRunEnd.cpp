/*
 * Dates the end of a run and a process's own start on one scale, nanoseconds since boot together
 * with the boot's id, so that the two can be compared across processes. now and processStart
 * produce such moments from the kernel, write and read carry one through a small text file, and
 * startedWith compares three of them. Input from files is bounded and checked character by
 * character, and whatever does not fit gives nullopt instead of a partial moment.
 */
#include "library/KVFirstRunEnd.h"

#include "shared/vek/TemporaryFiles.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVFirstRunEnd
{
namespace
{
    // The longest record read accepts is a 64 character id, a space and 18 digits, 83 bytes, so
    // the limit leaves room to spare.
    constexpr int maxRecordBytes = 128; // a boot id (36 characters), a space, a number

    /** The text of `path` when it is a regular file of at most `limit` bytes (the kernel's files
        under /proc are such files); the open never waits, not even for a FIFO's writer. */
    std::optional<juce::String> readSmallFile (const char* path, int limit)
    {
        const auto fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return std::nullopt;

        // One byte more than the limit lets a file that is too long be told from one that just
        // fits.
        juce::HeapBlock<char> text ((size_t)limit + 1);
        struct stat info;
        int length = -1;

        // The size from fstat is not used, because files under /proc report 0; the loop reads
        // until the end or until one byte past the limit.
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
            for (length = 0; length <= limit;)
            {
                const auto got = ::read (fd, text + length, (size_t)(limit + 1 - length));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    // A read of 0 is the end of the file and keeps the length; an error turns it
                    // into -1, so text read before the error is dropped.
                    length = got < 0 ? -1 : length;
                    break;
                }
                length += (int)got;
            }

        ::close (fd);

        if (length < 0 || length > limit)
            return std::nullopt;
        return juce::String::fromUTF8 (text, length);
    }

    // The allowed characters include no space, which is what lets a record be split at its space.
    bool isBootId (const juce::String& text)
    {
        return text.length() >= 16 && text.length() <= 64 && text.containsOnly ("0123456789abcdef-");
    }

    std::optional<juce::String> bootId()
    {
        const auto text = readSmallFile ("/proc/sys/kernel/random/boot_id", maxRecordBytes);
        if (!text.has_value() || !isBootId (text->trim()))
            return std::nullopt;
        return text->trim();
    }

    /** A count of at most 18 digits: no sign, no overflow. */
    std::optional<juce::int64> parseCount (const juce::String& text)
    {
        // Eighteen nines are below the 64-bit maximum of about 9.2e18, so the conversion cannot
        // overflow.
        if (text.isEmpty() || text.length() > 18 || !text.containsOnly ("0123456789"))
            return std::nullopt;
        return text.getLargeIntValue();
    }
} // namespace

std::optional<Moment> now()
{
    const auto boot = bootId();
    timespec time{};
    if (!boot.has_value() || ::clock_gettime (CLOCK_BOOTTIME, &time) != 0)
        return std::nullopt;
    // The cast comes before the multiplication so that the product is formed in 64 bits whatever
    // the width of time_t.
    return Moment{ *boot, (juce::int64)time.tv_sec * 1000000000 + time.tv_nsec };
}

std::optional<Moment> processStart()
{
    const auto boot = bootId();
    const auto stat = readSmallFile ("/proc/self/stat", 4096);
    const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    if (!boot.has_value() || !stat.has_value() || ticksPerSecond <= 0)
        return std::nullopt;

    // Field 22, the start in clock ticks since boot; the name (field 2) ends at the last ')' and
    // may hold anything, spaces included.
    const auto fields = juce::StringArray::fromTokens (stat->fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    // The text after the name begins with field 3 at index 0, so field 22 is at index 19. A line
    // with too few fields gives an empty string, which parseCount refuses.
    const auto ticks = parseCount (fields[19]);
    if (!ticks.has_value())
        return std::nullopt;

    const auto tickNs = (juce::int64)1000000000 / ticksPerSecond;
    // With 100 ticks a second a tick is 10,000,000 ns, so a start at tick 1234 becomes
    // 12,350,000,000 ns, the end of that tick. Rounding up keeps a process from seeming to have
    // started before it did.
    return Moment{ *boot, (*ticks + 1) * tickNs };
}

bool startedWith (const Moment& end, const Moment& start, const Moment& current) noexcept
{
    // The boots are compared first, since times from different boots share no zero point. With the
    // end at 100 s and a start at 90 s, reaching the plug-in at 400 s still counts and at 401 s
    // does not.
    return start.boot == end.boot && current.boot == end.boot && start.sinceBootNs <= end.sinceBootNs
           && current.sinceBootNs - end.sinceBootNs <= lateStartLimitNs;
}

bool write (const juce::File& record, const Moment& moment)
{
    const auto text = moment.boot + " " + juce::String (moment.sinceBootNs) + "\n";
    juce::TemporaryFile temp (record, vek::TemporaryFiles::siblingOf (record));
    {
        // The stream is closed at the end of this scope, before the file is measured and renamed.
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk() || !out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The size check catches a short write, so an incomplete record never replaces the old one.
    return temp.getFile().getSize() == text.getNumBytesAsUTF8() && temp.overwriteTargetFileWithTemporary();
}

std::optional<Moment> read (const juce::File& record)
{
    const auto text = readSmallFile (record.getFullPathName().toRawUTF8(), maxRecordBytes);
    if (!text.has_value())
        return std::nullopt;

    const auto fields = juce::StringArray::fromTokens (text->trim(), " ", {});
    const auto sinceBoot = parseCount (fields[1]);
    // Exactly two fields are required; indexing a missing one above is harmless because it yields
    // an empty string.
    if (fields.size() != 2 || !isBootId (fields[0]) || !sinceBoot.has_value())
        return std::nullopt;
    return Moment{ fields[0], *sinceBoot };
}
} // namespace KVFirstRunEnd

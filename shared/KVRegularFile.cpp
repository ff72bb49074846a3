#include "shared/KVRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace KVRegularFile
{
namespace
{
    /** Owns an open descriptor. */
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
        int release() noexcept { return std::exchange (fd, -1); }
    };

    /** A stream over an open regular file, read at its own position (pread), so nothing else
        moves it. The length is the file's when it was opened: a file that grows later reads as
        exhausted at that length, and one that shrinks simply reads short. */
    class DescriptorStream : public juce::InputStream
    {
    public:
        DescriptorStream (int descriptor, juce::int64 length) : fd (descriptor), size (length) {}
        ~DescriptorStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= size; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jmax ((juce::int64)0, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            if (maxBytes <= 0)
                return 0;

            for (;;)
            {
                const auto n = ::pread (fd, destination, (size_t)maxBytes, (off_t)position);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return 0;
                position += n;
                return (int)n;
            }
        }

    private:
        const int fd;
        const juce::int64 size;
        juce::int64 position = 0;
    };

    /** An open descriptor of the regular file `file` names, or -1 with the reason. A failed stat
        reads as missing, as JUCE's existence checks do, except for a loop of links: that stands
        at the path and can never be read, as a FIFO cannot. */
    int openChecked (const juce::File& file, Status& status, struct stat& info)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        {
            status = !path.isEmpty() && errno == ELOOP ? Status::notRegular : Status::missing;
            return -1;
        }

        if (!S_ISREG (info.st_mode))
        {
            status = Status::notRegular;
            return -1;
        }

        // The path may name something else by now: opening never waits, and what was opened is
        // checked once more.
        Descriptor d{ ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };

        if (d.fd < 0)
        {
            status = errno == ENOENT ? Status::missing : Status::unreadable;
            return -1;
        }

        if (::fstat (d.fd, &info) != 0 || !S_ISREG (info.st_mode))
        {
            status = Status::notRegular;
            return -1;
        }

        // A regular file ignores the flag; cleared all the same so that reads are plain ones.
        if (const auto flags = ::fcntl (d.fd, F_GETFL); flags >= 0)
            ::fcntl (d.fd, F_SETFL, flags & ~O_NONBLOCK);

        status = Status::ok;
        return d.release();
    }
} // namespace

std::unique_ptr<juce::InputStream> open (const juce::File& file, Status* status)
{
    Status why;
    struct stat info;
    const auto fd = openChecked (file, why, info);

    if (status != nullptr)
        *status = why;

    if (fd < 0)
        return nullptr;

    return std::make_unique<DescriptorStream> (fd, (juce::int64)info.st_size);
}

Status read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    Status status;
    struct stat info;
    Descriptor d{ openChecked (file, status, info) };

    if (d.fd < 0)
        return status;

    // Never more than one byte past the limit: that byte alone tells a file that is too long.
    const auto limit = (size_t)juce::jmax ((juce::int64)0, maxBytes) + 1;
    auto capacity = (size_t)juce::jlimit ((juce::int64)1, (juce::int64)limit, (juce::int64)info.st_size + 1);
    size_t done = 0;
    bytes.setSize (capacity);

    for (;;)
    {
        if (done == capacity)
        {
            if (capacity == limit)
            {
                bytes.reset();
                return Status::tooLarge;
            }
            capacity = juce::jmin (limit, capacity * 2 + 4096);
            bytes.setSize (capacity);
        }

        const auto n = ::read (d.fd, static_cast<char*> (bytes.getData()) + done, capacity - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            bytes.reset();
            return Status::unreadable;
        }

        if (n == 0)
            break;

        done += (size_t)n;
    }

    bytes.setSize (done);
    return Status::ok;
}
} // namespace KVRegularFile

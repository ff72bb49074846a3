/*
 * Writes a zip archive by letting minizip produce the format while a table of callbacks sends its
 * bytes to a juce::OutputStream. `addFile` only queues an entry; `writeToStream` then opens,
 * copies and closes the entries one after another, and finishes with the central directory. The
 * callbacks and the writing loop share one `Output`, whose `failed` flag is set by either side and
 * is not reset during a run. Whatever goes wrong, control still reaches `zipClose`, which frees
 * minizip's state.
 */
#include "shared/vek/ZipWriter.h"

#include "shared/KVRegularFile.h"

#include <minizip/zip.h>
#include <sys/stat.h>

namespace vek
{
namespace
{
    constexpr int chunkBytes = 1 << 20;
    constexpr juce::uint64 limit32 = 0xffffffffu;

    // The output stream as minizip sees it. Once anything failed every further write fails too,
    // so closing minizip after an error only releases its memory.
    struct Output
    {
        juce::OutputStream& out;
        bool failed = false;
    };

    // minizip passes `functions.opaque` here and hands the result back as `stream` to the other
    // callbacks, so this pointer is how they reach the `Output`. The path argument is ignored.
    voidpf openOutput (voidpf opaque, const void*, int)
    {
        return opaque;
    }

    uLong readOutput (voidpf, voidpf, void*, uLong)
    {
        return 0;
    }

    // Returning fewer bytes than asked is how minizip learns of an error, so 0 stands for a failed
    // write.
    uLong writeOutput (voidpf, voidpf stream, const void* data, uLong size)
    {
        auto& o = *static_cast<Output*> (stream);

        if (o.failed || !o.out.write (data, (size_t)size))
        {
            o.failed = true;
            return 0;
        }

        return size;
    }

    ZPOS64_T tellOutput (voidpf, voidpf stream)
    {
        return (ZPOS64_T) static_cast<Output*> (stream)->out.getPosition();
    }

    long seekOutput (voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto& o = *static_cast<Output*> (stream);
        juce::int64 target = (juce::int64)offset;

        // Seeking from the end is refused with -1 but leaves `failed` unset, as the stream has not
        // been touched.
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            target += o.out.getPosition();
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;

        if (o.failed || !o.out.setPosition (target))
        {
            o.failed = true;
            return -1;
        }

        return 0;
    }

    int closeOutput (voidpf, voidpf stream)
    {
        auto& o = *static_cast<Output*> (stream);
        // A file stream buffers its writes, so a full disk may only show up in its status after
        // this flush.
        o.out.flush();

        if (auto* file = dynamic_cast<juce::FileOutputStream*> (&o.out); file != nullptr && file->getStatus().failed())
            o.failed = true;

        return o.failed ? -1 : 0;
    }

    int errorOutput (voidpf, voidpf stream)
    {
        return static_cast<Output*> (stream)->failed ? 1 : 0;
    }

    // DOS date and time in local time; DOS dates cover 1980 to 2107.
    uLong dosDateTime (juce::int64 milliseconds)
    {
        const juce::Time t (milliseconds);
        const auto year = t.getYear();

        // A time of 0, from a file that could not be examined, falls in 1970 or 1969 and is stored
        // as 1 January 1980. Month and day count from 1, so neither field may be left at zero.
        if (year < 1980)
            return (uLong)((0 << 25) | (1 << 21) | (1 << 16));
        if (year > 2107)
            return (uLong)((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);

        // `getMonth` counts from 0, hence the + 1. Seconds have five bits and are stored halved:
        // 59 becomes 29 and reads back as 58.
        return (uLong)(((juce::uint32) (year - 1980) << 25) | ((juce::uint32) (t.getMonth() + 1) << 21)
                       | ((juce::uint32)t.getDayOfMonth() << 16) | ((juce::uint32)t.getHours() << 11)
                       | ((juce::uint32)t.getMinutes() << 5) | ((juce::uint32)t.getSeconds() / 2));
    }

    juce::int64 modificationTimeOf (const juce::File& file)
    {
        struct stat info;

        if (file.getFullPathName().isEmpty() || stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;

        return (juce::int64)info.st_mtim.tv_sec * 1000 + (juce::int64)info.st_mtim.tv_nsec / 1000000;
    }

    // Whether an entry of this length may exceed 32-bit sizes once written: stored data keeps its
    // length, deflate can grow incompressible data a little.
    bool needsZip64 (juce::int64 length, int level)
    {
        const auto n = (juce::uint64)length;
        // The choice is made before compression, when the final size is unknown. A stored entry
        // needs ZIP64 from 4294967295 bytes on; a deflated one of 4291000000 bytes already does,
        // as its worst case is 4295356536.
        const auto worstCase = level == 0 ? n : n + n / 1000 + 65536;
        return worstCase >= limit32;
    }
} // namespace

void ZipWriter::addFile (const juce::File& file, int compressionLevel, const juce::String& storedPath)
{
    Entry entry;
    // The lambda holds its own copy of `file`, so the caller's may be gone by the time the archive
    // is written.
    entry.openStream = [file]() -> std::unique_ptr<juce::InputStream>
    {
        // Only a regular file: a FIFO in a pack's folder would block the export for ever.
        return KVRegularFile::open (file);
    };
    entry.compressionLevel = compressionLevel;
    entry.storedPath = storedPath.replaceCharacter ('\\', '/');
    entry.modificationTime = modificationTimeOf (file);
    entries.push_back (std::move (entry));
}

bool ZipWriter::writeToStream (juce::OutputStream& out, double* progress)
{
    if (entries.empty())
        return false;

    Output output{ out };
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openOutput;
    functions.zread_file = readOutput;
    functions.zwrite_file = writeOutput;
    functions.ztell64_file = tellOutput;
    functions.zseek64_file = seekOutput;
    functions.zclose_file = closeOutput;
    functions.zerror_file = errorOutput;
    functions.opaque = &output;

    auto* zip = zipOpen2_64 (&output, APPEND_STATUS_CREATE, nullptr, &functions);

    if (zip == nullptr)
        return false;

    std::vector<char> buffer;
    bool ok = true;

    for (size_t index = 0; ok && index < entries.size(); ++index)
    {
        const auto& entry = entries[index];
        auto stream = entry.openStream != nullptr ? entry.openStream() : nullptr;
        // A missing stream and one of unknown length both end up below 0 and stop the archive
        // before this entry's header is begun.
        const auto length = stream != nullptr ? stream->getTotalLength() : -1;

        if (stream == nullptr || length < 0)
        {
            ok = false;
            break;
        }

        zip_fileinfo info{};
        info.dosDate = dosDateTime (entry.modificationTime);
        info.external_fa = 0100644u << 16; // a regular file, rw-r--r--

        const auto level = entry.compressionLevel;
        const auto method = level == 0 ? 0 : Z_DEFLATED;
        // A negative level means the default of 6, and 10 is lowered to 9, the highest zlib
        // accepts.
        const auto zlibLevel = level == 0 ? 0 : (level < 0 ? 6 : juce::jmin (level, 9));
        // The high byte names Unix as the host system, which makes readers take the upper 16 bits
        // of `external_fa` as a file mode.
        constexpr uLong madeByUnix = (3u << 8) | 20u;
        constexpr uLong utf8Names = 1u << 11;

        // Negative window bits give raw deflate data without a zlib header, as the zip format
        // requires.
        ok = zipOpenNewFileInZip4_64 (zip, entry.storedPath.toRawUTF8(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                      zlibLevel, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix,
                                      utf8Names, needsZip64 (length, level) ? 1 : 0)
             == ZIP_OK;

        if (!ok)
            break;

        buffer.resize ((size_t)chunkBytes);
        juce::int64 done = 0;

        // An empty file skips this loop and becomes a valid entry of no bytes.
        while (ok && done < length)
        {
            const auto wanted = (int)juce::jmin ((juce::int64)chunkBytes, length - done);
            const auto got = stream->read (buffer.data(), wanted);

            if (got <= 0)
                ok = false; // shorter than its length: the entry would be stored incomplete
            else
                ok = zipWriteInFileInZip (zip, buffer.data(), (unsigned)got) == ZIP_OK && !output.failed;

            done += juce::jmax (0, got);

            if (progress != nullptr && length > 0)
                *progress = ((double)index + (double)done / (double)length) / (double)entries.size();
        }

        if (!ok)
            output.failed = true; // the local header is not completed for a failed entry

        // The close comes first in the expression so that it runs even when `ok` is already false.
        ok = (zipCloseFileInZip (zip) == ZIP_OK) && ok && !output.failed;
    }

    if (!ok)
        output.failed = true; // nothing more reaches `out`: no central directory is written

    const auto closed = zipClose (zip, nullptr) == ZIP_OK;
    ok = ok && closed && !output.failed;

    if (ok)
    {
        // After a failure the entries stay queued, so a later call would open them all again.
        entries.clear();
        if (progress != nullptr)
            *progress = 1.0;
    }

    return ok;
}
} // namespace vek

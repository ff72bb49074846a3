/*
 * Writes archives with vek::ZipWriter and has them judged by two outside programs, unzip and
 * Python's zipfile, so the writer is not checked against its own reading. Entries come from
 * addFile or are pushed into getEntries() with a function that opens a stream; writeToStream then
 * writes them in order. Success empties the entry list, while a failure returns false and keeps
 * it. Made-up streams supply what plain files cannot easily give: data that ends too early, and an
 * entry of over 4 GiB that is generated as it is read.
 */
#include "shared/vek/ZipWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{
// An independent reader: Python's zipfile lists the archive (central directory order) and reads
// every entry back, which checks its CRC; of large stored entries it reads the two ends only.
const char* const readerScript = R"PY(
import json, sys, zipfile, struct
result = {"entries": []}
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        for info in z.infolist():
            extra_ids = []
            extra = info.extra
            while len(extra) >= 4:
                hid, size = struct.unpack("<HH", extra[:4])
                extra_ids.append(hid)
                extra = extra[4 + size:]
            entry = {"name": info.filename, "method": info.compress_type, "crc": info.CRC,
                     "size": info.file_size, "compressed": info.compress_size,
                     "time": "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
                     "utf8": bool(info.flag_bits & 0x800), "offset": info.header_offset,
                     "zip64": 1 in extra_ids}
            if info.file_size < 64 * 1024 * 1024:
                entry["data"] = z.read(info).hex()
            elif info.compress_type == zipfile.ZIP_STORED:
                # Large stored entries: the ends of the data, found through the local header.
                with open(sys.argv[1], "rb") as f:
                    f.seek(info.header_offset)
                    local = f.read(30)
                    name_len, extra_len = struct.unpack("<HH", local[26:30])
                    start = info.header_offset + 30 + name_len + extra_len
                    f.seek(start)
                    entry["head"] = f.read(64).hex()
                    f.seek(start + info.file_size - 64)
                    entry["tail"] = f.read(64).hex()
            result["entries"].append(entry)
except Exception as e:
    result["error"] = type(e).__name__ + ": " + str(e)
print(json.dumps(result))
)PY";

// Runs a command line through the shell; returns its exit status and standard output.
std::pair<int, juce::String> runCommand (const juce::StringArray& arguments)
{
    juce::StringArray quoted;
    // Single quotes keep the shell from interpreting an argument. A quote inside it closes the
    // string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
    for (const auto& a : arguments)
        quoted.add ("'" + a.replace ("'", "'\\''") + "'");

    juce::MemoryOutputStream output;
    auto* pipe = popen (quoted.joinIntoString (" ").toRawUTF8(), "r");
    if (pipe == nullptr)
        return { -1, {} };

    char buffer[4096];
    // Reads until fread returns 0, so the command's whole output is taken before pclose waits for
    // it to end.
    for (size_t n; (n = fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
        output.write (buffer, n);

    // The exit code is only meaningful after a normal exit; a command ended by a signal gives -1,
    // the same as a failed popen.
    const auto status = pclose (pipe);
    return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, output.toUTF8() };
}

// Returns the parsed JSON of the reader script. The script catches its exceptions and puts them
// under "error", so a broken archive still gives a readable result. If the output cannot be
// parsed, the result is void and so is its "error", which is why callers also check that "entries"
// is an array.
juce::var readArchive (const juce::File& zip, const KVTest::TempFolder& temp)
{
    const auto script = temp / "read_zip.py";
    script.replaceWithText (readerScript);
    return juce::JSON::parse (
        runCommand ({ "/usr/bin/python3", script.getFullPathName(), zip.getFullPathName() }).second);
}

// Makes unzip test the entries against their CRCs without extracting them; 0 means that it found
// nothing wrong.
int unzipTest (const juce::File& zip)
{
    return runCommand ({ "unzip", "-tqq", zip.getFullPathName() }).first;
}

juce::uint32 crcOf (const juce::MemoryBlock& data)
{
    // The length is narrowed to zlib's 32-bit uInt, which is ample for the small blocks used here.
    // Empty data gives 0, the CRC expected for the empty entry.
    return (juce::uint32)crc32 (0, static_cast<const Bytef*> (data.getData()), (uInt)data.getSize());
}

// Names with bytes above 127 go through here because juce::String's plain char constructor expects
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Has the same layout as the script's "time" text, so the two compare as strings. It formats local
// time, since DOS times in an archive carry no zone.
juce::String localDosTime (const juce::Time& t)
{
    return t.formatted ("%Y-%m-%d %H:%M:%S");
}

// One file to pack: path is where it is created, storedAs the name given to addFile, and
// expectedName what the reader should find. Level 0 should be stored (method 0) and the other
// levels deflated (method 8). The level also shifts the file's time, so that entries can be told
// apart by it.
struct SourceFile
{
    juce::String path, storedAs, expectedName;
    int level, expectedMethod;
    juce::MemoryBlock data;
};

TEST (VekZipWriter, WritesEntriesInOrderWithMethodsNamesSizesCrcsAndTimes)
{
    KVTest::TempFolder temp;
    // A fixed seed gives the same noise on each run. Random bytes hardly compress, so they take
    // the deflate path without shrinking, unlike the repeated text.
    juce::Random random (7);
    juce::MemoryBlock noise (300000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    const juce::String text = juce::String::repeatedString ("Tavorin preset text. ", 4000);

    // Backslashes in stored names have to come out as slashes. The third name holds two-byte and
    // three-byte UTF-8 characters, and the last two entries cover empty and very short data.
    std::vector<SourceFile> sources{
        { "presets/p0.kvq",
          "_presets\\p0.kvq",
          "_presets/p0.kvq",
          0,
          0,
          { text.toRawUTF8(), text.getNumBytesAsUTF8() } },
        { "noise.bin", "_samples/s0", "_samples/s0", 6, 8, noise },
        { "text.txt",
          utf8 ("deep\\er\\t\xc3\xa9xt \xe2\x80\x93 \xc3\xb1.kvq"),
          utf8 ("deep/er/t\xc3\xa9xt \xe2\x80\x93 \xc3\xb1.kvq"),
          10,
          8,
          { text.toRawUTF8(), text.getNumBytesAsUTF8() } },
        { "empty.kvx", "pack.kvx", "pack.kvx", 0, 0, {} },
        { "tiny.txt", "tiny", "tiny", 1, 8, { "abc", 3 } },
    };

    // JUCE counts months from 0, so this is 4 March 2021, 05:06:08. DOS times count in steps of
    // two seconds, and adding 2 * level keeps the seconds even: level 10 gives 05:06:28.
    const juce::Time when (2021, 2, 4, 5, 6, 8); // local time, even seconds (DOS resolution)
    vek::ZipWriter writer;

    for (auto& s : sources)
    {
        const auto file = temp / s.path;
        file.getParentDirectory().createDirectory();
        if (s.data.isEmpty())
            ASSERT_TRUE (file.create()); // replaceWithData would delete an empty file
        else
            file.replaceWithData (s.data.getData(), s.data.getSize());
        // Set after the content, because writing would change the time again, and before addFile,
        // because the entry has its modificationTime as soon as it is added.
        file.setLastModificationTime (when + juce::RelativeTime::seconds (2 * s.level));
        writer.addFile (file, s.level, s.storedAs);
    }

    ASSERT_EQ (writer.getEntries().size(), sources.size());
    EXPECT_EQ (writer.getEntries()[0].storedPath, "_presets/p0.kvq");

    const auto zip = temp / "pack.tvpack";
    {
        // The inner scope closes the stream, so buffered bytes are on disk before the outside
        // programs open the archive.
        juce::FileOutputStream out (zip);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (writer.writeToStream (out, nullptr));
    }
    EXPECT_TRUE (writer.getEntries().empty());
    EXPECT_EQ (unzipTest (zip), 0);

    const auto result = readArchive (zip, temp);
    ASSERT_TRUE (result["error"].isVoid()) << result["error"].toString();
    const auto* entries = result["entries"].getArray();
    ASSERT_NE (entries, nullptr);
    ASSERT_EQ (entries->size(), (int)sources.size());

    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& s = sources[i];
        const auto& e = entries->getReference ((int)i);
        SCOPED_TRACE (s.path);
        EXPECT_EQ (e["name"].toString(), s.expectedName);
        EXPECT_EQ ((int)e["method"], s.expectedMethod);
        EXPECT_EQ ((juce::int64)e["size"], (juce::int64)s.data.getSize());
        // Goes through int64 because a CRC above 0x7fffffff does not fit a signed 32-bit int.
        EXPECT_EQ ((juce::uint32) (juce::int64)e["crc"], crcOf (s.data));
        EXPECT_EQ (e["time"].toString(), localDosTime (when + juce::RelativeTime::seconds (2 * s.level)));
        // The UTF-8 flag is expected on plain ASCII names too.
        EXPECT_TRUE ((bool)e["utf8"]);
        EXPECT_FALSE ((bool)e["zip64"]);
        juce::MemoryBlock read;
        read.loadFromHexString (e["data"].toString());
        EXPECT_TRUE (read == s.data);
        // Of the sources only text.txt gets here: 21 characters repeated 4000 times are 84000
        // bytes, which must shrink below 8400. The three bytes of tiny.txt are too few to judge
        // by.
        if (s.expectedMethod == 8 && s.path.endsWith (".txt") && s.data.getSize() > 1000)
            EXPECT_LT ((juce::int64)e["compressed"], (juce::int64)s.data.getSize() / 10);
        if (s.expectedMethod == 0)
            EXPECT_EQ ((juce::int64)e["compressed"], (juce::int64)s.data.getSize());
    }

    // A second call has nothing left to write.
    const auto again = temp / "again.zip";
    {
        juce::FileOutputStream out (again);
        EXPECT_FALSE (writer.writeToStream (out, nullptr));
    }
    EXPECT_EQ (again.getSize(), 0);
}

TEST (VekZipWriter, WriterWithoutEntriesWritesNothing)
{
    vek::ZipWriter writer;
    juce::MemoryOutputStream out;
    double progress = -1.0;
    EXPECT_FALSE (writer.writeToStream (out, &progress));
    EXPECT_EQ (out.getDataSize(), 0u);
}

TEST (VekZipWriter, UnexaminableFileGetsTimeZero)
{
    KVTest::TempFolder temp;
    vek::ZipWriter writer;
    // A missing file is still accepted as an entry, with time 0; failing to open it only matters
    // when the archive is written.
    writer.addFile (temp / "missing.bin", 0, "missing");
    ASSERT_EQ (writer.getEntries().size(), 1u);
    EXPECT_EQ (writer.getEntries()[0].modificationTime, 0);
}

// A stream that claims `claimed` bytes but holds only `actual`.
class ShortStream : public juce::InputStream
{
public:
    ShortStream (juce::int64 claimedLength, juce::int64 actualLength) : claimed (claimedLength), actual (actualLength)
    {
    }
    juce::int64 getTotalLength() override { return claimed; }
    bool isExhausted() override { return position >= actual; }
    int read (void* dest, int n) override
    {
        // Clamps to what is really left. With 40000 bytes held, two requests for 32768 give 32768
        // and then 7232, and later ones give 0 although getTotalLength still promises more.
        const auto count = (int)juce::jlimit ((juce::int64)0, (juce::int64)n, actual - position);
        std::memset (dest, 'x', (size_t)count);
        position += count;
        return count;
    }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return true;
    }

private:
    juce::int64 claimed, actual, position = 0;
};

struct FailureCase
{
    const char* what;
    int level;
};

class VekZipWriterFailure : public ::testing::TestWithParam<FailureCase>
{
};

// The middle entry fails: the writer reports it, keeps its entries and leaves no valid archive.
TEST_P (VekZipWriterFailure, FailsTheArchive)
{
    const auto [what, level] = GetParam();
    KVTest::TempFolder temp;
    const auto good = temp / "good.txt";
    good.replaceWithText ("good data");
    const auto vanishing = temp / "vanishing.txt";
    vanishing.replaceWithText ("soon gone");

    vek::ZipWriter writer;
    writer.addFile (good, level, "a");
    if (juce::String (what) == "unopenable")
    {
        // The file exists when it is added and is gone when the writer comes to open it, so the
        // failure falls within writeToStream.
        writer.addFile (vanishing, level, "b");
        vanishing.deleteFile();
    }
    else
    {
        // Built by hand as stream opener, level, stored name and time. The stream promises 100000
        // bytes but runs dry after 40000.
        writer.getEntries().push_back ({ [] { return std::make_unique<ShortStream> (100000, 40000); }, level, "b", 0 });
    }
    writer.addFile (good, level, "c");

    const auto zip = temp / "broken.zip";
    {
        juce::FileOutputStream out (zip);
        EXPECT_FALSE (writer.writeToStream (out, nullptr));
    }
    // All three entries remain, including "a", which comes before the failing one; a successful
    // write would have emptied the list.
    EXPECT_EQ (writer.getEntries().size(), 3u);
    EXPECT_NE (unzipTest (zip), 0);
    const auto result = readArchive (zip, temp);
    // The script starts its error text with the exception's type name, so this tells a rejected
    // archive from, say, a file that could not be opened.
    EXPECT_TRUE (result["error"].toString().contains ("BadZipFile")) << result["error"].toString();
}

// Levels 0 and 6 take each failure through both storing and deflating. The level is part of the
// test name because googletest needs the names to be unique, as in short0 and short6.
INSTANTIATE_TEST_SUITE_P (Entries, VekZipWriterFailure,
                          ::testing::Values (FailureCase{ "unopenable", 0 }, FailureCase{ "unopenable", 6 },
                                             FailureCase{ "short", 0 }, FailureCase{ "short", 6 }),
                          [] (const auto& info)
                          { return juce::String (info.param.what).toStdString() + std::to_string (info.param.level); });

// Deterministic bytes of any length, generated on the fly; keeps the CRC of what it handed out.
class GeneratedStream : public juce::InputStream
{
public:
    explicit GeneratedStream (juce::int64 totalLength) : length (totalLength), pattern (patternBytes + 4096)
    {
        // The fixed seed makes two streams of equal length yield the same bytes, so a second one
        // can later serve as the expected data.
        juce::Random random (42);
        random.fillBitsRandomly (pattern.getData(), pattern.getSize());
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        // A real jump clears sequential for good, while setting the current position again does no
        // harm. The CRC is not rewound, so it describes the content only if the stream was read
        // once from start to end.
        if (p != position)
            sequential = false;
        position = p;
        return true;
    }

    int read (void* dest, int n) override
    {
        auto* out = static_cast<char*> (dest);
        const auto count = (int)juce::jlimit ((juce::int64)0, (juce::int64)n, length - position);
        // Each 1 MiB block starts at an offset of the pattern that depends on the block number.
        for (int done = 0; done < count;)
        {
            // A read may cross blocks, so it is copied piece by piece. The start offset stays
            // below 4096, which is why the pattern has 4096 spare bytes: at most 4095 + 1048576
            // are needed. Neighbouring blocks start at different offsets, so data that landed one
            // block off would show.
            const auto block = (position + done) / patternBytes;
            const auto within = (int)((position + done) % patternBytes);
            const auto piece = juce::jmin (count - done, (int)patternBytes - within);
            std::memcpy (out + done, static_cast<const char*> (pattern.getData()) + (block % 4096) + within,
                         (size_t)piece);
            done += piece;
        }
        crc = crc32 (crc, reinterpret_cast<const Bytef*> (out), (uInt)count);
        position += count;
        return count;
    }

    static constexpr juce::int64 patternBytes = 1 << 20;
    juce::int64 length, position = 0;
    juce::MemoryBlock pattern;
    uLong crc = 0;
    bool sequential = true;
};

TEST (VekZipWriter, Zip64EntryOverFourGigabytes)
{
    KVTest::TempFolder temp;
    // Widened to 64 bits before the shift, as 10 << 30 would overflow an int.
    constexpr juce::int64 requiredFree = juce::int64 (10) << 30;
    if (temp.get().getBytesFreeOnVolume() < requiredFree)
        GTEST_SKIP() << "needs 10 GiB free in " << temp.get().getFullPathName() << " for a 4 GiB archive";

    // Comes to 4298113041 bytes, above the 4294967295 that a 32-bit size field can hold. The extra
    // 17 bytes leave the last block incomplete.
    constexpr juce::int64 bigLength = (juce::int64 (4) << 30) + (3 << 20) + 17;
    const auto small = temp / "small.txt";
    small.replaceWithText ("before and after");

    // Both results are declared before the writer because its stream refers to them. bigSequential
    // starts as false, so a stream that was never opened fails the test.
    uLong bigCrc = 0;
    bool bigSequential = false;
    vek::ZipWriter writer;
    writer.addFile (small, 0, "first");
    writer.getEntries().push_back ({ [&]() -> std::unique_ptr<juce::InputStream>
                                     {
                                         struct Tracked : GeneratedStream
                                         {
                                             Tracked (juce::int64 n, uLong& c, bool& s)
                                                 : GeneratedStream (n), crcOut (c), seqOut (s)
                                             {
                                             }
                                             ~Tracked() override
                                             {
                                                 // The test has no access to the stream once the
                                                 // writer is done with it, so the results are copied
                                                 // out on destruction. The base class members still
                                                 // exist while this body runs.
                                                 crcOut = crc;
                                                 // Needs both: no jump on the way, and a position
                                                 // that ended exactly at the length.
                                                 seqOut = sequential && position == length;
                                             }
                                             uLong& crcOut;
                                             bool& seqOut;
                                         };
                                         return std::make_unique<Tracked> (bigLength, bigCrc, bigSequential);
                                     },
                                     0, "big/generated.bin", juce::Time (2022, 6, 1, 12, 0, 0).toMilliseconds() });
    writer.addFile (small, 6, "after");

    const auto zip = temp / "large.zip";
    double progress = 0.0;
    {
        juce::FileOutputStream out (zip);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (writer.writeToStream (out, &progress));
    }
    EXPECT_EQ (progress, 1.0);
    EXPECT_TRUE (bigSequential);

    const auto result = readArchive (zip, temp);
    ASSERT_TRUE (result["error"].isVoid()) << result["error"].toString();
    const auto* entries = result["entries"].getArray();
    ASSERT_NE (entries, nullptr);
    ASSERT_EQ (entries->size(), 3);

    const auto& first = entries->getReference (0);
    const auto& big = entries->getReference (1);
    const auto& after = entries->getReference (2);
    EXPECT_EQ (first["name"].toString(), "first");
    EXPECT_FALSE ((bool)first["zip64"]);
    EXPECT_EQ (big["name"].toString(), "big/generated.bin");
    EXPECT_EQ ((int)big["method"], 0);
    EXPECT_EQ ((juce::int64)big["size"], bigLength);
    EXPECT_EQ ((juce::int64)big["compressed"], bigLength);
    // uLong has 64 bits on 64-bit Linux, so both sides are cut to the 32 bits of a CRC.
    EXPECT_EQ ((juce::uint32) (juce::int64)big["crc"], (juce::uint32)bigCrc);
    EXPECT_TRUE ((bool)big["zip64"]);
    // Month 6 counted from 0 is July, hence the 07.
    EXPECT_EQ (big["time"].toString(), "2022-07-01 12:00:00");
    EXPECT_EQ (after["name"].toString(), "after");
    EXPECT_GT ((juce::int64)after["offset"], juce::int64 (0xffffffff)); // its offset needs ZIP64
    // This entry's sizes are tiny; it is the offset behind more than 4 GiB of data that calls for
    // the ZIP64 field.
    EXPECT_TRUE ((bool)after["zip64"]);
    EXPECT_EQ ((int)after["method"], 8);
    juce::MemoryBlock read;
    read.loadFromHexString (after["data"].toString());
    EXPECT_EQ (read.toString(), "before and after");

    // Reading 4 GiB back would double the test's time: the CRC above covers every byte handed to
    // the writer, and the ends of the stored data show it landed at the right place.
    GeneratedStream expected (bigLength);
    juce::MemoryBlock head (64), tail (64);
    expected.read (head.getData(), 64);
    // The last 64 bytes span two blocks: 47 come from the end of block 4098 and 17 from block
    // 4099.
    expected.setPosition (bigLength - 64);
    expected.read (tail.getData(), 64);
    // A group size of 0 leaves out spaces, which matches the unbroken lower-case text of Python's
    // hex().
    EXPECT_EQ (big["head"].toString(), juce::String::toHexString (head.getData(), 64, 0));
    EXPECT_EQ (big["tail"].toString(), juce::String::toHexString (tail.getData(), 64, 0));
    zip.deleteFile();
}
} // namespace

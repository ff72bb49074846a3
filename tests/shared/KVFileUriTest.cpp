// Local files as the "file" URIs that drags between programs carry: encoded for strict readers,
// and read back only when they name a local file.
#include "shared/KVFileUri.h"

#include <gtest/gtest.h>

namespace
{
struct UriCase
{
    const char* path;
    const char* uri;
};

// Everything but the unreserved characters and the slashes is escaped, UTF-8 byte by byte.
const UriCase encoded[] = {
    { "/home/a/Exported Loops/Tavorin Loop (2).wav", "file:///home/a/Exported%20Loops/Tavorin%20Loop%20%282%29.wav" },
    { "/tmp/a+b&c#d?e%f.wav", "file:///tmp/a%2Bb%26c%23d%3Fe%25f.wav" },
    { "/tmp/Caf\xc3\xa9 \xe2\x99\xaa.wav", "file:///tmp/Caf%C3%A9%20%E2%99%AA.wav" },
    { "/tmp/plain-name_1.~v.wav", "file:///tmp/plain-name_1.~v.wav" },
};

class KVFileUriEncoded : public ::testing::TestWithParam<UriCase>
{
};

TEST_P (KVFileUriEncoded, EscapesThePathAndReadsItBack)
{
    const juce::File file (juce::String::fromUTF8 (GetParam().path));
    const auto uri = KVFileUri::fromFile (file);
    EXPECT_EQ (uri, juce::String (GetParam().uri));
    EXPECT_EQ (KVFileUri::toFile (uri), file);
}

INSTANTIATE_TEST_SUITE_P (Paths, KVFileUriEncoded, ::testing::ValuesIn (encoded));

TEST (KVFileUri, AListEndsEveryLineWithCrLf)
{
    EXPECT_EQ (KVFileUri::uriList ({ "/a b/1.wav", "/c/2.wav" }), "file:///a%20b/1.wav\r\nfile:///c/2.wav\r\n");
    EXPECT_EQ (KVFileUri::uriList ({}), "");
}

TEST (KVFileUri, ReadsTheLocalFormsOfAFileUri)
{
    const juce::File expected ("/tmp/x y.wav");
    for (const auto* uri : { "file:///tmp/x%20y.wav", "file://localhost/tmp/x%20y.wav", "FILE:/tmp/x%20y.wav",
                             "file:///tmp/x%20y.wav", "file:///tmp/x y.wav" })
        EXPECT_EQ (KVFileUri::toFile (uri), expected) << uri;
}

TEST (KVFileUri, RefusesWhatIsNoLocalFile)
{
    for (const auto* uri : {
             "http://example.org/loop.wav",   // another scheme
             "file://otherhost/tmp/loop.wav", // another machine
             "file:///tmp/bad%zzescape.wav",  // an escape that does not decode
             "file:///tmp/cut%2",             // an escape cut short
             "file:///tmp/%FF%FE.wav",        // bytes that are no UTF-8
             "file:///tmp/nul%00.wav",        // a zero byte
             "file:relative/loop.wav",        // no absolute path
             "/tmp/loop.wav",                 // no URI at all
             "",                              //
         })
        EXPECT_EQ (KVFileUri::toFile (uri), juce::File()) << uri;
}
} // namespace

/*
 * Turns local paths into file URIs and back, working on the UTF-8 bytes of the path in both
 * directions. toFile undoes the escapes fromFile writes, and uriList strings the results of
 * fromFile together. Failure in toFile shows only as a default-constructed juce::File, so callers
 * must test for that.
 */
#include "shared/KVFileUri.h"

#include "shared/KVText.h"

namespace
{
bool isUnreserved (char c)
{
    return juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char)c) || c == '-' || c == '.'
           || c == '_' || c == '~';
}
} // namespace

namespace KVFileUri
{
juce::String fromFile (const juce::File& file)
{
    juce::String uri ("file://");
    const auto path = file.getFullPathName();
    const char* hex = "0123456789ABCDEF";
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;
        // The range test has to come first: byte 0xC3 widened to U+00C3 can count as a letter, and
        // would then go out unescaped.
        if (c == '/' || ((unsigned char)c < 0x80 && isUnreserved (c)))
            uri << juce::String::charToString ((juce::juce_wchar)c);
        else
            uri << "%" << juce::String::charToString (hex[(unsigned char)c >> 4])
                << juce::String::charToString (hex[(unsigned char)c & 15]);
    }
    return uri;
}

juce::String uriList (const juce::StringArray& paths)
{
    juce::String list;
    for (const auto& p : paths)
        list << fromFile (juce::File (p)) << "\r\n";
    return list;
}

juce::File toFile (const juce::String& uri)
{
    if (!uri.startsWithIgnoreCase ("file:"))
        return {};

    // "file:///path", "file://localhost/path" and the short "file:/path" name a local file.
    auto rest = uri.substring (5);
    if (rest.startsWith ("//"))
    {
        rest = rest.substring (2);
        const auto host = rest.upToFirstOccurrenceOf ("/", false, false);
        if (host.isNotEmpty() && !host.equalsIgnoreCase ("localhost"))
            return {};
        // Keeps the slash: "localhost/a" leaves "/a", and a host with no path leaves an empty
        // string, which the next test turns away.
        rest = rest.substring (host.length());
    }
    // A bare ? or # would start a query or fragment. In a file name fromFile writes them as %3F
    // and %23, so such names still pass.
    if (!rest.startsWithChar ('/') || rest.containsAnyOf ("?#"))
        return {};

    juce::MemoryBlock bytes;
    const auto* p = rest.toRawUTF8();
    for (; *p != 0; ++p)
    {
        if (*p != '%')
        {
            bytes.append (p, 1);
            continue;
        }
        // The second digit is read only if the first is valid, so a % at the very end stops at the
        // terminating zero and nothing beyond it is read.
        const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)p[1]);
        const auto low =
            high < 0 ? -1 : juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)p[2]);
        if (low < 0)
            return {};
        const auto byte = (char)((high << 4) | low);
        bytes.append (&byte, 1);
        p += 2;
    }

    // Decoded only when all bytes are together, because one character can span escapes: %C3%A9 is
    // a single letter.
    const auto path = KVText::decodeUtf8 (bytes.getData(), bytes.getSize());
    if (!path.has_value())
        return {};
    return juce::File (*path);
}
} // namespace KVFileUri

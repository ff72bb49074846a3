#include "shared/KVStateXml.h"

#include "shared/KVRegularFile.h"
#include "shared/KVText.h"
#include "shared/vek/TemporaryFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace KVStateXml
{

int readInt (const juce::XmlElement& element, const juce::Identifier& name, int fallback)
{
    if (!element.hasAttribute (name.toString()))
        return fallback;

    auto p = element.getStringAttribute (name).getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';

    juce::int64 value = 0;
    constexpr juce::int64 limit = (juce::int64)std::numeric_limits<int>::max() + 1;

    while (p.isDigit())
    {
        value = juce::jmin (limit, value * 10 + (p.getAndAdvance() - '0'));
    }

    if (negative)
        value = -value;

    return (int)juce::jlimit ((juce::int64)std::numeric_limits<int>::min(),
                              (juce::int64)std::numeric_limits<int>::max(), value);
}

int readInt (const juce::XmlElement& element, const juce::Identifier& name, int fallback, int lo, int hi)
{
    return juce::jlimit (lo, hi, readInt (element, name, fallback));
}

bool readBool (const juce::XmlElement& element, const juce::Identifier& name, bool fallback)
{
    return element.getBoolAttribute (name, fallback);
}

double readDouble (const juce::XmlElement& element, const juce::Identifier& name, double fallback)
{
    if (!element.hasAttribute (name.toString()))
        return fallback;

    const auto value = element.getDoubleAttribute (name, fallback);
    return std::isfinite (value) ? value : fallback;
}

juce::Range<double> readRange (const juce::XmlElement& element)
{
    const auto left = juce::jlimit (0.0, 1.0, readDouble (element, "range-l", 0.0));
    const auto right = juce::jlimit (0.0, 1.0, readDouble (element, "range-r", 1.0));
    return right > left ? juce::Range<double> (left, right) : juce::Range<double> (0.0, 1.0);
}

const juce::XmlElement* findChild (const juce::XmlElement* parent, juce::StringRef tag)
{
    if (parent == nullptr)
        return nullptr;

    for (auto* child : parent->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

const juce::XmlElement* childAt (const juce::XmlElement* parent, int n)
{
    return parent != nullptr && n >= 0 ? parent->getChildElement (n) : nullptr;
}

juce::XmlElement::TextFormat documentFormat()
{
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = true;
    format.dtd = {};
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return format;
}

bool writeDocument (const juce::XmlElement& root, const juce::File& file)
{
    if (file.isDirectory())
        return false;

    juce::MemoryOutputStream text;
    root.writeTo (text, documentFormat());

    const auto folder = file.getParentDirectory();

    if (!folder.createDirectory())
        return false;

    juce::TemporaryFile temp (file, vek::TemporaryFiles::siblingOf (file));

    {
        juce::FileOutputStream out (temp.getFile());

        if (!out.openedOk())
            return false;

        if (!out.write (text.getData(), text.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temp.getFile().getSize() != (juce::int64)text.getDataSize())
        return false;

    return temp.overwriteTargetFileWithTemporary();
}

namespace
{
    ReadResult readFile (const juce::File& file, bool outerElementOnly)
    {
        juce::MemoryBlock bytes;

        switch (KVRegularFile::read (file, maxDocumentFileSize, bytes))
        {
            case KVRegularFile::Status::ok:
                break;
            case KVRegularFile::Status::missing:
                return ReadResult (ReadStatus::missing);
            case KVRegularFile::Status::notRegular:
                return ReadResult (ReadStatus::notAFile);
            case KVRegularFile::Status::tooLarge:
                return ReadResult (ReadStatus::outOfBounds);
            case KVRegularFile::Status::unreadable:
                return ReadResult (ReadStatus::damaged);
        }

        const auto text = KVText::decodeUtf8 (bytes.getData(), bytes.getSize());
        return text.has_value() ? parseTextChecked (*text, outerElementOnly) : ReadResult (ReadStatus::damaged);
    }
} // namespace

ReadResult readDocumentChecked (const juce::File& file)
{
    return readFile (file, false);
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    return readFile (file, false).takeRoot();
}

std::unique_ptr<juce::XmlElement> readOuterElement (const juce::File& file)
{
    return readFile (file, true).takeRoot();
}

ReadResult readOuterElementChecked (const juce::File& file)
{
    return readFile (file, true);
}

namespace
{
    // JUCE's parser steps over comments and processing instructions as if they were white space
    // and then rolls back to them when text follows: inside an element, "<!-- -->x" or "<?p?>x"
    // makes it loop forever. Our documents hold neither (nor a DTD or CDATA): past the leading
    // XML declaration, any "<!" or "<?" marks a document that is not ours.
    bool holdsOnlyPlainMarkup (const juce::String& text)
    {
        auto body = text.trimStart();

        if (body.startsWith ("<?xml"))
        {
            const auto end = body.indexOf ("?>");

            if (end < 0)
                return false;

            body = body.substring (end + 2);
        }

        return !body.contains ("<!") && !body.contains ("<?");
    }
} // namespace

ReadResult parseTextChecked (const juce::String& text, bool outerElementOnly)
{
    // First the bounds: JUCE's parser recurses per nesting level, so a deep document must never
    // reach it, even for its outer element only.
    const auto verdict = KVXmlBounds::scan ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });

    if (KVXmlBounds::isOutOfBounds (verdict))
        return ReadResult (ReadStatus::outOfBounds);

    if (verdict != KVXmlBounds::Verdict::within || !holdsOnlyPlainMarkup (text))
        return ReadResult (ReadStatus::damaged);

    // Built from text, the parser has no input source: a DTD or external entity loads nothing.
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement (outerElementOnly);

    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return ReadResult (ReadStatus::damaged);

    return ReadResult (std::move (root));
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, bool outerElementOnly)
{
    return parseTextChecked (text, outerElementOnly).takeRoot();
}

namespace
{
    /** Anything stands at the path, a link that never ends at a file included. */
    bool standsAt (const juce::String& path)
    {
        struct stat info;
        return path.isNotEmpty() && ::lstat (path.toRawUTF8(), &info) == 0;
    }
} // namespace

juce::File setAside (const juce::File& file)
{
    if (!standsAt (file.getFullPathName()))
        return {};

    const auto folder = file.getParentDirectory();

    for (int n = 1; n <= 1000; ++n)
    {
        const auto target =
            folder.getChildFile (file.getFileName() + ".damaged" + (n > 1 ? juce::String (n) : juce::String()));

        // RENAME_NOREPLACE: another instance setting the same name aside at the same moment
        // cannot overwrite what this one moved.
        if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(),
                         RENAME_NOREPLACE)
            == 0)
            return target;

        if (errno == EEXIST)
            continue;

        // A file system without the flag: the existence check is the best it allows.
        if (errno == EINVAL && !standsAt (target.getFullPathName())
            && ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return target;

        return {};
    }
    return {};
}

BlobDocument readBlob (const void* data, size_t size)
{
    constexpr size_t headerSize = 8;

    if (data == nullptr || size < headerSize + 1)
        return BlobDocument (BlobStatus::foreign);

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return BlobDocument (BlobStatus::foreign);

    const auto length = (size_t)juce::ByteOrder::littleEndianInt (bytes + 4);

    // The text and its closing zero must both lie inside what was handed over: a declared length
    // beyond it is a cut-off document, never a reason to read further.
    if (length == 0 || length > size - headerSize - 1 || bytes[headerSize + length] != 0)
        return BlobDocument (BlobStatus::damaged);

    const auto text = KVText::decodeUtf8 (bytes + headerSize, length);

    if (!text.has_value())
        return BlobDocument (BlobStatus::damaged);

    if (auto root = parseText (*text))
        return BlobDocument (std::move (root));

    return BlobDocument (BlobStatus::damaged);
}
} // namespace KVStateXml

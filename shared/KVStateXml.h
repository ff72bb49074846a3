#pragma once

#include "shared/KVXmlBounds.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/**
    Reading and writing of the XML documents the plug-in stores: the host state, preset files and
    the defaults file. Every reader here checks what it gets, so a damaged or hostile document can
    only fall back to defaults; every writer goes through a temporary file in the target's folder.
*/
namespace KVStateXml
{
/** Format version written as "v"; documents of a higher major version are refused. */
inline constexpr int formatVersion = 2;
/** Program version written as "pv". */
inline const juce::String programVersion{ "1.2.0" };

/** The integer of an attribute the way C's atoi reads it (sign and leading digits, none = 0),
    saturated to the int range; `fallback` when the attribute is missing. Any thread. */
int readInt (const juce::XmlElement& element, const juce::Identifier& name, int fallback);

/** readInt limited to [lo, hi]. Any thread. */
int readInt (const juce::XmlElement& element, const juce::Identifier& name, int fallback, int lo, int hi);

/** JUCE's boolean attribute rule; `fallback` when missing. Any thread. */
bool readBool (const juce::XmlElement& element, const juce::Identifier& name, bool fallback);

/** A double attribute; `fallback` when missing or not finite. Any thread. */
double readDouble (const juce::XmlElement& element, const juce::Identifier& name, double fallback);

/** A playback range from "range-l" and "range-r" (missing: 0 and 1), kept inside the loop; a
    range that does not end after it starts would silence the plug-in, so it becomes the whole
    loop. Any thread. */
juce::Range<double> readRange (const juce::XmlElement& element);

/** The first child whose tag matches ignoring case, or null. Any thread. */
const juce::XmlElement* findChild (const juce::XmlElement* parent, juce::StringRef tag);

/** The n-th child element whatever its tag, or null. Any thread. */
const juce::XmlElement* childAt (const juce::XmlElement* parent, int n);

/** The stored document format: the standard XML header, no DTD, lines wrapped at 60 columns,
    "\r\n" line ends. */
juce::XmlElement::TextFormat documentFormat();

/** Writes the document to a temporary file in the target's folder and renames it over the
    target, so a failed write leaves the old file as it was. False on any failure.
    Any thread (file I/O). */
bool writeDocument (const juce::XmlElement& root, const juce::File& file);

/** Largest document file read; anything longer is not one of ours. */
inline constexpr juce::int64 maxDocumentFileSize = (juce::int64)KVXmlBounds::maxBytes;

/** Why a document was read or not. */
enum class ReadStatus : uint8_t
{
    ok,
    missing,     ///< no such file
    damaged,     ///< unreadable, not strict UTF-8, or not well-formed XML of the forms we write
    outOfBounds, ///< nested deeper or longer than any document of ours (KVXmlBounds): never parsed
    notAFile,    ///< a FIFO, device, socket or folder (KVRegularFile): never opened for reading
};

/** Any thread. A library file read with this status would be refused at every start: it is set
    aside rather than read again. */
inline bool needsSettingAside (ReadStatus status) noexcept
{
    return status == ReadStatus::outOfBounds || status == ReadStatus::notAFile;
}

/** A document that was read, or why there is none (a `Status` with an `ok` value): the document
    is there only when the status is ok. */
template<typename Status, Status noDocument>
class CheckedDocument
{
public:
    /** Any thread. No document, for any reason but ok. */
    explicit CheckedDocument (Status why = noDocument) noexcept : status (why) { jassert (why != Status::ok); }
    /** Any thread. A document that was read. */
    explicit CheckedDocument (std::unique_ptr<juce::XmlElement> document) noexcept
        : status (Status::ok), root (std::move (document))
    {
        jassert (root != nullptr);
    }

    /** Any thread. */
    Status getStatus() const noexcept { return status; }
    /** Any thread. The document, or null when the status is not ok. */
    juce::XmlElement* getRoot() const noexcept { return root.get(); }
    /** Any thread. Hands the document over (null when there is none). */
    std::unique_ptr<juce::XmlElement> takeRoot() noexcept { return std::move (root); }

private:
    Status status;
    std::unique_ptr<juce::XmlElement> root;
};

/** A document file or text that was read, or why not. */
using ReadResult = CheckedDocument<ReadStatus, ReadStatus::missing>;

/** The whole document of a file, or why there is none. Any thread (file I/O). */
ReadResult readDocumentChecked (const juce::File& file);

/** The whole document of a file, or null when it is missing, unreadable, out of bounds, not
    strict UTF-8 or not well-formed XML. Any thread (file I/O). */
std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file);

/** Only the outer element of a file (its tag and attributes, no children), or null, by the same
    checks as readDocument. Any thread (file I/O). */
std::unique_ptr<juce::XmlElement> readOuterElement (const juce::File& file);

/** readOuterElement's element, or why there is none. Any thread (file I/O). */
ReadResult readOuterElementChecked (const juce::File& file);

/** Parses checked text as one XML document (or only its outer element), or says why not. Text
    past KVXmlBounds' depth or size never reaches JUCE's recursive parser (outOfBounds), nor does
    markup the pre-scan cannot follow (damaged). Damaged as well when JUCE's parser reports any
    error or warning (a document it had to repair is a damaged one), and for text holding a
    comment, processing instruction, DTD or CDATA section past its XML declaration, which our
    writers never produce and on which JUCE's parser can loop forever. No external entity or DTD
    is ever loaded. Any thread. */
ReadResult parseTextChecked (const juce::String& text, bool outerElementOnly = false);

/** parseTextChecked's document, or null. Any thread. */
std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, bool outerElementOnly = false);

/** Moves a file we refuse to read (or whatever else stands at its path: a FIFO, a link to a
    device, a folder) out of the way, to "<name>.damaged", or "<name>.damaged2" and on when that
    exists: an earlier set-aside file is never overwritten. The new file, or a default File when
    nothing was moved. Any thread (file I/O). */
juce::File setAside (const juce::File& file);

/** What reading a host blob found. */
enum class BlobStatus
{
    ok,      ///< our layout, complete, strict UTF-8, well-formed XML
    foreign, ///< not our layout at all (too short for its header, another magic)
    damaged  ///< our magic, but the length, terminator, text or XML is wrong, or the XML is out of bounds
};

/** The document a host blob held, or why there is none. */
using BlobDocument = CheckedDocument<BlobStatus, BlobStatus::foreign>;

/** Reads JUCE's binary XML layout strictly: "VC2!", a 32-bit little-endian text length, the
    UTF-8 text, a zero byte. The length must be above 0 and the text with its zero must lie
    inside the `size` bytes handed over (bytes after the zero are ignored); the text must be
    strict UTF-8 and well-formed XML. Never trusts a length field beyond `size`. Any thread. */
BlobDocument readBlob (const void* data, size_t size);
} // namespace KVStateXml

#pragma once

#include <juce_core/juce_core.h>

/**
    Local files as "file" URIs, the form drag and drop between programs carries them in
    ("text/uri-list"). A strict reader takes only percent-encoded URIs with an empty or "localhost"
    host, so every byte of the path outside the unreserved set is encoded, spaces and brackets
    included, and each line of a list ends with CRLF.
*/
namespace KVFileUri
{
/** "file:///" and the absolute path, percent-encoded as UTF-8. Any thread. */
juce::String fromFile (const juce::File& file);

/** A "text/uri-list" of the files: one URI a line, each line ending with CRLF. Any thread. */
juce::String uriList (const juce::StringArray& paths);

/** The local file a "file" URI names; an invalid File for another scheme, a remote host, a `%`
    escape that does not decode, or a path that is not strict UTF-8. Any thread. */
juce::File toFile (const juce::String& uri);
} // namespace KVFileUri

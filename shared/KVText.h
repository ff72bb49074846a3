#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/**
    The one gate between outside bytes (host state, files) and juce::String or JUCE's XML parser.
    JUCE decodes UTF-8 on trust: a lead byte that promises continuation bytes is followed past a
    terminating zero, so malformed text makes String and XmlDocument read beyond their buffer.
    Every text that comes from outside is checked here first.

    Strict UTF-8: shortest form only, no UTF-16 surrogates, nothing above U+10FFFF, and no zero
    byte (a zero would end the text early in JUCE's eyes).
*/
namespace KVText
{
/** True when the bytes are strict UTF-8 without any zero byte. Any thread. */
bool isValidUtf8 (const void* data, size_t size);

/** The same check on a String's own bytes (up to its terminating zero). A String built from
    unchecked bytes may hold anything; this reads only its raw bytes, never decodes them.
    Any thread. */
bool isValidUtf8 (const juce::String& text);

/** The bytes as a String when they are strict UTF-8 (a leading byte-order mark is dropped),
    otherwise nothing. Any thread. */
std::optional<juce::String> decodeUtf8 (const void* data, size_t size);
} // namespace KVText

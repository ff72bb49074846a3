#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/**
    A pre-scan of XML text before it reaches JUCE's parser. That parser recurses once per level of
    nesting, so a few ten thousand nested elements overflow the stack of whatever thread reads
    them. The scan walks the text once, without recursion, and measures the nesting the way JUCE's
    parser would meet it: comments, CDATA sections, processing instructions, quoted attribute
    values, entities and self-closing tags are stepped over as JUCE steps over them.

    Where JUCE's reading is lenient or odd (a gap after '<', an unquoted attribute value, a
    comment inside a tag, an unknown entity, a name outside ASCII), the scan refuses the text
    instead: text it passes is tokenised by JUCE exactly as the scan tokenised it, so JUCE never
    nests deeper than the scan counted. Our writers produce none of those forms.
*/
namespace KVXmlBounds
{
/** Deepest element nesting accepted; our documents are a few levels deep. */
inline constexpr int maxDepth = 64;

/** Longest text accepted, in UTF-8 bytes; the largest real state or library is far below this. */
inline constexpr size_t maxBytes = 16 * 1024 * 1024;

enum class Verdict : uint8_t
{
    within,    ///< JUCE's parser may read it
    tooDeep,   ///< an element nests deeper than the depth limit
    tooLarge,  ///< longer than the size limit
    malformed, ///< markup the scan cannot follow exactly as JUCE would: refused rather than guessed
};

/** How deep and how long a text may be, for one scan. */
struct Limits
{
    int depth = maxDepth;
    size_t bytes = maxBytes;
};

/** Scans the UTF-8 text up to the end of its first element (JUCE reads nothing after it).
    Linear in the text, no allocation. Any thread. */
Verdict scan (std::string_view utf8, Limits limits = {});

/** True for the verdicts that mean the text is past a limit, not merely damaged. Any thread. */
inline bool isOutOfBounds (Verdict v)
{
    return v == Verdict::tooDeep || v == Verdict::tooLarge;
}
} // namespace KVXmlBounds

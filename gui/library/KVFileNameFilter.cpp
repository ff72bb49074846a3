#include "gui/library/KVFileNameFilter.h"

#include <limits>
#include <locale.h>
#include <wctype.h>

namespace
{
/** Letters and digits of every script. The C library classifies them only under a UTF-8 locale;
    one is made for this alone, so the process's own locale stays as the host set it. */
bool isLetterOrDigit (juce::juce_wchar c)
{
    static const locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);

    if (unicode == (locale_t)0)
        return juce::CharacterFunctions::isLetterOrDigit (c);

    return iswalnum_l ((wint_t)c, unicode) != 0;
}
} // namespace

juce::String KVFileNameFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    // The typed text replaces the selection: what stays of the field counts against the limit.
    auto bytesLeft = std::numeric_limits<size_t>::max();
    if (byteLimit > 0)
    {
        const auto staying = editor.getText().getNumBytesAsUTF8() - editor.getHighlightedText().getNumBytesAsUTF8();
        bytesLeft = (size_t)byteLimit > staying ? (size_t)byteLimit - staying : 0;
    }

    juce::String kept;
    kept.preallocateBytes (juce::jmin (bytesLeft, newInput.getNumBytesAsUTF8()));

    for (auto p = newInput.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isLetterOrDigit (c) && !allowed.containsChar (c))
            continue;

        const auto bytes = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes > bytesLeft)
            break;
        bytesLeft -= bytes;
        kept += c;
    }

    return kept;
}

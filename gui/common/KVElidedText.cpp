#include "gui/common/KVElidedText.h"

namespace KVElidedText
{
namespace
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar)0x2026);

    /** The first `keep` characters' worth split over start and end (the start gets the odd one). */
    juce::String keepEnds (const juce::String& text, int length, int keep)
    {
        const auto head = (keep + 1) / 2, tail = keep / 2;
        return text.substring (0, head) + ellipsis + text.substring (length - tail);
    }
} // namespace

juce::String toLength (const juce::String& text, int maxChars)
{
    maxChars = juce::jmax (3, maxChars);
    const auto length = text.length();
    return length <= maxChars ? text : keepEnds (text, length, maxChars - 1);
}

juce::String toWidth (const juce::String& text, const juce::Font& font, float width)
{
    const auto cut = toLength (text, measuredChars);
    if (font.getStringWidthFloat (cut) <= width)
        return cut;

    // The most characters around the ellipsis that fit: at most log2(measuredChars) measurements.
    const auto length = cut.length();
    int fits = 0, fails = length;
    while (fails - fits > 1)
    {
        const auto middle = (fits + fails) / 2;
        if (font.getStringWidthFloat (keepEnds (cut, length, middle)) <= width)
            fits = middle;
        else
            fails = middle;
    }
    return keepEnds (cut, length, fits);
}

juce::String linesToWidth (const juce::String& lines, const juce::Font& font, float width)
{
    juce::StringArray list;
    list.addLines (lines);
    for (auto& line : list)
        line = toWidth (line, font, width);
    return list.joinIntoString ("\r\n");
}
} // namespace KVElidedText

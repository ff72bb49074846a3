#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Names and paths shortened for display: the start and the end of the text with an ellipsis
    between them, so that both the folder a path starts in and its file name stay readable. The
    work is bounded whatever the text's length: a path from a hostile state may be any length, and
    JUCE's text layout costs grow with every character it is handed.
*/
namespace KVElidedText
{
/** Longest name or path a tooltip or a one-line label is handed. */
inline constexpr int tooltipChars = 200;

/** Longest text toWidth measures; longer texts are cut to this length first. */
inline constexpr int measuredChars = 400;

/** Any thread. `text` when it has at most `maxChars` characters (at least 3), otherwise its start
    and end around an ellipsis, `maxChars` characters in all. */
juce::String toLength (const juce::String& text, int maxChars);

/** Message thread. `text` when it fits one line of `width` pixels in `font`, otherwise its start
    and end around an ellipsis, as many characters as fit (at least the ellipsis). */
juce::String toWidth (const juce::String& text, const juce::Font& font, float width);

/** Message thread. Each line of `lines` (separated by "\r\n" or "\n") through toWidth, joined by
    "\r\n". */
juce::String linesToWidth (const juce::String& lines, const juce::Font& font, float width);
} // namespace KVElidedText

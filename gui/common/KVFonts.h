#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The four embedded fonts of the editor, loaded once: heavy, extra-bold, regular and book weights
    of one family. The accessors hand out sized copies, which are cheap: the typefaces are shared.
    A character the family lacks (a name in another script) is drawn by an installed font that has
    it (KVFallbackTypeface).
*/
class KVFonts
{
public:
    /** The extra-bold font at `height` pixels with the extra kerning factor `kerning` (callers pass 0.1,
        or 0 where text must not be spread). Any thread; the first call loads the fonts. */
    static juce::Font bold (float height, float kerning);

    /** The heavy font at `height` pixels with the extra kerning 0.1. Any thread. */
    static juce::Font heavy (float height);

    /** The regular font at `height` pixels with the extra kerning 0.1. Any thread. */
    static juce::Font regular (float height);

    /** The one instance, built on first use. Any thread: a concurrent first call waits. */
    static KVFonts& fonts();

    /** The fonts as loaded; the book font has no accessor and is read here (tooltips). */
    juce::Font heavyFont, boldFont, regularFont, bookFont;

private:
    KVFonts();
    JUCE_DECLARE_NON_COPYABLE (KVFonts)
};

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The four embedded fonts (heavy, extra-bold, regular, book), loaded once; accessors hand out sized copies. */
class KVFonts
{
public:
    /** Any thread. The extra-bold font at `height` pixels with the given extra kerning. */
    static juce::Font bold (float height, float kerning);
    /** Any thread. The heavy font at `height` pixels; the kerning is always 0.1. */
    static juce::Font heavy (float height, float kerning);
    /** Any thread. The regular font at `height` pixels; the kerning is always 0.1. */
    static juce::Font regular (float height, float kerning);
    /** Any thread; built on first use. */
    static KVFonts& fonts();

    juce::Font heavyFont, boldFont, regularFont, bookFont;
};

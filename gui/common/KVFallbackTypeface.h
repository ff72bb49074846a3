#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

/**
    An embedded font that borrows the characters it lacks. Text is set and drawn with the embedded
    face wherever it has the glyph, exactly as that face alone would set it; each other character
    is drawn by an installed face that has it (KVSystemFace), at the same em size, and only a
    character no installed font has is drawn as the embedded face's missing-glyph box.
*/
class KVFallbackTypeface : public juce::Typeface
{
public:
    /** Any thread. `data` is an embedded font file that stays in memory for the process's life. */
    KVFallbackTypeface (const void* data, size_t size);
    ~KVFallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyph, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float height) override;
    bool isHinted() const override;

    /** Any thread. What draws `c`: the embedded face's name, an installed face's file and family,
        or empty when no font here has it. */
    juce::String faceFor (juce::juce_wchar c);

private:
    static constexpr int slotShift = 21; // above every Unicode code point

    bool embeddedHas (juce::juce_wchar c) const;
    /** The installed face for `c`, as an index into `borrowed`; -1 for the embedded face. */
    int slotFor (juce::juce_wchar c);
    /** Whether every character of `text` is drawn by the embedded face. */
    bool embeddedSetsAll (const juce::String& text);
    juce::Typeface* faceOfGlyph (int glyph, int& glyphInFace);

    juce::Typeface::Ptr embedded;
    std::vector<juce::juce_wchar> covered; ///< the embedded face's characters, sorted; never changes
    float emHeight = 1.0f;                 ///< the embedded em square in units of the font height
    int weight = 400;

    juce::CriticalSection lock; // guards the two below
    std::vector<juce::Typeface::Ptr> borrowed;
    std::map<juce::juce_wchar, int> slots;

    JUCE_DECLARE_NON_COPYABLE (KVFallbackTypeface)
};

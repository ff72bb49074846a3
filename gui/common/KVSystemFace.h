#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    A face of an installed font file, found through fontconfig, whose glyphs are read through
    FreeType as they are first asked for. It draws the characters the embedded fonts lack: its
    outlines are scaled so that its em square matches the embedded font's, whatever the two
    files' ascents and descents.
*/
class KVSystemFace : public juce::CustomTypeface
{
public:
    /** Any thread; asks fontconfig on the first call for each character and weight. The installed
        face that has `c`, nearest to `weight` (100-900, as in the font files), with its em square
        `emHeight` high in units of the font height; null when no installed font has it. */
    static juce::Typeface::Ptr find (juce::juce_wchar c, int weight, float emHeight);

    /** Face `index` of `file` (several in a collection). */
    KVSystemFace (const juce::File& file, int index, float emHeight);
    ~KVSystemFace() override;

    /** Any thread. The file and family it reads, e.g. for a test that names what drew a text. */
    juce::String describe() const;

    /** Any thread. Whether the face has a glyph of its own for `c`. */
    bool hasGlyph (juce::juce_wchar c) const;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar c) override;

private:
    struct Face;
    std::unique_ptr<Face> face;
    const juce::File file;
    const float emHeight;
    mutable juce::CriticalSection faceLock; // FreeType's face is used by one thread at a time

    JUCE_DECLARE_NON_COPYABLE (KVSystemFace)
};

/*
 * Sets text across several faces behind one Typeface. slotFor maps a character to a borrowed face,
 * or to -1 for the embedded one, and getGlyphPositions packs that slot into the upper bits of each
 * glyph number. The drawing calls receive only the glyph number, so faceOfGlyph unpacks it to find
 * the face again. This relies on the borrowed list only ever growing: a slot, once given out,
 * keeps meaning the same face.
 */
#include "gui/common/KVFallbackTypeface.h"

#include "gui/common/KVSystemFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

namespace
{
// Comes to 1023. The 21 must match slotShift: slot + 1 then stays within 10 bits and the packed
// glyph number never turns negative.
constexpr int maxSlots = (1 << (31 - 21)) - 1; // slot numbers that fit above the code points

// Control characters are layout, not glyphs: they stay with the embedded face as before.
bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}
} // namespace

// The data is read twice: JUCE builds the face that draws, and FreeType supplies the coverage, em
// size and weight. If FreeType fails, coverage stays empty, so every character except the controls
// goes to the installed fonts.
KVFallbackTypeface::KVFallbackTypeface (const void* data, size_t size)
    : juce::Typeface ({}, {}), embedded (juce::Typeface::createSystemTypefaceFor (data, size))
{
    name = embedded->getName();
    style = embedded->getStyle();

    // The embedded file's character map and metrics, read once: they never change.
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    if (FT_Init_FreeType (&library) == 0)
    {
        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long)size, 0, &face) == 0)
        {
            FT_Select_Charmap (face, FT_ENCODING_UNICODE);
            FT_UInt index = 0;
            for (auto c = FT_Get_First_Char (face, &index); index != 0; c = FT_Get_Next_Char (face, c, &index))
                covered.push_back ((juce::juce_wchar)c);
            // embeddedHas uses a binary search, which needs this order.
            std::sort (covered.begin(), covered.end());

            // As JUCE's FreeType reader scales the embedded face: ascent plus descent is 1.
            emHeight = (float)face->units_per_EM / (float)juce::jmax (1, face->ascender - face->descender);
            if (const auto* os2 = static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (face, FT_SFNT_OS2)))
                weight = os2->usWeightClass;
            FT_Done_Face (face);
        }
        FT_Done_FreeType (library);
    }
}

KVFallbackTypeface::~KVFallbackTypeface() = default;

float KVFallbackTypeface::getAscent() const
{
    return embedded->getAscent();
}

float KVFallbackTypeface::getDescent() const
{
    return embedded->getDescent();
}

float KVFallbackTypeface::getHeightToPointsFactor() const
{
    return embedded->getHeightToPointsFactor();
}

bool KVFallbackTypeface::isHinted() const
{
    return embedded->isHinted();
}

bool KVFallbackTypeface::embeddedHas (juce::juce_wchar c) const
{
    return isControl (c) || std::binary_search (covered.begin(), covered.end(), c);
}

int KVFallbackTypeface::slotFor (juce::juce_wchar c)
{
    // Needs no lock, because the coverage does not change after construction.
    if (embeddedHas (c))
        return -1;

    // Held across the font search too, so two threads cannot search for the same character or add
    // a face twice.
    const juce::ScopedLock sl (lock);

    if (const auto known = slots.find (c); known != slots.end())
        return known->second;

    auto slot = -1;

    if (const auto face = KVSystemFace::find (c, weight, emHeight))
    {
        // Characters for which the search returns the same face object share one slot.
        const auto same = std::find (borrowed.begin(), borrowed.end(), face);
        slot = (int)(same - borrowed.begin());

        if (same == borrowed.end())
        {
            if (slot < maxSlots)
                borrowed.push_back (face);
            else
                slot = -1;
        }
    }

    // Failures are stored as well, so a character no font has is searched for only once.
    slots[c] = slot;
    return slot;
}

bool KVFallbackTypeface::embeddedSetsAll (const juce::String& text)
{
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        if (slotFor (t.getAndAdvance()) >= 0)
            return false;

    return true;
}

juce::String KVFallbackTypeface::faceFor (juce::juce_wchar c)
{
    if (embeddedHas (c))
        return getName();

    // -1 can only mean that no font was found here, since embedded characters have already
    // returned.
    const auto slot = slotFor (c);
    const juce::ScopedLock sl (lock);

    if (slot < 0)
        return {};

    const auto* face = dynamic_cast<const KVSystemFace*> (borrowed[(size_t)slot].get());
    return face != nullptr ? face->describe() : borrowed[(size_t)slot]->getName();
}

void KVFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                            juce::Array<float>& xOffsets)
{
    // The embedded face alone sets what it can draw, kerning and all.
    if (embeddedSetsAll (text))
    {
        embedded->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Otherwise runs of one face each, set one after the other.
    std::vector<int> slotOfChar;
    // The check above stopped at the first borrowed character, so later ones may be looked up for
    // the first time here.
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        slotOfChar.push_back (slotFor (t.getAndAdvance()));

    // Offsets number one more than the glyphs: a leading zero, then the right edge of each glyph.
    xOffsets.add (0.0f);
    auto x = 0.0f;
    auto t = text.getCharPointer();

    for (size_t i = 0; i < slotOfChar.size();)
    {
        const auto slot = slotOfChar[i];
        const auto start = t;
        size_t end = i;

        while (end < slotOfChar.size() && slotOfChar[end] == slot)
            ++end, ++t;

        juce::Typeface::Ptr face;
        {
            // The pointer is copied under the lock because another thread may add a face and move
            // the vector's storage.
            const juce::ScopedLock sl (lock);
            face = slot < 0 ? embedded : borrowed[(size_t)slot];
        }

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        face->getGlyphPositions (juce::String (start, t), runGlyphs, runOffsets);

        for (int g = 0; g < runGlyphs.size(); ++g)
        {
            // Glyph 37 of slot 0 becomes (1 << 21) | 37 = 2097189; embedded glyphs keep their
            // plain number.
            glyphs.add (slot < 0 ? runGlyphs[g] : ((slot + 1) << slotShift) | runGlyphs[g]);
            xOffsets.add (x + runOffsets[g + 1]);
        }

        // Each run measures from zero, so its width shifts the next: after a run 1.5 wide, a glyph
        // ending at 0.6 ends at 2.1. No kerning applies between runs.
        x += runOffsets.getLast();
        i = end;
    }
}

float KVFallbackTypeface::getStringWidth (const juce::String& text)
{
    if (embeddedSetsAll (text))
        return embedded->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

juce::Typeface* KVFallbackTypeface::faceOfGlyph (int glyph, int& glyphInFace)
{
    // Reverses the packing: 2097189 >> 21 is 1, giving slot 0 and glyph 37. An embedded glyph
    // gives slot -1.
    const auto slot = (glyph >> slotShift) - 1;
    glyphInFace = glyph & ((1 << slotShift) - 1);

    if (slot < 0)
        return embedded.get();

    const juce::ScopedLock sl (lock);
    // The raw pointer stays valid after the lock is released, because borrowed faces are never
    // removed.
    return juce::isPositiveAndBelow (slot, (int)borrowed.size()) ? borrowed[(size_t)slot].get() : nullptr;
}

bool KVFallbackTypeface::getOutlineForGlyph (int glyph, juce::Path& path)
{
    int inFace = 0;
    auto* face = faceOfGlyph (glyph, inFace);
    return face != nullptr && face->getOutlineForGlyph (inFace, path);
}

juce::EdgeTable* KVFallbackTypeface::getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform,
                                                           float height)
{
    int inFace = 0;
    auto* face = faceOfGlyph (glyph, inFace);
    return face != nullptr ? face->getEdgeTableForGlyph (inFace, transform, height) : nullptr;
}

/*
 * Finds an installed outline font for a character and turns its glyphs into JUCE paths.
 * KVSystemFace::find looks in a cache by character, then asks fontconfig through locate, and
 * shares one typeface among the characters that resolve to the same file, index and em height.
 * Glyphs are converted later, when loadGlyphIfPossible is called, by FreeType walking the outline
 * into an OutlineSink. The registry lock may be held while a face's lock is taken, so code holding
 * a face's lock must not call find.
 */
#include "gui/common/KVSystemFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <tuple>

// Owns one FreeType library along with its one face. As no library is shared between faces,
// locking a single face is enough to use it.
struct KVSystemFace::Face
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~Face()
    {
        // The face goes before the library that made it. Either may be null when opening failed
        // part way.
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
};

namespace
{
struct Location
{
    juce::File file;
    int index = 0;
};

/** The first installed outline font, in fontconfig's order for a sans-serif text of `weight`,
    that has `c`. Colour fonts are passed over: their glyphs are pictures, not outlines. */
std::optional<Location> locate (juce::juce_wchar c, int weight)
{
    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    // Fontconfig has its own weight scale, on which 400 is 80 and 700 is 200, so the weight must
    // be converted.
    FcPatternAddInteger (pattern, FC_WEIGHT, FcWeightFromOpenType (weight));
    FcPatternAddInteger (pattern, FC_SLANT, FC_SLANT_ROMAN);
    auto* wanted = FcCharSetCreate();
    FcCharSetAddChar (wanted, (FcChar32)c);
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    // The pattern keeps its own reference to the set, so ours can be released here.
    FcCharSetDestroy (wanted);
    // Both substitutions must run before the sort, which relies on the configured aliases and
    // defaults being filled in.
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    FcResult result = FcResultNoMatch;
    auto* fonts = FcFontSort (nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy (pattern);
    std::optional<Location> found;

    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i)
    {
        auto* font = fonts->fonts[i];
        FcCharSet* chars = nullptr;
        FcBool outline = FcFalse, colour = FcFalse;
        FcChar8* path = nullptr;
        int index = 0;

        // The sort ranks fonts but does not drop those without the character, so coverage is
        // checked for each candidate. The set and the path read here belong to the font's pattern
        // and are not freed.
        if (FcPatternGetCharSet (font, FC_CHARSET, 0, &chars) != FcResultMatch
            || !FcCharSetHasChar (chars, (FcChar32)c))
            continue;
        if (FcPatternGetBool (font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
            continue;
        // A font that does not state whether it is coloured is accepted, whereas one that does not
        // state that it has outlines was passed over above.
        if (FcPatternGetBool (font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
            continue;
        if (FcPatternGetString (font, FC_FILE, 0, &path) != FcResultMatch)
            continue;
        FcPatternGetInteger (font, FC_INDEX, 0, &index);
        // The path is copied into the File before the font set that holds the string is destroyed.
        found = Location{ juce::File (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (path))), index };
    }

    if (fonts != nullptr)
        FcFontSetDestroy (fonts);

    return found;
}

// FreeType walks an outline through these, in font units; the path is flipped to JUCE's y-down.
struct OutlineSink
{
    juce::Path& path;
    float scale;

    // With 1000 units per em and an em height of 0.8 the scale is 0.0008, so the font point (500,
    // 700) becomes (0.4, -0.56).
    juce::Point<float> at (const FT_Vector* v) const { return { (float)v->x * scale, -(float)v->y * scale }; }

    static OutlineSink& of (void* user) { return *static_cast<OutlineSink*> (user); }

    // FreeType reports where a contour starts but not where it ends, so the next start closes the
    // one before; loadGlyphIfPossible closes the last. The callbacks return 0 because any other
    // value would stop the walk.
    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& sink = of (user);
        if (!sink.path.isEmpty())
            sink.path.closeSubPath();
        sink.path.startNewSubPath (sink.at (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        of (user).path.lineTo (of (user).at (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& sink = of (user);
        sink.path.quadraticTo (sink.at (control), sink.at (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto& sink = of (user);
        sink.path.cubicTo (sink.at (c1), sink.at (c2), sink.at (to));
        return 0;
    }
};

// Holds the typefaces found until the program ends. A null in byCharacter records that nothing
// usable was found, so that search is not repeated, even if a font is installed later.
struct Registry
{
    juce::CriticalSection lock;
    std::map<std::tuple<juce::juce_wchar, int, float>, juce::Typeface::Ptr> byCharacter;
    std::map<std::tuple<juce::String, int, float>, juce::Typeface::Ptr> byFile;

    static Registry& get()
    {
        static Registry instance;
        return instance;
    }
};
} // namespace

juce::Typeface::Ptr KVSystemFace::find (juce::juce_wchar c, int weight, float emHeight)
{
    auto& registry = Registry::get();
    // Held through the whole search, so two threads asking for the same character cannot build the
    // same face twice.
    const juce::ScopedLock sl (registry.lock);
    const auto key = std::make_tuple (c, weight, emHeight);

    if (const auto known = registry.byCharacter.find (key); known != registry.byCharacter.end())
        return known->second;

    juce::Typeface::Ptr typeface;

    if (const auto location = locate (c, weight))
    {
        auto& shared = registry.byFile[{ location->file.getFullPathName(), location->index, emHeight }];
        if (shared == nullptr)
            shared = new KVSystemFace (location->file, location->index, emHeight);

        // A file fontconfig lists but FreeType cannot read draws nothing.
        if (auto* face = dynamic_cast<KVSystemFace*> (shared.get()); face != nullptr && face->hasGlyph (c))
            typeface = shared;
    }

    registry.byCharacter[key] = typeface;
    return typeface;
}

KVSystemFace::KVSystemFace (const juce::File& fileIn, int index, float emHeightIn)
    : face (std::make_unique<Face>()), file (fileIn), emHeight (emHeightIn)
{
    // On failure the reset frees whatever was opened, and the null face makes hasGlyph and
    // loadGlyphIfPossible return false from then on.
    if (FT_Init_FreeType (&face->library) != 0
        || FT_New_Face (face->library, file.getFullPathName().toRawUTF8(), index, &face->face) != 0)
    {
        face.reset();
        return;
    }

    FT_Select_Charmap (face->face, FT_ENCODING_UNICODE);
    // The lower limit of 1 avoids dividing by zero for a font that gives no em size.
    const auto scale = emHeight / (float)juce::jmax<FT_UShort> (1, face->face->units_per_EM);
    setCharacteristics (face->face->family_name, face->face->style_name, (float)face->face->ascender * scale, 0);
}

KVSystemFace::~KVSystemFace() = default;

juce::String KVSystemFace::describe() const
{
    return getName() + " (" + file.getFileName() + ")";
}

bool KVSystemFace::hasGlyph (juce::juce_wchar c) const
{
    const juce::ScopedLock sl (faceLock);
    // Index 0 is the font's missing-glyph shape, so it counts as not having the character.
    return face != nullptr && FT_Get_Char_Index (face->face, (FT_ULong)c) != 0;
}

bool KVSystemFace::loadGlyphIfPossible (juce::juce_wchar c)
{
    // Held to the end, because the face has a single glyph slot that the next load overwrites.
    const juce::ScopedLock sl (faceLock);

    if (face == nullptr)
        return false;

    const auto index = FT_Get_Char_Index (face->face, (FT_ULong)c);
    // Unscaled loading gives outline and advance in font units, so no pixel size has to be set
    // first and one scale fits both.
    constexpr auto flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;

    if (index == 0 || FT_Load_Glyph (face->face, index, flags) != 0
        || face->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    juce::Path shape;
    OutlineSink sink{ shape, emHeight / (float)juce::jmax<FT_UShort> (1, face->face->units_per_EM) };
    const FT_Outline_Funcs walk{
        OutlineSink::moveTo, OutlineSink::lineTo, OutlineSink::conicTo, OutlineSink::cubicTo, 0, 0
    };

    if (FT_Outline_Decompose (&face->face->glyph->outline, &walk, &sink) != 0)
        return false;

    if (!shape.isEmpty())
        shape.closeSubPath();

    // A blank character such as a space arrives with an empty path and is still added, for its
    // advance.
    addGlyph (c, shape, (float)face->face->glyph->metrics.horiAdvance * sink.scale);
    return true;
}

/*
 * Builds four fonts from embedded resources inside one shared instance, and derives every sized
 * font from those. The first accessor call loads all four, whichever weight it asks for.
 */
#include "gui/common/KVFonts.h"

#include "gui/common/KVFallbackTypeface.h"

#include <KVBinaryData.h>

namespace
{
juce::Font loadFont (const char* resourceName)
{
    int size = 0;
    const char* data = KVBinaryData::getNamedResource (resourceName, size);
    jassert (data != nullptr);
    // The Ptr takes ownership of the new typeface, and copies of the font share it along with its
    // cache of borrowed faces.
    return juce::Font (juce::Typeface::Ptr (new KVFallbackTypeface (data, (size_t)size)));
}

juce::Font sized (const juce::Font& font, float height, float kerning)
{
    // Both calls return modified copies, so the shared font keeps its loaded size.
    return font.withHeight (height).withExtraKerningFactor (kerning);
}
} // namespace

KVFonts::KVFonts()
    : heavyFont (loadFont ("InterBlack_otf")), boldFont (loadFont ("InterExtraBold_otf")),
      regularFont (loadFont ("InterRegular_otf")), bookFont (loadFont ("InterMedium_otf"))
{
}

KVFonts& KVFonts::fonts()
{
    static KVFonts instance;
    return instance;
}

juce::Font KVFonts::bold (float height, float kerning)
{
    return sized (fonts().boldFont, height, kerning);
}

juce::Font KVFonts::heavy (float height)
{
    return sized (fonts().heavyFont, height, 0.1f);
}

juce::Font KVFonts::regular (float height)
{
    return sized (fonts().regularFont, height, 0.1f);
}

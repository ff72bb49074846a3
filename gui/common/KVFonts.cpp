#include "gui/common/KVFonts.h"

// Stand-in until the embedded fonts join: all four roles use the default typeface.
juce::Font KVFonts::bold (float height, float kerning)
{
    return fonts().boldFont.withHeight (height).withExtraKerningFactor (kerning);
}

juce::Font KVFonts::heavy (float height, float)
{
    return fonts().heavyFont.withHeight (height).withExtraKerningFactor (0.1f);
}

juce::Font KVFonts::regular (float height, float)
{
    return fonts().regularFont.withHeight (height).withExtraKerningFactor (0.1f);
}

KVFonts& KVFonts::fonts()
{
    static KVFonts registry;
    return registry;
}

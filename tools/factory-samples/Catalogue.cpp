#include "tools/factory-samples/Catalogue.h"

#include <cmath>

namespace FactorySamples
{
juce::String FactoryLoop::relativePath() const
{
    auto fileName = name;
    if (bpm != defaultTempo)
        fileName << " - " << juce::String (juce::roundToInt (bpm)) << "bpm";
    return category + "/" + fileName + ".wav";
}

std::vector<FactoryLoop> allFactoryLoops()
{
    std::vector<FactoryLoop> loops;
    addDrumLoops (loops);
    addPercussionLoops (loops);
    addBassLoops (loops);
    addChordLoops (loops);
    addLeadLoops (loops);
    addTextureLoops (loops);
    return loops;
}

float targetPeakOf (const juce::String& category)
{
    // Levelled as parts of a mix rather than each at full scale: six loops of a preset at their
    // mixer settings sum to a main bus that peaks below -1 dBFS without a limiter. The rhythm
    // section leads, sustained parts sit lower, as a musician would balance them.
    struct Level
    {
        const char* category;
        float decibels;
    };
    static constexpr Level levels[] = { { "Drums", -6.0f },  { "Percussion", -6.0f }, { "Bass", -7.0f },
                                        { "Chords", -8.0f }, { "Leads", -8.0f },      { "Textures", -8.0f } };

    for (const auto& level : levels)
        if (category == level.category)
            return std::pow (10.0f, level.decibels / 20.0f);

    return std::pow (10.0f, -12.0f / 20.0f);
}

LoopBuffer renderLoop (const FactoryLoop& loop)
{
    LoopBuffer buffer (loop.bpm, loop.bars);
    loop.render (buffer);
    buffer.removeDcOffset();
    if (const auto peak = buffer.peak(); peak > 0.0f)
        buffer.scale (targetPeakOf (loop.category) / peak);
    return buffer;
}
} // namespace FactorySamples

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

LoopBuffer renderLoop (const FactoryLoop& loop)
{
    // Half a decibel of headroom below -1 dBFS leaves room for the 24-bit rounding.
    constexpr float targetPeak = 0.84f; // about -1.5 dBFS
    LoopBuffer buffer (loop.bpm, loop.bars);
    loop.render (buffer);
    buffer.removeDcOffset();
    if (const auto peak = buffer.peak(); peak > 0.0f)
        buffer.scale (targetPeak / peak);
    return buffer;
}
} // namespace FactorySamples

// The factory loop collection: every loop's folder, name, tempo, length and how it is rendered.
// Loops share no state, so any thread may build the list and render any loop.
#pragma once

#include "tools/factory-samples/LoopBuffer.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace FactorySamples
{
/** The tempo of the default set; loops at any other tempo carry theirs in the name. */
constexpr double defaultTempo = 110.0;

struct FactoryLoop
{
    juce::String category, name;
    double bpm = defaultTempo;
    int bars = 2;
    std::function<void (LoopBuffer&)> render;

    /** "Category/Name.wav", with " - <tempo>bpm" appended to the name off the default tempo. */
    juce::String relativePath() const;
};

void addDrumLoops (std::vector<FactoryLoop>& loops);
void addPercussionLoops (std::vector<FactoryLoop>& loops);
void addBassLoops (std::vector<FactoryLoop>& loops);
void addChordLoops (std::vector<FactoryLoop>& loops);
void addLeadLoops (std::vector<FactoryLoop>& loops);
void addTextureLoops (std::vector<FactoryLoop>& loops);

std::vector<FactoryLoop> allFactoryLoops();

/** Renders the loop, centres it on zero and scales its peak to its category's mix level. */
LoopBuffer renderLoop (const FactoryLoop& loop);
} // namespace FactorySamples

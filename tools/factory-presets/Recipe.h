#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace FactoryPresets
{
/** The six tracks of every factory preset, in track order. */
enum Role
{
    drums,
    percussion,
    bass,
    chords,
    lead,
    texture
};

/** One track: its loop (category / name, without extension), mixer and pattern, and how much of
    each slice edit the seeded editor applies. */
struct TrackRecipe
{
    const char* loop;
    const char* steps; ///< 16 characters, 'x' plays the step
    uint8_t volume = 90;
    int8_t pan = 0;
    int8_t pitch = 0;
};

/** A finished musical idea: six loops that belong together, a pattern, mixer settings and the
    seeded slice edits that make the preset its own. */
struct PresetRecipe
{
    const char* name;
    int tempo;                       ///< the tempo it is meant for, part of its name
    std::array<const char*, 3> tags; ///< entries of KVLook::presetTags
    std::array<TrackRecipe, 6> tracks;
    uint8_t masterVolume = 90;
    uint8_t smooth = 20;
    uint8_t quantization = 3; ///< 3: 16 eighth-bar steps (two bars), 4: one bar
    juce::uint32 seed = 1;
    float rearrange = 0.2f; ///< share of rhythm slices played from another slice
    float reverse = 0.05f;  ///< share of slices played backwards
    float density = 0.1f;   ///< share of rhythm slices repeated faster
    float melodic = 0.1f;   ///< share of melodic slices moved or re-pitched in key

    juce::String fileName() const { return juce::String (name) + " - " + juce::String (tempo) + "bpm"; }
};

/** Every factory preset, the default first-run preset among them. */
std::vector<PresetRecipe> allPresets();
} // namespace FactoryPresets

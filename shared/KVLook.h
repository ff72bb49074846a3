#pragma once

#include <juce_core/juce_core.h>

// Display strings that several panels show. Built during static initialisation, never changed.
namespace KVLook
{
// Step lengths by KVQuantization (item id = index + 1).
inline const juce::StringArray quantizationStrings{ "1", "1/2", "1/4", "1/8", "1/16", "1/32" };

// Unit names by KVUnitType + 1: the sequencer unit (-1) is entry 0.
inline const juce::StringArray unitStrings{ "SEQUENCER", "RE-ARRANGE", "REVERSE", "DENSITY", "VOLUME", "PITCH" };

// Genre and style tags. A preset file stores each of its three tags as an index into this
// table, so the order is part of the file format: 0 means no tag, and "Dubstep" keeps its
// place between "Dance" and "Disco".
inline const juce::StringArray presetTags{
    "-",        "Afro",       "Ambient",     "Americana",    "Balkan music", "Bass",      "Bit Music",   "Bluegrass",
    "Blues",    "Bossa Nova", "Breakbeat",   "Breaks",       "Broken Beat",  "Caribbean", "Chill Out",   "Classical",
    "Country",  "Dance",      "Dubstep",     "Disco",        "Downtempo",    "Drone",     "Drum & Bass", "Dub",
    "EDM",      "Electro",    "Electronica", "Experimental", "Flamenco",     "Folk",      "Funk",        "Future",
    "Garage",   "Glitch",     "Gospel",      "Grime",        "Hardcore",     "Hip Hop",   "House",       "IDM",
    "Indie",    "Industrial", "Jazz",        "Jungle",       "Latin",        "Lo-Fi",     "Metal",       "Minimal",
    "Neuro",    "New Age",    "Pop",         "Progressive",  "Psytrance",    "Punk",      "R&B",         "Reggae",
    "Rock",     "Ska",        "Soul",        "Soundtrack",   "Techno",       "Trance",    "Trap",        "Tribal",
    "Trip Hop", "Tropical",   "Urban",       "World",        "Other"
};
} // namespace KVLook

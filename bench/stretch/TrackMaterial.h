#pragma once

#include "tests/engine/stretch/StretchTestSupport.h"

#include <vector>

/** Track `index`'s stereo material for the stretcher benchmarks: the drum loop under two vowels
    whose pitches differ per track, so that no two tracks read alike. */
inline KVStretchTest::Channels benchTrackMaterial (int index, int length)
{
    using namespace KVStretchTest;
    std::vector<int> onsets;
    const auto drums = drumLoop (length, onsets);
    const auto left = vowel (length, 110.0 * (1.0 + 0.1 * index));
    const auto right = vowel (length, 165.0 * (1.0 + 0.07 * index), 1.1);
    Channels c (2, std::vector<float> ((size_t)length));
    for (int i = 0; i < length; ++i)
    {
        c[0][(size_t)i] = 0.5f * drums[(size_t)i] + 0.4f * left[(size_t)i];
        c[1][(size_t)i] = 0.5f * drums[(size_t)i] + 0.4f * right[(size_t)i];
    }
    return c;
}

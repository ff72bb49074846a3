/*
 * Turns the factory presets into lists of loops with ratios and transposes, and measures how a
 * stretcher changes the hits of such a loop. The transposed lists derive from the plain one and
 * rely on its order, since the first entry for a loop supplies the ratio. Measuring plays the loop
 * twice in a row, finds the onsets in the input and compares each with the place in the output
 * that the ratio predicts.
 */
#include "tests/engine/stretch/StretchFactoryHits.h"

#include "engine/stretch/KVOnsetDetector.h"
#include "tools/factory-presets/Recipe.h"
#include "tools/factory-samples/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace KVStretchTest
{
namespace
{
    // Renders a loop on first request and keeps it. The returned reference stays valid as more
    // loops are added, because std::map does not move its elements. An unknown path throws here,
    // while lengthOf answers 0.
    const FactorySamples::LoopBuffer& loopNamed (const std::string& path)
    {
        static std::map<std::string, FactorySamples::LoopBuffer> rendered;
        if (auto found = rendered.find (path); found != rendered.end())
            return found->second;
        for (const auto& loop : FactorySamples::allFactoryLoops())
            if (loop.relativePath() == juce::String (path) + ".wav")
                return rendered.emplace (path, FactorySamples::renderLoop (loop)).first->second;
        throw std::runtime_error ("no factory loop " + path);
    }

    /** Frames of the factory loop at `path`, from its tempo and bars alone (0 if there is none). */
    int lengthOf (const std::string& path)
    {
        for (const auto& loop : FactorySamples::allFactoryLoops())
            if (loop.relativePath() == juce::String (path) + ".wav")
                return FactorySamples::LoopBuffer (loop.bpm, loop.bars).length();
        return 0;
    }
} // namespace

std::vector<LoopCase> factoryRhythmTracks()
{
    std::vector<LoopCase> cases;
    for (const auto& preset : FactoryPresets::allPresets())
        for (int role : { FactoryPresets::drums, FactoryPresets::percussion })
        {
            const auto& track = preset.tracks[(size_t)role];
            const int length = lengthOf (track.loop);
            // Eight beats, or four at quantization 4, in frames at the preset's tempo. At 120 bpm
            // eight beats last 4 s, so a loop of 5.33 s gets the ratio 0.75.
            const double hostLength = (preset.quantization == 4 ? 4.0 : 8.0) * 60.0 / preset.tempo * sampleRate;
            const LoopCase c{ track.loop, length > 0 ? hostLength / length : 0.0, track.pitch };
            // Ratios are computed in floating point and so compared with a tolerance. Only the
            // first of equal cases is kept, in preset order.
            const auto same = [&] (const LoopCase& o)
            { return o.loop == c.loop && std::abs (o.ratio - c.ratio) < 1e-9 && o.semitones == c.semitones; };
            if (length > 0 && std::none_of (cases.begin(), cases.end(), same))
                cases.push_back (c);
        }
    return cases;
}

std::vector<LoopCase> transposedDrumTracks()
{
    std::vector<LoopCase> cases;
    for (const auto& c : factoryRhythmTracks())
    {
        // Looks at the cases already added, so a loop that comes up again with another ratio or
        // pitch is skipped. The fixed transposes replace the track's own pitch and are not added
        // to it.
        const bool seen =
            std::any_of (cases.begin(), cases.end(), [&] (const LoopCase& o) { return o.loop == c.loop; });
        if (!seen && c.loop.rfind ("Drums/", 0) == 0)
            for (int semitones : { -12, -7, 7, 12 })
                cases.push_back ({ c.loop, c.ratio, semitones });
    }
    return cases;
}

std::vector<LoopCase> transposedPercussionTracks (double ratio)
{
    std::vector<LoopCase> cases;
    for (const auto& c : factoryRhythmTracks())
    {
        const bool seen =
            std::any_of (cases.begin(), cases.end(), [&] (const LoopCase& o) { return o.loop == c.loop; });
        if (!seen && c.loop.rfind ("Percussion/", 0) == 0)
            for (int semitones : { -12, -7, -5, 5, 7, 12 })
                cases.push_back ({ c.loop, ratio > 0.0 ? ratio : c.ratio, semitones });
    }
    return cases;
}

// The level is taken from a 1 ms RMS, not one sample: a sample's peak follows the phases of a hit's
// partials (a slowed shaker hit read -5.0 dB by its sample peak and -2.9 dB by its loudest
// millisecond), a millisecond its attack.
std::vector<HitChange> measureHits (const RenderFunction& stretch, const LoopCase& c)
{
    const auto& loop = loopNamed (c.loop);
    const int length = loop.length();
    Channels input (2, std::vector<float> (2 * (size_t)length));
    for (int i = 0; i < 2 * length; ++i)
    {
        input[0][(size_t)i] = loop.left[(size_t)(i % length)];
        input[1][(size_t)i] = loop.right[(size_t)(i % length)];
    }
    // Twelve semitones up give a transpose factor of 2, twelve down 0.5; the formant factor stays
    // at 1.
    const auto output =
        stretch (input, c.ratio, (int)(2 * length * c.ratio), (float)std::exp2 (c.semitones / 12.0), 1.0f);

    KVOnsetDetector detector;
    detector.configure ((int)(0.01 * sampleRate));
    std::vector<int64_t> hits;
    // Onsets come from the input, both channels summed, so the choice of hits does not depend on
    // the stretcher under test. The detector is fed from the first pass on and reaches the second
    // with its state built up.
    for (size_t i = 0; i < input[0].size(); ++i)
        if (int64_t onset = 0; detector.push (input[0][i] + input[1][i], onset))
            hits.push_back (onset);

    std::vector<HitChange> changes;
    for (auto hit : hits)
    {
        const int at = (int)std::lround ((double)hit * c.ratio);
        // Drops the first pass, and hits with less than 30 ms of output after them.
        if (hit < length || at + (int)(0.03 * sampleRate) > (int)output[0].size())
            continue;
        double in = 0.0, out = 0.0, inLevel = 0.0, outLevel = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto a = measureHit (input[(size_t)ch], (int)hit), b = measureHit (output[(size_t)ch], at);
            in += a.energy;
            out += b.energy;
            inLevel = std::max (inLevel, a.level);
            outLevel = std::max (outLevel, b.level);
        }
        // Energies take 10 log10 and levels, being amplitudes, 20 log10, so a hit at twice the
        // amplitude reads about +6 dB in both. The position stays in input frames, counted from
        // the start of the first pass.
        changes.push_back ({ hit, 10.0 * std::log10 (out / in), 20.0 * std::log10 (outLevel / inLevel) });
    }
    return changes;
}
} // namespace KVStretchTest

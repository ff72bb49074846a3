// Drum hits survive stretching and transposing in a groove: a kick with a pitch sweep, a noisy
// snare and closed hats over a sawtooth bass line whose edges repeat every 535-802 frames.
#include "engine/stretch/KVOnsetDetector.h"
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace KVStretchTest;

namespace
{
struct Hit
{
    int at;
    int kind; // 0 kick, 1 snare, 2 closed hat
};

constexpr double bassLevel = 0.12;

/** Two bars at 120 bpm on a sixteenth grid: kicks, snares on 2 and 4, hats on the eighths, and a
    bass line of 55 to 82.4 Hz sawtooth notes under them. `drums` gets the drums alone; `onsets`
    and `tails` split them for each hit's time: the drums that start there, and the rest of the
    drums that started earlier and still sound. */
std::vector<float> groove (std::vector<Hit>& hits, std::vector<float>& drums, std::vector<float>& onsets,
                           std::vector<float>& tails)
{
    const int sixteenth = (int)(0.125 * sampleRate), length = 32 * sixteenth;
    std::vector<float> x ((size_t)length);
    uint32_t seed = 777;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float)((double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0);
    };
    const double bassNotes[] = { 55.0, 55.0, 82.4, 73.4, 55.0, 65.4, 82.4, 61.7 };
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double f = bassNotes[(i / (4 * sixteenth)) % 8];
        phase += f / sampleRate;
        phase -= std::floor (phase);
        x[(size_t)i] = (float)(bassLevel * (2.0 * phase - 1.0));
    }
    drums.assign ((size_t)length, 0.0f);
    std::vector<std::vector<float>> voices;
    const int kicks[] = { 0, 6, 8, 16, 22, 24, 27 }, snares[] = { 4, 12, 20, 28 };
    auto add = [&] (int step, int kind)
    {
        const int at = step * sixteenth;
        float previous = 0.0f;
        auto& voice = voices.emplace_back ((size_t)length, 0.0f);
        for (int i = 0; at + i < length && i < 2 * sixteenth; ++i)
        {
            const double t = i / sampleRate, attack = std::min (1.0, t / 0.0005);
            double v = 0.0;
            const float n = noise();
            if (kind == 0)
                v = 0.7 * attack * std::exp (-t / 0.12)
                    * std::sin (2.0 * M_PI * (48.0 * t + 110.0 * 0.025 * (1.0 - std::exp (-t / 0.025))));
            else if (kind == 1)
                v = attack
                    * (0.3 * std::exp (-t / 0.07) * n
                       + 0.25 * std::exp (-t / 0.05) * std::sin (2.0 * M_PI * 185.0 * t));
            else
                v = 0.18 * attack * std::exp (-t / 0.02) * (n - previous);
            previous = n;
            x[(size_t)(at + i)] += (float)v;
            drums[(size_t)(at + i)] += (float)v;
            voice[(size_t)(at + i)] = (float)v;
        }
        hits.push_back ({ at, kind });
    };
    for (int s : kicks)
        add (s, 0);
    for (int s : snares)
        add (s, 1);
    for (int s = 2; s < 32; s += 4)
        add (s, 2);
    // Each hit's span (from a millisecond before it, to the next sixteenth) gets the drums that
    // start with it in `onsets` and what the earlier hits leave over it in `tails`.
    onsets.assign ((size_t)length, 0.0f);
    tails.assign ((size_t)length, 0.0f);
    const int lead = (int)(0.001 * sampleRate);
    for (const auto& hit : hits)
        for (int i = std::max (0, hit.at - lead); i < std::min (length, hit.at + sixteenth - lead); ++i)
        {
            float own = 0.0f, earlier = 0.0f;
            for (size_t v = 0; v < voices.size(); ++v)
                (hits[v].at == hit.at ? own : earlier) += hits[v].at <= hit.at ? voices[v][(size_t)i] : 0.0f;
            onsets[(size_t)i] = own;
            tails[(size_t)i] = earlier;
        }
    return x;
}

/** The onsets the detector reports over `input`, configured as the stretcher configures it (10 ms
    refractory time) and fed one sample at a time. */
std::vector<int64_t> detectOnsets (const std::vector<float>& input)
{
    KVOnsetDetector detector;
    detector.configure ((int)(0.01 * sampleRate));
    std::vector<int64_t> found;
    for (float x : input)
    {
        int64_t onset = 0;
        if (detector.push (x, onset))
            found.push_back (onset);
    }
    return found;
}

/** Runs the detector as the stretcher configures it (10 ms refractory time) over `input` and
    checks that it reports each distinct start in `starts` once, from its first frame to 0.6 ms
    into it (a kick's 0.5 ms attack ramp), and nothing else. */
void expectStartsFound (const std::vector<float>& input, std::vector<int> starts)
{
    std::sort (starts.begin(), starts.end());
    starts.erase (std::unique (starts.begin(), starts.end()), starts.end());
    const auto found = detectOnsets (input);
    ASSERT_EQ (found.size(), starts.size());
    const int late = (int)(0.0006 * sampleRate);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        EXPECT_GE (found[i], starts[i]) << "hit at " << starts[i];
        EXPECT_LE (found[i], starts[i] + late) << "hit at " << starts[i];
    }
}

struct GrooveCase
{
    double ratio;
    int semitones;
    friend void PrintTo (const GrooveCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", " << c.semitones << " st";
    }
};

class KVSignalStretchGroove : public ::testing::TestWithParam<GrooveCase>
{
};
} // namespace

// No kick or snare more than 3 dB below the input's hit energy, none with a peak more than 1 dB
// above the input's, every onset within 2 ms of its place, at ratios 0.5 to 2 and transposes of
// an octave either way.
TEST_P (KVSignalStretchGroove, EveryHitSurvivesInLevelAndTime)
{
    const auto c = GetParam();
    std::vector<Hit> hits;
    std::vector<float> drums, onsets, tails;
    const auto input = groove (hits, drums, onsets, tails);
    const float t = std::exp2 ((float)c.semitones / 12.0f);
    const auto output = renderMono (input, c.ratio, (int)(input.size() * c.ratio), t, 1.0f);
    // The bass line alone, through the same stretch.
    std::vector<float> bass (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        bass[i] = input[i] - drums[i];
    const auto bassOutput = renderMono (bass, c.ratio, (int)(input.size() * c.ratio), t, 1.0f);

    const auto inputDifference = difference (input), outputDifference = difference (output);
    double worstLow = 0.0, worstHigh = -100.0, worstTime = 0.0;
    int low = 0;
    for (const auto& hit : hits)
    {
        const int expected = (int)std::lround (hit.at * c.ratio);
        if (hit.at < (int)(0.02 * sampleRate) || expected + (int)(0.03 * sampleRate) > (int)output.size())
            continue;
        if (hit.kind == 2)
            continue; // a closed hat over the bass has no onset a level envelope can time
        // Kicks are timed on the signal, snares (which may follow a kick's tail) on its difference.
        const auto in = measureHit (input, hit.at), out = measureHit (output, expected);
        const auto inTime = hit.kind == 0 ? in : measureHit (inputDifference, hit.at);
        const auto outTime = hit.kind == 0 ? out : measureHit (outputDifference, expected);
        const double time =
            1000.0 * std::abs (outTime.onset - expected - (inTime.onset - hit.at) * c.ratio) / sampleRate;
        worstTime = std::max (worstTime, time);
        EXPECT_LE (time, 2.0) << "hit at " << hit.at << ": onset off by " << time << " ms";
        // The stretched hit's first 15 ms hold its attack whatever the ratio. Its peak may meet the
        // bass, and the tails of earlier hits, at any phase: a transposition that keeps time moves
        // a sustained tone's phase against a hit that starts over it (a kick's tail under a snare
        // 125 ms later turns by 125 ms times the frequency change), and the stretch sets the
        // phases of the bass's harmonics anew, which changes its waveform and peak (a sawtooth's
        // peak of 0.12 comes out at up to 0.33) but not its spectrum. So the hit stays within the
        // peak of the drums that start with it, plus those of what sounds on from before and of
        // the bass as stretched on its own (around the hit, over more than its longest period).
        const double energyChange = 10.0 * std::log10 (out.energy / in.energy);
        const int around = (int)(0.025 * sampleRate);
        const double bound = measureHit (onsets, hit.at).peak + measureHit (tails, hit.at).peak
                             + peakLevel (bassOutput, expected - around, expected + around);
        const double peakChange = 20.0 * std::log10 (out.peak / bound);
        worstLow = std::min (worstLow, energyChange);
        worstHigh = std::max (worstHigh, peakChange);
        low += energyChange < -3.0 ? 1 : 0;
        EXPECT_GE (energyChange, -3.0) << "hit at " << hit.at;
        EXPECT_LE (peakChange, 1.0) << "hit at " << hit.at;
    }
    std::printf ("ratio %.2f, %+d st: weakest hit %.2f dB, highest peak %+.2f dB, worst onset %.2f ms, %d low\n",
                 c.ratio, c.semitones, worstLow, worstHigh, worstTime, low);
}

// Every hit is found at its start, over a bass line and after a loud kick alike: the stretcher
// centres the hit's reset frame there, and scaling a transposed hit keeps that frame in place.
TEST (KVOnsetDetectorHits, EveryHitIsPlacedAtItsStart)
{
    std::vector<Hit> hits;
    std::vector<float> drums, onsets, tails;
    const auto input = groove (hits, drums, onsets, tails);
    std::vector<int> starts;
    for (const auto& hit : hits)
        starts.push_back (hit.at);
    expectStartsFound (input, starts);

    std::vector<int> loopStarts;
    const auto loop = drumLoop ((int)(2.0 * sampleRate), loopStarts);
    expectStartsFound (loop, loopStarts);
}

// A click is placed on its own frame wherever it falls in the detector's blocks, the last frame
// of a block included (a scaled click would sound off by the error over the transpose).
TEST (KVOnsetDetectorHits, ClickIsPlacedOnItsFrameAnywhereInABlock)
{
    const int spacing = 4411; // steps through every position within a 64-frame block
    std::vector<float> clicks ((size_t)(65 * spacing));
    std::vector<int> at;
    for (int k = 0; k < 64; ++k)
    {
        at.push_back (1000 + k * spacing);
        clicks[(size_t)at.back()] = 0.5f;
    }
    const auto found = detectOnsets (clicks);
    ASSERT_EQ (found.size(), at.size());
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ (found[i], at[i]) << "click at block position " << at[i] % KVOnsetDetector::blockLength;
}

static std::vector<GrooveCase> ratiosByTransposes()
{
    std::vector<GrooveCase> cases;
    for (double ratio : { 0.5, 0.75, 0.9, 1.0, 1.5, 2.0 })
        for (int semitones : { -12, -7, -5, 0, 5, 7, 12 })
            cases.push_back ({ ratio, semitones });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchGroove, ::testing::ValuesIn (ratiosByTransposes()));

// Six stereo tracks through this tree's stretcher and six through each reference build of it, run
// on one thread in quarter-second turns whose order goes through every permutation of the sides
// (ABBA for two), so that all see the same load from other processes. Reports each side's thread
// CPU per stereo track and this tree's ratio to each reference.
//
//   bench_stretch_pair [seconds] [vibrato] [current|reference|<reference name>]...
//
// Default 20 s of output per side, steady transposes, every side. Naming sides runs only those
// ("reference": every reference), one alone for `perf stat` or callgrind. The references are the
// trees given to CMake as TAVORIN_STRETCH_REFERENCE, each named after its folder.

#include "bench/stretch/PairSide.h"
#include "bench/stretch/TrackMaterial.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

using namespace KVStretchTest;

namespace
{
constexpr int chunkFrames = 128, blockFrames = 512;
constexpr int turnBlocks = 22; // a quarter second at 44.1 kHz

struct TrackSetting
{
    double ratio;
    double semitones;
};
const TrackSetting settings[6] = { { 0.5, -12.0 }, { 0.75, -7.0 }, { 1.0, -3.0 },
                                   { 1.25, 3.0 },  { 1.5, 7.0 },   { 2.0, 12.0 } };

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** One track: feeds its stretcher what it asks, as the engine's track does. */
class Track
{
public:
    Track (std::unique_ptr<PairSide> s, const Channels& in, const TrackSetting& setting, bool vib)
        : side (std::move (s)), input (in), base (std::exp2 (setting.semitones / 12.0)), vibrato (vib)
    {
        read.assign (2, std::vector<float> (8192));
        out.assign (2, std::vector<float> (chunkFrames));
        const float* from[2] = { input[0].data(), input[1].data() };
        side->reset();
        side->setFactors ((float)base, 1.0f);
        side->seek (from, side->inputLatency(), 1.0 / setting.ratio);
        position = side->inputLatency();
        for (int done = 0; done < side->outputLatency(); done += chunkFrames)
            chunk (std::min (chunkFrames, side->outputLatency() - done));
    }

    void block()
    {
        for (int e = 0; e < blockFrames; e += chunkFrames)
            chunk (chunkFrames);
    }

    uint64_t hash = 1469598103934665603ull; // FNV-1a over the output's bits, to tell a change that keeps it

private:
    void chunk (int m)
    {
        if (vibrato)
        {
            const double seconds = (double)chunks * chunkFrames / sampleRate;
            side->setFactors ((float)(base * std::exp2 (std::sin (2.0 * M_PI * 5.0 * seconds) / 12.0)), 1.0f);
        }
        ++chunks;
        const int need = side->inputFor (m);
        const float* in[2];
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < need; ++i)
            {
                const long long p = position + i;
                read[ch][(size_t)i] = p < (long long)input[ch].size() ? input[ch][(size_t)p] : 0.0f;
            }
            in[ch] = read[ch].data();
        }
        position += need;
        float* outs[2] = { out[0].data(), out[1].data() };
        side->process (in, need, outs, m);
        for (auto& o : out)
            for (int i = 0; i < m; ++i)
            {
                uint32_t bits;
                std::memcpy (&bits, &o[(size_t)i], sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }

    std::unique_ptr<PairSide> side;
    const Channels& input;
    double base;
    bool vibrato;
    std::vector<std::vector<float>> read, out;
    long long position = 0, chunks = 0;
};

struct Side
{
    const char* name;
    std::vector<std::unique_ptr<Track>> tracks;
    double seconds = 0.0; // thread CPU
    void turn()
    {
        const double start = threadSeconds();
        for (int b = 0; b < turnBlocks; ++b)
            for (auto& t : tracks)
                t->block();
        seconds += threadSeconds() - start;
    }
};

Side makeSide (const char* name, PairSideFactory make, const std::vector<Channels>& inputs, bool vibrato)
{
    Side side{ name, {} };
    for (int t = 0; t < 6; ++t)
        side.tracks.push_back (std::make_unique<Track> (make (2, sampleRate), inputs[(size_t)t], settings[t], vibrato));
    return side;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    bool vibrato = false;
    std::vector<std::string> named;
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "vibrato") == 0)
            vibrato = true;
        else
            named.emplace_back (argv[i]);
    }
    const auto wanted = [&named] (const std::string& name, bool isReference)
    {
        return named.empty() || std::find (named.begin(), named.end(), name) != named.end()
               || (isReference && std::find (named.begin(), named.end(), "reference") != named.end());
    };
    const int turns = std::max (1, (int)std::lround (seconds * sampleRate / (turnBlocks * blockFrames)));
    const double turnSeconds = turnBlocks * blockFrames / sampleRate;
    std::vector<Channels> inputs;
    for (int t = 0; t < 6; ++t)
        inputs.push_back (benchTrackMaterial (t, (int)(turns * turnSeconds * sampleRate / settings[t].ratio) + 32768));

    // The references plan their transforms first: this tree's stretcher takes stored plans into the
    // process's planner, which a reference's planning would otherwise find and use too.
    std::vector<Side> sides;
    for (const auto& reference : referenceSides())
        if (wanted (reference.name, true))
            sides.push_back (makeSide (reference.name, reference.make, inputs, vibrato));
    if (wanted ("current", false))
        sides.insert (sides.begin(), makeSide ("current", makeCurrentSide, inputs, vibrato));
    if (sides.empty())
    {
        std::fprintf (stderr, "no side of that name\n");
        return 1;
    }
    // Every order of the sides in turn: none always runs first after another.
    std::vector<size_t> order (sides.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int i = 0; i < turns; ++i)
    {
        for (size_t s : order)
            sides[s].turn();
        if (!std::next_permutation (order.begin(), order.end()))
            std::sort (order.begin(), order.end());
    }

    const double audio = turns * turnSeconds;
    std::printf ("%.2f s of six stereo tracks per side, %s, %d turns of %.3f s\n", audio,
                 vibrato ? "vibrato" : "steady", turns, turnSeconds);
    for (const auto& side : sides)
    {
        uint64_t hash = 0;
        for (const auto& t : side.tracks)
            hash = hash * 31 + t->hash;
        std::printf ("%-10s CPU per stereo track %.5f of one core, output %016llx\n", side.name,
                     side.seconds / audio / 6.0, (unsigned long long)hash);
    }
    if (sides.size() > 1 && std::strcmp (sides[0].name, "current") == 0)
        for (size_t s = 1; s < sides.size(); ++s)
            std::printf ("current / %s: %.4f (%+.1f %%)\n", sides[s].name, sides[0].seconds / sides[s].seconds,
                         100.0 * (sides[0].seconds / sides[s].seconds - 1.0));
    return 0;
}

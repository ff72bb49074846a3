// Renders six stereo tracks through the sequencer in the headless harness, single-threaded, and
// reports the CPU time per block as a share of the block's real-time budget (mean, 99th
// percentile, maximum, and the blocks that hold a loop end on their own), and the number of
// allocations the render thread made after preparation.
//
//   bench_engine [seconds]      (default 60 s of audio per block size)

#include "engine/KVRenderHarness.h"
#include "engine/KVTrack.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double tempo = 120.0; // a loop of 16 eighths lasts 4 s
constexpr double loopSeconds = 4.0;

// Host samples per file frame of the six tracks; one track stretches ten times.
constexpr std::array<double, 6> ratios{ 0.5, 0.75, 1.0, 1.5, 2.0, 0.1 };

/** CPU time of the calling thread: unaffected by other processes taking the core. */
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** A stereo loop of drums and a chord, long enough to give its track the wanted ratio. */
juce::File writeLoop (const juce::File& folder, int index, double seconds)
{
    const auto file = folder.getChildFile ("loop" + juce::String (index) + ".wav");
    const auto frames = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random r (index + 1);
    const auto beat = (int)(sampleRate * 0.5);
    const auto root = 55.0 * std::pow (2.0, index / 12.0);

    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double)i / sampleRate;
        const auto sinceBeat = (double)(i % beat) / sampleRate;
        const auto kick =
            std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * sinceBeat) * std::exp (-sinceBeat * 18.0);
        const auto chord = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * root * t)
                           + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * root * 1.5 * t);
        const auto hat = 0.05 * (r.nextFloat() * 2.0f - 1.0f) * std::exp (-std::fmod (sinceBeat, 0.125) * 60.0);
        audio.setSample (0, i, (float)(0.5 * kick + chord + hat));
        audio.setSample (1, i, (float)(0.5 * kick + 0.9 * chord - hat));
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

struct Result
{
    int blockSize = 0;
    double mean = 0, p99 = 0, max = 0, loopEndMax = 0;
    int loopEnds = 0;
    std::size_t allocations = 0;
};

Result run (int blockSize, double seconds, const std::array<juce::File, 6>& loops)
{
    KVRenderHarness::Format format;
    format.sampleRate = sampleRate;
    format.blockSize = blockSize;
    KVRenderHarness h (format);
    auto& seq = *h.sequencer;

    h.prepare (tempo, 3);
    juce::Random random (42);

    for (int t = 0; t < 6; ++t)
    {
        if (!h.loadSample (t, loops[(size_t)t]))
            std::fprintf (stderr, "track %d did not load\n", t + 1);

        h.track (t).setTrackFactor (3); // the whole file is one loop: the ratio comes from its length

        // Sixteen slices, each with its own pitch, direction and density.
        auto& dice = seq.dice.track (t);
        for (KVUnitType u = 0; u < 5; ++u)
            dice.setActive (u, true);
        dice.setRange (1, { 0, 16 });
        dice.setRange (2, { 0, 5 });
        dice.setRange (4, { -12, 12 });
        h.track (t).randomize (nullptr);
    }

    // A busy poly pattern with ramping gates.
    seq.setPolyMode (true, false);
    seq.setSmooth (50);
    for (auto& row : seq.pattern)
        for (auto& cell : *row)
            cell = random.nextFloat() < 0.6f;

    const auto blocks = (int)(seconds * sampleRate / blockSize);
    const auto budget = blockSize / sampleRate;
    std::vector<double> loads, loopEndLoads;
    loads.reserve ((size_t)blocks);
    loopEndLoads.reserve (64);
    std::size_t allocations = 0;

    std::thread audio (
        [&]
        {
            h.setPlaying (true);
            h.renderBlock (blockSize); // the first playing block prepares the freshly loaded tracks

            KVTest::AllocationCounter counter;
            for (int b = 0; b < blocks; ++b)
            {
                const auto before = h.playhead.loopPosition;
                const auto start = threadSeconds();
                h.renderBlock (blockSize);
                const auto load = (threadSeconds() - start) / budget;
                loads.push_back (load);
                if (h.playhead.loopPosition < before)
                    loopEndLoads.push_back (load);
            }
            allocations = counter.count();
        });
    audio.join();

    Result r;
    r.blockSize = blockSize;
    r.allocations = allocations;
    r.loopEnds = (int)loopEndLoads.size();
    for (auto l : loads)
        r.mean += l;
    r.mean /= (double)loads.size();
    std::sort (loads.begin(), loads.end());
    r.p99 = loads[(size_t)(0.99 * (double)(loads.size() - 1))];
    r.max = loads.back();
    for (auto l : loopEndLoads)
        r.loopEndMax = std::max (r.loopEndMax, l);
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bench", "");
    folder.createDirectory();
    std::array<juce::File, 6> loops;
    for (size_t t = 0; t < 6; ++t)
        loops[t] = writeLoop (folder, (int)t, loopSeconds / ratios[t]);

    std::printf ("%.0f s of six stereo tracks at 44.1 kHz, %.0f bpm, ratios 0.5-2 and 0.1\n", seconds, tempo);
    std::printf ("CPU time per block, %% of the block's real-time budget, one thread:\n");
    std::printf ("%6s %8s %8s %8s %14s %10s %12s\n", "block", "mean", "p99", "max", "loop-end max", "loop ends",
                 "allocations");

    int status = 0;
    for (int blockSize : { 512, 64, 1024 })
    {
        const auto r = run (blockSize, seconds, loops);
        std::printf ("%6d %7.2f%% %7.2f%% %7.2f%% %13.2f%% %10d %12zu\n", r.blockSize, 100 * r.mean, 100 * r.p99,
                     100 * r.max, 100 * r.loopEndMax, r.loopEnds, r.allocations);

        if (r.mean >= 0.10 || r.p99 >= 0.25 || r.loopEndMax >= 0.40 || r.allocations != 0)
            status = 1;
    }

    folder.deleteRecursively();
    std::printf (status == 0 ? "all targets met\n" : "a target was missed\n");
    return status;
}

// Renders six stereo tracks through the sequencer in the headless harness and reports the CPU time
// per block as a share of the block's real-time budget: the mean, the 99th percentile, the maximum,
// and the worst of the blocks where work bunches up: the first playing block after the load (the
// freshly loaded tracks start in it), a loop end, the block after it, a tempo change and a sample
// change. Also the number of heap allocations the render thread made after preparation
// (operator new, malloc, calloc, realloc).
//
//   bench_engine [seconds=60] [rates=44100,48000,96000] [blocks=32,64,128,256,512,1024,2048]
//                [mode=steady|ramp|host] [change=10] [segments=0|1] [slicedice=0|1] [runs=1]
//
// steady: a fixed tempo; every `change` seconds the next track changes its sample, loaded on the
//         message thread while the render goes on, as in a host. The sample change figure is the
//         worst block from the one that meets the new sample to 50 ms after it: a new sample may
//         be prepared over a few blocks before it sounds.
// ramp:   as steady, plus a host tempo ramp: a new tempo on every block (120 to 132 bpm and back
//         over 8 s), as a host's tempo automation reaches the processor.
// host:   as steady, following a DAW's transport (HostTimeline.h): host sync on, a tempo ramp of
//         +-10 % over 8 s, a loop cycle jumping back every 3 s, a half-second stop every 7 s. The
//         start column is the worst first block of a start, the cycle column the worst of each
//         jump block and the block before it (where the engine wraps to the cycle's start), the
//         stop column the worst block from a stop to the start after it.
//
// segments=1:  every track's loop is half its file: the next segment plays at every loop end.
// slicedice=1: every track's slice dice rolls at every loop end (its infinity at 1).
// Either makes every loop end change the tracks' input, which the tracks prime ahead of it.
//
// runs=N:      each case N times. A line marked "floor" follows: the median run's mean and p99,
//              and the other columns from each block at its least over the runs (each sample
//              change's window at its least), which leaves out the machine's own hiccups.
//
// Environment: BENCH_RESETS=1 prints each track's stretcher re-seats; BENCH_CHANGES=1 the cost of
// every block in the span after each sample change; BENCH_LOOPENDS=1 the blocks from 25 ms before
// each loop end and host cycle jump to the third after it, with their minor page faults ("/Nf");
// BENCH_NO_CHANGE=1 measures the same blocks with no sample installed (what they cost anyway);
// BENCH_WORST=n prints the n worst blocks and when they came.

#include "bench/engine/HostTimeline.h"
#include "bench/support/ParseList.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "engine/track/KVTrack.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double tempo = 120.0; // a loop of 16 eighths lasts 4 s
constexpr double loopSeconds = 4.0;
constexpr double sampleChangeSpan = 0.05; // seconds after a sample change whose blocks count as its

// Host samples per file frame of the six tracks at 44.1 kHz; one track stretches ten times.
constexpr std::array<double, 6> ratios{ 0.5, 0.75, 1.0, 1.5, 2.0, 0.1 };

/** CPU time of the calling thread: unaffected by other processes taking the core. */
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** Minor page faults of the calling thread so far: a block that touches fresh memory shows them. */
long minorFaults()
{
    rusage u{};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

/** A stereo loop of drums and a chord, long enough to give its track the wanted ratio. */
juce::File writeLoop (const juce::File& folder, int index, int variant, double seconds)
{
    const auto file = folder.getChildFile ("loop" + juce::String (index) + "-" + juce::String (variant) + ".wav");
    const auto frames = (int)(seconds * fileRate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random r (index + 1 + 100 * variant);
    const auto beat = (int)(fileRate * 0.5);
    const auto root = 55.0 * std::pow (2.0, (index + 5 * variant) / 12.0);

    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double)i / fileRate;
        const auto sinceBeat = (double)(i % beat) / fileRate;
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
        wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

using Loops = std::array<std::array<juce::File, 2>, 6>; // two takes per track, for sample changes

/** What the loop ends change besides the pattern. */
struct LoopEndChanges
{
    bool segments = false;
    bool sliceDice = false;
    /** Half the file, or all of it. */
    KVTrackFactor factor() const { return segments ? KVTrackFactor::x1 : KVTrackFactor::x2; }
};

struct Result
{
    double rate = 0;
    int blockSize = 0;
    double mean = 0, p99 = 0, max = 0;
    double maxAt = 0; // seconds into the run of the worst block
    double loopEnd = 0, afterLoopEnd = 0, tempoChange = 0, sampleChange = 0;
    double start = 0, cycleJump = 0, stop = 0; // host mode
    double first = 0;                          // the first playing block
    int loopEnds = 0, sampleChanges = 0;
    std::size_t allocations = 0;

    double worstEvent() const
    {
        return std::max ({ first, loopEnd, afterLoopEnd, tempoChange, sampleChange, start, cycleJump, stop });
    }
};

/** What one run measured: the cost of every block, and where the events fell. */
struct Run
{
    std::vector<double> loads;       // per block, a share of its budget
    std::vector<long> faults;        // per block, the render thread's minor page faults
    std::vector<int> loopEndBlocks;  // blocks holding a loop end
    std::vector<double> changeWorst; // per sample change, the worst block of its window
    std::vector<int> startBlocks;    // host mode: the first block of each start
    std::vector<int> cycleBlocks;    // host mode: each block that jumps back to the cycle's start
    std::vector<int> stopBlocks;     // host mode: every block from a stop to the next start
    bool host = false;
    double first = 0; // the first playing block, a share of its budget
    std::size_t allocations = 0;
    int sampleChanges = 0;
};

/** With BENCH_WORST=n, the n worst of `loads` and when they came: blocks the engine makes expensive
    come back at the same times from run to run (and stay in the floor), the machine's hiccups do not. */
void printWorst (const std::vector<double>& loads, double budget, const char* label)
{
    const char* worst = std::getenv ("BENCH_WORST");
    if (worst == nullptr)
        return;
    std::vector<int> order ((size_t)loads.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int)i;
    const auto n = juce::jlimit (0, (int)order.size(), juce::String (worst).getIntValue());
    std::partial_sort (order.begin(), order.begin() + n, order.end(),
                       [&] (int a, int b) { return loads[(size_t)a] > loads[(size_t)b]; });
    std::fprintf (stderr, "%s:", label);
    for (int i = 0; i < n; ++i)
        std::fprintf (stderr, " %.0f%%@%.4fs", 100 * loads[(size_t)order[(size_t)i]], order[(size_t)i] * budget);
    std::fprintf (stderr, "\n");
}

/** A new tempo for every block: a triangle from 120 to 132 bpm and back over 8 s. */
double rampedTempo (double seconds)
{
    const auto phase = std::fmod (seconds, 8.0) / 8.0;
    return tempo + 12.0 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
}

Run run (double rate, int blockSize, double seconds, double changeSeconds, bool ramp, bool host, const Loops& loops,
         LoopEndChanges changes)
{
    KVRenderHarness::Format format;
    format.sampleRate = rate;
    format.blockSize = blockSize;
    std::atomic<int> installs{ 0 }; // samples installed after the first loads; outlives the tracks
    KVRenderHarness h (format);
    auto& seq = h.getSequencer();

    h.prepare (tempo, KVQuantization::eighth);
    juce::Random random (42);

    for (int t = 0; t < 6; ++t)
    {
        if (!h.loadSample (t, loops[(size_t)t][0]))
            std::fprintf (stderr, "track %d did not load\n", t + 1);

        h.track (t).setTrackFactor (changes.factor()); // the ratio comes from the file's length

        // Later loads keep that factor, set with the sample as a load that chooses one sets it:
        // the first block to meet the new sample meets its factor too.
        h.track (t).getAudioFile().setOnJobLoaded (
            [&track = h.track (t), &installs, changes]
            {
                track.setTrackFactor (changes.factor());
                ++installs;
            });

        // Sixteen slices, each with its own pitch, direction and density.
        auto& dice = seq.getDice().track (t);
        for (const auto u : kvSliceUnits)
            dice.setActive (u, true);
        dice.setRange (KVUnitType::reverse, { 0, 16 });
        dice.setRange (KVUnitType::density, { 0, 5 });
        dice.setRange (KVUnitType::pitch, { -12, 12 });
        h.track (t).randomize (nullptr);
        dice.setInfinityActive (changes.sliceDice);
    }

    // A busy poly pattern with ramping gates.
    seq.setPolyMode (true, false);
    seq.setSmooth (50);
    KVSteps busy{};
    for (auto& row : busy)
        for (auto& cell : row)
            cell = random.nextFloat() < 0.6f;
    seq.restoreSteps (busy);

    const auto blocks = (int)(seconds * rate / blockSize);
    const auto budget = blockSize / rate;
    const auto blocksPerChange = juce::jmax (1, (int)(changeSeconds * rate / blockSize));
    const auto blocksPerChangeSpan = juce::jmax (1, (int)std::ceil (sampleChangeSpan * rate / blockSize));

    // Reserved here: the render thread's allocations are counted.
    Run r;
    auto& loads = r.loads;
    loads.reserve ((size_t)blocks);
    r.faults.reserve ((size_t)blocks);
    auto& loopEndBlocks = r.loopEndBlocks;
    loopEndBlocks.reserve ((size_t)(seconds / loopSeconds) + 2);
    r.changeWorst.reserve ((size_t)(blocks / blocksPerChange) + 2);
    r.host = host;
    r.startBlocks.reserve ((size_t)(seconds / HostTimeline::stopEverySeconds) + 2);
    r.cycleBlocks.reserve ((size_t)(seconds / HostTimeline::cycleSeconds) + 2);
    r.stopBlocks.reserve (
        (size_t)((seconds / HostTimeline::stopEverySeconds + 1) * (HostTimeline::stopSeconds * rate / blockSize + 2)));
    HostTimeline timeline;
    timeline.rate = rate;
    timeline.samples = (int64_t)(HostTimeline::cycleStartSeconds * rate);
    if (host)
    {
        h.getPlayhead().setSyncToHost (true);
        h.getPlayhead().setHostPosition (timeline.samples);
    }

    // The render runs on a thread of its own; the message thread (here) keeps delivering its
    // notifications, as a host's does, and swaps a track's sample when the render asks for it,
    // without pausing the render.
    std::atomic<int> changeRequest{ -1 }; // track whose sample to swap, -1 for none
    std::atomic<bool> finished{ false };

    std::thread audio (
        [&]
        {
            KVTest::AllocationCounter counter; // the first block's allocations count too
            h.setPlaying (true);
            // The first playing block starts the freshly loaded tracks. A host reports it too, so
            // the timeline advances past it: reporting its start again would read as a jump back.
            if (host)
                timeline.next (h.getPlayhead(), blockSize);
            const auto firstStart = threadSeconds();
            h.renderBlock (blockSize);
            r.first = (threadSeconds() - firstStart) / budget;

            int sampleChanges = 0, changeBlocksLeft = 0, installsSeen = 0;
            bool stopped = false;

            for (int b = 0; b < blocks; ++b)
            {
                if (b > 0 && b % blocksPerChange == 0 && changeRequest.load() < 0)
                {
                    changeRequest = sampleChanges % 6;
                    ++sampleChanges;
                }

                const auto before = h.getPlayhead().getLoopPosition();
                const auto faultsBefore = minorFaults();
                const auto start = threadSeconds();

                if (ramp) // as the processor follows a host tempo, at the start of its block
                    h.getPlayhead().setTempo (rampedTempo ((double)b * budget), true);
                HostTimeline::Block event;
                if (host) // as the processor follows the host, at the start of its block
                    event = timeline.next (h.getPlayhead(), blockSize);

                h.renderBlock (blockSize);
                const auto load = (threadSeconds() - start) / budget;
                loads.push_back (load);
                r.faults.push_back (minorFaults() - faultsBefore);

                // An installation may land during this block, before or after the track renders:
                // this block counts as the first to meet it.
                if (const auto n = installs.load(); n != installsSeen)
                {
                    installsSeen = n;
                    changeBlocksLeft = blocksPerChangeSpan + 1;
                    if (r.changeWorst.size() < r.changeWorst.capacity())
                        r.changeWorst.push_back (0.0);
                }

                stopped = (stopped || event.stop) && !event.start;
                if (stopped && r.stopBlocks.size() < r.stopBlocks.capacity())
                    r.stopBlocks.push_back (b);
                else if (event.start && r.startBlocks.size() < r.startBlocks.capacity())
                    r.startBlocks.push_back (b);
                else if (event.cycleJump && r.cycleBlocks.size() < r.cycleBlocks.capacity())
                    r.cycleBlocks.push_back (b);
                else if (h.getPlayhead().getLoopPosition() < before && loopEndBlocks.size() < loopEndBlocks.capacity())
                    loopEndBlocks.push_back (b);
                if (changeBlocksLeft > 0)
                {
                    if (std::getenv ("BENCH_CHANGES") != nullptr) // the cost of each block after a change
                        std::fprintf (stderr, "%s%.0f%s", changeBlocksLeft == blocksPerChangeSpan + 1 ? "change:" : "",
                                      100 * load, changeBlocksLeft == 1 ? "\n" : " ");
                    if (!r.changeWorst.empty())
                        r.changeWorst.back() = std::max (r.changeWorst.back(), load);
                    --changeBlocksLeft;
                }
            }

            r.allocations = counter.count();
            r.sampleChanges = sampleChanges;
            finished = true;
        });

    while (!finished)
    {
        if (const auto t = changeRequest.load(); t >= 0)
        {
            auto& file = h.track (t).getAudioFile();
            const auto& next = file.getFile().file == loops[(size_t)t][0] ? loops[(size_t)t][1] : loops[(size_t)t][0];
            if (std::getenv ("BENCH_NO_CHANGE") != nullptr)
                ++installs; // the same blocks, with nothing installed
            else if (!h.loadSample (t, next))
                std::fprintf (stderr, "track %d did not change its sample\n", t + 1);
            changeRequest = -1;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    audio.join();

    if (std::getenv ("BENCH_RESETS") != nullptr)
    {
        std::fprintf (stderr, "stretcher resets per track:");
        for (int t = 0; t < 6; ++t)
            std::fprintf (stderr, " %u (ratio %.3f)", h.track (t).getStretcherResets(), h.track (t).getStretchRatio());
        std::fprintf (stderr, "\n");
    }

    if (std::getenv ("BENCH_LOOPENDS") != nullptr)
    {
        const auto before = (int)std::ceil (0.025 * rate / blockSize);
        const auto list = [&] (const char* kind, int e)
        {
            // Each block's load, with its minor page faults where it had any.
            std::fprintf (stderr, "%s at %.3f s:", kind, e * budget);
            for (int b = juce::jmax (0, e - before); b <= juce::jmin ((int)loads.size() - 1, e + 3); ++b)
            {
                std::fprintf (stderr, b == e ? " [%.0f" : " %.0f", 100 * loads[(size_t)b]);
                if (const auto f = r.faults[(size_t)b]; f > 0)
                    std::fprintf (stderr, "/%ldf", f);
                std::fprintf (stderr, b == e ? "]" : "");
            }
            std::fprintf (stderr, "\n");
        };
        for (auto e : loopEndBlocks)
            list ("loop end", e);
        for (auto e : r.cycleBlocks)
            list ("cycle jump", e);
    }

    printWorst (loads, budget, "worst blocks");

    return r;
}

/** The figures of a run: every tempo-change block of a ramp is every block. */
Result summarise (const Run& run, double rate, int blockSize, bool ramp)
{
    Result r;
    r.rate = rate;
    r.blockSize = blockSize;
    r.allocations = run.allocations;
    r.sampleChanges = run.sampleChanges;
    r.loopEnds = (int)run.loopEndBlocks.size();
    r.first = run.first;
    const auto& loads = run.loads;
    if (loads.empty())
        return r;

    const auto budget = blockSize / rate;
    for (size_t b = 0; b < loads.size(); ++b)
    {
        r.mean += loads[b];
        if (loads[b] > r.max)
        {
            r.max = loads[b];
            r.maxAt = (double)b * budget;
        }
    }
    r.mean /= (double)loads.size();
    for (auto e : run.loopEndBlocks)
    {
        r.loopEnd = std::max (r.loopEnd, loads[(size_t)e]);
        if ((size_t)e + 1 < loads.size())
            r.afterLoopEnd = std::max (r.afterLoopEnd, loads[(size_t)e + 1]);
    }
    r.tempoChange = ramp ? r.max : 0.0;
    for (auto e : run.startBlocks)
        r.start = std::max (r.start, loads[(size_t)e]);
    for (auto e : run.cycleBlocks)
        r.cycleJump = std::max ({ r.cycleJump, loads[(size_t)e], e > 0 ? loads[(size_t)e - 1] : 0.0 });
    for (auto e : run.stopBlocks)
        r.stop = std::max (r.stop, loads[(size_t)e]);
    if (run.host) // every block changes the tempo: the worst that is no start, jump or stop
    {
        std::vector<bool> other (loads.size(), false);
        for (auto e : run.startBlocks)
            other[(size_t)e] = true;
        for (auto e : run.cycleBlocks)
            other[(size_t)e] = other[(size_t)juce::jmax (0, e - 1)] = true;
        for (auto e : run.stopBlocks)
            other[(size_t)e] = true;
        for (size_t b = 0; b < loads.size(); ++b)
            if (!other[b])
                r.tempoChange = std::max (r.tempoChange, loads[b]);
    }
    for (auto w : run.changeWorst)
        r.sampleChange = std::max (r.sampleChange, w);

    auto sorted = loads;
    std::sort (sorted.begin(), sorted.end());
    r.p99 = sorted[(size_t)(0.99 * (double)(sorted.size() - 1))];
    return r;
}

/** The engine's own cost without the machine's: the same blocks of repeated runs at their least,
    each sample change's window at its least. A block the engine makes expensive is expensive in
    every run; a hiccup of the machine is not. */
Run floorOf (const std::vector<Run>& runs)
{
    Run f = runs.front();
    for (const auto& other : runs)
    {
        f.loads.resize (std::min (f.loads.size(), other.loads.size()));
        for (size_t b = 0; b < f.loads.size(); ++b)
            f.loads[b] = std::min (f.loads[b], other.loads[b]);
        f.changeWorst.resize (std::min (f.changeWorst.size(), other.changeWorst.size()));
        for (size_t c = 0; c < f.changeWorst.size(); ++c)
            f.changeWorst[c] = std::min (f.changeWorst[c], other.changeWorst[c]);
        f.allocations = std::max (f.allocations, other.allocations);
        f.first = std::min (f.first, other.first);
    }
    return f;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void print (const Result& r, const char* tag)
{
    std::printf ("%6.0f %6d %6.2f%% %6.2f%% %7.1f%% %6.2fs %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% "
                 "%8.1f%% %7zu%s\n",
                 r.rate, r.blockSize, 100 * r.mean, 100 * r.p99, 100 * r.max, r.maxAt, 100 * r.first, 100 * r.loopEnd,
                 100 * r.afterLoopEnd, 100 * r.tempoChange, 100 * r.sampleChange, 100 * r.start, 100 * r.cycleJump,
                 100 * r.stop, r.allocations, tag);
    std::fflush (stdout);
}

using benchArgs::parseList;
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    auto rates = parseList ("44100,48000,96000");
    auto blocks = parseList ("32,64,128,256,512,1024,2048");
    bool ramp = false, host = false;
    double changeSeconds = 10.0;
    int repeats = 1;
    LoopEndChanges changes;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);

        if (arg.startsWith ("seconds="))
            seconds = value.getDoubleValue();
        else if (arg.startsWith ("rates="))
            rates = parseList (value);
        else if (arg.startsWith ("blocks="))
            blocks = parseList (value);
        else if (arg.startsWith ("mode="))
        {
            ramp = value == "ramp";
            host = value == "host";
        }
        else if (arg.startsWith ("change="))
            changeSeconds = juce::jmax (0.01, value.getDoubleValue());
        else if (arg.startsWith ("segments="))
            changes.segments = value.getIntValue() != 0;
        else if (arg.startsWith ("slicedice="))
            changes.sliceDice = value.getIntValue() != 0;
        else if (arg.startsWith ("runs="))
            repeats = juce::jlimit (1, 99, value.getIntValue());
        else if (arg.containsOnly ("0123456789."))
            seconds = arg.getDoubleValue();
        else
        {
            std::fprintf (
                stderr,
                "usage: bench_engine [seconds=S] [rates=R,...] [blocks=B,...] [mode=steady|ramp|host] [change=S]\n"
                "                    [segments=0|1] [slicedice=0|1] [runs=N]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bench", "");
    folder.createDirectory();
    Loops loops;
    for (size_t t = 0; t < 6; ++t)
        for (int v = 0; v < 2; ++v)
            loops[t][(size_t)v] = writeLoop (folder, (int)t, v, loopSeconds / ratios[t] * (changes.segments ? 2 : 1));

    std::printf (
        "%.0f s of six stereo tracks per run, %.0f bpm%s, ratios 0.5-2 and 0.1, a sample change every %.1f s\n",
        seconds, tempo,
        ramp ? " ramped to 132 and back every block" : (host ? " following a host: ramp, cycle, stops" : ""),
        changeSeconds);
    if (changes.segments || changes.sliceDice)
        std::printf ("every loop end changes every track's input:%s%s\n", changes.segments ? " the next segment" : "",
                     changes.sliceDice ? " a slice dice roll" : "");
    std::printf ("CPU time per block, %% of the block's real-time budget, render thread:\n");
    std::printf ("%6s %6s %7s %7s %8s %7s %9s %9s %9s %9s %9s %9s %9s %9s %7s\n", "rate", "block", "mean", "p99", "max",
                 "max at", "first", "loop end", "after it", "tempo", "sample", "start", "cycle", "stop", "allocs");

    int status = 0;
    for (auto rate : rates)
    {
        for (auto block : blocks)
        {
            std::vector<Run> runs;
            std::vector<double> means, p99s;
            Result r;
            for (int i = 0; i < repeats; ++i)
            {
                runs.push_back (run (rate, (int)block, seconds, changeSeconds, ramp, host, loops, changes));
                r = summarise (runs.back(), rate, (int)block, ramp);
                print (r, "");
                means.push_back (r.mean);
                p99s.push_back (r.p99);
            }
            if (repeats > 1) // judged without the machine's hiccups; the mean and p99 as the median run's
            {
                const auto floor = floorOf (runs);
                printWorst (floor.loads, block / rate, "worst blocks of the floor");
                r = summarise (floor, rate, (int)block, ramp);
                r.mean = median (means);
                r.p99 = median (p99s);
                print (r, "  floor");
            }

            if (r.mean >= 0.10 || r.p99 > 0.25 || r.worstEvent() > 0.40 || r.allocations != 0)
                status = 1;
        }
    }

    folder.deleteRecursively();
    std::printf (status == 0 ? "all targets met\n" : "a target was missed\n");
    return status;
}

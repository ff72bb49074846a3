// What a host pays to make and prepare the processor: a plug-in scan's instances before and after
// the first run has ended, the first prepare of the first run (which loads nothing), its first
// block's load of the default preset (on the message thread, until its samples are in), and
// prepareToPlay with the default preset's six samples at each rate, after releaseResources as a
// validator's rate sweep calls it, and again at an unchanged rate without a release.
//
//   bench_prepare [repeats=5] [rates=44100,48000,96000,192000]
//
// Figures are wall-clock milliseconds; each is the least of the repeats (the raw largest beside it);
// a prepare at a new rate also gives the preparing thread's CPU time, which a loaded machine
// disturbs less.
// The sweep figure adds up one prepare and release at each rate a validator steps through, up to
// and including 192 kHz, and up to 1.2 MHz. Exits with 1 when a prepare at a new rate takes 50 ms
// or more at 48 kHz, or 200 ms or more at 192 kHz.

#include "bench/support/ParseList.h"
#include "bench/support/PrivateHome.h"
#include "bench/support/ProcessorLoads.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
using namespace benchLoads;

constexpr int blockSize = 512;

/** Least and largest of a series of timings. */
struct Range
{
    void add (double ms)
    {
        least = std::min (least, ms);
        most = std::max (most, ms);
    }
    double least = 1.0e300, most = 0.0;
};

/** A scan: the host makes an instance, asks its name and buses, and destroys it. */
double scanOnce()
{
    const auto start = milliseconds();
    {
        KVProcessor scan;
        juce::ignoreUnused (scan.getName(), scan.getBusCount (false));
    }
    return milliseconds() - start;
}

/** Thread CPU time in milliseconds: what a prepare costs, whatever else the machine runs. */
double threadCpuMilliseconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1000.0 * (double)ts.tv_sec + 1.0e-6 * (double)ts.tv_nsec;
}

double timedPrepare (KVProcessor& p, double rate, Range* cpu = nullptr)
{
    p.setRateAndBufferSizeDetails (rate, blockSize);
    const auto start = milliseconds();
    const auto cpuStart = threadCpuMilliseconds();
    p.prepareToPlay (rate, blockSize);
    if (cpu != nullptr)
        cpu->add (threadCpuMilliseconds() - cpuStart);
    return milliseconds() - start;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto repeats = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 5;
    const auto rates = benchArgs::parseList (argc > 2 ? argv[2] : "44100,48000,96000,192000");

    if (!benchHome::installFactoryContent (juce::File (TAVORIN_VST3_BUNDLE)))
    {
        std::fprintf (stderr, "bench_prepare: no factory content in %s\n", TAVORIN_VST3_BUNDLE);
        return 2;
    }

    // The first run: scans before any instance has played, then the one that plays.
    Range scanFirstRun, scanLater, firstPrepare;
    for (int r = 0; r < repeats; ++r)
        scanFirstRun.add (scanOnce());

    auto processor = std::make_unique<KVProcessor>();
    firstPrepare.add (timedPrepare (*processor, 48000.0));
    const auto firstBlockStart = milliseconds();
    playFirstBlock (*processor, blockSize);
    const auto firstBlockLoad = milliseconds() - firstBlockStart;
    const auto loadedPreset = processor->getManager().getPresetManager().getLoadedPreset();

    for (int r = 0; r < repeats; ++r)
        scanLater.add (scanOnce());

    std::printf ("scan instance (make, name, destroy), ms: first run %.1f (max %.1f), later %.1f (max %.1f): %.1fx\n",
                 scanFirstRun.least, scanFirstRun.most, scanLater.least, scanLater.most,
                 scanFirstRun.least / scanLater.least);
    std::printf ("first prepare of the first run at 48 kHz: %.1f ms; its first block loads \"%s\": %.1f ms\n",
                 firstPrepare.least, loadedPreset.substring (1).toRawUTF8(), firstBlockLoad);

    // Prepares with six samples loaded: at a rate the stretchers are not sized for (after one at
    // 22.05 kHz, whose frames are smaller than any measured rate's), after a release at the same
    // rate, and at the same rate again without a release.
    auto& p = *processor;
    std::printf ("%8s %30s %22s %22s\n", "rate", "new rate, ms (CPU ms)", "after release, ms", "same rate again, ms");
    int status = 0;
    for (auto rate : rates)
    {
        Range newRate, newRateCpu, afterRelease, again;
        for (int r = 0; r < repeats; ++r)
        {
            p.releaseResources();
            timedPrepare (p, 22050.0);
            p.releaseResources();
            newRate.add (timedPrepare (p, rate, &newRateCpu));
            p.releaseResources();
            afterRelease.add (timedPrepare (p, rate));
            again.add (timedPrepare (p, rate));
        }
        std::printf ("%8.0f %12.1f (max %6.1f) %8.1f %12.1f (max %5.1f) %12.2f (max %5.2f)\n", rate, newRate.least,
                     newRate.most, newRateCpu.least, afterRelease.least, afterRelease.most, again.least, again.most);
        if ((rate == 48000.0 && newRate.least >= 50.0) || (rate == 192000.0 && newRate.least >= 200.0))
            status = 1;
    }

    // A validator's rate sweep: prepare and release at each rate in turn.
    const double sweep[] = { 8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000, 1200000 };
    Range to192, to1200;
    for (int r = 0; r < repeats; ++r)
    {
        double sum = 0.0;
        for (auto rate : sweep)
        {
            p.releaseResources();
            sum += timedPrepare (p, rate);
            if (rate == 192000)
                to192.add (sum);
        }
        to1200.add (sum);
    }
    p.releaseResources();
    std::printf ("rate sweep 8 kHz to 192 kHz: %.0f ms (max %.0f); to 1.2 MHz: %.0f ms (max %.0f)\n", to192.least,
                 to192.most, to1200.least, to1200.most);

    processor.reset();
    std::printf (status == 0 ? "all targets met\n" : "a target was missed\n");
    return status;
}

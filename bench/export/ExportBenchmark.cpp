// Exports the demo preset's loop (a factory loop from each category on the six tracks, the demo
// pattern, re-arranged and reversed slices, 110 beats per minute) through KVExportManager with the
// whole process pinned to one core, and reports how many times faster than real time it ran.
//
//   bench_export [runs]      (default 5)

#include "control/export/KVExportManager.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "tools/hosting/KVDemoState.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr double tempo = 110.0;
constexpr auto eighths = KVQuantization::eighth;

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double)t.tv_sec + 1.0e-6 * (double)t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** The factory loops as the plug-in build makes them, generated into `folder` by the tool. */
std::array<juce::File, 6> generateFactoryLoops (const juce::File& folder)
{
    const auto samples = folder.getChildFile ("Contents/Resources/Factory Content/Factory Samples");
    juce::ChildProcess tool;
    if (tool.start (juce::StringArray{ TAVORIN_FACTORY_SAMPLE_TOOL, samples.getFullPathName() }))
        tool.waitForProcessToFinish (300000);
    return KVDemoState::factoryLoops (folder);
}

/** The demo state on the harness: samples, pattern, master volume, slices diced by one seed. */
bool setUpDemo (KVRenderHarness& harness, const std::array<juce::File, 6>& loops)
{
    harness.prepare (tempo, eighths);
    juce::Random random (7);

    for (int t = 0; t < 6; ++t)
    {
        if (!harness.loadSample (t, loops[(size_t)t]))
            return false;

        auto& slices = harness.getPlayhead().getMap ((size_t)t).slices;
        for (int i = 0; i < 16; ++i)
        {
            slices[(size_t)i].target = (uint8_t)random.nextInt (16);
            slices[(size_t)i].reverse = random.nextInt (8) == 0;
        }
    }

    auto& sequencer = harness.getSequencer();
    sequencer.setPolyMode (true, false);
    sequencer.restoreSteps (KVDemoState::demoPattern());
    sequencer.setMasterVolume (60);
    sequencer.prepare();
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto runs = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 5;

    // One core for everything: the render thread and the waiting message thread share it.
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (sched_getcpu(), &one);
    sched_setaffinity (0, sizeof (one), &one);

    const auto folder = juce::File::createTempFile ("bench-export");
    folder.createDirectory();
    const auto loops = generateFactoryLoops (folder);

    KVRenderHarness harness;
    if (!setUpDemo (harness, loops))
    {
        std::fprintf (stderr, "the factory loops could not be loaded\n");
        folder.deleteRecursively();
        return 1;
    }

    KVExportManager exporter (harness.getPlayhead(), harness.getSequencer(), nullptr);
    std::vector<double> cpuFactors, wallFactors;
    double audioSeconds = 0.0;

    for (int r = 0; r < runs; ++r)
    {
        const auto file = folder.getChildFile ("export" + juce::String (r) + ".wav");
        bool finished = false;
        const auto cpu0 = processCpuSeconds();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();

        if (!exporter.exportAudioFile (KVExportTarget::allTracks, file, [&finished] { finished = true; }))
            break;
        while (!finished && exporter.isExporting())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        const auto cpu = processCpuSeconds() - cpu0;
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        if (!finished)
            break;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        audioSeconds = reader != nullptr ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
        cpuFactors.push_back (audioSeconds / cpu);
        wallFactors.push_back (audioSeconds / wall);
        std::printf ("run %d: %.2f s of audio, %.3f s CPU, %.3f s wall: %.1fx real time (CPU), %.1fx (wall)\n", r + 1,
                     audioSeconds, cpu, wall, cpuFactors.back(), wallFactors.back());
    }

    folder.deleteRecursively();
    if (cpuFactors.empty())
    {
        std::fprintf (stderr, "the export failed\n");
        return 1;
    }

    std::sort (cpuFactors.begin(), cpuFactors.end());
    std::sort (wallFactors.begin(), wallFactors.end());
    std::printf ("median of %zu runs: %.1fx real time by CPU time, %.1fx by wall clock (target >= 30x)\n",
                 cpuFactors.size(), cpuFactors[cpuFactors.size() / 2], wallFactors[wallFactors.size() / 2]);
    return cpuFactors[cpuFactors.size() / 2] >= 30.0 ? 0 : 2;
}

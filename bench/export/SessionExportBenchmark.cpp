// Exports factory presets as a session does: a processor made in a fresh home, prepared at 44.1 kHz
// with 512-sample blocks, the preset loaded through the library and its samples waited for, then
// its loop exported three times in a row through the model's export. The first export of the
// process is the session's first; run the benchmark several times for its spread. With `ahead`
// 1 (the default) the export is readied as the editor's opening readies it, and the first export
// starts once that is done (a user takes longer to reach the export page); 0 leaves it out.
//
//   bench_export_session [presets=1] [keep=FOLDER] [ahead=1] [name=TEXT]
//
// `presets` factory presets are exported, the default one first; with `name`, only those whose
// name holds TEXT (the first of them is then the session's first export). Figures: seconds of audio per
// wall-clock second of each export (the render thread, its preparation and the file), with the
// process's CPU time beside it. With `keep` each preset's first export is copied into FOLDER
// ("-" keeps none).

#include "bench/support/PrivateHome.h"
#include "bench/support/ProcessorLoads.h"

#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
using namespace benchLoads;

double processCpuMilliseconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto ms = [] (const timeval& t) { return 1000.0 * (double)t.tv_sec + 1.0e-3 * (double)t.tv_usec; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto count = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 1;
    const auto keep = argc > 2 && std::string (argv[2]) != "-"
                          ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]))
                          : juce::File();

    if (!benchHome::installFactoryContent (juce::File (TAVORIN_VST3_BUNDLE)))
    {
        std::fprintf (stderr, "bench_export_session: no factory content in %s\n", TAVORIN_VST3_BUNDLE);
        return 2;
    }

    const auto ahead = argc > 3 ? std::atoi (argv[3]) != 0 : true;
    KVProcessor p;
    p.setRateAndBufferSizeDetails (44100.0, 512);
    p.prepareToPlay (44100.0, 512);
    playFirstBlock (p, 512);

    if (ahead)
    {
        p.getManager().getExportManager().prepareAhead();
        p.getManager().getExportManager().getWarmUp().waitUntilDone();
    }

    std::vector<juce::String> presets{ KVGlobal::defaultPreset };
    for (const auto& id : p.getManager().getPresetManager().getFactoryIds())
        if (id != KVGlobal::defaultPreset)
            presets.push_back (id);
    if (argc > 4)
        presets.erase (std::remove_if (presets.begin(), presets.end(),
                                       [name = juce::String (argv[4])] (const juce::String& id)
                                       { return !id.contains (name); }),
                       presets.end());
    presets.resize (juce::jmin ((size_t)count, presets.size()));

    const auto folder = juce::File::createTempFile ("bench-export-session");
    folder.createDirectory();
    auto& exporter = p.getManager().getExportManager();

    for (const auto& id : presets)
    {
        p.getManager().loadPreset (id);
        runMessageLoopUntil ([&] { return samplesLoaded (p); }, 20.0);
        std::printf ("%-34s", id.substring (1).toRawUTF8());

        for (int r = 0; r < 3; ++r)
        {
            const auto file = folder.getChildFile ("export" + juce::String (r) + ".wav");
            bool finished = false;
            double doneAt = 0.0; // when the completion reached the message thread, not when the loop saw it
            const auto cpu0 = processCpuMilliseconds();
            const auto wall0 = milliseconds();

            if (!exporter.exportAudioFile (KVExportTarget::allTracks, file,
                                           [&finished, &doneAt]
                                           {
                                               finished = true;
                                               doneAt = milliseconds();
                                           }))
                break;
            runMessageLoopUntil ([&] { return finished || !exporter.isExporting(); }, 120.0);
            const auto wall = (finished ? doneAt : milliseconds()) - wall0, cpu = processCpuMilliseconds() - cpu0;

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            const auto seconds = reader != nullptr ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
            std::printf ("  %5.1fx (%4.0f ms, CPU %4.0f ms)", 1000.0 * seconds / wall, wall, cpu);

            if (r == 0 && keep != juce::File())
            {
                keep.createDirectory();
                file.copyFileTo (keep.getChildFile (id.substring (1) + ".wav"));
            }
        }
        std::printf ("\n");
        std::fflush (stdout);
    }

    folder.deleteRecursively();
    return 0;
}

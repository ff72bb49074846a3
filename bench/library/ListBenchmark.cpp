// Measures what the preset list costs the message thread with 2000 user presets: rebuilding the
// rows (a folder change), one keystroke of the search box, a genre filter (which reads every
// preset file), and scrolling one screen, each drawn into an image as the window would draw it.
//
//   bench_library [presets=2000] [runs=15]
//
// Runs without a display. The presets are copies of one real preset file in a private HOME,
// removed at exit; the list is 384 x 692 pixels with a row unit of 692, as on a 1000 x 800 page.

#include "bench/support/PrivateHome.h"
#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/library/KVPresetList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
int argument (int argc, char** argv, const char* key, int fallback)
{
    for (int i = 1; i < argc; ++i)
        if (const juce::String a (argv[i]); a.startsWith (juce::String (key) + "="))
            return std::max (1, a.fromFirstOccurrenceOf ("=", false, false).getIntValue());
    return fallback;
}

/** Milliseconds of `work`, run `runs` times: the median and the largest. */
template<typename Work>
std::pair<double, double> measure (int runs, Work&& work)
{
    std::vector<double> ms;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work (i);
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms.back() };
}

void report (const char* what, std::pair<double, double> figures)
{
    std::printf ("%-44s median %7.2f ms   worst %7.2f ms\n", what, figures.first, figures.second);
}

/** Draws what the list shows, as the window's paint would. */
void draw (KVPresetList& list, juce::Image& image)
{
    juce::Graphics g (image);
    list.paintEntireComponent (g, false);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto count = argument (argc, argv, "presets", 2000);
    const auto runs = argument (argc, argv, "runs", 15);

    KVProcessor processor;
    auto& presets = processor.getManager().getPresetManager();
    auto& model = processor.getEditorModel();

    // One real preset with a genre tag, copied under numbered names; every tenth has tag 7.
    if (!presets.savePreset ("UPreset 0", { 7, 0, 0 }))
        return 1;
    const auto source = presets.getPresetFile ("UPreset 0");
    const auto tagged = source.loadFileAsString();
    const auto plain = tagged.replace ("t0=\"7\"", "t0=\"3\"");

    for (int i = 1; i < count; ++i)
        presets.getPresetFile ("UPreset " + juce::String (i)).replaceWithText (i % 10 == 0 ? tagged : plain);

    presets.updateContent();
    presets.setBrowserFolder (KVPresetFolder::user, -1);

    KVDefaultLAF laf;
    KVPresetList list (model);
    list.setLookAndFeel (&laf);
    list.rowUnit = 692;
    list.setBounds (0, 0, 384, 692);
    juce::Image image (juce::Image::RGB, 384, 692, true);
    std::printf ("%d user presets, %d rows listed; %d runs each\n", count, list.getRowIds().size(), runs);

    report ("rebuild (folder change) + draw", measure (runs,
                                                       [&] (int)
                                                       {
                                                           list.updateContent (false);
                                                           draw (list, image);
                                                       }));

    const juce::StringArray keys{ "P", "Pr", "Pre", "Pres", "Prese", "Preset 1", "Preset 12" };
    report ("one search keystroke + draw", measure (runs,
                                                    [&] (int i)
                                                    {
                                                        list.searchText = keys[i % keys.size()];
                                                        list.updateContent (true);
                                                        draw (list, image);
                                                    }));
    list.searchText = {};

    report ("genre filter (reads every file) + draw", measure (std::max (3, runs / 3),
                                                               [&] (int)
                                                               {
                                                                   list.tagFilter = 7;
                                                                   list.updateContent (true);
                                                                   draw (list, image);
                                                               }));
    std::printf ("  (%d rows carry the tag)\n", list.getRowIds().size());
    list.tagFilter = 0;
    list.updateContent (false);

    const auto rows = (int)list.getViewport()->getViewedComponent()->getHeight();
    report ("scroll one screen + draw",
            measure (runs * 4,
                     [&] (int i)
                     {
                         list.getViewport()->setViewPosition (0, (i * 692) % std::max (1, rows - 692));
                         draw (list, image);
                     }));

    list.setLookAndFeel (nullptr);
    return 0;
}

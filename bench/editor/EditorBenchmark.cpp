// Opens the real editor in a real window while the default factory preset plays, and reports what
// the editor costs the message thread: its CPU time as a share of one core, the paints per second
// and the area they covered per second. Run it on a display (tests/gui/support/with-display.sh).
//
//   bench_editor [seconds=20] [heights=800,600]     (default: heights=800)
//
// The processor is built in process as the plug-in's entry point builds it; a thread calls
// processBlock at the block's real-time pace under the callback lock, as a host's audio thread
// does. The factory content is installed from the built bundle into a private HOME, as the
// plug-in's first start installs it from its own resources, so that first start loads the
// default preset. Paints are counted at the window's top-level component: every repaint of the
// window's peer paints it, with the clip the peer repaints.

#include "bench/support/PrivateHome.h"
#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"
#include "shared/KVGlobal.h"
#include "shared/KVStorage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double warmUpSeconds = 2.0; // the window maps, the first full paint and the panels' start

/** CPU time of the calling thread, user and system, in seconds. */
double threadCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    auto seconds = [] (const timeval& t) { return (double)t.tv_sec + 1.0e-6 * (double)t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double)t.tv_sec + 1.0e-6 * (double)t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The window's top-level component: holds the editor at its size and counts every paint of the
    window, with the area of each paint's clip. Message thread. */
class PaintCounter : public juce::Component
{
public:
    explicit PaintCounter (juce::Component& content)
    {
        setOpaque (true);
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
    }

    // Drawn only where the editor leaves a gap; the editor paints the rest.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // Runs on every paint of the peer, whether or not the children cover the clip.
    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        area += (juce::int64)g.getClipBounds().getWidth() * g.getClipBounds().getHeight();
    }

    void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight()); }

    juce::int64 paints = 0;
    juce::int64 area = 0; // pixels
};

/** A host's audio thread: one block at a time, at the block's real-time pace, under the callback
    lock. Counts blocks that came more than a block late. Made and destroyed on the message thread
    around the prepared processor; the counters may be read on any thread. */
class AudioThread
{
public:
    explicit AudioThread (KVProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    std::atomic<juce::int64> blocks{ 0 }, late{ 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();

        while (running)
        {
            buffer.clear();
            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
            midi.clear();
            ++blocks;
            next += period;

            if (const auto now = std::chrono::steady_clock::now(); now > next + period)
            {
                ++late;
                next = now;
            }

            std::this_thread::sleep_until (next);
        }
    }

    KVProcessor& processor;
    std::atomic<bool> running{ true };
    std::thread thread;
};

bool runMessageLoopUntil (const std::function<bool()>& condition, double timeoutSeconds)
{
    const auto end = wallSeconds() + timeoutSeconds;
    while (!condition())
    {
        if (wallSeconds() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** Opens an editor at each height in a window, lets it settle, measures, closes it. Runs inside
    the blocking dispatch loop, as a host's message thread sleeps until something is due: a loop
    that polls (runDispatchLoopUntil wakes every millisecond) would cost more than the editor.
    Ends the loop when done. Message thread. */
class Session
{
public:
    Session (KVProcessor& p, AudioThread& a, juce::Array<int> h, double s, juce::String pageToOpen)
        : processor (p), audio (a), heights (std::move (h)), seconds (s), page (std::move (pageToOpen))
    {
    }

    /** Starts with the same span without an editor (what the model itself costs the message
        thread while playing); the dispatch loop runs the rest. */
    void start()
    {
        measured = read();
        juce::Timer::callAfterDelay ((int)(seconds * 1000.0), [this] { endBaseline(); });
    }
    bool ok = true;

private:
    struct Counters
    {
        juce::int64 paints = 0, area = 0, blocks = 0, late = 0;
        uint64_t published = 0;
        double cpu = 0, process = 0, wall = 0;
    };

    Counters read() const
    {
        return { root != nullptr ? root->paints : 0,
                 root != nullptr ? root->area : 0,
                 audio.blocks.load(),
                 audio.late.load(),
                 processor.getEditorModel().readDisplay().block,
                 threadCpuSeconds(),
                 processCpuSeconds(),
                 wallSeconds() };
    }

    void endBaseline()
    {
        const auto stop = read();
        const auto wall = stop.wall - measured.wall;
        std::printf ("no editor, %.1f s: message thread %.2f %% of one core; whole process %.1f %%\n", wall,
                     100.0 * (stop.cpu - measured.cpu) / wall, 100.0 * (stop.process - measured.process) / wall);
        std::fflush (stdout);
        openNext();
    }

    void openNext()
    {
        if (next >= heights.size())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        processor.getEditorModel().setEditorHeight (heights[next++], false);
        editor.reset (processor.createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("the processor made no editor");

        // A page asked for opens as its toggle opens it: the mixer's meters then poll every tick.
        if (auto* e = dynamic_cast<KVEditor*> (editor.get()); e != nullptr && page == "mixer")
            e->getControlPanel().mixerButton->triggerClick();

        root = std::make_unique<PaintCounter> (*editor);
        root->setTopLeftPosition (50, 50);
        root->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        root->setVisible (true);
        root->toFront (true);
        openedAt = wallSeconds();
        waitUntilShown();
    }

    void waitUntilShown()
    {
        if (root->getPeer() != nullptr && root->isShowing() && root->paints > 0)
            return juce::Timer::callAfterDelay ((int)(warmUpSeconds * 1000.0), [this] { begin(); });

        if (wallSeconds() - openedAt > 10.0)
            return fail ("the window never showed (no display? run it through with-display.sh)");

        juce::Timer::callAfterDelay (20, [this] { waitUntilShown(); });
    }

    void begin()
    {
        opening = read();
        opening.wall = openedAt;
        measured = read();
        juce::Timer::callAfterDelay ((int)(seconds * 1000.0), [this] { end(); });
    }

    void end()
    {
        const auto stop = read();
        const auto wall = stop.wall - measured.wall;
        const auto cpu = stop.cpu - measured.cpu;
        const auto paints = (double)(stop.paints - measured.paints);
        const auto area = (double)(stop.area - measured.area);
        const auto windowArea = (double)root->getWidth() * root->getHeight();
        const auto playing = processor.getEditorModel().readDisplay().playing;

        std::printf ("%d x %d, %.1f s: message thread %.2f %% of one core; %.2f paints/s; %.0f px/s painted "
                     "(%.3f windows/s, %.0f px a paint); whole process %.1f %%\n",
                     root->getWidth(), root->getHeight(), wall, 100.0 * cpu / wall, paints / wall, area / wall,
                     area / wall / windowArea, paints > 0 ? area / paints : 0.0,
                     100.0 * (stop.process - measured.process) / wall);
        std::printf ("  opening and %.0f s warm-up: %lld paints, %lld px\n", warmUpSeconds, (long long)opening.paints,
                     (long long)opening.area);
        std::printf ("  transport %s, %lld blocks rendered (%lld expected), %lld late, %llu published\n",
                     playing ? "playing" : "STOPPED", (long long)(stop.blocks - measured.blocks),
                     (long long)std::llround (wall * sampleRate / blockSize), (long long)(stop.late - measured.late),
                     (unsigned long long)(stop.published - measured.published));
        std::fflush (stdout);
        ok = ok && playing;
        close();
        juce::Timer::callAfterDelay (200, [this] { openNext(); });
    }

    void fail (const char* message)
    {
        std::fprintf (stderr, "bench_editor: %s\n", message);
        ok = false;
        close();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void close()
    {
        if (root != nullptr)
        {
            root->removeFromDesktop();
            root->removeAllChildren();
        }
        editor.reset();
        root.reset();
    }

    KVProcessor& processor;
    AudioThread& audio;
    const juce::Array<int> heights;
    const double seconds;
    const juce::String page;
    int next = 0;
    double openedAt = 0;
    Counters opening, measured;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<PaintCounter> root;
};

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    double seconds = 20.0;
    juce::Array<int> heights{ 800 };
    juce::String page;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("seconds="))
            seconds = juce::jmax (1.0, arg.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
        else if (arg.startsWith ("heights="))
        {
            heights.clear();
            for (const auto& h : juce::StringArray::fromTokens (arg.fromFirstOccurrenceOf ("=", false, false), ",", ""))
                heights.add (h.getIntValue());
        }
        else if (arg.startsWith ("page="))
            page = arg.fromFirstOccurrenceOf ("=", false, false);
        else
        {
            std::fprintf (stderr, "usage: bench_editor [seconds=20] [heights=800,600] [page=mixer]\n");
            return 1;
        }
    }

    if (!benchHome::installFactoryContent (juce::File (TAVORIN_VST3_BUNDLE)))
    {
        std::fprintf (stderr, "bench_editor: no factory content in %s\n", TAVORIN_VST3_BUNDLE);
        return 1;
    }

    // As the plug-in's entry point builds it.
    KVProcessor processor ([] (KVProcessor& p) { return new KVEditor (p, p.getEditorModel()); });
    auto& model = processor.getEditorModel();
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    model.editorOpening(); // the editor opens below

    // The first start loads the default preset; its samples load in the background.
    const auto loaded = runMessageLoopUntil (
        [&]
        {
            for (int t = 0; t < KVProcessor::numTracks; ++t)
                if (model.getSampleName (t).isEmpty())
                    return false;
            return true;
        },
        20.0);

    std::printf ("preset %s, tracks:", model.getLoadedPreset().substring (1).toRawUTF8());
    for (int t = 0; t < KVProcessor::numTracks; ++t)
        std::printf (" [%s]", model.getSampleName (t).toRawUTF8());
    std::printf ("\n");

    if (!loaded || model.getLoadedPreset() != KVGlobal::defaultPreset)
    {
        std::fprintf (stderr, "bench_editor: the default preset did not load\n");
        return 1;
    }

    // The processor's own transport, playing, as with host sync off.
    model.setSyncToHost (false);
    model.setPlaying (true);
    bool ok = false;
    {
        AudioThread audio (processor);
        Session session (processor, audio, heights, seconds, page);
        session.start();
        juce::MessageManager::getInstance()->runDispatchLoop();
        ok = session.ok;
    }

    processor.releaseResources();
    return ok ? 0 : 1;
}

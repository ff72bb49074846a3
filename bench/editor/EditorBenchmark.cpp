// What the editor costs the message thread, through the real bundle as a host runs it: the bundle
// is loaded through JUCE's VST3 hosting, the default factory preset plays at 110 bpm from the
// host's transport, and the editor opens in a window of the host. Four states are measured one
// after the other: editor closed (never opened yet) and playing, closed and stopped, open and
// playing, open and stopped. For each: the CPU time of the threads that serve the plug-in's messages (the host's
// message thread, which runs them while the editor is open, and the plug-in's own message thread,
// which runs them while it is closed) as a share of one core, and how often those threads woke up
// (voluntary context switches) a second, without the bench host's own parameter timer (below). Run
// it on a display (tests/gui/support/with-display.sh).
//
//   bench_editor [reference=BUNDLE]... [seconds=10] [rounds=2] [scales=1,2]
//
// Each measurement runs in a child process of its own; with reference bundles (today's main,
// say) their children alternate with this build's, so all see the same machine. A reference is
// named by the folder that holds it. Scale 1 opens the
// editor at 1066 x 800, scale 2 at 720 x 540 scaled by 2 (1440 x 1080 pixels).

#include "bench/support/PrivateHome.h"
#include "shared/KVGlobal.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVHostWindow.h"
#include "tools/hosting/KVPluginHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <pthread.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

// The bench host's own timer is left out: JUCE's VST3 hosting hands parameter changes to the
// plug-in from a 60 Hz timer on the host's message thread (EditControllerParameterDispatcher). The
// bench changes no parameter, and those wake-ups are the host's whatever the editor does, so that
// timer is not started; every other timer starts as it would. The bench links with
// --wrap for Timer::startTimerHz (CMakeLists.txt).
extern "C" void __real__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hz) noexcept;
extern "C" void __wrap__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hz) noexcept
{
    if (!juce::String (typeid (*timer).name()).contains ("EditControllerParameterDispatcher"))
        __real__ZN4juce5Timer12startTimerHzEi (timer, hz);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double settleSeconds = 2.0; // after each change of state, before its span
const char* const stateNames[] = { "open, playing", "open, stopped", "closed, stopped", "closed, playing" };

/** A host's audio thread: blocks at the real-time pace under the callback lock, the transport
    moving on between them; keeps the output's peak. Made and destroyed on the message thread. */
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, KVPluginHost::FixedPlayHead& h) : plugin (p), head (h)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    /** Any thread: the output's peak since the last call. */
    float takePeak() { return peak.exchange (0.0f); }

private:
    void run()
    {
        // Named, so that it is not counted with the unnamed threads that serve messages.
        pthread_setname_np (pthread_self(), "bench audio");
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds ((int)(1.0e6 * blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();

        while (running)
        {
            buffer.clear();
            {
                const juce::ScopedLock sl (plugin.getCallbackLock());
                plugin.processBlock (buffer, midi);
            }
            midi.clear();
            peak = juce::jmax (peak.load(), buffer.getMagnitude (0, 0, blockSize));
            head.advance (blockSize);
            next = std::max (next + period, std::chrono::steady_clock::now() - period);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& plugin;
    KVPluginHost::FixedPlayHead& head;
    std::atomic<float> peak{ 0.0f };
    std::atomic<bool> running{ true };
    std::thread thread;
};

/** Run time (ns) and voluntary context switches of one thread of this process. */
struct ThreadUse
{
    double ns = 0, switches = 0;
};

juce::String readProc (const juce::String& tid, const char* file)
{
    return juce::File ("/proc/self/task/" + tid + "/" + file).loadFileAsString();
}

/** The threads that serve the plug-in's messages: the main thread (the host's message thread) and
    the plug-in's own message thread, by id. JUCE names the latter "JUCE Plugin Message Thread",
    which Linux refuses (a name holds 15 bytes), so it keeps the process's name: every thread
    that did is counted. Workers that name themselves (pools, JUCE's timer threads, the audio
    thread) are not. */
std::map<juce::String, ThreadUse> messageThreadUse()
{
    std::map<juce::String, ThreadUse> use;
    const auto self = juce::String ((int)::getpid());
    const auto processName = readProc (self, "comm");

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto tid = task.getFileName();
        if (tid != self && readProc (tid, "comm") != processName)
            continue;

        ThreadUse u;
        u.ns = readProc (tid, "schedstat").upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        for (const auto& line : juce::StringArray::fromLines (readProc (tid, "status")))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                u.switches = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        use[tid] = u;
    }
    return use;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Runs steps one after the other, each after its delay, inside the blocking dispatch loop, as a
    host's message thread sleeps until something is due (`runDispatchLoopUntil` would wake every
    millisecond and cost more than a still editor); ends the loop after the last. Message thread. */
class Steps
{
public:
    void add (double delaySeconds, std::function<void()> action)
    {
        steps.push_back ({ delaySeconds, std::move (action) });
    }

    void run()
    {
        next();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    void next()
    {
        if (index == steps.size())
            return juce::MessageManager::getInstance()->stopDispatchLoop();

        juce::Timer::callAfterDelay ((int)(steps[index].first * 1000.0),
                                     [this]
                                     {
                                         steps[index++].second();
                                         next();
                                     });
    }

    std::vector<std::pair<double, std::function<void()>>> steps;
    size_t index = 0;
};

/** One child: loads `bundle`, runs the four states at `scale` for `seconds` each and prints one
    line per state: "state <index> <cpu %> <wake-ups/s> <peak> <width>x<height>". */
int measure (const juce::File& bundle, float scale, double seconds)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::String error;
    auto plugin = KVPluginHost::load (bundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "bench_editor: %s\n", error.toRawUTF8());
        return 1;
    }

    KVPluginHost::FixedPlayHead head{ sampleRate, 110.0, true, 0 };
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (sampleRate, blockSize);
    const auto preset = bundle.getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                            .getChildFile (KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
    const auto document = juce::XmlDocument::parse (preset);
    if (document == nullptr)
    {
        std::fprintf (stderr, "bench_editor: no factory preset in %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    auto state = KVDemoState::fromPreset (*document, KVGlobal::defaultPreset);
    auto* editorState = state->getChildByName ("State");
    if (editorState == nullptr)
        editorState = state->createNewChildElement ("State");
    editorState->setAttribute ("editor-h", scale > 1.0f ? 540 : 800);
    KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*state));

    auto audio = std::make_unique<AudioThread> (*plugin, head);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<KVHostWindow> window;
    juce::String size = "-";
    std::map<juce::String, ThreadUse> before;
    double start = 0;
    bool ok = true;
    Steps steps;

    // Closed first: JUCE's host keeps its run loop attached after a close, so only an instance
    // whose editor never opened runs the plug-in's own message thread.
    for (const int s : { 3, 2, 0, 1 })
    {
        // The first settling also lets the preset's samples load in the background.
        steps.add (s == 3 ? settleSeconds : 0.0,
                   [&, s]
                   {
                       head.playing = s == 0 || s == 3;
                       if (s == 0)
                       {
                           editor.reset (plugin->createEditorIfNeeded());
                           ok = editor != nullptr;
                           if (ok)
                           {
                               editor->setScaleFactor (scale);
                               window = std::make_unique<KVHostWindow> (*editor);
                           }
                       }
                   });
        steps.add (settleSeconds,
                   [&]
                   {
                       if (window != nullptr)
                           size = juce::String (window->getWidth()) + "x" + juce::String (window->getHeight());
                       audio->takePeak();
                       before = messageThreadUse();
                       start = wallSeconds();
                   });
        steps.add (seconds,
                   [&, s]
                   {
                       const auto after = messageThreadUse();
                       const auto wall = wallSeconds() - start;
                       double ns = 0, switches = 0;
                       for (const auto& [tid, u] : after)
                           if (const auto b = before.find (tid); b != before.end())
                           {
                               ns += u.ns - b->second.ns;
                               switches += u.switches - b->second.switches;
                           }
                       std::printf ("state %d %.3f %.1f %.3f %s\n", s, 100.0 * ns * 1.0e-9 / wall, switches / wall,
                                    (double)audio->takePeak(), s < 2 ? size.toRawUTF8() : "-");
                       std::fflush (stdout);
                   });
    }
    steps.run();
    editor.reset();
    window.reset();
    audio.reset();

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    return ok ? 0 : 1;
}

/** One child's four states: CPU %, wake-ups/s, peak. */
struct Run
{
    double cpu[4]{}, wakeups[4]{}, peak[4]{};
    juce::String size;
    bool ok = false;
};

Run runChild (const juce::File& bundle, float scale, double seconds)
{
    juce::ChildProcess child;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    Run r;
    if (!child.start (juce::StringArray{ exe, "child", "bundle=" + bundle.getFullPathName(),
                                         "scale=" + juce::String (scale), "seconds=" + juce::String (seconds) }))
        return r;

    int states = 0;
    for (const auto& line : juce::StringArray::fromLines (child.readAllProcessOutput()))
    {
        const auto f = juce::StringArray::fromTokens (line, " ", "");
        if (f.size() != 6 || f[0] != "state")
            continue;
        const auto s = juce::jlimit (0, 3, f[1].getIntValue());
        r.cpu[s] = f[2].getDoubleValue();
        r.wakeups[s] = f[3].getDoubleValue();
        r.peak[s] = f[4].getDoubleValue();
        if (f[5] != "-")
            r.size = f[5];
        ++states;
    }
    // JUCE reads a child still ending as exit code 0: wait for its end before asking.
    r.ok = states == 4 && child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
    return r;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    juce::File bundle (TAVORIN_VST3_BUNDLE);
    juce::Array<juce::File> references;
    double seconds = 10.0;
    int rounds = 2;
    juce::Array<float> scales{ 1.0f, 2.0f };
    bool child = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg == "child")
            child = true;
        else if (arg.startsWith ("bundle="))
            bundle = juce::File (value);
        else if (arg.startsWith ("reference="))
            references.add (juce::File (value));
        else if (arg.startsWith ("seconds="))
            seconds = juce::jmax (1.0, value.getDoubleValue());
        else if (arg.startsWith ("rounds="))
            rounds = juce::jmax (1, value.getIntValue());
        else if (arg.startsWith ("scale="))
            scales = { value.getFloatValue() };
        else if (arg.startsWith ("scales="))
        {
            scales.clear();
            for (const auto& s : juce::StringArray::fromTokens (value, ",", ""))
                scales.add (s.getFloatValue());
        }
        else
        {
            std::fprintf (stderr, "usage: bench_editor [reference=BUNDLE]... [seconds=10] [rounds=2] [scales=1,2]\n");
            return 1;
        }
    }

    if (child)
        return measure (bundle, scales.getFirst(), seconds);

    struct Side
    {
        juce::String name;
        juce::File bundle;
    };
    std::vector<Side> sides;
    for (const auto& reference : references)
        sides.push_back ({ reference.getParentDirectory().getFileName(), reference });
    sides.push_back ({ "this build", bundle });

    // [scale][side][state] -> one figure per round
    std::map<float, std::map<int, std::array<std::vector<double>, 4>>> cpu, wakeups;
    bool ok = true;
    for (int round = 0; round < rounds; ++round)
        for (auto scale : scales)
            for (size_t side = 0; side < sides.size(); ++side)
            {
                const auto r = runChild (sides[side].bundle, scale, seconds);
                ok = ok && r.ok;
                std::printf ("round %d, scale %g, %s (%s):%s\n", round + 1, (double)scale, sides[side].name.toRawUTF8(),
                             r.size.toRawUTF8(), r.ok ? "" : " FAILED");
                for (int s = 0; s < 4; ++s)
                {
                    std::printf ("  %-16s %6.2f %% of one core, %7.1f wake-ups/s, output peak %.2f\n", stateNames[s],
                                 r.cpu[s], r.wakeups[s], r.peak[s]);
                    cpu[scale][(int)side][(size_t)s].push_back (r.cpu[s]);
                    wakeups[scale][(int)side][(size_t)s].push_back (r.wakeups[s]);
                }
                std::fflush (stdout);
            }

    std::printf ("\nmedians over %d rounds, %g s a state: %% of one core / wake-ups a second\n", rounds, seconds);
    std::printf ("%-6s %-16s", "scale", "state");
    for (const auto& side : sides)
        std::printf (" %22s", side.name.toRawUTF8());
    std::printf ("\n");
    for (auto scale : scales)
        for (int s = 0; s < 4; ++s)
        {
            std::printf ("%-6g %-16s", (double)scale, stateNames[s]);
            for (size_t side = 0; side < sides.size(); ++side)
                std::printf (" %12.2f / %7.1f", median (cpu[scale][(int)side][(size_t)s]),
                             median (wakeups[scale][(int)side][(size_t)s]));
            std::printf ("\n");
        }
    return ok ? 0 : 1;
}

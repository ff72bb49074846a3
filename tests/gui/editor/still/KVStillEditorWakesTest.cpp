// An open editor that nothing moves wakes the threads that serve the plug-in's messages at most 30
// times a second, whether the host calls processBlock (its transport stopped) or not at all (its
// engine stopped, or idle plug-ins suspended). The built bundle is hosted through JUCE's VST3
// hosting, with its editor in a window, and the threads' voluntary context switches are counted,
// as bench/editor counts them.
#include "tools/hosting/KVHostWindow.h"
#include "tools/hosting/KVPluginHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <typeinfo>
#include <unistd.h>

// The host's own timer is left out, as in bench/editor: JUCE's VST3 hosting hands parameter
// changes to the plug-in from a 60 Hz timer on the host's message thread. The test changes no
// parameter, and those wake-ups are the host's whatever the editor does (CMakeLists.txt wraps
// Timer::startTimerHz).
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
constexpr double maxWakesPerSecond = 30.0;

/** A host's audio thread: blocks at the real-time pace under the callback lock; the transport stays
    stopped. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        pthread_setname_np (pthread_self(), "test audio"); // not counted with the message threads
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds ((int)(1.0e6 * blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            {
                const juce::ScopedLock sl (plugin.getCallbackLock());
                plugin.processBlock (buffer, midi);
            }
            next = std::max (next + period, std::chrono::steady_clock::now() - period);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& plugin;
    std::atomic<bool> running{ true };
    std::thread thread;
};

juce::String readProc (const juce::String& tid, const char* file)
{
    return juce::File ("/proc/self/task/" + tid + "/" + file).loadFileAsString();
}

/** Voluntary context switches of the threads that serve messages: the host's message thread (this
    one) and the plug-in's own, which keeps the process's name (Linux refuses JUCE's long name).
    Threads that name themselves (pools, timer threads, the audio thread) are left out. */
double messageThreadWakes()
{
    const auto self = juce::String ((int)::getpid());
    const auto processName = readProc (self, "comm");
    double switches = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto tid = task.getFileName();
        if (tid != self && readProc (tid, "comm") != processName)
            continue;
        for (const auto& line : juce::StringArray::fromLines (readProc (tid, "status")))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                switches += line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    }
    return switches;
}

double nowSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Measures spans of `spanSeconds` inside the blocking dispatch loop, as a host's message thread
    sleeps until something is due, until one span's rate is at most the bound or `giveUpSeconds`
    have passed; returns the lowest rate seen. Startup work (fonts, the first paints, the samples'
    waveforms) may take a while on a busy machine; a still editor then stays quiet. */
double quietestRate (double spanSeconds, double giveUpSeconds)
{
    double lowest = 1.0e9, start = nowSeconds(), spanStart = 0, wakesAtStart = 0;
    const auto end = start + giveUpSeconds;
    std::function<void()> next;
    next = [&]
    {
        const auto now = nowSeconds();
        if (spanStart > 0)
            lowest = std::min (lowest, (messageThreadWakes() - wakesAtStart) / (now - spanStart));
        if (lowest <= maxWakesPerSecond || now > end)
            return juce::MessageManager::getInstance()->stopDispatchLoop();
        spanStart = now;
        wakesAtStart = messageThreadWakes();
        juce::Timer::callAfterDelay ((int)(spanSeconds * 1000.0), next);
    };
    juce::Timer::callAfterDelay (500, next);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return lowest;
}

struct StillCase
{
    const char* name;
    bool hostCallsProcessBlock;
};

class KVStillEditorWakes : public ::testing::TestWithParam<StillCase>
{
};

TEST_P (KVStillEditorWakes, AtMostThirtyTimesASecond)
{
    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    KVPluginHost::FixedPlayHead head{ sampleRate, 120.0, false, 0 };
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (sampleRate, blockSize);

    auto audio = GetParam().hostCallsProcessBlock ? std::make_unique<AudioThread> (*plugin) : nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<KVHostWindow> (*editor);

    const auto rate = quietestRate (2.0, 30.0);
    // JUCE's dispatch loop runs once a process: ctest runs each test in a process of its own.
    ASSERT_LT (rate, 1.0e9) << "no span measured: the dispatch loop had already ended";
    EXPECT_LE (rate, maxWakesPerSecond) << "wake-ups a second of the message threads, at their quietest";

    editor.reset();
    window.reset();
    audio.reset();
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

const StillCase stillCases[] = { { "HostCallsProcessBlock", true }, { "HostCallsNoProcessBlock", false } };
INSTANTIATE_TEST_SUITE_P (Hosts, KVStillEditorWakes, ::testing::ValuesIn (stillCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

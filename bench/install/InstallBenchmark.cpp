// Plays the default factory preset through the processor as a DAW hosts it (processBlock on a
// thread of its own under the callback lock, at the block's real-time pace, host sync on with a
// playing host at 110 bpm, the message loop running) while the message thread changes the preset
// and undoes an edit in turn, and reports what those events cost the render thread.
//
//   bench_install [seconds=20] [rates=44100,48000,96000] [blocks=32,64,512,2048] [every=2] [speed=1]
//
// Every `every` seconds of audio the render asks for the next event: a change to the next factory
// preset, or an edit (a track's volume through the editor's door, as one undo step) followed by its
// undo. An event's window runs from the block that asks to 50 ms of audio after the message thread
// has finished it; its figure is the worst block of the windows. Per block: CPU time of the render
// thread and wall time, as a share of the block's budget. "apply" is the CPU time of the block
// whose start applied an undo step, the whole block's render included; "quiet" the worst block
// outside every event's window (the engine's own peaks: loop ends, priming). Lock waits: how often the
// render thread found a mutex held by another thread, and the longest of those waits. `speed`
// above 1 runs faster than real time. Exits with 1 when a gate is missed: an event block over 40 %
// of its budget by CPU time, an allocation or a lock wait on the render thread.

#include "bench/support/ParseList.h"
#include "bench/support/PrivateHome.h"
#include "bench/support/ProcessorLoads.h"
#include "core/KVProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr double hostTempo = 110.0;
constexpr double eventTail = 0.05; // seconds of audio after an event that still count as its

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

double wallSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** A host that plays from its timeline's start at a fixed tempo. */
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (hostTempo);
        info.setTimeInSamples (position);
        info.setPpqPosition ((double)position / rate * hostTempo / 60.0);
        return info;
    }

    double rate = 44100.0;
    juce::int64 position = 0;
};

enum class Event
{
    none,
    preset,
    undo
};

struct Figures
{
    double meanCpu = 0, presetCpu = 0, presetWall = 0, undoCpu = 0, undoWall = 0;
    double undoApplyCpu = 0; // the block whose start applied an undo step
    double quietCpu = 0;     // the worst block outside every event's window: the engine's own peaks
    int presets = 0, undos = 0;
    std::size_t allocations = 0, waits = 0;
    double longestWait = 0;
    juce::String longestLock; // which lock the longest wait was for
};

/** The name of a lock of the engine's that the render takes, by its address. */
juce::String nameOfLock (KVProcessor& p, const void* mutex)
{
    const auto is = [mutex] (const void* lock) { return lock == mutex; };
    if (mutex == nullptr)
        return "-";
    // JUCE's critical section and our mutex both start with their pthread mutex.
    if (is (&p.getCallbackLock()))
        return "callback";
    if (is (&p.sequencer.getLock()))
        return "sequencer";
    if (is (&p.sequencer.getDice().lock))
        return "dice";
    if (is (&p.midiManager.lock))
        return "midi";
    for (int t = 0; t < KVProcessor::numTracks; ++t)
    {
        auto& track = *p.sequencer.tracks[(size_t)t];
        const auto n = juce::String (t + 1);
        if (is (&track.lock))
            return "track " + n;
        if (is (&track.audioFile.lock))
            return "sample " + n;
        for (auto* unit : std::initializer_list<const KVBaseUnit*>{
                 &track.positionUnit, &track.rearrangeUnit, &track.reverseUnit, &track.densityUnit, &track.morphingUnit,
                 &track.volumeUnit, &track.pitchUnit })
            if (is (&unit->lock))
                return "unit of track " + n;
    }
    return "other";
}

bool runMessageLoopUntil (const std::function<bool()>& done, double seconds)
{
    const auto end = wallSeconds() + seconds;
    while (!done() && wallSeconds() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

bool samplesLoaded (KVProcessor& p)
{
    for (auto& track : p.sequencer.tracks)
        if (track->audioFile.isLoading())
            return false;
    return true;
}

/** The message thread's side of an event. */
void perform (KVProcessor& p, Event event, std::vector<juce::String>& presets, int& nextPreset)
{
    auto& manager = p.manager;

    if (event == Event::preset && !presets.empty())
    {
        manager.presetManager.loadPreset (presets[(size_t)nextPreset], 0);
        nextPreset = (nextPreset + 1) % (int)presets.size();
    }
    else if (event == Event::undo)
    {
        // As the editor's volume slider and undo button do, through the editor's door.
        auto& door = p.editorModel;
        door.setVolume (0, p.sequencer.tracks[0]->map.volume > 50 ? 40 : 90);
        door.undo();
    }
}

Figures runCase (KVProcessor& p, double rate, int block, double seconds, double every, double speed,
                 std::vector<juce::String>& presets)
{
    PlayingHost host;
    host.rate = rate;
    p.setPlayHead (&host);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    runMessageLoopUntil ([&] { return samplesLoaded (p); }, 20.0);

    const auto blocks = (int)(seconds * rate / block);
    const auto budget = block / rate;
    const auto blocksPerEvent = juce::jmax (2, (int)(every * rate / block));
    const auto tailBlocks = juce::jmax (1, (int)std::ceil (eventTail * rate / block));

    std::atomic<int> request{ 0 }; // the event the message thread is to perform (Event)
    std::atomic<bool> performed{ false };
    std::atomic<bool> finished{ false };
    Figures f;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
            juce::MidiBuffer midi;
            std::vector<double> cpu ((size_t)blocks), wall ((size_t)blocks);
            std::vector<Event> eventOf ((size_t)blocks, Event::none);
            Event current = Event::none;
            int tailLeft = 0, eventCount = 0;
            const auto start = wallSeconds();

            KVTest::AllocationCounter allocations;
            KVTest::LockWaitCounter waits;

            for (int b = 0; b < blocks; ++b)
            {
                if (current == Event::none && b > 0 && b % blocksPerEvent == 0)
                {
                    current = eventCount++ % 2 == 0 ? Event::preset : Event::undo;
                    tailLeft = tailBlocks;
                    performed = false;
                    request = (int)current;
                }

                const auto wall0 = wallSeconds();
                const auto cpu0 = threadSeconds();
                bool appliedUndo = false;
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    const auto depthBefore = p.manager.actionManager.depth;
                    p.processBlock (buffer, midi);
                    appliedUndo = p.manager.actionManager.depth > depthBefore;
                }
                cpu[(size_t)b] = (threadSeconds() - cpu0) / budget;
                if (appliedUndo)
                    f.undoApplyCpu = std::max (f.undoApplyCpu, cpu[(size_t)b]);
                wall[(size_t)b] = (wallSeconds() - wall0) / budget;
                host.position += block;
                eventOf[(size_t)b] = current;

                if (current != Event::none && performed && --tailLeft <= 0)
                    current = Event::none;

                // The host's pace: the next block is due one budget after this one.
                const auto due = start + (double)(b + 1) * budget / speed;
                if (const auto early = due - wallSeconds(); early > 0)
                    std::this_thread::sleep_for (std::chrono::duration<double> (early));
            }

            f.allocations = allocations.count();
            f.waits = waits.count();
            f.longestWait = waits.longest();
            f.longestLock = nameOfLock (p, waits.longestMutex());

            for (size_t b = 0; b < cpu.size(); ++b)
            {
                f.meanCpu += cpu[b] / (double)cpu.size();
                if (eventOf[b] == Event::preset)
                {
                    f.presetCpu = std::max (f.presetCpu, cpu[b]);
                    f.presetWall = std::max (f.presetWall, wall[b]);
                }
                else if (eventOf[b] == Event::undo)
                {
                    f.undoCpu = std::max (f.undoCpu, cpu[b]);
                    f.undoWall = std::max (f.undoWall, wall[b]);
                }
                else if (b > 0) // the first block seats every track
                    f.quietCpu = std::max (f.quietCpu, cpu[b]);
            }
            f.presets = (eventCount + 1) / 2;
            f.undos = eventCount / 2;
            finished = true;
        });

    int nextPreset = 0;
    while (!finished)
    {
        if (const auto event = (Event)request.exchange (0); event != Event::none)
        {
            perform (p, event, presets, nextPreset);
            performed = true;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();
    p.releaseResources();
    p.setPlayHead (nullptr);
    return f;
}

using benchArgs::parseList;
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    double seconds = 20.0, every = 2.0, speed = 1.0;
    auto rates = parseList ("44100,48000,96000");
    auto blocks = parseList ("32,64,512,2048");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("seconds="))
            seconds = juce::jmax (1.0, value.getDoubleValue());
        else if (arg.startsWith ("rates="))
            rates = parseList (value);
        else if (arg.startsWith ("blocks="))
            blocks = parseList (value);
        else if (arg.startsWith ("every="))
            every = juce::jmax (0.1, value.getDoubleValue());
        else if (arg.startsWith ("speed="))
            speed = juce::jmax (0.1, value.getDoubleValue());
        else
        {
            std::fprintf (stderr,
                          "usage: bench_install [seconds=20] [rates=R,...] [blocks=B,...] [every=2] [speed=1]\n");
            return 2;
        }
    }

    if (!benchHome::installFactoryContent (juce::File (TAVORIN_VST3_BUNDLE)))
    {
        std::fprintf (stderr, "bench_install: no factory content in %s\n", TAVORIN_VST3_BUNDLE);
        return 2;
    }

    KVProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    benchLoads::playFirstBlock (processor, 512);
    processor.releaseResources();

    std::vector<juce::String> presets (processor.manager.presetManager.factoryIds.begin(),
                                       processor.manager.presetManager.factoryIds.end());
    // The default preset first and last, so every run starts from it and changes away from it.
    presets.erase (std::remove (presets.begin(), presets.end(), KVGlobal::defaultPreset), presets.end());
    presets.push_back (KVGlobal::defaultPreset);

    std::printf ("%.0f s per case, an event every %.1f s (preset change, edit + undo in turn), %zu factory presets\n",
                 seconds, every, presets.size());
    std::printf ("worst block of the events' windows, %% of the block's budget (CPU / wall); render thread:\n");
    std::printf ("%6s %6s %7s %17s %17s %7s %7s %6s %10s %7s  %s\n", "rate", "block", "mean", "preset change", "undo",
                 "apply", "quiet", "waits", "longest", "allocs", "longest on");

    int status = 0;
    for (auto rate : rates)
        for (auto block : blocks)
        {
            const auto f = runCase (processor, rate, (int)block, seconds, every, speed, presets);
            std::printf ("%6.0f %6d %6.2f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %6.1f%% %6.1f%% %6zu %8.2fms %7zu  %s\n",
                         rate, (int)block, 100 * f.meanCpu, 100 * f.presetCpu, 100 * f.presetWall, 100 * f.undoCpu,
                         100 * f.undoWall, 100 * f.undoApplyCpu, 100 * f.quietCpu, f.waits, 1000 * f.longestWait,
                         f.allocations, f.longestLock.toRawUTF8());
            std::fflush (stdout);
            if (f.presetCpu > 0.40 || f.undoCpu > 0.40 || f.allocations != 0 || f.waits != 0)
                status = 1;
        }

    std::printf (status == 0 ? "all targets met\n" : "a target was missed\n");
    return status;
}

// Plays the default factory preset through the processor as a DAW hosts it (processBlock on a
// thread of its own under the callback lock, at the block's real-time pace, host sync on with a
// playing host at 110 bpm, the message loop running) while the message thread changes the preset
// and undoes an edit in turn, and reports what those events cost the render thread.
//
//   bench_install [seconds=20] [rates=44100,48000,96000] [blocks=32,64,512,2048] [every=2] [speed=1]
//                 [runs=1]
//
// Every `every` seconds of audio the render asks for the next event: a change to the next factory
// preset, or an edit (a track's volume through the editor's door, as one undo step) followed by its
// undo. An event's window runs from the block that asks to 50 ms of audio after the message thread
// has finished it; its figure is the worst block of the windows. Per block: CPU time of the render
// thread and wall time, as a share of the block's budget. "apply" is the CPU time of the block
// whose start applied an undo step, the whole block's render included; "quiet" the worst block
// outside every event's window (the engine's own peaks: loop ends, priming). Lock waits: how often the
// render thread found a mutex held by another thread, and the longest of those waits. `speed`
// above 1 runs faster than real time. With `runs` above 1 each case runs that often from the same
// preset and a "floor" line follows (see floorOf). BENCH_WORST=n lists the n worst quiet blocks: when they came
// (seconds, and the loop's place), their CPU and wall time, and the render thread's involuntary
// context switches and page faults in them, to tell the engine's bursts from the machine's. Exits with 1 when a gate is
// missed: an event block over 40 % of its budget by CPU time, an allocation or a lock wait on the render thread.
//
// BENCH_EVENTS=N lists each event's N dearest blocks: the time since the event was asked for, CPU,
// the render thread's minor page faults ("f"), stretcher seats begun ("s"), and before the block
// the tracks with a staged seat priming ("p") and with a seat due at once ("r").

#include "bench/support/BlockClocks.h"
#include "bench/support/ParseList.h"
#include "bench/support/PrivateHome.h"
#include "bench/support/ProcessorLoads.h"
#include "core/KVProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr double hostTempo = 110.0;
constexpr double eventTail = 0.05; // seconds of audio after an event that still count as its

using benchClocks::threadSeconds;
using benchClocks::wallSeconds;

/** The render thread's involuntary context switches and minor page faults so far. */
std::pair<long, long> threadSwitchesAndFaults()
{
    const auto u = benchClocks::threadUsage();
    return { u.ru_nivcsw, u.ru_minflt };
}

long threadFaults()
{
    return benchClocks::threadUsage().ru_minflt;
}

/** What the tracks are doing before a block: staged seats priming, seats due at once, seats begun. */
struct TrackWork
{
    int priming = 0, due = 0;
    uint32_t seats = 0;
};

TrackWork trackWork (KVProcessor& p)
{
    TrackWork w;
    for (auto& track : p.getSequencer().getTracks())
    {
        w.priming += track->getStretch().primingLeft > 0 || track->getStretch().stagePending ? 1 : 0;
        w.due += track->getStretch().resetPending ? 1 : 0;
        w.seats += track->getStretcherResets();
    }
    return w;
}

/** One block of an event's window, for the BENCH_EVENTS listing. */
struct BlockNote
{
    int block = 0;
    double cpu = 0;
    long faults = 0;
    int seats = 0, priming = 0, due = 0;
};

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
    double undoApplyCpu = 0;         // the block whose start applied an undo step
    double quietCpu = 0;             // the worst block outside every event's window: the engine's own peaks
    std::vector<double> quietBlocks; // each block's CPU time, -1 inside an event's window (for the floor)
    int presets = 0, undos = 0;
    std::size_t allocations = 0, waits = 0;
    double longestWait = 0;
    juce::String longestLock; // which lock the longest wait was for
    juce::String listing;     // BENCH_EVENTS: each event's dearest blocks
};

/** Each event's `count` dearest blocks, from the block that asked for it. */
juce::String listEvents (const std::vector<Event>& eventOf, const std::vector<BlockNote>& notes, int count,
                         double blockMs)
{
    juce::String out;
    for (size_t b = 1; b < eventOf.size();)
    {
        if (eventOf[b] == Event::none || eventOf[b] == eventOf[b - 1])
        {
            ++b;
            continue;
        }
        auto end = b;
        while (end < eventOf.size() && eventOf[end] == eventOf[b])
            ++end;
        std::vector<BlockNote> window (notes.begin() + (long)b, notes.begin() + (long)end);
        std::sort (window.begin(), window.end(), [] (auto& x, auto& y) { return x.cpu > y.cpu; });
        out << (eventOf[b] == Event::preset ? "  preset" : "  undo  ") << " at block " << (int)b << ":";
        for (int i = 0; i < juce::jmin (count, (int)window.size()); ++i)
        {
            const auto& n = window[(size_t)i];
            out << juce::String::formatted (" %.1fms %.0f%% %ldf s%d p%d r%d |", (n.block - (int)b) * blockMs,
                                            100 * n.cpu, n.faults, n.seats, n.priming, n.due);
        }
        out << "\n";
        b = end;
    }
    return out;
}

/** The name of a lock of the engine's that the render takes, by its address. */
juce::String nameOfLock (KVProcessor& p, const void* mutex)
{
    const auto is = [mutex] (const void* lock) { return lock == mutex; };
    if (mutex == nullptr)
        return "-";
    // JUCE's critical section and our mutex both start with their pthread mutex.
    if (is (&p.getCallbackLock()))
        return "callback";
    if (is (&p.getSequencer().getLock()))
        return "sequencer";
    if (is (&p.getSequencer().getDice().getLock()))
        return "dice";
    if (is (&p.getMidiManager().getLock()))
        return "midi";
    for (int t = 0; t < KVProcessor::numTracks; ++t)
    {
        auto& track = *p.getSequencer().getTracks()[(size_t)t];
        const auto n = juce::String (t + 1);
        if (is (&track.getLock()))
            return "track " + n;
        if (is (&track.getAudioFile().getLock()))
            return "sample " + n;
        for (auto* unit : std::initializer_list<const KVBaseUnit*>{
                 &track.getPositionUnit(), &track.getRearrangeUnit(), &track.getReverseUnit(), &track.getDensityUnit(),
                 &track.getMorphingUnit(), &track.getVolumeUnit(), &track.getPitchUnit() })
            if (is (&unit->getLock()))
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
    for (auto& track : p.getSequencer().getTracks())
        if (track->getAudioFile().isLoading())
            return false;
    return true;
}

/** The message thread's side of an event. */
void perform (KVProcessor& p, Event event, std::vector<juce::String>& presets, int& nextPreset)
{
    auto& manager = p.getManager();

    if (event == Event::preset && !presets.empty())
    {
        manager.loadPreset (presets[(size_t)nextPreset]);
        nextPreset = (nextPreset + 1) % (int)presets.size();
    }
    else if (event == Event::undo)
    {
        // As the editor's volume slider and undo button do, through the editor's door.
        auto& door = p.getEditorModel();
        door.setTrackSetting (0, &KVEditorModel::TrackSettings::volume,
                              p.getSequencer().getTracks()[0]->getMap().volume > 50 ? 40 : 90);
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
    // Every case and run from the same preset, so that repeated runs meet the same blocks.
    p.getManager().loadPreset (KVGlobal::defaultPreset);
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
            std::vector<std::pair<long, long>> switches ((size_t)blocks); // involuntary switches, faults
            std::vector<double> loopPlace ((size_t)blocks);               // where in the loop each block started, 0-1
            std::vector<Event> eventOf ((size_t)blocks, Event::none);
            std::vector<BlockNote> notes ((size_t)blocks);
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

                const KVPlayheadBase& ph = p.getPlayhead();
                loopPlace[(size_t)b] = ph.getRangeLength() > 0 ? (double)(ph.getLoopPosition() - ph.getRangeStart())
                                                                     / (double)ph.getRangeLength()
                                                               : 0.0;
                const auto usage0 = threadSwitchesAndFaults();
                auto& note = notes[(size_t)b];
                const auto faults0 = threadFaults();
                const auto wall0 = wallSeconds();
                const auto cpu0 = threadSeconds();
                bool appliedUndo = false;
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    const auto before = trackWork (p);
                    const auto depthBefore = p.getManager().getActionManager().getUndoDepth();
                    p.processBlock (buffer, midi);
                    appliedUndo = p.getManager().getActionManager().getUndoDepth() > depthBefore;
                    note.priming = before.priming;
                    note.due = before.due;
                    note.seats = (int)(trackWork (p).seats - before.seats);
                }
                cpu[(size_t)b] = (threadSeconds() - cpu0) / budget;
                note.block = b;
                note.cpu = cpu[(size_t)b];
                note.faults = threadFaults() - faults0;
                if (appliedUndo)
                    f.undoApplyCpu = std::max (f.undoApplyCpu, cpu[(size_t)b]);
                wall[(size_t)b] = (wallSeconds() - wall0) / budget;
                const auto usage1 = threadSwitchesAndFaults();
                switches[(size_t)b] = { usage1.first - usage0.first, usage1.second - usage0.second };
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
            f.quietBlocks.assign (cpu.size(), -1.0);
            for (size_t b = 1; b < cpu.size(); ++b)
                if (eventOf[b] == Event::none)
                    f.quietBlocks[b] = cpu[b];
            if (const char* worst = std::getenv ("BENCH_WORST"))
            {
                std::vector<size_t> quiet;
                for (size_t b = 1; b < cpu.size(); ++b)
                    if (eventOf[b] == Event::none)
                        quiet.push_back (b);
                const auto n = std::min (quiet.size(), (size_t)std::max (0, std::atoi (worst)));
                std::partial_sort (quiet.begin(), quiet.begin() + (long)n, quiet.end(),
                                   [&] (size_t a, size_t c) { return cpu[a] > cpu[c]; });
                for (size_t i = 0; i < n; ++i)
                {
                    const auto b = quiet[i];
                    std::printf ("    quiet block %7zu at %7.3f s (loop %.3f): CPU %6.1f %%, wall %6.1f %%, "
                                 "%ld switches, %ld faults\n",
                                 b, (double)b * budget, loopPlace[b], 100 * cpu[b], 100 * wall[b], switches[b].first,
                                 switches[b].second);
                }
            }
            if (const auto* list = std::getenv ("BENCH_EVENTS"))
                f.listing = listEvents (eventOf, notes, juce::jmax (1, std::atoi (list)), 1000.0 * budget);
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

void printFigures (double rate, int block, const Figures& f, const char* tag)
{
    std::printf ("%6.0f %6d %6.2f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %6.1f%% %6.1f%% %6zu %8.2fms %7zu  %s%s\n", rate,
                 block, 100 * f.meanCpu, 100 * f.presetCpu, 100 * f.presetWall, 100 * f.undoCpu, 100 * f.undoWall,
                 100 * f.undoApplyCpu, 100 * f.quietCpu, f.waits, 1000 * f.longestWait, f.allocations,
                 f.longestLock.toRawUTF8(), tag);
    std::fflush (stdout);
}

/** With BENCH_WORST=n, the n worst quiet blocks of the floor and when they came. */
void listWorstQuiet (const std::vector<double>& quiet, double budget)
{
    const char* worst = std::getenv ("BENCH_WORST");
    if (worst == nullptr)
        return;
    std::vector<size_t> order;
    for (size_t b = 0; b < quiet.size(); ++b)
        if (quiet[b] >= 0)
            order.push_back (b);
    const auto n = std::min (order.size(), (size_t)std::max (0, std::atoi (worst)));
    std::partial_sort (order.begin(), order.begin() + (long)n, order.end(),
                       [&] (size_t a, size_t c) { return quiet[a] > quiet[c]; });
    std::printf ("    floor's worst quiet blocks:");
    for (size_t i = 0; i < n; ++i)
        std::printf (" %.0f%%@%.3fs", 100 * quiet[order[i]], (double)order[i] * budget);
    std::printf ("\n");
}

/** The engine's figures without the machine's hiccups: the median run's mean, each event column at
    its least over the runs, and the quiet column from each block at its least over the runs in
    which it was quiet in all (the machine's hiccups come at random blocks, the engine's own peaks
    in every run); waits and allocations at their most. */
Figures floorOf (const std::vector<Figures>& runs)
{
    Figures f = runs.front();
    std::vector<double> means;
    for (const auto& r : runs)
    {
        means.push_back (r.meanCpu);
        f.presetCpu = std::min (f.presetCpu, r.presetCpu);
        f.presetWall = std::min (f.presetWall, r.presetWall);
        f.undoCpu = std::min (f.undoCpu, r.undoCpu);
        f.undoWall = std::min (f.undoWall, r.undoWall);
        f.undoApplyCpu = std::min (f.undoApplyCpu, r.undoApplyCpu);
        f.waits = std::max (f.waits, r.waits);
        f.allocations = std::max (f.allocations, r.allocations);
        f.quietBlocks.resize (std::min (f.quietBlocks.size(), r.quietBlocks.size()));
        for (size_t b = 0; b < f.quietBlocks.size(); ++b)
            f.quietBlocks[b] =
                f.quietBlocks[b] < 0 || r.quietBlocks[b] < 0 ? -1.0 : std::min (f.quietBlocks[b], r.quietBlocks[b]);
    }
    std::sort (means.begin(), means.end());
    f.meanCpu = means[means.size() / 2];
    f.quietCpu = 0;
    for (auto q : f.quietBlocks)
        f.quietCpu = std::max (f.quietCpu, q);
    return f;
}

using benchArgs::parseList;
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    double seconds = 20.0, every = 2.0, speed = 1.0;
    int runs = 1;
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
        else if (arg.startsWith ("runs="))
            runs = juce::jmax (1, value.getIntValue());
        else
        {
            std::fprintf (
                stderr,
                "usage: bench_install [seconds=20] [rates=R,...] [blocks=B,...] [every=2] [speed=1] [runs=1]\n");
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

    std::vector<juce::String> presets (processor.getManager().getPresetManager().getFactoryIds().begin(),
                                       processor.getManager().getPresetManager().getFactoryIds().end());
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
            std::vector<Figures> all;
            for (int r = 0; r < runs; ++r)
            {
                all.push_back (runCase (processor, rate, (int)block, seconds, every, speed, presets));
                printFigures (rate, (int)block, all.back(), "");
                std::printf ("%s", all.back().listing.toRawUTF8());
            }
            const auto f = runs > 1 ? floorOf (all) : all.front();
            if (runs > 1)
            {
                printFigures (rate, (int)block, f, "  floor");
                listWorstQuiet (f.quietBlocks, block / rate);
            }
            if (f.presetCpu > 0.40 || f.undoCpu > 0.40 || f.allocations != 0 || f.waits != 0)
                status = 1;
        }

    std::printf (status == 0 ? "all targets met\n" : "a target was missed\n");
    return status;
}

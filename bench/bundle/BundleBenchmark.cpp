// Hosts built bundles as a DAW hosts them, side by side in one run: JUCE's VST3 hosting,
// processBlock on a thread of its own, the message loop running on this thread. Each event is
// timed from its first block, as the CPU time of the audio thread over the block's budget:
//
//   prepPlay  the first block after prepareToPlay while the host plays
//   prepStop  the first block after prepareToPlay while it is stopped
//   stopMax   the worst of the 0.5 s of stopped blocks after that prepare
//   start     the first block of a start after those stopped blocks
//   cycle     the worst of each host cycle jump's block and the one before it; the host jumps at
//             the first block boundary after the cycle's end (up to a block late), as hosts do
//   ramp      the worst block of a host tempo ramp, a new tempo every block (110 to 121 bpm and
//             back over 4 s)
//   install   the worst block from a host state change (below) to the block after the host's
//             setStateInformation call returned: the blocks that carry the state's install
//   preset    the worst block from a host state change (the next factory preset, as a host's
//             undo or a project switch restores one) to 3 s after it, at real-time pace
//   quiet     the worst block of 4 s of plain playback
//   cycLate   a host cycle from the session's start to 3 s, off the bar grid, with the cycle's end
//             half a block before a block boundary, so that the host jumps half a block late (its
//             start primed by half a second stopped at 0 first): the worst of each of four jumps'
//             blocks and the one before it
//   cycAfter  the worst block of the 0.5 s after each of those jumps
//   loopEnds  the default preset played from the session's start (after half a second stopped at
//             0) over its first two loop ends: the worst block from 0.5 s after the start on
//
// cycLate, cycAfter and loopEnds play the default preset, before the preset change. Their host
// positions are the same in every run, so bench/bundle/position_floors.py can take each position's
// least cost over runs from the block logs: a block heavy there in every run is the plug-in's work.
//
// Each run makes a fresh instance of every bundle in turn, loads the default factory preset and
// plays until it sounds; then prepares again for prepPlay, and again for the rest, in the order
// above. How the audio thread plays them (`threads=`):
//
//   prepare   (the default, as a DAW) a prepare stops the audio thread, and the first event after
//             it starts a fresh one, which plays every event up to the next prepare without a
//             break: between two events it plays plain blocks (playing, no cycle, the base tempo)
//             at the bench's pace for as long as the message thread takes to hand the next event
//             over (the block log is written after the run and the next preset read before the
//             prepare, so milliseconds). Only prepPlay's and prepStop's first blocks are a fresh
//             thread's. The plain blocks are logged as event `between`, numbered from 0 in each gap.
//   fresh     every event on a fresh audio thread of its own, started when the event starts.
//
// After the load, every event's block records are written through before its audio thread fills
// them, so that the audio thread takes no page fault between blocks (as a DAW's takes none).
//
// Per bundle: floor, median and max over the runs, the heap allocations and lock waits inside
// processBlock, plain blocks included (the tests' counters, which replace malloc and
// pthread_mutex_lock in this executable and so see the module's too), and the process's resident
// memory after the preset sounded (meaningful with one bundle per process). The do-nothing
// plug-in's max over the runs follows for each event.
//
//   bench_bundle [bundles=<new>.vst3,<old>.vst3] [control=<null>.vst3] [rates=44100,48000,96000]
//                [blocks=32,64,512,2048] [runs=3] [speed=4] [priority=70]
//                [nullwork=0] [nullbytes=0] [nullstride=64] [threads=prepare|fresh] [evict=0] [irqs=0]
//                [first=0|1|only|loading|all] [landing=0|1|only] [busy=<core>,<core>...] [busymb=256]
//                [audiocore=<core>]
//
// `first=1` adds, and `first=only` runs alone, a fresh instance's first prepare: each run in a new
// process of its own (no earlier play, no caches warmed by an earlier instance), the default preset
// set and its samples loaded while the instance is not prepared, then its first prepare with the
// host at 3.3 s into its timeline, and 0.5 s of blocks at real-time pace from there:
//
//   firstPlay      the first block, the host playing (an instrument inserted during playback)
//   firstPlayMax   the worst block of those 0.5 s
//   firstStop      the first block, the host stopped
//   firstStopMax   the worst block of those 0.5 s
//   firstStart     the first block of a start after the stopped run has stood for a second
//   firstStartMax  the worst block of the 0.5 s after that start's first block
//
// `first=loading` runs, and `first=all` adds to `first=only`, the same with the samples still
// loading: the default preset is set and the instance prepared at once, as a host inserting an
// instrument or opening a session prepares it and calls processBlock right after giving it its state,
// so that each sample lands in some block while the blocks run (3 s of them):
//
//   loadPlay, loadPlayMax, loadStop, loadStopMax   as above, the worst block over the 3 s
//
// `landing=1` adds, and `landing=only` runs alone, a lone landing, each run in a new process of its
// own: the default preset with track 1 empty loads while the host plays and sounds for half a
// second; a quarter second later, at real-time pace, the whole default preset is set (track 1 gets
// its drums, tracks 2-6 are as they were) and the blocks play on for a second:
//
//   landing     the worst block from the state set to 0.1 s after track 1 first sounds
//   sounds ms   from the setStateInformation call to track 1's first sounding sample (on its
//               own bus), in host time: the state's install, the sample's load and its entry
//
// Per bundle, besides: the worst of the per-block floors aligned at track 1's first sounding block
// (the blocks a landing's seat runs in, from 60 ms before it to 50 ms after; least CPU over the
// runs), the allocations and lock waits inside processBlock over the whole run.
//
// Per bundle: floor, median and max over the runs, the allocations and lock waits inside
// processBlock, the resident memory at the end, the latest block at which a playing run first
// sounded (its tracks come in over the first blocks), and the worst block of the per-block floor
// (each block's least CPU over the runs: a block dear in every run, apart from the machine's
// strays) playing, stopped, and from the start on (its first block counted as block 0). The block
// log names them as events.
//
// Two builds of Tavorin in one process do not both load (the second one's class is not found
// through JUCE's hosting): compare builds in processes of their own, one bundle each, alternating.
//
// `priority` is the audio thread's real-time (SCHED_FIFO) priority, as DAWs run their audio threads,
// so that the plug-in's own threads and the message loop on the same cores cannot preempt it inside
// processBlock; 0 leaves it at normal priority. Where the system refuses it, the header says so.
// `nullwork` gives the do-nothing plug-in a fixed chain of that many multiply-adds per sample in
// every block, and `nullbytes` has it read and write every cache line of that many bytes of its
// own in every block (as a control of what the machine adds to a block of steady work; 0: none);
// `nullstride` spreads those lines out, one every that many bytes (64: every line), so that as many
// lines cover more pages.
// `speed` paces the audio thread that many times faster than real time (the preset window always
// runs at real-time pace; the plain blocks between events at `speed`). BENCH_BLOCKS=<file> logs
// every timed block: bundle, case, run, event, block, CPU and wall share of the budget, the audio
// thread's minor and major page faults in it (to tell the plug-in's stray blocks from the
// machine's), the host's position at its start, then its user-space instructions and cycles, its
// voluntary context switches (it waited), involuntary ones (it was preempted), its moves between
// cores, the block's start (CLOCK_MONOTONIC seconds, to line it up with a system trace such as
// `perf record -k mono`), and with `irqs=1` the interrupts the audio thread took in the block by
// kind: LOC (local timer), RES (rescheduling), CAL (function call), IWI (irq work), dev (device),
// soft (softirqs) and tlb (TLB flushes; bench/support/InterruptCounters.h). A count the machine
// does not give (a virtual machine without performance counters; interrupts without irqs=1) is
// `-`. The counters are read outside the timed span. bench/bundle/recurring_blocks.py and max_blocks.py
// read the log. BENCH_SMAPS=<prefix> copies the process's memory map (/proc/self/smaps) where the
// resident size is taken, to <prefix>.<bundle>.<rate>.<block>.<run>, for memory_parts.py to sort.
//
// `busy=` puts the bench beside a busy machine, as a DAW's is with other plug-ins and programs: one
// loop on each given core reads and writes every cache line of `busymb` megabytes of its own (far
// more than the last-level cache) over and over, for the whole run, first prepares' processes
// included. `audiocore=` pins every audio thread (a first prepare's process's too) to one core, so
// that the loops and the measured thread never share one.
//
// `evict=N` measures a cold block: before every N-th block of quiet playback (blocks N-1, 2N-1...
// of it), outside the timed span, the audio thread reads every cache line of a 64 MB buffer of its
// own, far more than the last-level cache, so that block finds none of the plug-in's code or data
// in the caches (as after a disturbance). The pace restarts after each eviction. Per bundle, a line
// after the table gives the quiet blocks' median and the evicted blocks' median and max (medians
// over the runs, max over them); `quiet` is then the worst of the other blocks. The buffer counts
// in the resident size. bench/bundle/cold_lines.py runs it under callgrind to count the lines a
// block touches.

#include "bench/support/BlockClocks.h"
#include "bench/support/BusyMemory.h"
#include "bench/support/InterruptCounters.h"
#include "bench/support/ParseList.h"
#include "bench/support/PrivateHome.h"
#include "bench/support/ThreadCounters.h"
#include "shared/KVGlobal.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double hostTempo = 110.0;
constexpr double defaultLoopSeconds = 16 * 0.5 * 60.0 / hostTempo; // the default preset's: 16 eighths
int audioPriority = 70;       // SCHED_FIFO priority of the audio threads; 0: normal scheduling
int audioCore = -1;           // audiocore=: the core every audio thread is pinned to; -1: any
int evictEvery = 0;           // evict=: quiet playback's every N-th block starts with cold caches
bool countInterrupts = false; // irqs=1: the interrupts each block took, by kind
std::vector<char> evictLines; // made (and its pages touched) before any audio thread runs
volatile char evictSink = 0;

/** Audio thread: reads one byte of every 64 of a buffer far larger than the last-level cache. Read,
    not written: written lines would leave the memory system writing them back during the block. */
void evictCaches()
{
    const auto* data = static_cast<const volatile char*> (evictLines.data());
    char sum = 0;
    for (size_t i = 0; i < evictLines.size(); i += 64)
        sum = (char)(sum + data[i]);
    evictSink = sum;
}

/** Any thread: puts the calling thread at `audioPriority`; false when the system refuses it. */
bool takeAudioPriority()
{
    if (audioPriority <= 0)
        return true;
    sched_param param{};
    param.sched_priority = audioPriority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}
const std::array<const char*, 12> eventNames{ "prepPlay", "prepStop", "stopMax", "start",   "cycle",    "ramp",
                                              "install",  "preset",   "quiet",   "cycLate", "cycAfter", "loopEnds" };
enum EventIndex
{
    prepPlay,
    prepStop,
    stopMax,
    start,
    cycle,
    ramp,
    install,
    preset,
    quiet,
    cycleLate,
    cycleAfter,
    loopEnds,
    eventCount
};

/** A DAW's transport: a tempo, a position in samples and in beats, and a cycle it jumps back from
    at the first block boundary past its end. Set between blocks; read by the plug-in in its block. */
struct Host : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setIsPlaying (playing);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double)sample / rate);
        info.setPpqPosition (beats);
        info.setPpqPositionOfLastBarStart (std::floor (beats / 4.0) * 4.0);
        info.setIsLooping (looping);
        if (looping)
            info.setLoopPoints (LoopPoints{ cycleStart, cycleEnd });
        return info;
    }

    void advance (int n)
    {
        jumped = false;
        if (!playing)
            return;
        sample += n;
        beats += n / rate * tempo / 60.0;
        if (looping && beats >= cycleEnd)
        {
            beats = cycleStart;
            sample = (juce::int64)std::llround (cycleStart * 60.0 / tempo * rate);
            jumped = true;
        }
    }

    double rate = 44100.0, tempo = hostTempo, beats = 0.0, cycleStart = 0.0, cycleEnd = 4.0;
    bool playing = true, looping = false, jumped = false;
    juce::int64 sample = 0;
};

struct Block
{
    double cpu = 0, wall = 0;                                                        // shares of the budget
    long minor = 0, major = 0, waited = 0, preempted = 0;                            // page faults, context switches
    long long instructions = -1, cycles = -1, migrations = -1;                       // -1: not counted on this machine
    benchClocks::InterruptCounters::Values interrupts{ -1, -1, -1, -1, -1, -1, -1 }; // by kind; -1: not counted
    double start = 0; // CLOCK_MONOTONIC seconds, to line a block up with a system trace
    bool sounding = false, jumped = false, evicted = false;
    juce::int64 sample = 0; // the host's position at the block's start
    int trackOne = -1;      // the first sample of track 1's bus that sounds in it; -1: none
};

/** A child process's block line: "B" and nine fields, the fifth one the caller's (whether the block
    sounded, or where track 1 first sounds in it). */
void printBlockLine (const Block& b, int fifth)
{
    std::printf ("B %.4f %.4f %ld %ld %d %lld %ld %ld %.6f\n", b.cpu, b.wall, b.minor, b.major, fifth,
                 (long long)b.sample, b.waited, b.preempted, b.start);
}

/** Reads a line printBlockLine wrote into `b`, returning its fifth field; nothing for any other line. */
std::optional<int> readBlockLine (const juce::StringArray& f, Block& b)
{
    if (f.size() != 10 || f[0] != "B")
        return std::nullopt;
    b.cpu = f[1].getDoubleValue();
    b.wall = f[2].getDoubleValue();
    b.minor = f[3].getIntValue();
    b.major = f[4].getIntValue();
    b.sample = f[6].getLargeIntValue();
    b.waited = f[7].getIntValue();
    b.preempted = f[8].getIntValue();
    b.start = f[9].getDoubleValue(); // one clock for every process: lines up with a system trace
    return f[5].getIntValue();
}

/** One instance of a bundle with its host, played in runs of blocks. Running on (a DAW's way), one
    audio thread plays from the first event after a prepare to the next prepare, plain blocks between
    events; otherwise every event plays on a fresh audio thread of its own. */
class Session
{
public:
    Session (const juce::File& bundle, double rate, int blockSize, bool runsOn, double plainSpeed)
        : blockSize (blockSize), runsOn (runsOn), plainSpeed (plainSpeed)
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle, rate, blockSize, error);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            std::exit (2);
        }
        host.rate = rate;
        plugin->setPlayHead (&host);
        plugin->prepareToPlay (rate, blockSize);
        KVPluginHost::settleHostBuffers (*plugin, rate, blockSize);
    }

    ~Session()
    {
        onPlain = nullptr; // its owner may be gone
        stop();
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }

    /** Message thread. As a host's prepare: the audio thread stops first, and the next event
        starts a fresh one. */
    void prepareAgain()
    {
        stop();
        plugin->releaseResources();
        plugin->prepareToPlay (host.rate, blockSize);
    }

    /** Message thread. Ends an audio thread that runs on; the plain blocks it played after the last
        event go to `onPlain`. */
    void stop()
    {
        if (!audio.joinable())
            return;
        stopping = true;
        audio.join();
        stopping = false;
        if (onPlain && !plain.empty())
            onPlain (plain);
        plain.clear();
    }

    double budget() const { return blockSize / host.rate; }
    int blocksFor (double seconds) const { return juce::jmax (1, (int)std::ceil (seconds / budget())); }

    /** Message thread. Plays up to `count` blocks as one event, `beforeBlock` setting the host up
        for each on the audio thread (block 0 sets the event up), paced `speed` times faster than
        real time, until `enough` holds; the host is plain again after it (playing, no cycle, the
        base tempo). `messageAt`, when not negative, is the block before which `onMessage` is asked
        of this thread; the audio thread plays on meanwhile, as a host's does while its message
        thread sets a state (a plug-in that hands work to its render must find blocks coming). The
        event starts the audio thread, or, running on, goes to the one that plays plain blocks;
        those played before it go to `onPlain` on return. */
    std::vector<Block> play (int count, double speed, const std::function<void (int)>& beforeBlock,
                             const std::function<bool (const std::vector<Block>&)>& enough = {}, int messageAt = -1,
                             const std::function<void()>& onMessage = {})
    {
        Event event{ count, speed, beforeBlock, enough, messageAt, coldEvery };
        event.blocks.reserve ((size_t)count);
        event.plain.reserve ((size_t)blocksFor (plainSeconds));
        // A reserved vector's pages are mapped when first written: written here, so that the audio
        // thread takes no page fault storing its blocks. A DAW's audio thread takes none between
        // blocks, and each fault changes the page tables that this machine's hypervisor shadows.
        if (prefaultBlocks)
            for (auto* v : { &event.blocks, &event.plain })
            {
                v->resize (v->capacity());
                v->clear();
            }
        messageReturnedAt = -1;
        if (audio.joinable())
            pending = &event;
        else
            audio = std::thread ([this, &event] { run (&event); });
        while (!event.done)
        {
            if (event.messageDue.exchange (false))
            {
                onMessage();
                messageReturnedAt = event.played.load();
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        if (!runsOn)
            audio.join();
        if (onPlain && !event.plain.empty())
            onPlain (event.plain);
        return std::move (event.blocks);
    }

    int blockSize;
    int coldEvery = 0;           // every N-th block of the next event starts with cold caches; 0: none
    bool prefaultBlocks = false; // play's block vectors written through before the audio thread fills them
    int messageReturnedAt = -1;  // blocks played when the last play's `onMessage` returned
    Host host;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::size_t allocations = 0, waits = 0;
    std::function<void (const std::vector<Block>&)> onPlain; // message thread: plain blocks between events

private:
    static constexpr double plainSeconds = 2.0; // plain blocks kept for onPlain per gap; later ones are played only

    /** One event, handed from the message thread to the audio thread and back. */
    struct Event
    {
        int count;
        double speed;
        const std::function<void (int)>& beforeBlock;
        const std::function<bool (const std::vector<Block>&)>& enough;
        int messageAt;
        int coldEvery;                    // every N-th block of it starts with cold caches; 0: none
        std::vector<Block> blocks, plain; // its blocks; the plain blocks played before it
        std::atomic<bool> done{ false }, messageDue{ false };
        std::atomic<int> played{ 0 };
    };

    /** Audio thread. Plays `event`, then, running on, plain blocks at the bench's pace and each
        event handed over, on one pacing clock, until stopped. Past its set-up nothing here
        allocates: the vectors it fills come reserved. */
    void run (Event* event)
    {
        takeAudioPriority();
        benchLoad::pinToCore (audioCore);
        juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        const benchClocks::ThreadCounters counters;
        std::optional<benchClocks::InterruptCounters> interrupts;
        if (countInterrupts)
            interrupts.emplace();
        auto due = benchClocks::wallSeconds();
        const auto pace = [&] (double speed)
        {
            due += budget() / speed;
            std::this_thread::sleep_until (std::chrono::steady_clock::time_point{}
                                           + std::chrono::duration<double> (due));
        };
        for (;;)
        {
            if (event == nullptr)
                event = pending.exchange (nullptr);
            if (event != nullptr)
            {
                event->plain.swap (plain);
                for (int b = 0; b < event->count && !(event->enough && event->enough (event->blocks)); ++b)
                {
                    if (b == event->messageAt)
                        event->messageDue = true;
                    if (event->beforeBlock)
                        event->beforeBlock (b);
                    const auto evicted = event->coldEvery > 0 && (b + 1) % event->coldEvery == 0;
                    if (evicted)
                    {
                        const auto before = benchClocks::wallSeconds();
                        evictCaches();
                        due += benchClocks::wallSeconds() - before; // the pace restarts after it
                    }
                    event->blocks.push_back (playBlock (buffer, midi, counters, interrupts));
                    event->blocks.back().evicted = evicted;
                    ++event->played;
                    pace (event->speed);
                }
                host.playing = true;
                host.looping = false;
                host.tempo = hostTempo;
                event->done = true;
                event = nullptr;
                if (!runsOn)
                    return;
            }
            else if (stopping)
                return;
            else
            {
                const auto block = playBlock (buffer, midi, counters, interrupts);
                if (plain.size() < plain.capacity())
                    plain.push_back (block);
                pace (plainSpeed);
            }
        }
    }

    /** Audio thread. One block with the host as it stands, timed and counted, then the host moves on. */
    Block playBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                     const benchClocks::ThreadCounters& counters,
                     const std::optional<benchClocks::InterruptCounters>& interrupts)
    {
        buffer.clear();
        Block r;
        if (interrupts)
            r.interrupts = interrupts->read();
        const auto counted = counters.read();
        const auto usage = benchClocks::threadUsage();
        const auto cpu = benchClocks::threadSeconds(), wall = benchClocks::wallSeconds();
        {
            const KVTest::LockWaitCounter waitCounter;
            const KVTest::AllocationCounter allocationCounter;
            plugin->processBlock (buffer, midi);
            allocations += allocationCounter.count();
            waits += waitCounter.count();
        }
        r.cpu = (benchClocks::threadSeconds() - cpu) / budget();
        r.wall = (benchClocks::wallSeconds() - wall) / budget();
        r.start = wall;
        r.sample = host.sample;
        const auto after = benchClocks::threadUsage();
        r.minor = after.ru_minflt - usage.ru_minflt;
        r.major = after.ru_majflt - usage.ru_majflt;
        r.waited = after.ru_nvcsw - usage.ru_nvcsw;
        r.preempted = after.ru_nivcsw - usage.ru_nivcsw;
        const auto work = benchClocks::ThreadCounters::difference (counters.read(), counted);
        r.instructions = work.instructions;
        r.cycles = work.cycles;
        r.migrations = work.migrations;
        if (interrupts) // read last as it was read first, so that the span it counts holds the timed one
            r.interrupts = benchClocks::InterruptCounters::difference (interrupts->read(), r.interrupts);
        r.sounding = buffer.getMagnitude (0, 0, blockSize) > 0.0f;
        // Track 1's bus follows the main pair when every bus is on.
        if (buffer.getNumChannels() >= 4)
            for (int i = 0; i < blockSize && r.trackOne < 0; ++i)
                if (buffer.getSample (2, i) != 0.0f || buffer.getSample (3, i) != 0.0f)
                    r.trackOne = i;
        host.advance (blockSize);
        r.jumped = host.jumped;
        return r;
    }

    const bool runsOn;
    const double plainSpeed;
    std::thread audio;
    std::atomic<Event*> pending{ nullptr };
    std::atomic<bool> stopping{ false };
    std::vector<Block> plain; // audio thread while it runs: the plain blocks since the last event
};

juce::File presetFile (const juce::File& bundle, const juce::String& id)
{
    return bundle.getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
        .getChildFile (id.substring (1) + KVGlobal::presetFileExtension);
}

/** A factory preset's host blob; exits when the bundle has none. */
juce::MemoryBlock presetState (const juce::File& bundle, const juce::String& id)
{
    auto blob = KVDemoState::factoryPresetBlob (bundle, id);
    if (blob.isEmpty())
    {
        std::fprintf (stderr, "no preset %s in %s\n", id.toRawUTF8(), bundle.getFullPathName().toRawUTF8());
        std::exit (2);
    }
    return blob;
}

double residentMegabytes()
{
    const auto statm = juce::File ("/proc/self/statm").loadFileAsString();
    return statm.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue() * 4096.0 / (1024.0 * 1024.0);
}

/** /proc files have no size to copy by: streamed. malloc's own count follows in a comment line
    (in use, free but kept, and its large blocks' own mappings). */
void copySmaps (const std::string& to)
{
    std::ifstream in ("/proc/self/smaps");
    std::ofstream out (to);
    out << in.rdbuf();
    const auto heap = ::mallinfo2();
    out << "# malloc inUse=" << heap.uordblks << " free=" << heap.fordblks << " mapped=" << heap.hblkhd
        << " topFree=" << heap.keepcost << "\n";
}

double worst (const std::vector<Block>& blocks, size_t from = 0)
{
    double w = 0;
    for (auto i = from; i < blocks.size(); ++i)
        w = std::max (w, blocks[i].cpu);
    return w;
}

/** Message thread. The host stopped and back at the session's start for half a second (the stopped
    blocks prime the start there), then `blocks` blocks playing from it, `onPlaying` setting the host
    up before each (numbered from 0): as a user plays a session from its top, so that every run
    plays the same host positions. Returns every block; the playing ones start at `stoppedBlocks`. */
std::vector<Block> playFromTheTop (Session& s, double speed, int blocks, const std::function<void (int)>& onPlaying,
                                   int& stoppedBlocks)
{
    const auto stopped = s.blocksFor (0.5);
    stoppedBlocks = stopped;
    return s.play (stopped + blocks, speed,
                   [&s, stopped, &onPlaying] (int b)
                   {
                       if (b == 0)
                       {
                           s.host.playing = false;
                           s.host.sample = 0;
                           s.host.beats = 0.0;
                       }
                       s.host.playing = b >= stopped;
                       if (b >= stopped && onPlaying)
                           onPlaying (b - stopped);
                   });
}

/** Message thread. A host cycle from the session's start to about 3 s, off the bar grid: its end
    falls half a block before a block boundary, so the host, jumping at the first boundary past it,
    jumps half a block late. Four jumps. `jumps`: the worst of each jump's blocks (the block the
    cycle ends in, where the plug-in wraps, the one before it and the one the host's jump lands
    in); `after`: the worst block of the 0.5 s after those. */
std::vector<Block> cycleOffTheGrid (Session& s, double speed, double& jumps, double& after)
{
    const auto rate = s.host.rate;
    const auto block = s.blockSize;
    const auto end = (std::floor (3.0 * rate / block) + 0.5) * block; // in samples, mid-block
    const auto endBeats = end / rate * hostTempo / 60.0;
    int stopped = 0;
    const auto played = playFromTheTop (
        s, speed, (int)std::ceil (4.0 * end / block) + s.blocksFor (0.6),
        [&s, endBeats] (int)
        {
            s.host.looping = true;
            s.host.cycleStart = 0.0;
            s.host.cycleEnd = endBeats;
        },
        stopped);
    const auto afterBlocks = (size_t)s.blocksFor (0.5);
    jumps = after = 0.0;
    for (size_t b = (size_t)stopped; b < played.size(); ++b)
    {
        if (!played[b].jumped)
            continue;
        jumps = std::max ({ jumps, played[b - 1].cpu, played[b].cpu, b + 1 < played.size() ? played[b + 1].cpu : 0.0 });
        for (auto a = b + 2; a < std::min (played.size(), b + 2 + afterBlocks); ++a)
            after = std::max (after, played[a].cpu);
    }
    return played;
}

/** What one run of one bundle measured. */
struct Measured
{
    std::array<double, eventCount> events{};
    double quietMedian = 0, evictedMedian = 0, evictedMax = 0; // with evict=: the cold blocks apart
    std::size_t allocations = 0, waits = 0;
    double rss = 0;
};

double percentile (std::vector<double> v, double q);

FILE* blockLog = nullptr;

void logBlocks (const char* bundle, double rate, int blockSize, int run, const char* event,
                const std::vector<Block>& blocks)
{
    if (blockLog == nullptr)
        return;
    const auto count = [] (long long n) { return n < 0 ? std::string ("-") : std::to_string (n); };
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        std::fprintf (blockLog, "%s %.0f %d %d %s %zu %.1f %.1f %ld %ld %lld %s %s %ld %ld %s %.6f", bundle, rate,
                      blockSize, run, event, b, 100 * blocks[b].cpu, 100 * blocks[b].wall, blocks[b].minor,
                      blocks[b].major, (long long)blocks[b].sample, count (blocks[b].instructions).c_str(),
                      count (blocks[b].cycles).c_str(), blocks[b].waited, blocks[b].preempted,
                      count (blocks[b].migrations).c_str(), blocks[b].start);
        for (const auto n : blocks[b].interrupts)
            std::fprintf (blockLog, " %s", count (n).c_str());
        std::fprintf (blockLog, "\n");
    }
}

Measured measure (const juce::File& bundle, bool control, double rate, int blockSize, int run, double speed,
                  bool runsOn, const char* label)
{
    Session s (bundle, rate, blockSize, runsOn, speed);
    Measured m;
    // Written when the run is over, so that the next event follows without the file's writes between.
    std::vector<std::pair<const char*, std::vector<Block>>> logged;
    const auto log = [&] (const char* event, const std::vector<Block>& blocks) { logged.emplace_back (event, blocks); };
    s.onPlain = [&] (const std::vector<Block>& blocks) { log ("between", blocks); };
    const auto hostPlays = [&] (bool playing) { return [&s, playing] (int) { s.host.playing = playing; }; };

    // The preset loads while the host plays; it is in once it has sounded for half a second.
    if (!control)
    {
        KVPluginHost::setOwnState (*s.plugin, presetState (bundle, KVGlobal::defaultPreset));
        const auto sounded = s.blocksFor (0.5);
        const auto loaded =
            s.play (s.blocksFor (60.0), speed, hostPlays (true),
                    [sounded] (const std::vector<Block>& b)
                    { return std::count_if (b.begin(), b.end(), [] (auto& x) { return x.sounding; }) >= sounded; });
        if (std::count_if (loaded.begin(), loaded.end(), [] (auto& x) { return x.sounding; }) < sounded)
            std::fprintf (stderr, "%s never sounded\n", label);
        m.rss = residentMegabytes();
        if (const char* prefix = std::getenv ("BENCH_SMAPS"))
            copySmaps (std::string (prefix) + "." + label + "." + std::to_string ((int)rate) + "."
                       + std::to_string (blockSize) + "." + std::to_string (run));
    }

    // From here on the block vectors are written through first. Not for the load: its vector is
    // reserved for a minute of blocks, which would count in the resident size taken after it.
    s.prefaultBlocks = true;
    s.prepareAgain();
    const auto afterPrepare = s.play (s.blocksFor (0.25), speed, hostPlays (true));
    log ("prepPlay", afterPrepare);
    m.events[prepPlay] = afterPrepare.front().cpu;

    juce::MemoryBlock nextState;
    if (!control)
    {
        const auto presets = KVDemoState::factoryPresets (bundle);
        const auto next =
            presets[(presets.indexOf (presetFile (bundle, KVGlobal::defaultPreset)) + 1) % presets.size()];
        nextState = presetState (bundle, "F" + next.getFileNameWithoutExtension());
    }

    s.prepareAgain();
    const auto stoppedFor = s.blocksFor (0.5);
    const auto stopThenStart =
        s.play (stoppedFor + s.blocksFor (0.5), speed, [&] (int b) { s.host.playing = b >= stoppedFor; });
    log ("prepStop", stopThenStart);
    m.events[prepStop] = stopThenStart.front().cpu;
    m.events[stopMax] = worst ({ stopThenStart.begin(), stopThenStart.begin() + stoppedFor });
    m.events[start] = stopThenStart[(size_t)stoppedFor].cpu;

    // A one-bar cycle from the bar under way, four jumps.
    const auto cycled = s.play (s.blocksFor (4 * 4 * 60.0 / hostTempo + 0.1), speed,
                                [&] (int b)
                                {
                                    if (b > 0)
                                        return;
                                    s.host.looping = true;
                                    s.host.cycleStart = std::floor (s.host.beats / 4.0) * 4.0;
                                    s.host.cycleEnd = s.host.cycleStart + 4.0;
                                });
    log ("cycle", cycled);
    for (size_t b = 0; b < cycled.size(); ++b)
        if (cycled[b].jumped)
            m.events[cycle] = std::max ({ m.events[cycle], cycled[b].cpu, b > 0 ? cycled[b - 1].cpu : 0.0 });

    const auto rampBlocks = s.blocksFor (4.0);
    const auto ramped = s.play (rampBlocks, speed,
                                [&] (int b)
                                {
                                    const auto phase = (double)b / rampBlocks;
                                    s.host.tempo = hostTempo * (1.0 + 0.1 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase));
                                });
    log ("ramp", ramped);
    m.events[ramp] = worst (ramped);

    // The default preset still sounds: a cycle off the bar grid, then its first two loop ends
    // played from the top, at the same host positions in every run.
    log ("cycLate", cycleOffTheGrid (s, speed, m.events[cycleLate], m.events[cycleAfter]));
    int stopped = 0;
    const auto fromTop = playFromTheTop (s, speed, s.blocksFor (2 * defaultLoopSeconds + 0.5), {}, stopped);
    log ("loopEnds", fromTop);
    m.events[loopEnds] = worst (fromTop, (size_t)(stopped + s.blocksFor (0.5)));

    if (!control)
    {
        const auto changed =
            s.play (s.blocksFor (3.0), 1.0, {}, {}, 0, [&] { KVPluginHost::setOwnState (*s.plugin, nextState); });
        log ("preset", changed);
        m.events[preset] = worst (changed);
        const auto returnedAt = std::min ((size_t)std::max (0, s.messageReturnedAt) + 2, changed.size());
        m.events[install] = worst ({ changed.begin(), changed.begin() + (long)returnedAt });
    }

    s.coldEvery = evictEvery;
    const auto plain = s.play (s.blocksFor (4.0), speed, {});
    s.coldEvery = 0;
    log ("quiet", plain);
    std::vector<double> warm, cold;
    for (auto& b : plain)
        (b.evicted ? cold : warm).push_back (b.cpu);
    m.events[quiet] = warm.empty() ? 0.0 : *std::max_element (warm.begin(), warm.end());
    m.quietMedian = percentile (warm, 0.5);
    m.evictedMedian = percentile (cold, 0.5);
    m.evictedMax = percentile (cold, 1.0);

    s.stop();
    for (const auto& [event, blocks] : logged)
        logBlocks (label, rate, blockSize, run, event, blocks);
    m.allocations = s.allocations;
    m.waits = s.waits;
    return m;
}

double percentile (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[(size_t)std::lround (q * (double)(v.size() - 1))];
}

void printRow (const char* label, const char* what, const std::vector<Measured>& runs, double q, bool withCounts)
{
    std::printf ("  %-10s %-6s", label, what);
    for (int e = 0; e < eventCount; ++e)
    {
        std::vector<double> v;
        for (auto& r : runs)
            v.push_back (r.events[(size_t)e]);
        std::printf (" %8.0f", 100 * percentile (v, q));
    }
    if (withCounts)
    {
        std::size_t allocations = 0, waits = 0;
        double rss = 0;
        for (auto& r : runs)
        {
            allocations += r.allocations;
            waits += r.waits;
            rss = std::max (rss, r.rss);
        }
        std::printf ("   %6zu %5zu %6.0f", allocations, waits, rss);
    }
    std::printf ("\n");
}

/** With evict=: quiet playback's blocks apart from the cold ones (medians over the runs, max over them). */
void printEvicted (const char* label, const std::vector<Measured>& runs)
{
    std::vector<double> quietMedians, coldMedians, coldMax;
    for (auto& r : runs)
    {
        quietMedians.push_back (r.quietMedian);
        coldMedians.push_back (r.evictedMedian);
        coldMax.push_back (r.evictedMax);
    }
    std::printf ("  %-10s quiet median %5.1f, evicted every %d: median %5.1f, max %5.1f\n", label,
                 100 * percentile (quietMedians, 0.5), evictEvery, 100 * percentile (coldMedians, 0.5),
                 100 * percentile (coldMax, 1.0));
}
//==============================================================================
// A fresh instance's first prepare, each run in a process of its own.

constexpr double firstPrepareAt = 3.3;    // the host's position, in seconds, when the instance is first prepared
constexpr double firstStandSeconds = 1.0; // a fresh instance stands this long before its first start

/** What one new process measured of a fresh instance's first prepare. */
struct FirstPrepare
{
    std::vector<Block> blocks;
    std::size_t allocations = 0, waits = 0;
    double rss = 0;
    bool ok = false;
};

/** In the child process: loads the bundle (JUCE's host buffers settled with one silent block, no
    state yet), sets the default preset while unprepared and lets its samples load, then prepares
    with the host `playing` (or stopped) at firstPrepareAt and plays 0.5 s at real-time pace; stopped
    with the samples loaded, it stands for a second and then plays 0.5 s from there (the first
    start). Prints one line per block and a summary line to stdout. */
int runFirstPrepareChild (const juce::File& bundle, bool control, double rate, int blockSize, bool playing,
                          bool loading)
{
    Session s (bundle, rate, blockSize, false, 1.0);
    s.plugin->releaseResources();
    if (!control)
    {
        KVPluginHost::setOwnState (*s.plugin, presetState (bundle, KVGlobal::defaultPreset));
        // No block renders: the samples load on the plug-in's jobs and install on this thread. With
        // `loading`, they land while the blocks run (the message loop runs beside them).
        if (!loading)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
    }
    s.prefaultBlocks = true;
    s.host.sample = (juce::int64)std::llround (firstPrepareAt * rate);
    s.host.beats = firstPrepareAt * hostTempo / 60.0;
    s.host.playing = playing;
    s.plugin->prepareToPlay (rate, blockSize);
    const auto starts = !playing && !loading;
    const auto standing = s.blocksFor (firstStandSeconds);
    const auto blocks =
        s.play (starts ? standing + s.blocksFor (0.5) : s.blocksFor (loading ? 3.0 : 0.5) + 1, 1.0,
                [&s, playing, starts, standing] (int b) { s.host.playing = playing || (starts && b >= standing); });
    for (const auto& b : blocks)
        printBlockLine (b, b.sounding ? 1 : 0);
    std::printf ("S %zu %zu %.1f\n", s.allocations, s.waits, residentMegabytes());
    std::fflush (stdout);
    return 0;
}

/** In the parent: runs one child process and reads what it printed. */
FirstPrepare measureFirstPrepare (const juce::File& bundle, bool control, double rate, int blockSize, bool playing,
                                  bool loading)
{
    FirstPrepare r;
    juce::StringArray args{ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "firstchild=" + bundle.getFullPathName(),
                            "firstcontrol=" + juce::String (control ? 1 : 0),
                            "rates=" + juce::String (rate, 0),
                            "blocks=" + juce::String (blockSize),
                            "firstplaying=" + juce::String (playing ? 1 : 0),
                            "firstloading=" + juce::String (loading ? 1 : 0),
                            "priority=" + juce::String (audioPriority),
                            "audiocore=" + juce::String (audioCore) };
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdOut))
        return r;
    const auto text = child.readAllProcessOutput();
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto f = juce::StringArray::fromTokens (line, " ", "");
        Block b;
        if (const auto sounded = readBlockLine (f, b))
        {
            b.sounding = *sounded != 0;
            r.blocks.push_back (b);
        }
        else if (f.size() == 4 && f[0] == "S")
        {
            r.allocations = (std::size_t)f[1].getLargeIntValue();
            r.waits = (std::size_t)f[2].getLargeIntValue();
            r.rss = f[3].getDoubleValue();
            r.ok = !r.blocks.empty();
        }
    }
    return r;
}

// firstStart: the first block of the start after a fresh instance's first stopped second (loaded only);
// firstStartMax: the worst block of the 0.5 s after it.
const std::array<const char*, 6> firstEventNames{ "firstPlay",    "firstPlayMax", "firstStop",
                                                  "firstStopMax", "firstStart",   "firstStartMax" };
const std::array<const char*, 6> loadEventNames{ "loadPlay", "loadPlayMax", "loadStop", "loadStopMax", "-", "-" };

/** One bundle's first prepares over the runs: both ways, alternating with the other bundles. */
struct FirstRuns
{
    std::vector<std::array<double, 6>> events;
    // playing, stopped, started (from the start's first block): each block's least CPU over the runs
    std::array<std::vector<double>, 3> blockFloors;
    std::size_t allocations = 0, waits = 0, failed = 0;
    double rss = 0;
    int latestSounding = -1; // the latest first sounding block of a playing run; -1: none sounded
};

void addFirstRun (FirstRuns& runs, const FirstPrepare& play, const FirstPrepare& stop, double rate, int blockSize)
{
    if (!play.ok || !stop.ok)
    {
        ++runs.failed;
        return;
    }
    // The stopped figures cover the first 0.5 s (and a block), whether or not a start follows.
    const auto stoodFor = (size_t)std::ceil (0.5 * rate / blockSize) + 1;
    const auto starts = (size_t)std::ceil (firstStandSeconds * rate / blockSize);
    const std::vector<Block> stood (stop.blocks.begin(),
                                    stop.blocks.begin() + (long)std::min (stoodFor, stop.blocks.size()));
    const std::vector<Block> started (stop.blocks.begin() + (long)std::min (starts, stop.blocks.size()),
                                      stop.blocks.end());
    const std::vector<Block> after (started.begin() + (started.empty() ? 0 : 1), started.end());
    runs.events.push_back ({ play.blocks.front().cpu, worst (play.blocks), stood.front().cpu, worst (stood),
                             starts < stop.blocks.size() ? stop.blocks[starts].cpu : 0.0,
                             after.empty() ? 0.0 : worst (after) });
    for (const auto* way : { &play.blocks, &stood, &started })
    {
        auto& floors = runs.blockFloors[way == &play.blocks ? 0 : way == &stood ? 1 : 2];
        if (floors.empty())
            for (const auto& b : *way)
                floors.push_back (b.cpu);
        for (size_t b = 0; b < std::min (floors.size(), way->size()); ++b)
            floors[b] = std::min (floors[b], (*way)[b].cpu);
    }
    runs.allocations += play.allocations + stop.allocations;
    runs.waits += play.waits + stop.waits;
    runs.rss = std::max ({ runs.rss, play.rss, stop.rss });
    const auto sounding = std::find_if (play.blocks.begin(), play.blocks.end(), [] (auto& b) { return b.sounding; });
    runs.latestSounding =
        std::max (runs.latestSounding,
                  sounding == play.blocks.end() ? (int)play.blocks.size() : (int)(sounding - play.blocks.begin()));
}

void printFirstRow (const char* label, const char* what, const FirstRuns& runs, double q, bool withCounts)
{
    std::printf ("  %-10s %-6s", label, what);
    for (size_t e = 0; e < 6; ++e)
    {
        std::vector<double> v;
        for (auto& r : runs.events)
            v.push_back (r[e]);
        std::printf (" %12.0f", 100 * percentile (v, q));
    }
    if (withCounts)
    {
        // The worst block of the per-block floors: a block that is dear in every run.
        const auto at = [] (const std::vector<double>& v)
        {
            return v.empty() ? std::make_pair (0.0, 0)
                             : std::make_pair (*std::max_element (v.begin(), v.end()),
                                               (int)(std::max_element (v.begin(), v.end()) - v.begin()));
        };
        const auto play = at (runs.blockFloors[0]), stop = at (runs.blockFloors[1]), start = at (runs.blockFloors[2]);
        std::printf ("   %6zu %5zu %6.0f %8d   %4.0f (block %d) / %4.0f (block %d) / %4.0f (block %d)%s",
                     runs.allocations, runs.waits, runs.rss, runs.latestSounding, 100 * play.first, play.second,
                     100 * stop.first, stop.second, 100 * start.first, start.second,
                     runs.failed > 0 ? "  (some runs failed)" : "");
    }
    std::printf ("\n");
}

/** Runs the first prepares of every bundle, `runs` times each, alternating bundles run by run. */
void benchFirstPrepares (const juce::StringArray& bundles, const juce::String& control, double rate, int blockSize,
                         int runs, bool loading)
{
    const auto& names = loading ? loadEventNames : firstEventNames;
    std::vector<FirstRuns> measured ((size_t)bundles.size() + 1);
    for (int run = 0; run < runs; ++run)
        for (int b = bundles.size(); b >= 0; --b)
        {
            const auto isControl = b == bundles.size();
            const juce::File bundle (isControl ? control : bundles[b]);
            const auto play = measureFirstPrepare (bundle, isControl, rate, blockSize, true, loading);
            const auto stop = measureFirstPrepare (bundle, isControl, rate, blockSize, false, loading);
            addFirstRun (measured[(size_t)b], play, stop, rate, blockSize);
            const auto label = isControl ? juce::String ("null")
                               : b == 0  ? juce::String ("new")
                                         : "old" + juce::String (b);
            logBlocks (label.toRawUTF8(), rate, blockSize, run, names[0], play.blocks);
            logBlocks (label.toRawUTF8(), rate, blockSize, run, names[2], stop.blocks);
        }

    std::printf ("\n%.0f Hz / %d, first prepare%s", rate, blockSize, loading ? ", samples loading" : "");
    for (auto* name : names)
        std::printf (" %12s", name);
    std::printf ("   allocs waits RSS MB sounds at   per-block floor's worst: playing / stopped / started\n");
    for (int b = 0; b < bundles.size(); ++b)
    {
        const auto label = b == 0 ? juce::String ("new") : "old" + juce::String (b == 1 ? "" : juce::String (b));
        printFirstRow (label.toRawUTF8(), "floor", measured[(size_t)b], 0.0, false);
        printFirstRow ("", "median", measured[(size_t)b], 0.5, false);
        printFirstRow ("", "max", measured[(size_t)b], 1.0, true);
    }
    printFirstRow ("null", "max", measured.back(), 1.0, false);
    std::fflush (stdout);
}

//==============================================================================
// A lone landing, each run in a process of its own.

/** In the child process: the default preset without track 1's sample, sounding; then the whole
    preset set while the host plays at real-time pace. Prints one line per block, the host time of
    the set, and the counts, to stdout. */
int runLandingChild (const juce::File& bundle, double rate, int blockSize)
{
    Session s (bundle, rate, blockSize, true, 4.0);
    const auto full = presetState (bundle, KVGlobal::defaultPreset);
    auto doc = KVDemoState::fromBlob (full);
    if (doc == nullptr || !doc->hasAttribute ("s0"))
        return 2;
    doc->removeAttribute ("s0");
    KVPluginHost::setOwnState (*s.plugin, KVDemoState::toBlob (*doc));
    const auto sounded = s.blocksFor (0.5);
    s.play (s.blocksFor (60.0), 4.0, {},
            [sounded] (const std::vector<Block>& b)
            { return std::count_if (b.begin(), b.end(), [] (auto& x) { return x.sounding; }) >= sounded; });

    s.prefaultBlocks = true;
    const auto setAt = s.blocksFor (0.25);
    double calledAt = 0.0, returnedAt = 0.0;
    const auto blocks = s.play (setAt + s.blocksFor (1.0), 1.0, {}, {}, setAt,
                                [&]
                                {
                                    calledAt = benchClocks::wallSeconds();
                                    KVPluginHost::setOwnState (*s.plugin, full);
                                    returnedAt = benchClocks::wallSeconds();
                                });
    s.stop();
    // The host's position when the call began: the block under way then, and how far into it.
    double calledAtSample = -1.0;
    for (const auto& b : blocks)
        if (b.start <= calledAt)
            calledAtSample = (double)b.sample + juce::jmin ((double)blockSize, (calledAt - b.start) * rate);
    for (const auto& b : blocks)
        printBlockLine (b, b.trackOne);
    std::printf ("M %.1f %.6f\n", calledAtSample, returnedAt - calledAt);
    std::printf ("S %zu %zu\n", s.allocations, s.waits);
    std::fflush (stdout);
    return 0;
}

/** What one run of a lone landing measured. */
struct Landing
{
    std::vector<Block> blocks; // trackOne in `trackOne`, the rest as in the block log
    double calledAtSample = -1.0, callSeconds = 0.0;
    std::size_t allocations = 0, waits = 0;
    int sounds = -1;           // the block track 1 first sounds in; -1: never
    double soundsAfter() const // host samples from the call
    {
        return sounds < 0 ? -1.0
                          : ((double)blocks[(size_t)sounds].sample + blocks[(size_t)sounds].trackOne - calledAtSample);
    }
};

Landing measureLanding (const juce::File& bundle, double rate, int blockSize)
{
    Landing r;
    juce::StringArray args{ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "landchild=" + bundle.getFullPathName(),
                            "rates=" + juce::String (rate, 0),
                            "blocks=" + juce::String (blockSize),
                            "priority=" + juce::String (audioPriority),
                            "audiocore=" + juce::String (audioCore) };
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdOut))
        return r;
    for (const auto& line : juce::StringArray::fromLines (child.readAllProcessOutput()))
    {
        const auto f = juce::StringArray::fromTokens (line, " ", "");
        Block b;
        if (const auto trackOne = readBlockLine (f, b))
        {
            b.trackOne = *trackOne;
            r.blocks.push_back (b);
        }
        else if (f.size() == 3 && f[0] == "M")
        {
            r.calledAtSample = f[1].getDoubleValue();
            r.callSeconds = f[2].getDoubleValue();
        }
        else if (f.size() == 3 && f[0] == "S")
        {
            r.allocations = (std::size_t)f[1].getLargeIntValue();
            r.waits = (std::size_t)f[2].getLargeIntValue();
        }
    }
    const auto first = std::find_if (r.blocks.begin(), r.blocks.end(), [] (const Block& b) { return b.trackOne >= 0; });
    if (first != r.blocks.end() && r.calledAtSample >= 0.0)
        r.sounds = (int)(first - r.blocks.begin());
    return r;
}

/** Runs the lone landings of every bundle, `runs` times each, alternating bundles run by run. */
void benchLandings (const juce::StringArray& bundles, double rate, int blockSize, int runs)
{
    const auto before = (int)std::ceil (0.06 * rate / blockSize), after = (int)std::ceil (0.05 * rate / blockSize);
    const auto tail = (int)std::ceil (0.1 * rate / blockSize);
    std::vector<std::vector<Landing>> measured ((size_t)bundles.size());
    for (int run = 0; run < runs; ++run)
        for (int b = bundles.size(); --b >= 0;)
        {
            auto r = measureLanding (juce::File (bundles[b]), rate, blockSize);
            const auto label = b == 0 ? juce::String ("new") : "old" + juce::String (b);
            logBlocks (label.toRawUTF8(), rate, blockSize, run, "landing", r.blocks);
            if (blockLog != nullptr) // where each run's track 1 first sounds, to align the logged runs
                std::fprintf (blockLog, "# %s %.0f %d %d landing sounds at block %d, %.2f ms after the set\n",
                              label.toRawUTF8(), rate, blockSize, run, r.sounds,
                              r.sounds < 0 ? -1.0 : 1000.0 * r.soundsAfter() / rate);
            measured[(size_t)b].push_back (std::move (r));
        }

    std::printf ("\n%.0f Hz / %d, a lone landing      sounds ms         landing %% (worst block to 0.1 s after)"
                 "   aligned floor's worst   allocs waits  never\n",
                 rate, blockSize);
    for (int b = 0; b < bundles.size(); ++b)
    {
        std::vector<double> ms, worstBlocks;
        std::vector<double> floors ((size_t)(before + after), 1e9);
        std::size_t allocations = 0, waits = 0, never = 0;
        for (const auto& r : measured[(size_t)b])
        {
            allocations += r.allocations;
            waits += r.waits;
            if (r.sounds < 0)
            {
                ++never;
                continue;
            }
            ms.push_back (1000.0 * r.soundsAfter() / rate);
            // From the block the set began in.
            size_t from = 0;
            while (from + 1 < r.blocks.size() && (double)r.blocks[from + 1].sample <= r.calledAtSample)
                ++from;
            const auto to = std::min (r.blocks.size(), (size_t)(r.sounds + tail));
            worstBlocks.push_back (worst ({ r.blocks.begin() + (long)from, r.blocks.begin() + (long)to }));
            for (int o = -before; o < after; ++o)
                if (r.sounds + o >= 0 && r.sounds + o < (int)r.blocks.size())
                    floors[(size_t)(o + before)] =
                        std::min (floors[(size_t)(o + before)], r.blocks[(size_t)(r.sounds + o)].cpu);
        }
        auto worstFloor = 0.0;
        int worstAt = 0;
        for (int o = 0; o < before + after; ++o)
            if (floors[(size_t)o] < 1e9 && floors[(size_t)o] > worstFloor)
                worstFloor = floors[(size_t)o], worstAt = o - before;
        const auto label = b == 0 ? juce::String ("new") : "old" + juce::String (b == 1 ? "" : juce::String (b));
        std::printf (
            "  %-6s %6.1f / %6.1f / %6.1f   %5.0f / %5.0f / %5.0f                  %5.0f (block %+d)      %6zu "
            "%5zu  %5zu\n",
            label.toRawUTF8(), percentile (ms, 0.0), percentile (ms, 0.5), percentile (ms, 1.0),
            100 * percentile (worstBlocks, 0.0), 100 * percentile (worstBlocks, 0.5),
            100 * percentile (worstBlocks, 1.0), 100 * worstFloor, worstAt, allocations, waits, never);
    }
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray bundles{ TAVORIN_VST3_BUNDLE };
    juce::String control = BENCH_NULL_BUNDLE;
    auto rates = std::vector<double>{ 44100.0, 48000.0, 96000.0 };
    auto blockSizes = std::vector<int>{ 32, 64, 512, 2048 };
    int runs = 3;
    double speed = 4.0;
    bool runsOn = true;
    int firstPrepares = 0;                         // first=: 1 adds a fresh instance's first prepares, 2 runs only them
    bool firstLoaded = true, firstLoading = false; // first=loading|all: which ways of the first prepares
    juce::String firstChild;                       // set in the child process that measures one first prepare
    bool firstChildControl = false, firstChildPlaying = true, firstChildLoading = false;
    int landings = 0;           // landing=: 1 adds the lone landings, 2 runs only them
    juce::String landingChild;  // set in the child process that measures one lone landing
    std::vector<int> busyCores; // busy=: cores that run a loop streaming through memory each
    int busyMegabytes = 256;    // busymb=: each loop's buffer, far beyond the last-level cache

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("bundles="))
            bundles = juce::StringArray::fromTokens (value, ",", "");
        else if (arg.startsWith ("control="))
            control = value;
        else if (arg.startsWith ("rates="))
            rates = benchArgs::parseList (value);
        else if (arg.startsWith ("blocks="))
        {
            blockSizes.clear();
            for (const auto v : benchArgs::parseList (value))
                blockSizes.push_back ((int)v);
        }
        else if (arg.startsWith ("runs="))
            runs = juce::jmax (1, value.getIntValue());
        else if (arg.startsWith ("speed="))
            speed = juce::jmax (0.1, value.getDoubleValue());
        else if (arg.startsWith ("nullwork="))
            setenv ("BENCH_NULL_WORK", value.toRawUTF8(), 1);
        else if (arg.startsWith ("nullbytes="))
            setenv ("BENCH_NULL_BYTES", value.toRawUTF8(), 1);
        else if (arg.startsWith ("nullstride="))
            setenv ("BENCH_NULL_STRIDE", value.toRawUTF8(), 1);
        else if (arg.startsWith ("busy="))
            for (const auto core : benchArgs::parseList (value))
                busyCores.push_back ((int)core);
        else if (arg.startsWith ("busymb="))
            busyMegabytes = juce::jmax (1, value.getIntValue());
        else if (arg.startsWith ("audiocore="))
            audioCore = value.getIntValue();
        else if (arg.startsWith ("priority="))
            audioPriority = juce::jlimit (0, 99, value.getIntValue());
        else if (arg.startsWith ("threads="))
        {
            if (value != "prepare" && value != "fresh")
            {
                std::fprintf (stderr, "threads= takes prepare or fresh\n");
                return 2;
            }
            runsOn = value == "prepare";
        }
        else if (arg.startsWith ("evict="))
            evictEvery = juce::jmax (0, value.getIntValue());
        else if (arg.startsWith ("irqs="))
            countInterrupts = value.getIntValue() != 0;
        else if (arg.startsWith ("first="))
        {
            firstPrepares =
                value == "only" || value == "loading" || value == "all" ? 2 : juce::jlimit (0, 1, value.getIntValue());
            firstLoaded = value != "loading";
            firstLoading = value == "loading" || value == "all";
        }
        else if (arg.startsWith ("landing="))
            landings = value == "only" ? 2 : juce::jlimit (0, 1, value.getIntValue());
        else if (arg.startsWith ("landchild="))
            landingChild = value;
        else if (arg.startsWith ("firstchild="))
            firstChild = value;
        else if (arg.startsWith ("firstcontrol="))
            firstChildControl = value.getIntValue() != 0;
        else if (arg.startsWith ("firstplaying="))
            firstChildPlaying = value.getIntValue() != 0;
        else if (arg.startsWith ("firstloading="))
            firstChildLoading = value.getIntValue() != 0;
    }
    if (evictEvery > 0)
        evictLines.assign ((size_t)64 << 20, 0);

    bool realTime = false;
    std::thread ([&] { realTime = takeAudioPriority(); }).join();
    if (!realTime)
        audioPriority = 0;

    // The first counter of a kind to open in the system patches kernel code on every core (a static
    // key: a function call interrupt to each), and the last to close patches it back. Held here for
    // the whole run, these keep every audio thread's own, opened at its start just before an
    // event's first block, from doing that.
    const benchClocks::ThreadCounters keepCountersOn;
    std::optional<benchClocks::InterruptCounters> keepInterruptsOn;
    if (countInterrupts)
        keepInterruptsOn.emplace();
    if (firstChild.isNotEmpty())
        return runFirstPrepareChild (juce::File (firstChild), firstChildControl, rates.front(), blockSizes.front(),
                                     firstChildPlaying, firstChildLoading);
    if (landingChild.isNotEmpty())
        return runLandingChild (juce::File (landingChild), rates.front(), blockSizes.front());

    if (const char* path = std::getenv ("BENCH_BLOCKS"))
        blockLog = std::fopen (path, "w");
    // Started after the child's return above: a first prepare's process is measured beside the
    // parent's loops, which run on while it does.
    const benchLoad::BusyMemory busy (busyCores, (std::size_t)busyMegabytes << 20);

    std::printf ("CPU per block, %% of its budget: floor / median / max over %d runs; the do-nothing plug-in's max\n",
                 runs);
    for (const auto& b : bundles)
        std::printf ("  %s\n", b.toRawUTF8());
    if (const char* work = std::getenv ("BENCH_NULL_WORK"))
        std::printf ("  the do-nothing plug-in runs %s multiply-adds per sample\n", work);
    if (const char* bytes = std::getenv ("BENCH_NULL_BYTES"))
        std::printf ("  the do-nothing plug-in reads and writes %s bytes a block\n", bytes);
    if (const char* stride = std::getenv ("BENCH_NULL_STRIDE"))
        std::printf ("  the do-nothing plug-in touches one line every %s bytes of them\n", stride);
    if (evictEvery > 0)
        std::printf ("  quiet playback: caches made cold before every %dth block (64 MB read; in the RSS)\n",
                     evictEvery);
    if (countInterrupts)
    {
        std::printf ("  interrupts per block: %s\n",
                     keepInterruptsOn->available() ? "counted"
                                                   : "not countable here (needs the tracing file system and root)");
    }
    if (busy.count() > 0)
    {
        std::printf ("  busy machine: %d loops streaming through %d MB each, on cores", busy.count(), busyMegabytes);
        for (const auto core : busyCores)
            std::printf (" %d", core);
        std::printf ("\n");
    }
    if (audioCore >= 0)
        std::printf ("  audio threads pinned to core %d\n", audioCore);
    if (audioPriority > 0)
        std::printf ("  audio thread: SCHED_FIFO, priority %d\n", audioPriority);
    else
        std::printf ("  audio thread: normal priority%s\n", realTime ? "" : " (real-time priority refused)");
    std::printf ("  %s\n", runsOn ? "threads=prepare: one audio thread per prepare, plain blocks between its events"
                                  : "threads=fresh: a fresh audio thread per event");

    for (const auto rate : rates)
        for (const auto blockSize : blockSizes)
        {
            if (firstPrepares > 0 && firstLoaded)
                benchFirstPrepares (bundles, control, rate, blockSize, runs, false);
            if (firstPrepares > 0 && firstLoading)
                benchFirstPrepares (bundles, control, rate, blockSize, runs, true);
            if (landings > 0)
                benchLandings (bundles, rate, blockSize, runs);
            if (firstPrepares > 1 || landings > 1)
                continue;
            std::vector<std::vector<Measured>> measured (bundles.size() + 1);
            for (int run = 0; run < runs; ++run)
            {
                // The last bundle first: the first run loads it first (dlopen), as a lone bundle is.
                for (int b = bundles.size(); --b >= 0;)
                    measured[(size_t)b].push_back (measure (juce::File (bundles[b]), false, rate, blockSize, run, speed,
                                                            runsOn,
                                                            b == 0 ? "new" : ("old" + juce::String (b)).toRawUTF8()));
                measured.back().push_back (
                    measure (juce::File (control), true, rate, blockSize, run, speed, runsOn, "null"));
            }

            std::printf ("\n%.0f Hz / %d            ", rate, blockSize);
            for (auto* name : eventNames)
                std::printf (" %8s", name);
            std::printf ("   allocs waits  RSS MB\n");
            for (int b = 0; b < bundles.size(); ++b)
            {
                const auto label =
                    b == 0 ? juce::String ("new") : "old" + juce::String (b == 1 ? "" : juce::String (b));
                printRow (label.toRawUTF8(), "floor", measured[(size_t)b], 0.0, false);
                printRow ("", "median", measured[(size_t)b], 0.5, false);
                printRow ("", "max", measured[(size_t)b], 1.0, true);
            }
            printRow ("null", "max", measured.back(), 1.0, false);
            if (evictEvery > 0)
                for (size_t b = 0; b < measured.size(); ++b)
                    printEvicted (b + 1 == measured.size() ? "null" : b == 0 ? "new" : "old", measured[b]);
            std::fflush (stdout);
        }

    if (blockLog != nullptr)
        std::fclose (blockLog);
    return 0;
}

#pragma once

#include "engine/base/KVRecursiveMutex.h"
#include "engine/base/KVResidentMemory.h"
#include "engine/base/KVWarmLines.h"
#include "engine/dice/KVDice.h"
#include "engine/loading/KVAudioFile.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/stretch/KVSignalStretch.h"
#include "engine/track/KVLateEntries.h"
#include "engine/track/KVTrackRecord.h"
#include "engine/units/KVSliceUnits.h"
#include "engine/units/KVUnit.h"
#include "shared/KVModelListeners.h"
#include "shared/vek/LatestValue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

class KVPopupService;

/**
    The stretchers of a track with the input they are fed from: two pairs (each one stretcher for a
    mono render and one for stereo), so that a re-seat can prime one pair in stages while the other
    plays out the output it holds. Everything is sized in `prepare`, so driving them allocates
    nothing.
*/
struct KVTrackStretch
{
    static constexpr int maxChunk = 128;
    static constexpr int maxInputRequest = 65534;

    struct Pair
    {
        KVSignalStretch mono;
        KVSignalStretch stereo;
        KVSignalStretch& forChannels (int channels) { return channels == 1 ? mono : stereo; }
        const KVSignalStretch& forChannels (int channels) const { return channels == 1 ? mono : stereo; }
    };

    /** Message thread (allocates), with no block rendering for the track. Configures the
        stretchers of `channels` channels (1 or 2; 0 for both) and makes the input if it has none;
        does nothing when already prepared at this rate. Those of the other channel count are given
        back: each costs megabytes, and a sample that needs them later adds them (addChannels).
        Prepared again at the rate and channels it has (after a release), it only resets: the same
        state as anew. */
    void prepare (double newSampleRate, int channels = 0);
    /** Message thread (allocates), while the render may run the track on the stretchers prepared
        at `rate`: configures those of `channels` channels (1 or 2) beside them, without the track's
        lock, for a sample about to be installed. The render never reaches stretchers of a channel
        count no installed sample had, so nothing else touches them meanwhile. False, doing
        nothing, unless prepared at `rate` without them. */
    bool addChannels (double rate, int channels);
    /** Any thread; takes no lock. Whether prepare (rate, channels) would find nothing to do: true
        for every install while a host plays with the channel count its prepare configured, so
        those never take the lock the render holds. */
    bool isPreparedFor (double rate, int channels) const noexcept
    {
        const auto ready = readyChannels.load (std::memory_order_acquire);
        return readyRate.load (std::memory_order_acquire) == rate && (channels == 0 || (ready & channels) == channels);
    }
    /** Any thread. A configured stretcher of `pair`: what every stretcher of the track has alike
        at one rate (latency, spans) is read from it. */
    const KVSignalStretch& configuredOf (const Pair& pair) const noexcept
    {
        return (readyChannels.load (std::memory_order_acquire) & 2) != 0 ? pair.stereo : pair.mono;
    }
    /** Audio thread, holding the track's lock. The pair that plays. */
    Pair& active() { return pairs[(size_t)current]; }
    const Pair& active() const { return pairs[(size_t)current]; }
    /** Audio thread, holding the track's lock. The pair that primes for a re-seat, or plays out. */
    Pair& spare() { return pairs[(size_t)(1 - current)]; }
    const Pair& spare() const { return pairs[(size_t)(1 - current)]; }
    /** Audio thread, holding the track's lock. Forgets a staged re-seat and its handover, and a
        seat made ahead. */
    void dropHandover() noexcept;
    /** Audio thread, holding the track's lock. Forgets a seat made ahead; the pair it used is
        cleared in parts (continueCleaning), as after a handover. */
    void dropAhead() noexcept;
    /** Audio thread, holding the track's lock. A staged re-seat or its handover is under way. */
    bool handingOver() const noexcept { return stagePending || primingLeft > 0 || fadeLeft > 0; }

    std::array<Pair, 2> pairs;
    int current = 0;
    // Set before the first prepare of a track that never hands over (an export's private track,
    // whose sample and map stay as copied): only the pair that plays is configured, which halves
    // what an export pays before its first block. Such a track never stages a re-seat.
    bool onePair = false;
    /** The input a stretcher call reads, filled by that call before it reads it: nothing in it
        outlives the call, so the tracks one thread renders in turn share one (each would hold half
        a megabyte resident). */
    struct Input
    {
        static constexpr int capacity = 65536;            // a request (maxInputRequest) and a seat's pieces
        std::array<KVResidentMemory::Floats, 2> channels; // resident: no fault where it is filled
    };
    /** Message thread (allocates). An input for tracks to share: set it as their `input` before
        their first prepare, for tracks rendered on one thread only, one after another. */
    static std::shared_ptr<Input> makeInput();
    std::shared_ptr<Input> input; // a track's own, made by its first prepare, unless shared before
    std::array<std::array<float, maxChunk>, 2> discard{}; // output of the latency run; never read
    std::array<std::array<float, maxChunk>, 2> fade{};    // the pair faded out in a handover
    double sampleRate = 0.0;
    double configuredRate = 0.0; // the rate and channel counts the stretchers' buffers are sized for
    int configuredChannels = 0;  // 1: mono, 2: stereo, 3: both
    bool prepared = false;
    // What prepare last finished: the rate (0 while unprepared or mid-way) and channel counts (as
    // configuredChannels).
    std::atomic<double> readyRate{ 0.0 };
    std::atomic<int> readyChannels{ 0 };
    bool resetPending = true;  // the active stretcher is reset and re-seeked before its next output
    bool stale = false;        // the active pair's held output is not the transport's (a start)
    bool stagePending = false; // the spare pair is seated at the next output and primed in stages
    int64_t primingLeft = 0;   // output samples until the spare pair's first output; 0 for none
    int64_t primingLength = 0; // output samples from the staging to that first output (a span, or a late entry's)
    int64_t primingLag = 0;    // of those, the samples before the seat's input begins to be read
    int64_t primingRead = 0;   // the spare pair's read position while it primes
    int64_t stagedTarget = -1; // loop position a staged seat is for; -1: a priming span ahead
    // The staged seat is one of those a loop end or a host's cycle stages on every track at one
    // sample: it reads its first input piece (whose caches are cold) and turns to its frames at its
    // track's place, so no block carries six of either. A seat staged alone (a new sample) takes the
    // last place: the longest input window.
    bool staggered = false;
    // A loop end's seat made ahead: in plain playback a wrap that stages this track is known long
    // before it comes, so the spare pair is seated for the loop's start over many priming spans
    // before the staging, while the active pair plays on, and waits. The staging takes it up if
    // nothing it read has changed; anything else drops it.
    bool ahead = false;       // the spare pair holds such a seat, or begins it after its delay
    bool seatedAhead = false; // the pair priming for a handover ran its whole latency ahead: it waits
    int64_t aheadDone = 0;    // samples of calls since its window began (from minus its delay)
    int64_t aheadWindow = 1;
    int aheadChannels = 0;
    bool aheadForJump = false; // seated for a host cycle's start rather than the loop's
    // While the spare pair primes for a host's cycle jump: how far, in loop lengths, the transport
    // at the handover lies past the position the pair is seated for.
    double jumpShift = 0.0;
    bool primingForJump = false;
    // The pair seated for the loop's start took over a few samples before the transport wrapped (a
    // host's tempo ramp moved the loop's end under the count): until the wrap it plays a loop ahead.
    bool aheadOfWrap = false;
    int primingChannels = 0;
    int fadeLength = 0;   // the running handover fade's whole length
    int fadeLeft = 0;     // samples of it still to play
    int fadeChannels = 0; // channel count of the pair that fades out
    // The pair a staged seat replaces holds the sound of a sample an install took away (the track
    // was silent): silence plays in its place until the handover, which fades in from silence.
    bool silentOut = false;
    // Blocks have played with no sample to drive the pairs (an install or a load emptied the
    // track): what they hold is no longer the track's sound.
    bool silenced = false;
    // The spare pair's mono and stereo stretchers are reset and untouched since: a seat skips the
    // reset (the same state), which the blocks after a handover's fade do ahead, away from the next
    // seat's block.
    std::array<bool, 2> spareClean{};
    // The spare stretcher (0 mono, 1 stereo) that the end of a handover resets in parts, a share
    // per call, so that no block carries six tracks' clearing; -1 for none.
    int spareCleaning = -1;
    static constexpr int clearedPerSample = 128; // elements of that reset per output sample

    /** Audio thread, holding the track's lock, with no handover under way: the next part of the
        spare stretcher's reset, for a call of `samples` output samples. */
    void continueCleaning (int samples);

    /** A stretcher being seated: the history it is seeded with, the input it seeks through and the
        latency run that only captures frames, done at once or spread over the blocks of a priming. */
    struct Seat
    {
        int64_t loopPosition = 0; // where its first output sounds
        int seeded = 0, sought = 0, run = 0, runLength = 0;
        int stageSpan = 0; // output samples before its first output over which its frames' work runs
        bool done = true;
        double ratio = 1.0; // the stretch ratio it was seated at
        // What a frame of its history and look-ahead weighs against the latency run's work in its
        // pacing (see continueSeat): more than one where the reads run first on cold caches.
        double readWeight = 1.0;
    };
    Seat seat;
};

/**
    One of the six tracks: its sample file, the chain of slice units and the stretcher that makes
    the chain's output fill the pattern loop, shifted in pitch and formants slice by slice. Jumps
    in the audio are hidden by a 64-sample crossfade; pan and volume ramp over 32 samples. A track
    that enters from silence rises over entryFadeSeconds instead.

    The track lives at a fixed address for its whole life: the units and the audio file refer into
    it and into its map. `lock` guards the render state and the map's settings; the render holds it
    for a whole block, so no setting changes in the middle of one.
*/
class KVTrack
{
public:
    static constexpr int crossfadeLength = 64;
    static constexpr int rampLength = 32;
    /** A handover from silence (a late entry, a sample landing in a silent track) rises along a
        raised cosine over this long: over 64 samples a low track's entry ticks, the corners of a
        linear ramp spraying energy far above anything the track plays. In seconds, so that it
        holds at every rate. */
    static constexpr double entryFadeSeconds = 0.010;
    /** Any thread. The entry fade in samples at `sampleRate` (never shorter than a crossfade). */
    static int entryFadeLength (double sampleRate) noexcept;

    /** Announcements of setting changes, each with the track index first. */
    using Listener = KVTrackListener;

    /** Message thread. */
    KVTrack (KVPlayheadBase& playhead, KVTrackIndex index, KVDice& dice, vek::ThreadPool& pool, KVPopupService* popups);
    /** Message thread. */
    ~KVTrack();

    KVTrack (const KVTrack&) = delete;
    KVTrack& operator= (const KVTrack&) = delete;

    //==============================================================================
    // Render

    /** Message thread while no block renders (the processor's prepare, an offline export):
        configures the stretchers for the host rate (allocating) and adopts the file. */
    void prepareEngine();
    /** Message thread; takes `lock` only when the stretchers are not yet configured for the
        transport's rate (never while a host plays: its prepare configured them). Run before a new
        sample is installed. `channels` as in KVTrackStretch::prepare. */
    void prepareStretchers (int channels = 0);
    /** Message thread. The channel count this track's stretchers run for a file of `fileChannels`
        (at most the track output's). */
    int channelsFor (int fileChannels) const;
    /** Audio thread inside the render (or wherever prepareEngine runs); allocates nothing. Makes an
        installed sample playable: publishes its lengths, channels and ratio and re-seats the render.
        While playing with the channel count unchanged, the second stretcher pair is seated for the
        position a priming span ahead and takes over there; the old pair plays out until then. */
    void adoptSample();
    /** Audio thread; takes `lock`. Renders n samples from sample 0 into the first channels of
        `buffer`, replacing them; leaves the buffer untouched (and flagged clear) with nothing to play. */
    void getNextAudioBlock (juce::AudioBuffer<float>& buffer, int numSamples);
    /** Audio thread, after a block's render. Takes the track's lock if no other thread holds it
        (never waits) and gives the stretcher that plays while it runs alone (no seat, re-seat or
        handover under way), or null; `endAhead` is called either way. Its stages may then run
        ahead of their schedule (see KVSignalStretch::runStageAhead). */
    KVSignalStretch* beginAhead (bool& locked);
    /** Audio thread: ends what `beginAhead` began. */
    void endAhead (bool locked) noexcept
    {
        if (locked)
            lock.unlock();
    }
    /** Audio thread. Schedule units the track's stretchers ran so far: the work of its stages. */
    int64_t stageWork() const noexcept { return stageUnits; }
    /** Audio thread. Channel frames the track's stretchers read in the call a frame fell in rather
        than in its stages (tests, benchmark). */
    int64_t framesReadAtCapture() const noexcept { return captureReads; }

    /** Audio thread, or any thread holding `lock` or the callback lock: the stretcher drive. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples);
    /** Any thread; takes `lock`. Re-seats the render at the transport's loop position. */
    void resetEngine (bool renderTail, bool recompute);
    /** Audio thread, under the sequencer lock (loop ends, resyncs). Re-derives the lengths; when the
        running stretcher's input already follows on at the transport's loop position at the same
        ratio (a loop wrap), keeps it running and absorbs the small remainder; otherwise as
        resetEngine with a recompute. */
    void reseat (bool renderTail);
    /** Audio thread, under the sequencer lock; takes `lock`. Output samples a staged re-seat
        primes before it takes over (0 while unprepared): a loop end's changes to the slices or the
        segment are made this far ahead of it. */
    int loopEndLead() const;
    /** Audio thread, under the sequencer lock; takes `lock`. Whether a staged re-seat can start now
        (playing, running, no handover under way). */
    bool canStageLoopStart() const;
    /** Audio thread, under the sequencer lock; takes `lock`. Whether the running stretcher's input,
        read on to the loop's end, arrives where the loop's start reads (a loop that plays its
        file's whole length): otherwise the wrap would re-seat it. True when nothing runs. */
    bool inputFollowsOnAtWrap() const;
    /** Audio thread, under the sequencer lock; takes `lock`. Exactly `loopEndLead()` samples before
        a loop end whose events changed this track's slices or segment (already stored in the map),
        or whose input does not follow on across the wrap (inputFollowsOnAtWrap): the spare pair
        is seated for the loop's first sample on the new map and primes in stages; the old pair
        plays out what it holds and hands over with a crossfade on the wrap. */
    void stageLoopStart();
    /** Audio thread, under the sequencer lock; takes `lock`. Many priming spans before a loop end
        that will stage this track (its input jumps back at the wrap, or its events move it on to
        `segment`) and whose events change nothing else it reads: seats the spare pair for the
        loop's start on `segment` over `window` samples after `delay`, a share in every call, while
        the active pair plays on; stageLoopStart takes it up. False, doing nothing, unless the
        track could stage now, its sample plays from memory, no edit's crossfade is under way and
        the level ramp the playing pair leaves at the staging is foreseen (see aheadStartLevel). */
    bool seatLoopStartAhead (int64_t delay, int64_t window, uint8_t segment);
    /** Audio thread, under the sequencer lock; takes `lock`. As seatLoopStartAhead, many priming
        spans before the staging of a host cycle's end, `toStaging` samples on: seats the spare
        pair for loop position `target` (the cycle's start) on the segment it reads now; stageJump
        takes it up. */
    bool seatJumpAhead (int64_t delay, int64_t window, int64_t target, int64_t toStaging);
    /** Audio thread, under the sequencer lock; takes `lock`. Forgets a seat made ahead that no
        staging took up. */
    void dropLoopStartAhead();
    /** Audio thread, under the sequencer lock; takes `lock`. A loop end's seat's work in frames of
        history read, as its pieces are paced (see continueSeat); 0 while unprepared. */
    double seatWork() const;
    /** Audio thread, under the sequencer lock; takes `lock`. Exactly `loopEndLead()` samples before
        the end of a host's loop cycle: the spare pair is seated for loop position `target` (where
        the cycle's start lies) and primes in stages; the old pair plays out and hands over with a
        crossfade at the cycle's end, where the sequencer moves the loop position to `target`. */
    void stageJump (int64_t target);
    /** Audio thread, under the sequencer lock; takes `lock`. Whether a seat of the spare pair now
        would find it reset and untouched (no reset of its own in the seat's first block). */
    bool spareIsClean() const;
    /** Audio thread, under the sequencer lock, transport stopped; takes `lock`. Seats the stretcher
        for a start at loop position `start`, a share of the work per call (`n` samples each): after
        `delay` samples the seat's input over `window` samples, its frames' work over the last hop
        of its latency. A change of what the seat reads starts it again. */
    void primeStart (int64_t start, int n, int64_t window, int64_t delay);
    /** Audio thread, under the sequencer lock, transport stopped; takes `lock`. Once the start prime
        is made, runs the next stage its frames still owe ahead of their schedule (nothing sounds
        different); false when none is left or the prime is not made yet. */
    bool runPrimedStageAhead();
    /** Audio thread, under the sequencer lock, at a start; takes `lock`. Whether the next call seats
        the active pair at once (no start prime or staged seat was this start's). */
    bool seatsAtOnce() const;
    /** Audio thread, under the sequencer lock, at a start whose seat would be made at once; takes
        `lock`. Brings the track in late instead, faded in: the spare pair is seated for the loop
        position `delay + window` samples on (the window at least a priming span, or twice the
        stage span when one is given), its input read after `delay` samples and its frames run
        over the window's end, while the track plays silence; it hands over there, rising from
        silence over the entry fade. Its frames' stages run over the window's last `stageSpan`
        samples (0: a priming span), at most half of it. Its input is read from `readAfter` samples
        on where that is later than `delay`: when its pieces run, not what it plays. What re-seats
        a staged seat re-seats it (at once). False, changing nothing, when the track cannot stage
        (no sample or stretchers). */
    bool enterLate (int64_t delay, int64_t window, int stageSpan = 0, int64_t readAfter = 0);
    /** A late entry's input (one of a first prepare's, or a landing with others booked or on
        their way) is read over its window less its stage span: at least this many host samples, a
        fifth more than the largest block hosts commonly use (2048), so that no block of such a host
        holds a whole entry's reads. Samples, not blocks: the host's block size must not change
        when a track comes in, or the audio would depend on it. */
    static constexpr int64_t lateReadAtLeast = 2560;
    /** A lone late entry (a sample landing while no other entry is booked and no other sample is
        loading or waiting to be adopted) reads from the block it lands in on: the install and
        the adoption add a few percent of a 32-sample block at 96 kHz, and any lag before the
        reads would only delay the sound. Its reads and frames' stages share a window that lasts
        this long for each sample of the priming span, half each: 332 samples at 96 kHz (3.5 ms),
        80 at 48 kHz and 74 at 44.1 kHz (1.7 ms). Its seat's work grows with the span, and the
        block budget it is spread over with the window's length in time, so the blocks of a
        host's 32 carry the same share of their budget at every rate. Shorter, its first read
        blocks grow heavy. A host's block of 2048 may hold the whole seat, as it holds a loop
        end's: at that size one seat is a few percent of the block. Samples, not blocks, as
        above. */
    static constexpr double loneWindowSecondsPerSpanSample = 332.0 / (1984.0 * 96000.0);
    /** How much a lone entry's history and look-ahead frames weigh in its pacing against its
        latency run's: read first, through the unit chain on cold caches, they cost more than the
        run per frame, and unweighed they crowd its first read blocks. */
    static constexpr double loneReadWeight = 2.5;
    /** A lone landing's seat made off the audio thread (see seatAsideAtInstall) sounds this long
        after the install's block: the message thread's seat of the spare pair (0.54-0.87 ms for a
        96 kHz track beside a real-time render on two cores), the render's next block start and
        some slack. A seat not done by then is dropped and the landing comes in as any lone
        landing. Only made where this is shorter than the lone entry's window (at 96 kHz: 144
        samples against 332; not at 48 or 44.1 kHz, whose windows are 1.7 ms). */
    static constexpr double seatAsideLeadSeconds = 0.0015;
    /** Audio thread, before a block, or while no block renders. Whether a real-time host plays: only
        then does a first sample landing while the host plays come in late (see adoptSample). */
    void setRealTime (bool on) noexcept { realTime = on; }
    /** Message thread, before the first prepare. The booking this track's late entries share with
        the other tracks its thread renders; without one a landing sample seats at once. */
    void shareLateEntries (KVLateEntries& shared) noexcept { lateEntries = &shared; }
    /** While no block renders (the processor's prepare), the transport playing in the last block;
        takes `lock`. Seats the active pair at the transport's loop position at once, the seat the
        next block's render would make, and runs its captured frames' stages: that block costs
        what its neighbours do. */
    void seatForResume();
    /** While no block renders (the processor's prepare), the transport stopped; takes `lock`. The
        whole of primeStart for a start at loop position `start`, made anew at once, with its
        captured frames' stages. */
    void primeStartAtOnce (int64_t start);
    /** Audio thread, under the sequencer lock, at a start; takes `lock`. True when a prime was made
        for the transport's loop position and nothing it read has changed: it is finished and the
        stretcher plays on from it, as a seat at the start would. Otherwise the start re-seats. */
    bool takeStartPrime();
    /** Audio thread, under the sequencer lock, in a stopped block after `primeStart`; takes `lock`.
        Once the prime is made, reads the next share of what the start's first block reads of it
        (the whole over `startWarmSteps` calls), so that a start meets it at hand. Changes nothing. */
    void keepStartWarm (int n);
    /** Audio thread, or a test between blocks. Lines the stopped calls' reads of a made prime took
        so far, and the lines the last read's set held (read over `startWarmSteps` calls). */
    int64_t getStartLinesFetched() const noexcept { return startWarm.getLinesFetched(); }
    int64_t getStartLinesInSet() const noexcept { return startWarm.getLinesInSet(); }
    /** Message thread, at the end of a prepare (no block runs); takes `lock`. Reads once what the
        first block after it reads of this track first: its state, its stretchers' shared part, and
        both pairs where a call of `n` samples begins (a start plays on the live one, a late entry
        seats the spare), so that the block, on whichever core runs it, finds them in the shared
        cache rather than in memory. `read (address, bytes)` is called for each region; it must
        only read. */
    template<typename Read>
    void readForFirstBlock (int n, Read&& read) const
    {
        const std::scoped_lock<KVRecursiveMutex> sl (lock);
        const auto channels = juce::jmin ((int)channelCount, 2);
        forStartRegionsLocked (channels, n, read);
        if (channels >= 1 && channels <= 2)
            stretch.spare().forChannels (channels).forPlayRegions (juce::jlimit (64, 1024, 4 * n), read);
    }
    /** Stopped calls over which the whole of a made prime's set is read once. */
    static constexpr int startWarmSteps = 3;
    /** Audio thread between blocks, or a test; takes `lock`. Calls `region (address, bytes)` for
        what the fetches of a start prime take: the track's own state, its stretchers' shared part,
        and the live stretcher where a call of `n` samples reads and writes first. */
    template<typename Region>
    void forStartRegions (int n, Region&& region) const
    {
        const std::scoped_lock<KVRecursiveMutex> sl (lock);
        forStartRegionsLocked (juce::jmin ((int)channelCount, 2), n, region);
    }
    /** Audio thread, under the sequencer lock: the transport starts or resumes (a bypass ends).
        The output the stretcher holds is stale, so a re-seat before the next block primes at once. */
    void markStale();
    /** Any thread holding `lock` or the callback lock, transport playing: keeps the next 64 samples
        to fade out of before the audio jumps. */
    void renderCrossfadeTail();
    /** Any thread; takes `lock`. Back to the defaults (with `full`: pitch, factor, volume and trim
        too); the slice values always. */
    void reset (bool full);

    //==============================================================================
    // Settings

    /** Any thread; takes `lock`. */
    void setSlicerMode (KVSlicerMode mode, bool resetUnits);
    /** Any thread; takes `lock`. */
    void setTrackFactor (KVTrackFactor factor);
    /** Any thread; takes `lock`. */
    void setPitchSemitones (int8_t semitones, bool notify);
    /** Any thread; takes `lock`. */
    void setPitchMode (KVPitchMode mode);
    /** Any thread; takes `lock`. */
    void setTrimmed (bool trimmed);
    /** Any thread; takes `lock`. */
    void setSolo (bool solo);
    /** Any thread; takes `lock`. */
    void setMute (bool mute);
    /** Any thread; takes `lock`. 0-100. */
    void setVolume (uint8_t volume);
    /** Any thread; takes `lock`. -50 (left) to 50 (right). */
    void setPan (int8_t pan);
    /** Any thread; takes `lock`. Slice dice into the live slices (null) or into `target`. */
    void randomize (std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>* target);
    /** Message thread; takes `lock`. Unloads the sample. */
    void clear();
    /** Message thread, holding no lock the render takes, while the track is empty or its first
        sample is being read: a sample landing on it while a real-time host plays may then be
        seated off the audio thread (about a megabyte, made once). */
    void prepareSeatAside();
    /** Message thread, or the audio thread for a snapshot recalled by the performance keys or
        host MIDI; holding the callback lock. Applies a whole stored map. */
    void restoreFrom (const KVPlayheadTrackBase& source);
    /** Any thread; takes `lock`. Replaces the 64 slice records. */
    void restoreMap (const std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>& slices);
    /** Message thread, holding the callback lock. Restores the sample and, with an element, the map
        and the slice locks from the state document. */
    void loadFromXml (const juce::XmlElement* element, juce::String sampleReference, uint8_t version);

    /** A track element of the state document, decoded: what `applyMap` stores. */
    struct DecodedMap
    {
        KVPlayheadTrackBase record;
        juce::MemoryBlock locks; // the five slice-lock lists, when `hasLocks`
        bool hasLocks = false;
    };
    /** Any thread (allocates). Decodes a track element of the state document. */
    static DecodedMap decodeMap (const juce::XmlElement& element, uint8_t version);
    /** Any thread holding the callback lock, the render's at a block's start included; allocates
        nothing. Stores a decoded map and its slice locks and announces the map. */
    void applyMap (const DecodedMap& decoded);

    /** Any thread. The lock flags of the five dice units, in unit order. */
    KVTrackRecord::LockFlags getLockedSlices() const;

    /** Any thread. The gain of the track-volume law: 0 for 0, 1 for 100. */
    static float volumeToGain (uint8_t volume) noexcept;

    //==============================================================================
    // Parts

    /** Any thread. The track's number, 0-5. */
    KVTrackIndex getIndex() const noexcept { return index; }
    /** Any thread; its settings change under `getLock()`. The track's map in the playhead. */
    KVPlayheadTrackBase& getMap() noexcept { return map; }
    const KVPlayheadTrackBase& getMap() const noexcept { return map; }
    /** Any thread. The transport the track renders against. */
    KVPlayheadBase& getPlayhead() noexcept { return playhead; }
    /** Any thread. The dice. */
    KVDice& getDice() noexcept { return dice; }
    /** Any thread; the file's calls say which. The sample file. */
    KVAudioFile& getAudioFile() noexcept { return audioFile; }
    const KVAudioFile& getAudioFile() const noexcept { return audioFile; }
    /** Any thread; each unit's calls say which. The slice units, in chain order. */
    KVPositionUnit& getPositionUnit() noexcept { return positionUnit; }
    KVRearrangeUnit& getRearrangeUnit() noexcept { return rearrangeUnit; }
    KVReverseUnit& getReverseUnit() noexcept { return reverseUnit; }
    KVDensityUnit& getDensityUnit() noexcept { return densityUnit; }
    KVMorphingUnit& getMorphingUnit() noexcept { return morphingUnit; }
    KVVolumeUnit& getVolumeUnit() noexcept { return volumeUnit; }
    KVPitchUnit& getPitchUnit() noexcept { return pitchUnit; }
    /** Any thread. The five dice units in unit order: Re-arrange, Reverse, Density, Volume, Pitch. */
    const std::array<KVDiceUnit*, 5>& getDiceUnits() const noexcept { return diceUnits; }
    /** Audio thread holding `getLock()`, or the message thread while no block renders. */
    KVTrackStretch& getStretch() noexcept { return stretch; }
    const KVTrackStretch& getStretch() const noexcept { return stretch; }
    /** Any thread. Guards the render state and the map's settings; the render holds it a whole block. */
    KVRecursiveMutex& getLock() const noexcept { return lock; }
    /** Message thread. Registers or drops a listener of the track's setting changes. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The map and the dice units' slice locks, copied together. */
    struct Published
    {
        KVPlayheadTrackBase map;
        std::array<std::array<bool, KVPlayheadTrackBase::maxSlices>, 5> locked{};
    };
    /** Any thread but the render; takes no lock the render or a setter takes. The copy the last
        publishView() made. */
    Published readPublished() const { return published.read(); }
    /** Any thread; takes the track's lock (recursive). Copies the map and the slice locks for
        readPublished(); allocates nothing. The track publishes before each of its notices; what its
        units change is published by whoever ran the change: the render after every block,
        commands and restores once they ran. */
    void publishView() noexcept;

    //==============================================================================
    // Render state

    /** Audio thread, or any thread holding `getLock()`. Whether the slice effects play: the
        stretcher reads the volume unit with them, the position unit without. */
    bool areEffectsEnabled() const noexcept { return effectsEnabled; }
    /** Audio thread, under the callback lock. Switches the slice effects and the unit read with them. */
    void setEffectsEnabled (bool enabled) noexcept
    {
        effectsEnabled = enabled;
        outputUnit = enabled ? static_cast<KVBaseUnit*> (&volumeUnit) : &positionUnit;
    }
    /** Audio thread, or any thread holding `getLock()`. Host samples per file frame. */
    double getStretchRatio() const noexcept { return stretchRatio; }
    /** Audio thread, or any thread holding `getLock()`. How often the stretcher was reset and primed. */
    uint32_t getStretcherResets() const noexcept { return stretcherResets; }
    /** Audio thread, or any thread holding `getLock()`. The seats' pieces of work run so far (an input
        piece read, a chunk of the latency run): how a seat's work falls into blocks. */
    uint32_t getSeatPieces() const noexcept { return seatPieces; }
    /** Audio thread, or any thread holding `getLock()`. How often a seat on the spare pair found its
        stretcher not cleared ahead and reset it whole in the seat's first block. */
    uint32_t getSpareResetsWhole() const noexcept { return spareResetsWhole; }

    /** Maps a sample reference of the state document and its format version to a file. */
    using SampleResolver = std::function<vek::File (juce::String, uint8_t)>;
    /** Message thread. */
    const SampleResolver& getSampleResolver() const noexcept { return sampleResolver; }
    /** Message thread. */
    void setSampleResolver (SampleResolver resolver) { sampleResolver = std::move (resolver); }

private:
    friend struct KVTrackTestAccess;

    SampleResolver sampleResolver;
    const KVTrackIndex index;
    KVPlayheadBase& playhead;
    KVPlayheadTrackBase& map;
    KVDice& dice;
    KVDiceTrack& diceTrack;
    KVPopupService* popups;
    vek::ThreadPool& loadPool;
    bool effectsEnabled = true;
    KVAudioFile audioFile;
    KVPositionUnit positionUnit;
    KVRearrangeUnit rearrangeUnit;
    KVReverseUnit reverseUnit;
    KVDensityUnit densityUnit;
    KVMorphingUnit morphingUnit;
    KVVolumeUnit volumeUnit;
    KVPitchUnit pitchUnit;
    KVBaseUnit* outputUnit;
    std::array<KVDiceUnit*, 5> diceUnits;
    KVTrackStretch stretch;
    int32_t lastChannelCount = 0;
    float transposeFactor = 1.0f;
    float formantFactor = 1.0f;
    int32_t chunkLength = KVTrackStretch::maxChunk;
    double stretchRatio = 1.0; // host samples per file frame
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> volumeGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> panPosition;
    uint8_t channelCount = 0;
    int64_t readPosition = 0;
    juce::AudioBuffer<float> crossfadeBuffer{ 2, crossfadeLength };
    uint16_t crossfadePosition = crossfadeLength; // 0-63 fading, 64 idle
    uint32_t stretcherResets = 0;                 // how often the stretcher was reset and primed (tests, benchmark)
    uint32_t seatPieces = 0;                      // see getSeatPieces (tests, benchmark)
    uint32_t spareResetsWhole = 0;                // see getSpareResetsWhole (tests, benchmark)
    bool realTime = false;                        // see setRealTime
    KVLateEntries* lateEntries = nullptr;         // see shareLateEntries
    int64_t stageUnits = 0;                       // see stageWork
    int64_t captureReads = 0;                     // see framesReadAtCapture
    mutable KVRecursiveMutex lock;
    vek::ListenerList<Listener> listeners;
    vek::LatestValue<Published> published;

    /** After a change: publishes, then notifies the listeners. */
    template<typename... Args>
    void announce (Args&&... args)
    {
        publishView();
        listeners.call (std::forward<Args> (args)...);
    }

    /** The stretcher settings that hold at one position of the pattern loop. */
    struct SliceFactors
    {
        float transpose = 1.0f;
        float formant = 1.0f;
        int32_t chunk = KVTrackStretch::maxChunk; // output samples to the next slice edge or range end
    };

    SliceFactors sliceFactorsAt (int64_t position) const noexcept;
    void recomputeLengths();
    bool runningInputPosition (double& position) const;
    double wrapLength() const noexcept;
    static bool isUsableRatio (double ratio) noexcept;
    static double followOnTolerance (double ratio) noexcept;
    double wrapDifference (double wanted, double running) const noexcept;
    bool inLoopsSecondHalf (int offset) const noexcept;
    void readFrom (int64_t& position, float* const* channels, int numSamples);
    void drive (KVSignalStretch& S, int64_t& position, const SliceFactors& f, float* const* outputs, int m);
    template<typename FactorsAt>
    void beginSeat (KVSignalStretch& S, int64_t& position, int64_t loopPosition, int stageSpan, bool store,
                    const FactorsAt& factorsAt);
    template<typename FactorsAt, typename ChunkSize>
    void continueSeat (KVSignalStretch& S, int64_t& position, double progress, bool store, const FactorsAt& factorsAt,
                       const ChunkSize& chunkSize);
    template<typename FactorsAt>
    void seatSpare (int channels, const FactorsAt& factorsAt);
    template<typename FactorsAt, typename ChunkSize>
    void seatNow (int channels, int offset, const FactorsAt& factorsAt, const ChunkSize& chunkSize);
    bool finishSeat (int offset);
    bool followOn (double running, bool ratioChanged, double tolerance, int offset);
    template<typename FactorsAt, typename ChunkSize>
    bool primeStep (float* const* outputs, const SliceFactors& f, int offset, int m, bool isTail,
                    const FactorsAt& factorsAt, const ChunkSize& chunkSize);
    bool canStage() const;
    bool adoptionDue (int numSamples);
    int chunkLimit() const;
    static int chunkFor (int remaining, const SliceFactors& f, int limit) noexcept;

    /** What a start's seat reads besides the sample's audio. */
    struct StartInputs
    {
        int64_t loopPosition = 0, rangeStart = 0, rangeEnd = 0, fileLength = 0;
        double ratio = 0.0, rateRatio = 0.0;
        const KVBaseUnit* output = nullptr;
        int channels = 0;
        bool effects = false;
        KVSlicerMode slicerMode = KVSlicerMode::slices1;
        KVTrackFactor factor = KVTrackFactor::xQuarter;
        KVPitchMode pitchMode = KVPitchMode::pitchOnly;
        int8_t pitch = 0;
        int16_t offset = 0;
        uint8_t segment = 0;
        std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices> slices{};
        bool operator== (const StartInputs&) const = default;
    };
    StartInputs startInputs (int64_t start, int channels) const;
    StartInputs aheadInputs; // what a seat made ahead read
    // The slice levels' ramp a seat made ahead reads with, and the one it began from: the one the
    // playing pair's last read before the staging is to leave.
    KVVolumeUnit::Level aheadLevel, aheadStartLevel;
    bool chainReadsApart() const;
    double seatWorkPerOutput() const noexcept;
    template<typename Work>
    void onAheadChain (const Work& work);
    template<typename FactorsAt, typename ChunkSize>
    void continueAhead (int n, const FactorsAt& factorsAt, const ChunkSize& chunkSize);
    template<typename FactorsAt, typename ChunkSize>
    bool takeSeatAhead (int channels, const FactorsAt& factorsAt, const ChunkSize& chunkSize);
    /** Under `lock`: a seat made ahead for loop position `start`, its staging `toStaging` samples on;
        `forJump`: for a host cycle's start (see KVTrackStretch::aheadForJump). */
    bool seatAhead (int64_t delay, int64_t window, uint8_t segment, int64_t start, int64_t toStaging, bool forJump);
    template<typename FactorsAt, typename ChunkSize>
    void finishStartPrime (int channels, double progress, const FactorsAt& factorsAt, const ChunkSize& chunkSize);

    /** A lone landing's seat made between its install and its adoption, on the message thread.
        The render asks for it in the install's block (seatAsideAtInstall), with a picture of what
        the chain reads then, and holds the adoption while it is asked; the message thread seats
        the spare pair through a private chain on that picture (makeSeatAside) and says whether it
        did; the adoption takes it up if nothing it read has changed (takeSeatAside). Between
        the ask and the answer only the message thread touches the spare pair and this record;
        the track has no sample, so the render touches neither pair. */
    struct SeatAside
    {
        enum State : int
        {
            none,
            asked, // the render holds the adoption; the message thread owns the spare pair
            made,
            declined
        };
        std::atomic<int> state{ none };
        KVPlayheadBase transport;        // the picture; the private track's transport
        std::unique_ptr<KVTrack> reader; // a private track on it: its chain reads the sample
        KVVolumeUnit::Level level;       // the live chain's level ramp at the ask; the seat's last read's after it
        bool effects = true;
        bool clean = false; // the spare stretcher of `cleanChannels` is reset and untouched since
        int cleanChannels = 0;
        int pair = 0;             // the spare pair's index
        int64_t target = 0;       // the loop position the seat's first output is for
        int64_t lead = 0;         // samples from the install's block to it
        int64_t leadForTests = 0; // when positive, the lead instead of seatAsideLeadSeconds
        int channels = 0;         // the stretcher of the pair seated (1 mono, 2 stereo)
        int64_t readPosition = 0; // the pair's input position after the seat
        double ratio = 1.0;
        int64_t work = 0, reads = 0; // the seat's stage work and capture reads, kept off the render's tallies
        StartInputs inputs;          // what it read (the output unit left null)
        std::array<std::vector<float>, 2> input; // its own input (the render's is shared), made with the record
    };
    std::unique_ptr<SeatAside> aside;  // made while the track is empty (see makeSeatAsideRecord)
    bool seatsAside = true;            // false: landings never seat off the audio thread (tests)
    int64_t seatAsideLeadForTests = 0; // when positive, every seat's lead (see SeatAside::leadForTests)
    // Held by the seat made aside and by prepareEngine (which a host may call on its own thread):
    // never by the render, which the seat keeps clear of through `aside->state` instead.
    std::mutex seatAsideLock;
    bool seatAsideAsked() const noexcept
    {
        return aside != nullptr && aside->state.load (std::memory_order_acquire) == SeatAside::asked;
    }
    /** Message thread (or a host's prepare), holding `seatAsideLock`: makes `aside` for an empty
        track prepared for a host, one whose first sample is being read too when `loading`. */
    void makeSeatAsideRecord (bool loading = false);
    void seatAsideAtInstall() noexcept;
    void makeSeatAside();
    bool seatAside (SeatAside& a);
    bool claimSeatAside() noexcept;
    bool takeSeatAside();
    /** Audio thread or while no block renders, under `lock`: a late entry of `channels` begins,
        the track silent until its spare pair hands over. */
    void enterFromSilence (int channels) noexcept;

    int64_t adoptionWait = 0;   // samples a silent track's new sample has waited for its slot
    bool startPrimed = false;   // the active pair holds a start's seat, made for `startPrime`
    int64_t startPrimeDone = 0; // samples of stopped calls it has had (from minus its delay)
    int64_t startPrimeWindow = 1;
    StartInputs startPrime;
    // Reads what a start's first block reads, a share in every stopped call (keepStartWarm): on a
    // busy machine a line last read some milliseconds before the start is gone from the caches.
    KVWarmLines startWarm{ startWarmSteps };
    template<typename Region>
    void forStartRegionsLocked (int channels, int n, Region&& region) const
    {
        const auto* track = reinterpret_cast<const char*> (this);
        const auto* stretcher = reinterpret_cast<const char*> (&stretch);
        const auto* pairsEnd = reinterpret_cast<const char*> (&stretch.pairs) + sizeof (stretch.pairs);
        const auto* stretcherEnd = stretcher + sizeof (stretch);
        // The track's own state and its stretchers' shared part, not the three idle stretchers.
        region (track, (size_t)(stretcher - track));
        region (pairsEnd, (size_t)(stretcherEnd - pairsEnd));
        region (stretcherEnd, (size_t)(track + sizeof (*this) - stretcherEnd));
        if (channels >= 1 && channels <= 2)
            stretch.active().forChannels (channels).forPlayRegions (juce::jlimit (64, 1024, 4 * n), region);
    }
    int primingSpan() const;
    int staggeredLag() const;
    void handOver();
    void mixHandover (juce::AudioBuffer<float>& buffer, int channels, int start, int m, bool advance);
    KVSignalStretch& liveStretcher();
    void storeFactors (const SliceFactors& f) noexcept;
    void applyPan (juce::AudioBuffer<float>& buffer, int numSamples);
    void chooseTrackFactor();
    void updateDiceRanges();
    void recomputeHostSliceLength() noexcept;
    template<typename T, typename Method>
    void storeAndNotify (T& field, T value, Method method, bool notify = true);
};

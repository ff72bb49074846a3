#pragma once

#include "engine/sequencer/KVPendingEvents.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "engine/sequencer/KVStepClock.h"
#include "engine/track/KVLateEntries.h"
#include "shared/KVDisplayState.h"
#include "shared/vek/LatestValue.h"
#include "shared/vek/WakeUp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class KVTrack;
class KVPopupService;
namespace vek
{
class ThreadPool;
}

/**
    The 16-step pattern sequencer and mixer: owns the six tracks and, through its pattern side,
    the dice model. Once per host block it follows the transport, cuts the block at the step
    clock and the range end, gates every track by the pattern with ramps whose length follows the
    smooth amount, and mixes the main bus and the six track buses.

    The render holds the sequencer lock for the whole block; the setters take the same lock, so a
    setting never changes in the middle of a block.
*/
class KVSequencer : public KVSequencerModel
{
public:
    using Buses = std::array<juce::AudioBuffer<float>, numTracks>;

    /** Message thread. */
    KVSequencer (KVPlayheadBase& transport, vek::ThreadPool& pool, KVPopupService* popups);
    /** Message thread. */
    ~KVSequencer() override;

    /** Audio thread; takes the sequencer lock. Renders one host block into `main` (null while
        bypassed: only the loop position moves) and the six track buses (0 channels when off).
        Allocates nothing after prepare(). */
    void getNextAudioBlock (juce::AudioBuffer<float>* main, Buses& trackBuses, int numSamples);

    /** Audio thread, under the sequencer or the callback lock. Re-derives the loop position (from
        the host position when `fromHost`), the step, the sounding flags and the gates; with
        `withTails` tracks that sound before or after render their crossfade tail. */
    void resetEngine (bool fromHost, bool withTails);

    /** While no block renders (the processor's prepare). Sizes the buffers for the transport's
        block size and channel counts, prepares the tracks and sets the ramp lengths, then seats
        the tracks for the first block: playing on from the loop position if the last block played,
        else primed for a start where the last stopped block stood. */
    void prepare();

    /** While no block renders (the end of the processor's prepare); takes the sequencer lock.
        Reads once what the first block after it reads first: this sequencer, its render buffers
        and each track's part (KVTrack::readForFirstBlock). That block would meet all of it cold,
        written by the prepare on another thread, and every line it waits for is a share of its
        budget. Reading changes nothing. Returns the lines read. */
    int64_t readForFirstBlock();

    /** Audio thread, before a block, or while no block renders. Whether a real-time host plays
        (not an offline render): only then may an instance's first start bring its tracks in late
        (see spreadFirstSeats), and so may a track's first sample landing while the host plays
        (KVTrack::setRealTime). Off until set. */
    void setRealTime (bool on) noexcept;

    /** Message thread (the processor's release). Frees the render and fold buffers; the next
        prepare configures the stretchers again. */
    void release();

    /** Any thread; takes the sequencer lock. Unloads and resets track t and clears its cells. */
    void clearTrack (KVTrackIndex track);

    /** Any thread; takes the sequencer lock. Every track unsoloed, unmuted at volume 90, and
        master volume 90. */
    void resetMixer();

    /** Audio thread (or the thread that renders). Current meter value 0-7 (tracks 1-6, main left,
        main right); 1.0 is full scale. Other threads read the meters from `readDisplay`. */
    float getMeterLevel (int index) const noexcept;

    /** Audio thread, once at the end of every host block (also a silent one). Publishes what the
        editor draws: transport, places in the loop, cue and solo flags, sounding tracks, meters.
        Takes no lock and allocates nothing. */
    void publishDisplay() noexcept;
    /** Any thread but the one that publishes. The newest complete copy published. */
    KVDisplayState readDisplay() const { return display.read(); }

    /** Message thread, before playback starts. `callback` runs on the message thread after
        playback starts and after every loop end; may be empty. */
    void setOnLoopStart (std::function<void()> callback) { onLoopStart = std::move (callback); }
    /** While no block renders. The performance keys' quantised events; assigned once by the
        central model, may stay null (nothing is then pending). */
    void setPerformanceManager (KVPendingEvents* events) noexcept { performanceManager = events; }

    using Tracks = std::array<std::unique_ptr<KVTrack>, numTracks>;
    /** Any thread. The six tracks, built with the sequencer and never replaced; each track's own
        calls say what they lock. */
    const Tracks& getTracks() const noexcept { return tracks; }

protected:
    bool trackHasSample (KVTrackIndex track) const override;
    void randomizeTrackSlices (KVTrackIndex track) override;
    void storeTrackSegment (KVTrackIndex track, uint8_t segment) override;

private:
    friend struct KVSequencerTestAccess;

    using Gate = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Posts the loop-start callback from the audio thread without a lock or an allocation: the
        audio thread only counts, and a message-thread wake-up calls back once per count. */
    class LoopStartNotifier
    {
    public:
        explicit LoopStartNotifier (KVSequencer& s) : sequencer (s) {}
        void post() noexcept;

    private:
        void deliver();
        KVSequencer& sequencer;
        std::atomic<int> pending{ 0 };
        vek::WakeUp wakeUp{ [this] { deliver(); } };
    };

    /** What every track's gate on a step depends on, taken once per block. */
    struct Summary
    {
        bool noMixerSolo = true;
        bool performanceActive = false;
    };

    Summary summarize() const noexcept;
    bool soundsOnStep (KVTrackIndex track, const Summary& summary) const noexcept;
    bool isCued (KVTrackIndex track) const noexcept;
    void renderSubBlock (juce::AudioBuffer<float>& main, Buses& trackBuses, int offset, int length,
                         const Summary& summary);
    void renderTrack (KVTrackIndex t, juce::AudioBuffer<float>& main, Buses& trackBuses, int offset, int length,
                      const Summary& summary);
    void switchEffects (KVTrackIndex t, bool wanted);
    void followSyncedTempo();
    int64_t loopPositionFor (int64_t position) const noexcept;
    void primeStart (int numSamples);
    void seatForFirstBlock();
    void spreadFirstSeats();
    void advanceStep();
    void endLoop();
    int loopEndLead() const;
    bool canCutForLoopEnd (int lead) const noexcept;
    void prepareLoopEnd (int lead);
    void keepLoopEndStaging();
    void seatLoopStartsAhead (int offset, int lead);
    int segmentAfterEvents (KVTrackIndex track) const;
    int64_t cycleDistance (int offset) const noexcept;
    int64_t cutForCycle (int offset, int lead, int64_t length) const noexcept;
    void keepCycleStaging (int offset, int lead);
    void followCycle (int offset);
    void prepareCycleJump (int lead);
    /** Audio thread. Stages every track that seats `lead` ahead for the jump to `target`. */
    void stageCycleJump (int64_t target, int lead);
    /** Audio thread. Many priming spans before a host cycle's staging, seats its tracks for the
        cycle's start ahead, one after another (see seatCycleStartsAhead in the source). */
    void seatCycleStartsAhead (int offset, int lead);
    /** Audio thread. Forgets the seats made ahead for the cycle's start that no staging took up. */
    void dropCycleSeatsAhead();
    void wrapCycle();
    void forgetCycle() noexcept;
    bool landsLate (int numSamples) const noexcept;
    void keepLateLanding (int offset, int lead);
    void finishBlock (juce::AudioBuffer<float>& main, Buses& trackBuses, int numSamples, bool startEdge);
    /** Tops this block's stage work up to an even share of the work in flight (see
        KVSequencerAhead.cpp). */
    void levelStageWork (int numSamples);
    void skipBypassedBlock (int numSamples);
    void applyPending();

    static constexpr int64_t jumpTolerance = 64;      // a jump beyond this many samples resynchronises
    static constexpr double startPrimeSeconds = 0.05; // each track's share of a stop, to prime a start

    std::array<juce::AudioBuffer<float>, numTracks> renderBuffers;
    juce::AudioBuffer<float> foldBuffer;
    juce::AudioBuffer<float> gainBuffer; // per-sample gate gains of one sub-block
    KVStepClock stepClock{ getPlayhead() };
    bool wasPlaying = false;
    bool realTime = false;
    bool neverStarted = true;          // no start since the sequencer was made (see spreadFirstSeats)
    KVLateEntries lateEntries;         // the tracks' late entries, one after another (render thread)
    bool firstAfterPrepare = false;    // no block has rendered since the last prepare
    uint32_t stoppedBlocks = 0;        // turns the stack reach of the stopped blocks, audio thread only
    int64_t stoppedAt = 0;             // the host's position in the last stopped block: where a prime is made for
    double loopPositionFraction = 0.0; // below one sample, left by following a synced tempo change
    int fadeInPosition = 1 << 30;      // samples of the start fade applied (idle beyond its length)
    std::array<bool, numTracks> sounding{};
    std::array<float, numTracks> trackPeaks{};
    std::array<Gate, 8> meters;

    /** What a track's stretcher input depends on besides its read position, kept across the
        loop-end events. */
    struct TrackInput
    {
        uint8_t segment = 0;
        std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices> slices{};
    };
    std::array<TrackInput, numTracks> inputBeforeEvents;
    // A loop end's track events run a priming span ahead for the tracks that can stage their
    // re-seat; the flags keep the loop end from running them again.
    std::array<bool, numTracks> trackEventsRunEarly{};
    std::array<bool, numTracks> loopStartStaged{}; // whose spare pair primes for the loop start
    // A loop end's seats are made ahead over this many priming spans before its staging, on a
    // steady transport (see seatLoopStartsAhead).
    static constexpr int aheadSpans = 16;
    bool seatsAhead = true;       // off, every loop end seats in its staging (tests compare both)
    bool loopStartsAhead = false; // the coming loop end's seats ahead were begun, or passed up
    int64_t steadyFor = 0;        // samples played since the last start, jump or tempo change
    bool loopEndPrepared = false;
    int64_t handoverIn = -1; // samples until the staged re-seats hand over; -1 when none
    // A host's loop cycle: the sequencer wraps at its end itself, so the host's jump back finds the
    // loop where it expects it; the tracks are staged a priming span before for the cycle's start.
    int64_t cycleShift = 0;       // host samples this block's cycle wraps moved the host back
    bool cyclePrepared = false;   // the staging point of the coming cycle end has passed
    double cycleTarget = -1.0;    // loop position the staged tracks are seated for; -1 when none
    int64_t cycleHandoverIn = -1; // samples until the staged tracks hand over; -1 when none
    std::array<bool, numTracks> cycleStaged{};
    bool cycleStartsAhead = false;                  // the coming cycle end's seats ahead were begun, or passed up
    std::array<bool, numTracks> cycleSeatedAhead{}; // whose spare pair is seated ahead for it
    // A host that jumps back at the first block boundary past its cycle's end, dropping what its
    // block played past it, lands up to a block behind the loop, which wrapped at the end: the loop
    // plays on this many samples ahead of the host's place until the tracks, primed for that
    // place, hand over and the loop steps back onto it (see keepLateLanding). 0: none.
    int64_t lateBy = 0;
    bool stepsBack = false; // the cycle staging under way is that step back: the host does not jump
    std::array<int64_t, numTracks> stageWorkBefore{}; // each track's stage work as the block began
    LoopStartNotifier loopStartNotifier{ *this };
    vek::LatestValue<KVDisplayState> display;
    uint64_t displayBlocks = 0; // blocks published, audio thread only
    std::function<void()> onLoopStart;
    KVPendingEvents* performanceManager = nullptr;
    Tracks tracks;
};

#pragma once

#include "engine/stretch/KVOnsetDetector.h"
#include "engine/stretch/KVSpectralEnvelope.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <fftw3.h>
#include <memory>
#include <vector>

/**
    Real-time spectral time-stretcher with independent pitch and formant shifting.

    A phase vocoder with identity phase locking around spectral peaks: each peak's region of bins is
    rotated by the peak's propagated phase and, to transpose, moved to the bin of the shifted
    frequency, so pitch is exact without a resampler and may change every frame. Formants are kept
    or moved by a cepstral envelope correction. Drum hits are kept sharp by an onset detector that
    places one phase-reset frame exactly at each hit's output time and cuts the windows of the
    neighbouring frames away from the hit. Transposed, the regions carrying a hit are scaled in
    frequency about the reset frame's centre (the hit's first frame) instead, so the hit keeps its
    waveform and onset as a sampler's transposition of it would.

    Contract: `process` consumes exactly `need` input frames and produces exactly `m` output frames
    per call, so the ratio m / need may change on every call. Output frame j corresponds to input
    frame (j - outputLatency()) * m / need after `seek` has filled `inputLatency()` frames; the
    first `outputLatency()` output frames after a reset are silent.

    Time map: `seek` states the playback rate (input frames per output frame) that follows. While
    the caller feeds what `inputFor` asks, frames are placed from that rate and the output frame
    count alone, and a frame sees only the onsets the input up to its own end reveals, so the
    output does not depend on how the calls are cut (any host block size renders the same
    samples). A call that feeds a different amount re-anchors the map at that call's own ratio.
    `retime` changes the rate while running: the map continues from the input the output about to
    sound was made from, so the played position never drifts from the rates that were asked for;
    `inputFor` then asks a little more or less until the input has caught up with the map.
    Everything is allocated in `configure`; the other calls never allocate, lock or do I/O, and the
    output is bit-identical across runs and processes.

    Frame size N is the largest power of two not above the configured block (4096 at 44.1/48 kHz),
    the hop is N/4 (the configured interval is accepted but the overlap must be an integer for the
    squared-window overlap-add). Frames fall on output frames gridOffset + k * hop, counted from the
    last reset. No call carries a whole frame's work: a frame is captured where it falls (its
    window, its input, the factors, its hit) and run in stages spread over the next hop of output
    by their measured cost (no stage much dearer than one transform). The synthesis window is zero
    over a frame's first hop, so that hop of output never waits for the frame and the latencies
    stay N/2 each. The stages of a frame read only what
    was captured and what earlier frames finished, so the cut of the calls changes when the work is
    done, never the output.
*/
class KVSignalStretch
{
public:
    /** Message thread. Unconfigured: every call but `configure` does nothing. */
    KVSignalStretch();
    /** Message thread. */
    ~KVSignalStretch();
    KVSignalStretch (const KVSignalStretch&) = delete;
    KVSignalStretch& operator= (const KVSignalStretch&) = delete;

    /** Message thread. Allocates everything for `channels` channels and analysis block `block`
        frames (the frame size is the largest power of two not above it); then resets. */
    void configure (int channels, int block, int interval);
    /** Message thread. Gives back every buffer: unconfigured again, as constructed. */
    void release() { releaseAll(); }
    /** Audio or message thread. Formant base frequency as a fraction of the sample rate (200 Hz / rate):
        sets how finely the spectral envelope follows the spectrum. */
    void setFormantBase (float baseFraction);
    /** Audio thread. Pitch factor (2 = an octave up), applied from the next frame. */
    void setTransposeFactor (float factor);
    /** Audio thread. Formant factor relative to the source, independent of the transpose. */
    void setFormantFactor (float factor);
    /** Message thread, or the audio thread before the first output after a reset. Shifts this
        instance's frame grid by `fraction` (0 to 1) of a hop, so that several stretchers driven in
        step compute their frames in different host blocks. The latencies and the mapping of output
        to input do not change; a reconfiguration keeps the fraction. */
    void setGridOffset (double fraction);
    /** Audio thread. Forgets all input and output; keeps the configuration, the factors and the grid
        offset. */
    void reset();
    /** Audio thread, on a stretcher nothing reads from until `continueReset` is done or `reset`
        runs: begins what `reset` does, to be run in bounded parts. */
    void startReset() noexcept;
    /** Audio thread. Runs up to `elements` more elements of the clearing `startReset` began
        (samples, stamps and counters alike); true once the stretcher is as `reset` leaves it. */
    bool continueReset (int elements);
    /** Audio thread, after `reset` and before `seek`. Fills the input history with the `count`
        frames (at most `seedLength()`) that come before the play position, so that the first frames
        and the onset detector continue that material instead of starting from silence. Produces no
        output, and no hit inside it gets a reset frame: the seam is not an onset. */
    void seed (const float* const* inputs, int count);
    /** Any thread. Frames of history `seed` can use: the reach of the first frames and of the onset
        detector's memory before the play position. */
    int seedLength() const { return frameSize; }
    /** Audio thread. Fills the input history with `count` frames without producing output; `rate`
        (input frames per output frame, finite and positive) anchors the time map here. */
    void seek (const float* const* inputs, int count, double rate);
    /** Audio thread, running (after `seek`). Makes `rate` hold from the output frame about to sound
        on: the map continues from the input that frame was made from (the map's value an output
        latency back), moved by `offset` input frames, instead of from the input consumed now.
        The input already consumed then differs from what the map needs by the output latency
        times the rate change (plus the offset); `inputFor` asks for that difference. Returns false
        and changes nothing when the rate is unusable or the difference exceeds `catchUpLimit()`. */
    bool retime (double rate, double offset);
    /** Audio thread. Input frames the next `m` output frames need under the time map: what the map
        reaches after them less what was consumed (a cumulative difference, so any cut of the calls
        feeds the same total; none while the input is ahead of the map). */
    int inputFor (int m) const;
    /** Audio thread. Input frames consumed beyond the one the output about to sound is made from
        under the time map: a caller's read position less this is the position that sounds next. */
    double heldInput() const;
    /** Any thread. The largest difference between consumed and mapped input `retime` accepts. */
    int catchUpLimit() const { return frameSize; }
    /** Audio thread. Consumes exactly `need` input frames (at most 65536) and writes exactly `m` output
        frames to each channel. */
    void process (const float* const* inputs, int need, float* const* outputs, int m);

    /** Audio thread after `reset` and before the first `process`, or the message thread with no
        call running. Stages the priming after a reset: the work of the frames the first output
        needs is spread evenly over the last `span` output frames of the latency (0 to a hop)
        instead of running where the latency ends. A caller that runs the latency's first
        outputLatency() - span frames at once (they only capture their frames) and the rest in step
        with its playback primes with no burst of work. The output does not change; kept across
        resets. */
    void setPrimingSpan (int span);
    /** Audio thread between calls, or the message thread with no call running. Runs every
        captured frame's remaining stages now instead of over the output that follows: for a
        caller that has time before its next calls (a host's prepare) and none in them. A frame's
        stages read only what its capture fixed, so the output does not change. */
    void finishCapturedFrames();
    /** Audio thread between calls, or the message thread with no call running. Runs the next
        stage of the oldest captured frame now, ahead of its schedule, and returns its cost in
        schedule units (about a microsecond each; 0 when no frame waits): a caller whose block has
        time to spare takes work off later blocks. The output does not change. */
    int runStageAhead();
    /** Audio thread between calls. The cost in schedule units of the stage `runStageAhead` would
        run next; 0 when no frame waits. */
    int nextStageCost() const
    {
        return jobCount > 0 ? stageWeight (jobs[(size_t)firstJob], jobs[(size_t)firstJob].stage) : 0;
    }
    /** Audio thread between calls. Schedule units owed now: negative while ahead of the schedule. */
    int64_t scheduleOwed() const { return owedWork(); }
    /** Audio thread between calls. Schedule units the frames in flight owe per output frame at
        their schedule's pace: what an even share of their work per block is. */
    double schedulePace() const;
    /** Message thread, before any call. Every stage run adds its cost in schedule units to
        `*tally` (null for none): a caller totals what its stretchers ran in a block. */
    void setWorkTally (int64_t* tally) { workTally = tally; }
    /** Message thread, before the render runs: where the channel frames read at a capture (in the
        call the frame falls in, outside its stages) are counted, or null. */
    void setCaptureReadTally (int64_t* tally) { captureReadTally = tally; }
    /** Message thread with no call running: where a reset frame's go-on tests that read the bins
        around their peak (those past the test's first bounds) are counted, or null (tests). */
    void setGoOnTally (int64_t* tally) { goOnTally = tally; }
    /** Audio thread between calls. Reset frames (a hit's) captured so far (tests). */
    int64_t hitFrames() const { return hitFrameCount; }
    /** Any thread. The longest priming span: one hop, what `drain` can play out. */
    int maxPrimingSpan() const { return hop; }
    /** Audio thread. Plays out `m` frames of the output the frames captured so far make, taking no
        input and capturing no frame (their work still runs on schedule). It is complete for one
        hop after the last `process`; a caller handing over to another stretcher stops there. */
    void drain (float* const* outputs, int m);

    /** Any thread. Frames of input the stretcher looks ahead: N/2. */
    int inputLatency() const { return frameSize / 2; }
    /** Any thread. Frames of output before the first frame that belongs to the first input: N/2.
        Depends on the configuration alone. */
    int outputLatency() const { return frameSize / 2; }
    /** Any thread. Configured channel count (0 before `configure`). */
    int getChannelCount() const { return channelCount; }

    /** Audio thread between calls. Calls `region (address, bytes)` for the memory a call of
        `samples` reads first where the stretcher stands: the stretcher itself, and its rings where
        its output is read and its input written next (round their ends). */
    template<typename Region>
    void forPlayRegions (int samples, Region&& region) const
    {
        region (this, sizeof (*this));
        if (outputRingSize <= 0 || ringSize <= 0)
            return;
        const auto ring = [&] (const float* data, int size, int64_t from)
        {
            const auto at = (int)(from & (int64_t)(size - 1));
            const auto first = std::min (samples, size - at);
            region (data + at, sizeof (float) * (size_t)first);
            region (data, sizeof (float) * (size_t)std::min (samples - first, size));
        };
        ring (normRing.data, outputRingSize, outputCount);
        for (int ch = 0; ch < channelCount; ++ch)
        {
            ring (outputRing[(size_t)ch].data, outputRingSize, outputCount);
            ring (inputRing[(size_t)ch].data, ringSize, inputCount);
        }
    }

private:
    int resetPartLength (int part) const;
    void clearResetPart (int part, int from, int to);
    void resetCounters();

    struct Onset
    {
        int64_t position = 0; // input frame of the hit
        int64_t start = 0;    // output frame at which its reset frame runs
        int64_t output = 0;   // output frame where its reset frame puts it
        int64_t known = 0;    // input count at which the detector reported it
        bool placed = false;
        // Output frame before which a retime may not place it (that output is made already).
        int64_t earliest = INT64_MIN;
    };

    static constexpr int maxChannels = 8;      // configure clamps the channel count to it
    static constexpr int hitBlocks = 16;       // a hit's first span (N/6) in blocks of N/96 (1 ms at 44.1 kHz)
    static constexpr int preHitBlocks = 8;     // the span before a hit's fade in blocks of N/32 (3 ms at 44.1 kHz)
    static constexpr int maxFrameSize = 65536; // configure clamps the frame to it (1.4 s at 48 kHz)

    template<typename T>
    struct FftwArray
    {
        T* data = nullptr;
        /** Zeroed unless `zeroed` is false: for arrays written before they are read, whose pages
            are then first touched where they are used (most of a ring or a job slot never is). */
        void allocate (size_t count);
        void release();
        T& operator[] (size_t i) { return data[i]; }
        const T& operator[] (size_t i) const { return data[i]; }
    };

    using Complex = std::complex<float>;

    /** Read-only tables every stretcher of one frame size reads alike, made once and shared: the
        tracks then keep one copy of them in the cache instead of one each. */
    struct Tables
    {
        std::vector<float> window, gate, offsetGains;
        std::vector<float> normWeight, gateScaled; // an uncut frame's window^2 * gate, and gate / N
        // The same for a transposing frame away from hits (see KVSignalStretchTables.cpp).
        std::vector<float> toneGate, toneNormWeight, toneGateScaled, toneOffsetGains;
        // Output frames by which a transposing frame's weight (toneNormWeight) lies later in the
        // frame than an uncut frame's (normWeight), centroid against centroid.
        double toneLag = 0.0;
        double toneCentre = 0.0; // the frame index of toneNormWeight's centroid
        // normWeight's sums over the frame indices below each index (frameSize + 1 of them), and of
        // normWeight times the index: a window cut before a hit is the uncut one below its fall.
        std::vector<double> normWeightSums, normWeightMoments;
        std::vector<float> twiddles;         // the envelope's, as fftwf_complex
        std::vector<float> cutFall, cutRise; // a cut window's raised-cosine edges before and after a hit
        std::vector<float> joinWeights;      // a cut frame's weight where it joins a reset frame
        /** Any thread but the audio thread; takes a mutex. The tables for `frameSize`. */
        static std::shared_ptr<const Tables> share (int frameSize);
    };
    /** A shared table as the frame's code reads it. */
    struct TableView
    {
        const float* data = nullptr;
        float operator[] (size_t i) const { return data[i]; }
    };

    /** A frame captured at the output frame where it falls, run stage by stage within one hop. */
    struct FrameJob
    {
        int64_t due = 0; // output frame it was captured at: where its output starts
        // The schedule's reads, beside `due` (the per-block check reads only these):
        int stage = 0, stageCount = 0;
        int done = 0, weight = 0;       // schedule units finished and in all
        int64_t centre = 0;             // input frame of its analysis centre
        int64_t resetOnset = INT64_MIN; // the hit a reset frame is centred on
        float transpose = 1.0f, formant = 1.0f;
        double windowSum = 0.0, centroid = 0.0;
        bool cut = false, moveFormants = false;
        // A frame after a hit (not a reset frame): the frame index where its cut window's rise
        // ends, from whose foot on its synthesis weighs it once more (see weighAroundHits); 0 for
        // none.
        int riseEnd = 0;
        // A frame before a hit (not a reset frame): the frame index where its cut window has
        // fallen to 0, up to which its synthesis weighs it once more; noFall for none.
        int fallEnd = noFall;
        // Its synthesis window is the transposing one (toneGate), which keeps a partial moved by
        // whole bins from wobbling in pitch, instead of the one centred on the frame (gate).
        bool toneWindow = false;
        // Above maxToneWindowRate, the slot its output from the frame's middle on waits in (see
        // Tail); -1 for none.
        int tail = -1;
        bool scaleHits = false; // a transposing reset frame: its hit is scaled, not moved
        // A frame cut around a hit (not a reset frame): its low band may be read through the whole
        // window (see chooseLowBand); `narrow` then holds that read where it is not in the ring.
        bool lowWhole = false;
        // Its input is still in the input ring, and its analysis windows it from there (a reset
        // frame's into `time`, which its later stages read again); only appends that would
        // overwrite it copy it into `time` first.
        bool inRing = false;
        // A reset frame's windowed input over its hit's first span, per channel: its energy, and
        // the highest energy of a short window (about 1 ms) in it.
        double sourceHitEnergy[maxChannels] = {};
        double sourceHitPeak[maxChannels] = {};
        // A scaled hit's: the same span's energy in short blocks.
        double sourceHitBlocks[maxChannels][hitBlocks] = {};
        // Its windowed input's energy per block of the span before the hit (see holdBeforeHit).
        double sourcePreHitBlocks[maxChannels][preHitBlocks] = {};
        FftwArray<float> cutWindow;         // its window when cut around onsets
        std::vector<FftwArray<float>> time; // windowed input per channel, zero-phase order, unless inRing
        // Scaling a hit down: the input through the window narrowed by the transpose, per channel,
        // read in the frame's own stages; channels read so far.
        // A frame cut around a hit instead holds there its input through the whole window.
        std::vector<FftwArray<float>> narrow;
        int narrowRead = 0;
        uint64_t serial = 0; // its capture's number: names a cut window's narrowed copy
        bool scalesDown() const { return scaleHits && transpose < 1.0f; }
        bool scalesUp() const { return scaleHits && transpose > 1.0f; }
        bool reset() const { return resetOnset != INT64_MIN; }
    };

    /** What the synthesis stages of one frame share. */
    struct SynthesisState
    {
        float transpose = 1.0f, formant = 1.0f;
        // Output bins below `cleared` hold the frame's sums, the rest are stale; once the peak loop
        // is done, the bins from `reached` on are zero.
        int cleared = 0, reached = 0;
        bool moveFormants = false, resetFrame = false, scaleHits = false, toneWindow = false;
        double meanTranspose = 1.0, onsetOffset = 0.0, hopLength = 0.0, intendedPower = 0.0;
        double centroid = 0.0; // the frame's window's
        double toneLag = 0.0;  // see weighToneLag
        int64_t centreStep = 0, outputStep = 0;
        int steadyCount = 0;             // peaks that are steady partials
        bool othersFollowSteady = false; // the other peaks take the steady partials' envelope too
        bool lineDrawn = false;          // the envelope being made needs its smoothing stage
        bool steadyDrawn = false;        // this frame drew a steady partials' envelope
        // A hit's reset frame, and a frame cut around a hit, keep the steady partials and their
        // envelope of the frame before: drawn through the hit, the envelope would follow its noise
        // and scale the partials under it with it. A whole window past the hit reads none of its
        // noise and draws its own: held there, the older envelope stepped the notes' gains where
        // the frames let it go (a chord a fourth up carried 0.1-0.4 dB more besides its notes
        // between hits at rates 1-2).
        bool heldSteady = false;
        double hitPower = 0.0, scaledPower = 0.0; // a hit scaled up: its regions' power, before and after
        float hitLevel = 1.0f;                    // the gain that gives the scaled hit that power
        // A reset frame's split: the scales that give the powers before and after the onset per
        // unit of window.
        float afterScale = 0.0f, beforeScale = 0.0f;
        double afterTotal = 0.0;                   // the power after the onset, all bins
        float hitPeriod = 0.0f;                    // a scaled hit's: the mean period (frames) of what sounds after it
        double risenPower = 0.0, otherPower = 0.0; // the classification's sums after the onset, so far
    };

    // A hop holds one regular frame and at most two reset frames; a staged priming holds the
    // latency's three hops of them until its last stage span.
    static constexpr int maxJobs = 9;
    static constexpr int peakParts = 2;            // the peak search, then the regions the peaks own
    static constexpr int synthesisParts = 8;       // the peak loop is cut into this many stages
    static constexpr int resetSynthesisParts = 16; // a reset frame's (see cutPeakLoop)
    static constexpr int steadinessParts = 4;      // the peaks' frequencies and steadiness, by ranges of peaks
    // The peaks' levels, then the steady partials' envelope and that of all peaks, each drawn and smoothed.
    static constexpr int envelopeParts = 5;
    // The stages of a reset frame, cut so that none costs much more than one transform: per
    // channel, the hit split is a transform then a pass, the narrowed analysis its input's read
    // (after stages making the narrowed window), the whole transform, then the split one with its
    // pass, the scaled hit's return two transforms then its blend; the hit's level, its scaling and
    // the gain undoing its scaled window run in ranges of the output bins or of the frame.
    static constexpr int hitSplitSteps = 2, narrowedSteps = 3, hitInverseSteps = 3;
    static constexpr int narrowWindowParts = 4; // the narrowed window is made in ranges of the frame
    static constexpr int hitLevelParts = 3, hitScaleParts = 6, hitCorrectionParts = 2;
    // The bins' classification: the window's sums before and after the hit, then the bins in two
    // ranges. Per channel, the return to time joined to the pre-hit part and the scaled hit, then
    // held to the source's level before the hit, then after it, before the overlap-add.
    static constexpr int hitClassifyParts = 3, hitJoinSteps = 3;
    static constexpr int scheduleStride = 16;        // output frames between checks of the work owed
    static constexpr float normFloor = 0.075f;       // lowest window-sum divisor (of 1.5 in steady state)
    static constexpr double maxToneWindowRate = 1.5; // input frames per output frame (see captureFrame)
    /** Above maxToneWindowRate a transposing frame's output reaches hits its input does not show
        yet. Its output from its middle on (and its window's share of the normalisation there) waits
        in a slot until the frame two hops on is captured, when every hit that sounds there is known,
        and then joins the output, cut before the first of them as a frame that saw the hit would
        have been (see addTails). */
    struct Tail
    {
        int64_t due = 0;      // the frame's
        bool waiting = false; // claimed and not yet added
        bool stored = false;  // the frame has finished: its part is in tailOutput
    };
    static constexpr int tailSlots = 4; // a frame waits two hops; one more while the next is captured
    std::array<Tail, tailSlots> tails{};
    std::vector<FftwArray<float>> tailOutput; // [slot * channels + channel], N/2 frames each
    int claimTail();
    /** Adds the parts that have waited until the output frame now (all of them with `all`). */
    void addTails (bool all);
    void addTail (int slot);

    void releaseAll();
    void append (const float* const* inputs, int count);
    int quietRun (int limit, bool captures) const;
    void readOutput (float* const* outputs, int offset, int count);
    int64_t mappedInput (int64_t output) const;
    double mapValue (int64_t output) const;
    void anchorMap (int64_t output, double input, double rate);
    bool visible (const Onset& onset) const { return onset.known <= visibleLimit; }
    enum class StageKind
    {
        analyse,
        power,
        peaks,
        hitSplit,
        hitClassify,
        narrowed,
        begin,
        steadiness,
        envelope,
        synthesis,
        keepPower,
        hitLevel,
        hitScale,
        preHit,
        hitCorrection,
        hitInverse,
        inverse,
        hitJoin,
        overlapAdd
    };

    void captureFrame (int64_t centre, int64_t resetOnset);
    /** Whether a frame falling at output frame `due` sounds over a hit (a reset frame's or a hit's
        placed and visible). */
    bool nearHit (int64_t due) const;
    StageKind stageKind (const FrameJob& job, int stage, int& item) const;
    int stageTotal (const FrameJob& job) const;
    void runDueStages();
    void runStage (FrameJob& job);
    void finishFrame (FrameJob& job);
    int stageWeight (const FrameJob& job, int stage) const;
    int64_t lastStageAt (const FrameJob& job) const;
    int ringAddFrom (const FrameJob& job) const;
    int64_t owedWork() const;
    int64_t scheduleStart (const FrameJob& job) const;
    int64_t owedBy (int64_t start, int64_t last, int weight) const;
    void keepCredit (const FrameJob& job);
    int64_t onsetStart (int64_t position) const;
    void scheduleOnsets();
    void dropOldOnsets (int64_t centre);
    /** Writes the frame's window into `shaped` where it is cut (and says so). */
    bool buildWindow (int64_t analysisCentre, int64_t skipOnset, float* shaped, double& windowSum, double& centroid,
                      int& riseEnd, int& fallEnd);
    void findPeaks (const FrameJob& job, int part);
    /** A cut frame's low peaks: its own, and the last frame's where its wider lobes merged them. */
    int keepLowPeaks (int low, float threshold);
    /** Flags (peakFlags, 1 for a peak) below `low`: the bins between two close peaks become
        peaks too (2), and the last frame's two merged into one are kept. */
    void sharedLowBins (const FrameJob& job, int low);
    /** Bins below which a peak need only top its nearest neighbours: low chords' notes lie closer
        than two bins plus a lobe. */
    int closePeakBins() const { return frameSize / 128; }
    /** A frame cut around a hit: its input through the whole window, into `beforeSpectrum` (a
        reset frame's split, free in any other frame: frames run one after another). */
    void analyseLowWhole (FrameJob& job, int ch);
    /** Below closePeakBins, a cut frame takes its whole window's spectrum where its hit adds little. */
    void chooseLowBand (const FrameJob& job);
    /** Whether the whole window's read of the band below `low` holds two notes or more. */
    bool severalLowNotes (int low) const;
    /** The frames' centres' distance as bin k's phases were read: a band read through the whole
        window is centred on the frame. */
    double hopAt (int k) const
    {
        return (double)synth.centreStep + (k < lowWholeEnd ? 0.0 : synth.centroid)
               - (k < previousLowWholeEnd ? 0.0 : previousCentroid);
    }
    /** estimateFrequencies over peaks [firstPeak, endPeak), each with its band's hop. */
    void estimateFrequenciesByBand (int firstPeak, int endPeak);
    void readFrame (const float* ring, const float* w, int64_t start, float* time);
    void keepOverwrittenInput (int64_t end);
    void analyse (FrameJob& job, int ch);
    void measurePower (const FrameJob& job);
    int onsetIndex (const FrameJob& job) const;
    void silenceBeforeOnset (const FrameJob& job, float* time) const;
    void transformAfterHit (const FrameJob& job, int ch);
    void splitAtHit (int ch);
    void markHitBins (const FrameJob& job, int part);
    /** In a reset frame: whether the sound at bin k goes on through the hit at its own level;
        `chordNote`: k is a note of a close low chord, whose level the frame reads less surely. */
    bool goesOnThroughHit (int k, bool chordNote) const;
    /** Cuts the frame's peak loop into its parts (synthesisCut), each about the same work. */
    void cutPeakLoop();
    /** The stages a frame's peak loop is cut into. */
    static int peakLoopParts (const FrameJob& job) { return job.reset() ? resetSynthesisParts : synthesisParts; }
    /** The gain that keeps such a sound's level after the hit at its level before it. */
    float heldLevel (int k) const;
    /** Sets peakOmega of peaks [firstPeak, endPeak) from the frame's spectra and the last frame's. */
    void estimateFrequencies (int firstPeak, int endPeak, double hopLength, int64_t centreStep);
    double parabolaOffset (int k) const;
    void markSteadyPeaks (bool resetFrame, int firstPeak, int endPeak);
    void beginSynthesis (const FrameJob& job);
    void weighSteadiness (int part);
    void computeEnvelope (int part);
    void synthesise (int firstPeak, int endPeak);
    void clearSynthesis (int end);
    /** Peak i, a bin shared by two close notes: the part of it each note's peak accounts for
        turned with that note, the rest with the nearer one. */
    void synthesiseSharedBin (int i);
    /** Output frames: lagShare of those by which a transposed frame near a hit (the centred window,
        or cut before the hit) weighs its partials earlier than a transposing frame; 0 for any other
        frame (see toneLagTurn). */
    double weighToneLag (const FrameJob& job);
    /** The turn by synth.toneLag frames of a partial moved by `shift` bins from `sourceBin`, towards
        where the transposing window's frames carry it. */
    Complex toneLagTurn (int shift, double sourceBin) const;
    /** Whether peak i is a bin two close notes share (see sharedLowBins). */
    bool isSharedPeak (int i) const
    {
        return i < peakCount && peakBins[(size_t)i] < sharedEnd && sharedBin[(size_t)peakBins[(size_t)i]] != 0;
    }
    void keepFramePower (bool resetFrame, double intendedPower);
    bool regionCarriesHit (int peak) const;
    /** Makes the job's narrowed window up to frame index `end` (the frame size for all of it). */
    void makeNarrowWindow (const FrameJob& job, int end);
    void captureNarrowed (FrameJob& job, int ch);
    void analyseNarrowed (FrameJob& job, int ch, int step);
    template<typename Body>
    void forHitRegions (const FrameJob& job, int part, int parts, Body&& body) const;
    void measureHitLevel (const FrameJob& job, int part);
    void scaleHitRegions (const FrameJob& job, int ch, int part);
    void makeHitFade (const FrameJob& job);
    void makeHitCorrection (const FrameJob& job, int part);
    void hitToTime (const FrameJob& job, int ch, int step);
    /** A reset frame's source figures for one channel, from its windowed input in `time`. */
    void measureSourceHit (FrameJob& job, int ch);
    struct HitSpan
    {
        double energy = 0.0, peak = 0.0; // over a hit's first span, and in its loudest millisecond
        double lead = 0.0;               // the loudest millisecond centred before the hit
        double loudest() const { return std::max (peak, lead); }
    };
    /** The figures of a frame (zero-phase order) over its hit's first span, times `scale`; the
        milliseconds as heard where the frame sounds alone (over its window), from peakStart up
        to frame index `end`. */
    HitSpan hitSpanFigures (const FrameJob& job, const float* time, double scale, int end);
    /** Fills heardWeights for the job's window, which hitSpanFigures and holdLoudestMillisecond read. */
    void weighHeard (const FrameJob& job);
    /** A frame's squares (zero-phase order) times heardWeights over frame indices [start, end),
        from peakStart, into heardSquares (returned). */
    const float* squaresHeard (const float* time, int start, int end);
    /** Frame indices [peakStart, peakEnd) over which a hit's loudest millisecond is looked for. */
    int peakStart (const FrameJob& job) const;
    int peakEnd (const FrameJob& job) const;
    /** A frame cut around a hit: its output weighed once more where it joins the reset frame. */
    void weighAroundHits (const FrameJob& job, float* time) const;
    /** The frame indices [from, to) where a join weight may be below 1 (empty for none). */
    void weighedSpan (const FrameJob& job, int& from, int& to) const;
    /** The weights weighAroundHits gives a cut frame's indices [from, to) (1 away from its cuts),
        into out[0, to - from): the rise's, times the fall's where both reach. */
    void joinWeightsOver (const FrameJob& job, int from, int to, float* out) const;
    void capHitLevel (const FrameJob& job, int ch, float* time);
    /** Takes what a reset frame's hit has over its source's loudest millisecond down where it is. */
    void holdLoudestMillisecond (const FrameJob& job, int ch, float* time);
    void measureSourceBlocks (FrameJob& job, int ch) const;
    /** A reset frame's windowed input (zero-phase order): its energy per block before the hit. */
    void measureSourcePreHit (FrameJob& job, int ch, const float* time) const;
    /** Takes a reset frame's output (zero-phase order, a factor N from the transforms) down to its
        source's energy per block before the hit, where it carries more. */
    void holdBeforeHit (const FrameJob& job, int ch, float* time) const;
    /** The frame index where the blocks before a reset frame's hit end: its onset. */
    int preHitEnd (const FrameJob& job) const;
    /** The sum of squares of a frame (zero-phase order) over frame indices [from, to). */
    double frameSquares (const float* time, int from, int to) const;
    /** time *= 1 + hitFade * (gain + slope * (n - from) - 1) over frame indices [from, to). */
    void rampFrame (float* time, int from, int to, float gain, float slope) const;
    /** The first frame index where the hit's fade is not 0 (up to the hit's own index). */
    int fadeStart (const FrameJob& job) const;
    void measureHitPeriod();
    /** Gives a scaled hit (`hit`, zero-phase order) its source's course over its first span, what
        the rest of the frame (`rest`) leaves of it. */
    void shapeScaledHit (const FrameJob& job, int ch, const float* rest, float* hit) const;
    /** time = before + hitFade * (time - before), times `gain` where given, over the frame in
        zero-phase order: a reset frame's pre-hit part up to its hit. */
    void fadeFromBefore (float* time, const float* before, const float* gain) const;
    /** A reset frame's channel in time: step 0 joins it to its pre-hit part (and scaled hit),
        step 1 holds it to the source's level before the hit, step 2 after it. */
    void joinAtHit (FrameJob& job, int ch, int step);
    void overlapAdd (FrameJob& job, int ch);

    int channelCount = 0;
    int frameSize = 0, hop = 0, bins = 0;
    int ringSize = 0, outputRingSize = 0;
    int gridOffset = 0;        // output frame (after a reset) of the first frame, below one hop
    double gridFraction = 0.0; // the offset as a share of the hop
    float transpose = 1.0f, formant = 1.0f;
    double formantBase = 200.0 / 44100.0;

    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
    // A cut frame's low band through the whole window (see analyseLowWhole): the windowed frame
    // filtered and taken every lowStep-th frame index, its transform, the plan of that transform,
    // and per low bin the gain that undoes the filter.
    static constexpr int lowStep = 8;
    fftwf_plan lowPlan = nullptr;
    FftwArray<float> lowTime;
    FftwArray<fftwf_complex> lowSpectrum;
    FftwArray<Complex> lowGains;
    double wholeSquares = 0.0;                         // the whole window's sum of squares
    KVSpectralEnvelope::Transforms envelopeTransforms; // on timeBuffer and envelopeSpectrum
    std::shared_ptr<const Tables> tables;

    // The window (a frame cut around onsets keeps its own), the hit fade and the envelope's lifter.
    // The synthesis window is the window times `gate`, zero over a frame's first hop: a frame's
    // output is first read a hop after it falls, so its work can be spread over that hop at no
    // cost in latency.
    TableView window, gate;
    FftwArray<float> hitFade, lifter;
    int lifterKept = 0; // quefrencies the lifter keeps: the envelope's cepstrum is needed below only
    static constexpr int offsetSteps = 64;
    TableView offsetGains;            // gain undoing the overlap-add loss of a residual frequency, per 1/128 bin
    TableView normWeight, gateScaled; // see Tables
    TableView toneGate, toneNormWeight, toneGateScaled, toneOffsetGains;
    static constexpr int cutTaper = 32;      // the raised-cosine edge of a hit's fade in its reset frame
    static constexpr int cutPreTaper = 128;  // the falling edge of a window cut before a hit
    static constexpr int cutPostTaper = 128; // the rising edge of a window cut after a hit
    static constexpr int joinSpan = 512;     // frames over which a cut frame is weighed in or out
    static constexpr int noFall = 1 << 30;   // a fallEnd past any frame: no cut before a hit
    TableView cutFall, cutRise, joinWeights; // see Tables
    FftwArray<float> timeBuffer;
    // The output's normalising gains over a run of it (at most a hop), or a cut frame's join
    // weights while its window sum is added: each use fills it and reads it in one call.
    FftwArray<float> gainScratch;
    FftwArray<fftwf_complex> envelopeSpectrum;
    std::vector<FftwArray<float>> inputRing, outputRing;
    FftwArray<float> normRing;
    std::vector<FftwArray<fftwf_complex>> spectrum, previousSpectrum, synthesis;
    // In a reset frame: the part of the frame before the hit, analysed and synthesised.
    std::vector<FftwArray<fftwf_complex>> beforeSpectrum, beforeSynthesis;
    // In a transposing reset frame: the hit regions scaled in frequency (whole and pre-hit part)
    // and, per channel, the scaled hit back in time; per frame index the gain that gives a hit
    // scaled up back the window the overlap-add divides by.
    std::vector<FftwArray<fftwf_complex>> hitSynthesis, hitBeforeSynthesis;
    std::vector<FftwArray<float>> hitTime;
    FftwArray<float> hitCorrection;
    // A reset frame's 1 / window^2 from peakStart to peakEnd (under a hop): what the overlap-add
    // gives its squares where it sounds alone (see weighHeard).
    FftwArray<float> heardWeights;
    // An uncut window's sums before and after the onset index windowSumsOnset (or -1): a reset
    // frame's hit lies at its centre, so each one's sums are the last one's.
    int windowSumsOnset = -1;
    double windowSumsBefore = 0.0, windowSumsAfter = 0.0;
    int heardWeightsOnset = -1;    // the onset index heardWeights hold an uncut window's weights for, or -1
    FftwArray<float> heardSquares; // a frame's squares times those weights (see squaresHeard)
    // Scaling down: the frame analysed through its window narrowed by the transpose (whole and
    // pre-hit part), and that window. Uncut frames at one transpose share it (key 0); a cut
    // one's is its own (key: its capture's serial). A transpose of 0 marks none made.
    std::vector<FftwArray<fftwf_complex>> narrowSpectrum, narrowBefore;
    FftwArray<float> narrowWindow;
    uint64_t narrowWindowKey = 0, captureSerial = 0;
    float narrowWindowTranspose = 0.0f;
    // A window being made in parts: whose (key and transpose), and up to which frame index.
    uint64_t narrowPartKey = 0;
    float narrowPartTranspose = 0.0f;
    int narrowPartEnd = 0;
    // Each peak's synthesis phasor per channel ([peak * channels + channel]); per bin, the peak of
    // this frame that set its phase, or -1 where none did (cleared as each frame's synthesis
    // begins): a bin holds one 16-bit index instead of a phasor per channel, so the peak loop and
    // each frame's clearing write few bytes (peaks lie 3 bins apart at least, and a frame is at
    // most maxFrameSize long, so every index fits).
    FftwArray<Complex> phasor, previousPhasor;
    FftwArray<int16_t> owner, previousOwner;
    FftwArray<float> power, previousPower;
    // The smoothed envelopes of the steady partials and of all peaks, as amplitudes (e^(E/2) of
    // the ln-power envelope E; 1 where flat): a formant gain is the ratio of two of them.
    FftwArray<float> envelope, fullEnvelope;
    FftwArray<int> peakBins, regionStart;
    // The peaks each part of the peak loop runs: part p runs [synthesisCut[p], synthesisCut[p + 1]).
    int synthesisCut[resetSynthesisParts + 1] = {};
    FftwArray<int> lowPeaks; // the last frame's peaks below closePeakBins (see keepLowPeaks)
    int lowPeakCount = 0;
    // Below closePeakBins: the last frame's maxima (see sharedLowBins), and this frame's flag per
    // bin for a bin shared by two close notes' lobes, set below sharedEnd (0 for none).
    FftwArray<int> lowMaxima;
    int lowMaximaCount = 0;
    FftwArray<unsigned char> sharedBin;
    int sharedEnd = 0;
    static constexpr float mergedFloor = 1.0f / 16.0f;     // -12 dB: a merged note's bin against the maximum (power)
    static constexpr int sharedGap = 3;                    // the farthest apart two peaks share the bins between them
    FftwArray<double> peakOmega;                           // each peak's frequency, radians per sample
    FftwArray<unsigned char> peakSteady;                   // each peak's flag: a steady partial, not noise or a hit
    FftwArray<float> peakLevel;                            // each peak's ln power, for the envelopes
    FftwArray<unsigned char> peakStandsOut;                // each peak's flag: no side lobe, not too faint
    FftwArray<unsigned char> peakFlags;                    // each bin's flag: a peak (the search's scratch)
    FftwArray<unsigned char> peakCarriesHit;               // each peak's flag: a scaled hit's region
    FftwArray<unsigned char> peakReachesGoOn;              // each peak's flag: may reach the go-on test
    FftwArray<unsigned char> steadyRun, previousSteadyRun; // frames a peak at this bin has been steady
    FftwArray<float> afterPower, beforePower;
    FftwArray<float> binGains; // a region's gains in synthesis, so that its loops over the bins vectorise
    FftwArray<unsigned char> hitBins;
    std::array<FrameJob, maxJobs> jobs;
    int firstJob = 0, jobCount = 0;
    // The slot of the frame that finished last, -1 once a capture took its buffers: still in the
    // cache, they are swapped into the next frame's slot, so a running stretcher keeps touching the
    // same few buffers instead of cycling through every slot.
    int warmSlot = -1;
    int64_t nextStageCheck = 0;          // output frame at which the schedule is next consulted
    int primingSpan = 0;                 // output frames before the latency's end over which its frames run
    int64_t* workTally = nullptr;        // see setWorkTally
    int64_t* captureReadTally = nullptr; // see setCaptureReadTally
    int64_t* goOnTally = nullptr;        // see setGoOnTally
    int64_t hitFrameCount = 0;           // see hitFrames
    /** A frame that finished before its last stage: the schedule still counts its work as done. */
    struct Credit
    {
        int64_t start = 0, last = 0;
        int weight = 0;
    };
    std::array<Credit, maxJobs> credits{};
    int creditCount = 0;
    SynthesisState synth;

    int peakCount = 0;
    int64_t inputCount = 0, outputCount = 0;
    // Time map: input count mapIn + floor(mapFraction + (j - mapOut) * mapRate) belongs at output
    // frame j. The fraction carries a re-anchor's exact position, so chained re-anchors do not
    // round the played position away.
    int64_t mapOut = 0, mapIn = 0;
    double mapFraction = 0.0, mapRate = 0.0;
    int64_t visibleLimit = 0; // onsets reported up to this input count are visible to the frame
    int64_t previousCentre = 0, previousOutput = 0;
    int64_t lastResetStart = INT64_MIN / 2; // output frame of the last reset frame
    int resetPart = -1, resetOffset = 0;    // where a reset in parts stands; -1 for none under way
    double previousCentroid = 0.0;
    float currentPowerScale = 1.0f, previousPowerScale = 1.0f; // power per unit of window: power * scale
    float previousTranspose = 1.0f;
    // Bins below which this frame's and the last one's spectra were read through the whole window
    // though cut around a hit (see chooseLowBand). Their power is kept per unit of the cut window
    // as the other bins' (so peaks, steadiness and envelopes read one spectrum); what that takes
    // off the power the synthesis carries is lowPowerExcess.
    int lowWholeEnd = 0, previousLowWholeEnd = 0;
    double lowPowerExcess = 0.0;
    // The last hit's band below closePeakBins: its level after the onset over that before it, per
    // unit of window (HUGE_VAL with nothing before it).
    double hitLowRise = HUGE_VAL;
    bool havePrevious = false;
    bool steadyEnvelopeKept = false;      // `envelope` holds the last frame's steady partials' envelope
    int64_t lastHitInput = INT64_MIN / 2; // input frame of the last reset frame's hit

    KVOnsetDetector detector;
    static constexpr int maxOnsets = 512;
    std::array<Onset, maxOnsets> onsets{};
    int onsetCount = 0;
    int firstPending = 0; // onsets before it have had their reset frame (or passed)
};

#pragma once

#include "engine/base/KVAtBlock.h"
#include "shared/KVGlobal.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/vek/LatestValue.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

/**
    One track's map: the per-track settings and the per-slice values of the five slice units.
    The first eleven fields and the slices persist; the rest is derived at run time by the track
    and the sample loader. Written only under the track's locks or the processor's callback lock.
*/
struct KVPlayheadTrackBase
{
    static constexpr int maxSlices = 64;

    /** One slice's values, six bytes in this order. */
    struct Slice
    {
        uint8_t index;   // the slice's own number; never changed
        uint8_t target;  // Re-arrange: the slice whose audio plays in this one's place
        bool reverse;    // Reverse
        uint8_t density; // Density: 0 off, 1-5 index into KVGlobal::densityFactors
        uint8_t volume;  // Volume: 0-100, linear gain volume / 100
        int8_t pitch;    // Pitch: semitones -12..12

        bool operator== (const Slice&) const = default;
    };

    static_assert (sizeof (bool) == 1);

    /** Any thread. The neutral slice i: its own target, forward, no density, default volume, no pitch. */
    static constexpr Slice defaultSlice (int i)
    {
        return { (uint8_t)i, (uint8_t)i, false, 0, KVGlobal::defaultVolume, 0 };
    }

    /** Any thread. The 64 neutral slices. */
    static constexpr std::array<Slice, maxSlices> defaultSlices()
    {
        std::array<Slice, maxSlices> s{};
        for (int i = 0; i < maxSlices; ++i)
            s[(size_t)i] = defaultSlice (i);
        return s;
    }

    KVSlicerMode slicerMode = KVSlicerMode::slices16;
    KVTrackFactor trackFactor = KVTrackFactor::x1;
    KVPitchMode pitchMode = KVPitchMode::pitchOnly;
    uint16_t pitchScale = 4;
    int8_t pitch = 0;
    bool trim = false;
    int16_t offset = 0;
    bool solo = false;
    bool mute = false;
    uint8_t volume = KVGlobal::defaultVolume;
    int8_t pan = 0;
    std::array<Slice, maxSlices> slices = defaultSlices();

    int32_t sliceCount = 16;
    int32_t offsetRange = 16;
    int64_t hostSliceLength = 0;
    int64_t fileSliceLength = 0;
    uint64_t fileLoopLength = 0;
    int64_t fileLength = 0;
    uint8_t fileChannels = 0;
    uint8_t currentSlice = 0;
    uint8_t segment = 0;
    uint8_t segmentCount = 2;
    double rateRatio = 1.0;

    /** The slice count in use, kept within 1-64 whatever the map holds. Any thread. */
    int usedSlices() const noexcept { return juce::jlimit (1, maxSlices, (int)sliceCount); }

    /** Any thread. The map record (settings and the slices in use) as base-64 text (KVTrackRecord). */
    juce::String serialize() const;
    /** Any thread. Reads a map record of the given format version into this map; text that does not
        decode changes nothing, a short record only the fields it holds (KVTrackRecord). */
    void deserialize (const juce::String& text, uint8_t version);
};

/**
    The transport and shared state sheet of the engine: host format, tempo, step and loop
    lengths in samples, positions, resync requests and the six track maps. Read every block by
    the render; the live one is written by the render and, under the callback lock, by the
    transport's setters and the processor following its host. The export renders a copy of its
    own, which its render thread then writes alone.

    The reads are plain loads: exact on the render's thread or under the callback lock, a recent
    value anywhere else. The writes are named after what moves the transport; each says its thread.
*/
class KVPlayheadBase
{
public:
    static constexpr uint8_t stoppedStep = 255;
    static constexpr int numTracks = 6;

    // Any thread (see the class comment). The host's format.
    double getSampleRate() const noexcept { return sampleRate; }
    int32_t getBlockSize() const noexcept { return blockSize; }
    uint8_t getMainChannels() const noexcept { return mainChannels; }
    uint8_t getTrackChannels (size_t t) const noexcept { return trackChannels[t]; }

    // Any thread. The lengths derived from rate, tempo, quantization and range (updateLengths).
    int64_t getLoopLength() const noexcept { return loopLength; }
    int64_t getRangeLength() const noexcept { return rangeLength; }
    int64_t getRangeStart() const noexcept { return rangeStart; }
    int64_t getRangeEnd() const noexcept { return rangeEnd; }
    int64_t getStepLength() const noexcept { return stepLength; }
    double getBarLength() const noexcept { return barLength; }
    double getBeatLength() const noexcept { return beatLength; }
    double getStepLengthExact() const noexcept { return stepLengthExact; }
    double getLoopLengthExact() const noexcept { return loopLengthExact; }

    // Any thread. Where the transport stands: the host's position at the block's start, where the
    // render expects the next block to start, the loop position and the step playing.
    int64_t getPosition() const noexcept { return position; }
    int64_t getExpectedPosition() const noexcept { return expectedPosition; }
    int64_t getLoopPosition() const noexcept { return loopPosition; }
    uint8_t getCurrentStep() const noexcept { return currentStep; }

    // Any thread. The resyncs the setters ask the render for at its next block.
    bool wantsTempoResync() const noexcept { return tempoResync; }
    bool wantsQuantizationResync() const noexcept { return quantizationResync; }
    bool wantsRangeResync() const noexcept { return rangeResync; }
    /** Any thread. Old over new tempo of the host's tempo changes since the last block while
        synced: unless the host's position jumps, the sequencer moves the loop position by it, so
        that it keeps its place in the bar as the host's beats do. */
    double getSyncedTempoRatio() const noexcept { return syncedTempoRatio; }
    /** Any thread. The host's loop cycle in its samples, [start, end), while it reports one and is
        synced; end at or below start when none. The sequencer wraps there itself and primes the
        tracks for the cycle's start before the host jumps back. */
    int64_t getHostCycleStart() const noexcept { return hostCycleStart; }
    int64_t getHostCycleEnd() const noexcept { return hostCycleEnd; }

    // Any thread. The transport's settings (the setters of KVPlayhead write them).
    bool isSyncedToHost() const noexcept { return syncToHost; }
    bool isPlaying() const noexcept { return playing; }
    double getTempo() const noexcept { return tempo; }
    KVQuantization getQuantization() const noexcept { return quantization; }
    juce::Range<double> getRange() const noexcept { return range; }
    double getRangeGrid() const noexcept { return rangeGrid; }

    /** Any thread; written only under the track's locks or the callback lock. Track t's map. */
    KVPlayheadTrackBase& getMap (size_t t) noexcept { return tracks[t]; }
    const KVPlayheadTrackBase& getMap (size_t t) const noexcept { return tracks[t]; }
    /** Any thread, as getMap. The six maps in track order. */
    const std::array<KVPlayheadTrackBase, numTracks>& getMaps() const noexcept { return tracks; }

    /** Under the callback lock, while the host prepares (or before a render of a copy starts). */
    void setRateAndBlock (double newSampleRate, int32_t newBlockSize) noexcept
    {
        sampleRate = newSampleRate;
        blockSize = newBlockSize;
    }
    /** As setRateAndBlock. The main bus's channels (0-2; 0: no main bus). */
    void setMainChannels (uint8_t channels) noexcept { mainChannels = channels; }
    /** As setRateAndBlock. The channels track t renders (0-2). */
    void setTrackChannels (size_t t, uint8_t channels) noexcept { trackChannels[t] = channels; }
    /** Before a render starts, on the thread that renders: tempo and quantization as given,
        without scaling positions or telling anyone, and the lengths derived from them. */
    void setRenderTempo (double newTempo, KVQuantization newQuantization) noexcept
    {
        tempo = newTempo;
        quantization = newQuantization;
        updateLengths();
    }

    /** The render's thread, or under the callback lock. The host's position at this block's start. */
    void setHostPosition (int64_t hostPosition) noexcept { position = hostPosition; }
    /** As setHostPosition. The host moved on by n samples since the last block's start. */
    void advancePosition (int64_t n) noexcept { position += n; }
    /** As setHostPosition. A host counting in beats: its position, and the one expected moved with
        the tempo when it changed from `tempoBefore`. */
    void followHostBeats (int64_t hostPosition, double tempoBefore) noexcept
    {
        position = hostPosition;
        if (tempo != tempoBefore)
            expectedPosition = (int64_t)std::floor ((double)expectedPosition * tempoBefore / tempo);
    }
    /** As setHostPosition. The host's loop cycle this block; end at or below start for none. */
    void setHostCycle (int64_t start, int64_t end) noexcept
    {
        hostCycleStart = start;
        hostCycleEnd = end;
    }
    /** The render's thread, or under the callback lock. Back to the start: position 0, expected
        there, the loop at the range start. */
    void rewind() noexcept
    {
        position = 0;
        expectedPosition = 0;
        loopPosition = rangeStart;
    }
    /** The render's thread: a copy of the transport the caller renders itself (the export) starts
        or stops without listeners. The live transport plays through KVPlayhead's setters. */
    void setRenderPlaying (bool shouldPlay) noexcept { playing = shouldPlay; }

    /** The render's thread. The loop position moves to `p`. */
    void moveLoopTo (int64_t p) noexcept { loopPosition = p; }
    /** The render's thread. The loop position moves on by n samples. */
    void advanceLoop (int64_t n) noexcept { loopPosition += n; }
    /** The render's thread. The step playing; stoppedStep while stopped. */
    void setCurrentStep (uint8_t step) noexcept { currentStep = step; }
    /** The render's thread. The next block is expected n samples after this one's start. */
    void expectNextAfter (int64_t n) noexcept { expectedPosition = position + n; }
    /** The render's thread. The expected position moves by `shift` (the host jumps back with its cycle). */
    void shiftExpectedPosition (int64_t shift) noexcept { expectedPosition += shift; }
    /** The render's thread. The resyncs asked for are done. */
    void clearResyncRequests() noexcept { tempoResync = quantizationResync = rangeResync = false; }
    /** The render's thread. The host's tempo changes so far are followed. */
    void clearSyncedTempoRatio() noexcept { syncedTempoRatio = 1.0; }

    /** Derives bar, beat, step, loop and range lengths from rate, tempo, quantization and range.
        Any thread holding the callback lock (or before the audio runs). */
    void updateLengths();

protected:
    void updateStepAndLoopLengths();
    void updateRangeLengths();

    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    uint8_t mainChannels = 0;
    std::array<uint8_t, numTracks> trackChannels{};
    int64_t loopLength = 0;
    int64_t rangeLength = 0;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    int64_t stepLength = 0;
    int64_t position = 0;
    int64_t expectedPosition = 0;
    int64_t loopPosition = 0;
    uint8_t currentStep = 0;
    bool tempoResync = false;
    bool quantizationResync = false;
    bool rangeResync = false;
    double syncedTempoRatio = 1.0;
    int64_t hostCycleStart = 0;
    int64_t hostCycleEnd = 0;
    double barLength = 0.0;
    double beatLength = 0.0;
    double stepLengthExact = 0.0;
    double loopLengthExact = 0.0;
    std::array<KVPlayheadTrackBase, numTracks> tracks{};
    bool syncToHost = true;
    bool playing = false;
    double tempo = 120.0;
    KVQuantization quantization = KVQuantization::eighth;
    juce::Range<double> range{ 0.0, 1.0 };
    double rangeGrid = 0.0625;
};

/**
    The transport with its setters and listener list. Every setter runs under the processor's
    callback lock for its whole body, notification included, so none runs in the middle of a
    block: through `handover` on the render at its next block's start while blocks render (the
    caller never takes that lock then), under the lock on the caller otherwise. Setters fed from
    documents and MIDI clamp their argument to the valid domain.
*/
class KVPlayhead : public KVPlayheadBase
{
public:
    using Listener = KVPlayheadListener;

    /** Message thread (inside the processor's construction). The setters take `callbackLock`, the
        lock the plug-in wrapper holds around every audio callback. */
    explicit KVPlayhead (const juce::CriticalSection& callbackLock);
    /** Message thread. Borrows the callback lock of `owner` (an audio processor), so the engine
        needs no plug-in headers of its own. */
    template<typename Processor, typename = decltype (std::declval<Processor&>().getCallbackLock())>
    explicit KVPlayhead (Processor& owner) : KVPlayhead (owner.getCallbackLock())
    {
    }

    KVPlayhead (const KVPlayhead&) = delete;
    KVPlayhead& operator= (const KVPlayhead&) = delete;

    /** Any thread holding no engine lock but the callback lock; runs at the render's next block
        while it plays. A tempo not finite and positive is ignored, others clamped (KVTempo.h). */
    void setTempo (double newTempo, bool updateLengths);
    /** Any thread, as setTempo. Values above 5 are taken as 5. */
    void setQuantization (KVQuantization newQuantization);
    /** Any thread, as setTempo. Ends are clamped into [0, 1] and ordered; NaN is ignored. */
    void setRange (const juce::Range<double>& newRange, bool notify);
    /** Any thread, as setTempo. */
    void setPlaying (bool shouldPlay);
    /** Any thread, as setTempo. */
    void setSyncToHost (bool sync);
    /** Any thread, as setTempo. */
    void setPerformanceMode (bool on);
    /** Audio thread, under the callback lock: the processor follows its host starting or stopping
        and tells the listeners, as setPlaying does. */
    void followHostPlaying (bool hostPlaying) { storePlaying (hostPlaying); }

    /** What the editor reads of the transport. */
    struct Settings
    {
        bool playing = false;
        bool syncToHost = true;
        bool performanceMode = false;
        double tempo = 120.0;
        KVQuantization quantization = KVQuantization::eighth;
        juce::Range<double> range{ 0.0, 1.0 };
    };
    /** Any thread holding the callback lock, after changing one of those fields itself (the
        processor following its host); every setter publishes its own change. Allocates nothing,
        waits for nothing. */
    void publishSettings() noexcept;
    /** Any thread but the render; takes no lock the render takes. The settings as last published:
        a setter's change is in once it returns. */
    Settings readSettings() const { return published.read(); }

    /** Any thread. The lock the plug-in wrapper holds around every audio callback. */
    const juce::CriticalSection& getCallbackLock() const noexcept { return callbackLock; }
    /** Any thread; written only under the callback lock. The performance mode is on. */
    bool isPerformanceMode() const noexcept { return performanceMode; }
    /** Any thread: calls queue for the message thread; listeners register on the message thread. */
    vek::ListenerList<Listener>& getListeners() noexcept { return listeners; }
    /** Any thread. The render's handover, or null: the setters then take the callback lock on
        their caller. */
    KVBlockHandover* getHandover() const noexcept { return handover; }
    /** Message thread, while no setter runs. Set once by the central model (and cleared before it
        goes); may stay null. */
    void setHandover (KVBlockHandover* blockHandover) noexcept { handover = blockHandover; }

private:
    const juce::CriticalSection& callbackLock;
    bool performanceMode = false;
    vek::ListenerList<Listener> listeners;
    KVBlockHandover* handover = nullptr;

    /** Runs a setter's body under the callback lock: on the render at its next block while it
        plays. By reference, so a setter the render calls itself allocates nothing. */
    template<typename Work>
    void atBlock (const Work& work)
    {
        KVAtBlock::run (handover, callbackLock, std::ref (work));
    }

    void scalePositions (double ratio);
    void storePlaying (bool shouldPlay);

    // The part of a scaled loop position below one sample, carried into the next scaling.
    double loopPositionFraction = 0.0;
    // Written under the callback lock only, so its writers take turns.
    vek::LatestValue<Settings> published;
};

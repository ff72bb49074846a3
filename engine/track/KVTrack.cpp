#include "engine/track/KVTrack.h"

#include "engine/base/KVByteRecord.h"
#include "engine/base/KVSampleCount.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
/** A loop position past the playhead's range, brought back into it as the loop will play it. */
int64_t wrappedIntoRange (const KVPlayheadBase& ph, int64_t q)
{
    if (ph.getRangeStart() < ph.getRangeEnd() && q >= ph.getRangeEnd())
        return ph.getRangeStart() + (q - ph.getRangeStart()) % (ph.getRangeEnd() - ph.getRangeStart());
    return q;
}

using Lock = std::scoped_lock<KVRecursiveMutex>;

/** JUCE's nearest-integer conversion (halves go to the even neighbour). */
int nearest (double v)
{
    return juce::roundToInt (v);
}

/** A seat's latency run in work units (input samples' worth): every output reads and captures
    (`perOutput`, see KVTrack::seatWorkPerOutput), and those from `stagesFrom` on, where the frames
    captured so far owe their stages, add `stageWork` each. Measured at 96 kHz (callgrind, a seat
    made ahead), a stage span's output costs about twenty input samples' reading. */
struct RunWork
{
    static constexpr double stageWork = 16.0;
    double perOutput;
    int64_t stagesFrom;

    /** The work of the run's first `n` outputs. */
    double upTo (int64_t n) const noexcept
    {
        return perOutput * (double)n
               + stageWork * (double)juce::jmax ((int64_t)0, n - juce::jmax ((int64_t)0, stagesFrom));
    }
    /** The work of output `n`. */
    double at (int64_t n) const noexcept { return perOutput + (n >= stagesFrom ? stageWork : 0.0); }
    /** How many outputs from `n` on `units` of work pay for. */
    int owed (int64_t n, double units) const noexcept
    {
        int count = 0;
        for (; count < KVTrackStretch::maxChunk && units >= at (n + count); ++count)
            units -= at (n + count);
        return count;
    }
};

int64_t ceilDiv (double value, int divisor)
{
    return KVSampleCount::floorOf (std::ceil (value / juce::jmax (1, divisor)));
}
} // namespace

//==============================================================================
void KVTrackStretch::prepare (double newSampleRate, int channels)
{
    if (isPreparedFor (newSampleRate, channels))
        return;

    const auto wanted = channels == 1 || channels == 2 ? channels : 3;
    readyRate.store (0.0, std::memory_order_release);

    sampleRate = newSampleRate;
    const auto rate = (float)newSampleRate;
    const auto block = (int)(0.1f * rate);
    const auto interval = (int)(0.04f * rate);

    // A host that releases and prepares again at the same rate finds the buffers and tables of the
    // stretchers it keeps standing: a reset leaves them as a configuration would.
    const auto sameRate = newSampleRate == configuredRate;
    for (auto& pair : pairs)
    {
        for (const auto c : { 1, 2 })
        {
            auto& S = pair.forChannels (c);
            if ((wanted & c) == 0 || (onePair && &pair != &active()))
                S.release();
            else if (sameRate && (configuredChannels & c) != 0)
                S.reset();
            else
            {
                S.configure (c, block, interval);
                S.setFormantBase ((float)(200.0 / newSampleRate));
            }
        }
    }

    if (input == nullptr)
        input = makeInput();

    configuredRate = newSampleRate;
    configuredChannels = wanted;

    prepared = true;
    resetPending = true;
    ahead = seatedAhead = false; // its stretchers are reset above: nothing to clear in parts
    dropHandover();
    spareClean = { true, true }; // configured, so reset
    spareCleaning = -1;
    readyChannels.store (configuredChannels, std::memory_order_release);
    readyRate.store (newSampleRate, std::memory_order_release);
}

std::shared_ptr<KVTrackStretch::Input> KVTrackStretch::makeInput()
{
    auto made = std::make_shared<Input>();
    for (auto& channel : made->channels)
        channel.assign ((size_t)Input::capacity);
    return made;
}

bool KVTrackStretch::addChannels (double rate, int channels)
{
    const auto ready = readyChannels.load (std::memory_order_acquire);
    if ((channels != 1 && channels != 2) || readyRate.load (std::memory_order_acquire) != rate || ready == 0
        || (ready & channels) != 0)
        return false;

    for (auto& pair : pairs)
    {
        if (onePair && &pair != &active())
            continue;
        auto& S = pair.forChannels (channels);
        S.configure (channels, (int)(0.1f * (float)rate), (int)(0.04f * (float)rate));
        S.setFormantBase ((float)(200.0 / rate));
    }
    configuredChannels |= channels;
    readyChannels.store (configuredChannels, std::memory_order_release);
    return true;
}

void KVTrackStretch::continueCleaning (int samples)
{
    auto& pair = spare();
    auto& S = spareCleaning == 0 ? pair.mono : pair.stereo;
    if (S.continueReset (samples * clearedPerSample))
    {
        spareClean[(size_t)spareCleaning] = true;
        spareCleaning = -1;
    }
}

void KVTrackStretch::dropHandover() noexcept
{
    // The spare pair that a dropped seat primed, or that a dropped fade played out, is no longer
    // clean either: cleared in parts as after a handover. Left as it is, the next seat on it (a
    // loop end's staging, on every track in one block) would reset it whole there.
    const auto used = primingLeft > 0 && !seatedAhead ? primingChannels : (fadeLeft > 0 ? fadeChannels : 0);
    dropAhead();
    if (used == 1 || used == 2)
    {
        spare().forChannels (used).startReset();
        spareClean[(size_t)(used - 1)] = false;
        spareCleaning = used - 1;
    }
    stagePending = false;
    primingLeft = 0;
    fadeLeft = 0;
    stagedTarget = -1;
    primingForJump = false;
    aheadOfWrap = false;
    silentOut = false;
}

void KVTrackStretch::dropAhead() noexcept
{
    // A pair that held such a seat is no longer clean: cleared in parts, so that the next seat on
    // it resets nothing in its first block.
    if ((ahead && aheadDone > 0) || seatedAhead)
    {
        const auto index = aheadChannels == 1 ? 0 : 1;
        spare().forChannels (aheadChannels).startReset();
        spareClean[(size_t)index] = false;
        spareCleaning = index;
    }
    ahead = false;
    seatedAhead = false;
}

//==============================================================================
KVTrack::KVTrack (KVPlayheadBase& ph, KVTrackIndex trackIndex, KVDice& d, vek::ThreadPool& pool, KVPopupService* p)
    : index (trackIndex), playhead (ph), map (ph.getMap ((size_t)juce::jmin ((int)trackIndex, 5))), dice (d),
      diceTrack (d.track (trackIndex)), popups (p), loadPool (pool), audioFile (trackIndex, ph, pool, p),
      positionUnit (trackIndex, ph, &audioFile, &morphingUnit),
      rearrangeUnit (trackIndex, ph, &positionUnit, d, &morphingUnit),
      reverseUnit (trackIndex, ph, &rearrangeUnit, d, &morphingUnit),
      densityUnit (trackIndex, ph, &reverseUnit, d, &morphingUnit), morphingUnit (trackIndex, ph, &densityUnit),
      volumeUnit (trackIndex, ph, &morphingUnit, d), pitchUnit (trackIndex, ph, d),
      outputUnit (&volumeUnit), diceUnits{ &rearrangeUnit, &reverseUnit, &densityUnit, &volumeUnit, &pitchUnit }
{
    crossfadeBuffer.clear();

    // The six tracks' stretchers compute their frames a sixth of a hop apart, so that small host
    // blocks do not carry every track's frame at once.
    const auto gridOffset = (double)(trackIndex % 6) / 6.0;
    for (auto& pair : stretch.pairs)
    {
        pair.mono.setGridOffset (gridOffset);
        pair.stereo.setGridOffset (gridOffset);
        pair.mono.setWorkTally (&stageUnits);
        pair.stereo.setWorkTally (&stageUnits);
        pair.mono.setCaptureReadTally (&captureReads);
        pair.stereo.setCaptureReadTally (&captureReads);
    }

    volumeGain.reset (rampLength);
    volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
    setVolume (KVGlobal::defaultVolume);
    panPosition.reset (rampLength);
    panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
    setPan (0);

    audioFile.setOnJobLoaded ([this] { chooseTrackFactor(); });
    audioFile.setOnInstalling ([this] (int fileChannels) { prepareStretchers (channelsFor (fileChannels)); });
    audioFile.setOnInstalled ([this] { seatAsideAtInstall(); }, [this] { makeSeatAside(); });
    audioFile.setInstallLock (&lock);
    publishView();
}

KVTrack::~KVTrack()
{
    audioFile.setOnJobLoaded (nullptr);
    audioFile.setOnInstalling (nullptr);
    audioFile.setOnInstalled (nullptr, nullptr);
    audioFile.setInstallLock (nullptr);
}

float KVTrack::volumeToGain (uint8_t volume) noexcept
{
    const auto dB = (float)volume * 0.24f - 24.0f;
    return dB > -24.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

//==============================================================================
void KVTrack::prepareEngine()
{
    // A plug-in's host may prepare on its own thread while a finished load prepares this track's
    // stretchers on the message thread: both reallocate the same buffers, so they take turns.
    // A seat being made aside runs on them without the track's lock: it finishes first, and one
    // still asked for is declined, since the adoption below takes the spare pair.
    const std::lock_guard<std::mutex> al (seatAsideLock);
    const Lock sl (lock);
    if (aside != nullptr)
    {
        auto asked = (int)SeatAside::asked;
        aside->state.compare_exchange_strong (asked, SeatAside::declined, std::memory_order_acq_rel);
    }
    // Only the stretchers its sample plays through (stereo while it has none, the likelier one).
    // The installed sample's count: the map learns it only as the sample is adopted below.
    const auto fileChannels = audioFile.isLoaded() ? (int)audioFile.getNumChannels() : 0;
    stretch.prepare (playhead.getSampleRate(), channelsFor (fileChannels > 0 ? fileChannels : 2));
    adoptSample();
    makeSeatAsideRecord();
}

int KVTrack::channelsFor (int fileChannels) const
{
    return juce::jlimit (1, 2, juce::jmin (fileChannels, (int)playhead.getTrackChannels (index)));
}

void KVTrack::prepareStretchers (int channels)
{
    // Before the first block of a new sample: configuring the stretchers allocates their buffers.
    const auto rate = playhead.getSampleRate();
    if (rate <= 0.0 || stretch.isPreparedFor (rate, channels) || stretch.addChannels (rate, channels))
        return;

    const Lock sl (lock);
    stretch.prepare (playhead.getSampleRate(), channels);
}

void KVTrack::adoptSample()
{
    // The whole chain, so that switching the effects back on finds every unit prepared.
    volumeUnit.prepare();
    channelCount =
        (uint8_t)juce::jlimit (0, 2, juce::jmin ((int)map.fileChannels, (int)playhead.getTrackChannels (index)));
    crossfadePosition = crossfadeLength;

    // While playing, the running pair plays out the output it holds while the other primes in
    // stages for the position a priming span ahead and hands over there (see process): the new
    // sample enters on the transport's time, and no block carries a whole priming. The old pair
    // needs no input, so the chain may already read the new file.
    const Lock sl (lock);
    stretch.dropAhead(); // it read the sample this one replaces
    const auto madeAside = claimSeatAside();
    if (stretch.prepared && map.fileLength != 0 && canStage())
    {
        recomputeLengths();
        stretch.stagePending = true;
        stretch.staggered = false;
        stretch.silentOut = std::exchange (stretch.silenced, false);
        volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
        panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
        return;
    }

    // A track's first sample landing while a real-time host plays (the samples of an instrument
    // inserted or a session opened with the transport rolling): the track played silence, and its
    // seat at once would land with the others' in one block. It comes in late instead, in a window
    // of its own after those already booked, as an instance's first start brings its tracks in.
    if (realTime && lateEntries != nullptr && stretch.silenced && playhead.isPlaying() && stretch.prepared
        && map.fileLength != 0)
    {
        recomputeLengths();
        // Alone (no entry booked ahead of it and no other sample on its way) it waits for nobody
        // and no other entry's work shares its blocks: it sounds its window after it lands, its
        // reads beginning in the block it lands in. Reads and frames' stages share the window
        // (loneWindowSecondsPerSpanSample), its reads weighed by loneReadWeight. With others on
        // their way its reads keep their window (lateReadAtLeast), so that landings close together
        // never share it; its frames' stages then run over a quarter span after them while none is
        // booked ahead, else over a span.
        const auto span = primingSpan();
        const auto booked = lateEntries->delay();
        const auto lone = lateEntries->alone();
        const auto loneWindow =
            juce::jmax (2, juce::roundToInt ((double)span * loneWindowSecondsPerSpanSample * playhead.getSampleRate()));
        const auto delay = lone ? (int64_t)0 : booked;
        const auto stages = lone ? juce::jmax (1, loneWindow / 2) : (booked == 0 ? span / 4 : span);
        const auto window = lone ? (int64_t)loneWindow : (int64_t)stages + lateReadAtLeast;
        // Its seat made off the audio thread since its install: it only waits for its position.
        if (lone && madeAside && takeSeatAside())
        {
            lateEntries->bookUntil (stretch.primingLeft);
            stretch.silenced = false;
            return;
        }
        if (enterLate (delay, window, stages))
        {
            if (lone)
                stretch.seat.readWeight = loneReadWeight;
            lateEntries->bookUntil (delay + window);
            stretch.silenced = false;
            return;
        }
    }

    // Otherwise at once; a pair still playing out what it holds gives the tail.
    stretch.silenced = false;
    resetEngine (stretch.primingLeft > 0, true);
}

void KVTrack::getNextAudioBlock (juce::AudioBuffer<float>& buffer, int n)
{
    const Lock sl (lock);

    // A new sample: its stretchers were prepared on the message thread before it was installed.
    // While the message thread seats the spare pair for it, the sample waits: nothing reads it yet.
    if (audioFile.isLoaded() && !audioFile.isPrepared() && !seatAsideAsked() && adoptionDue (n))
        adoptSample();

    n = juce::jmin (n, buffer.getNumSamples());
    process (buffer, n);

    if (crossfadePosition < crossfadeLength && n > 0)
    {
        const int p = crossfadePosition;
        const int k = juce::jmin (crossfadeLength - p, n);
        const auto from = (float)p / crossfadeLength, to = (float)(p + k) / crossfadeLength;

        for (int c = 0; c < juce::jmin ((int)channelCount, buffer.getNumChannels()); ++c)
        {
            buffer.applyGainRamp (c, 0, k, from, to);
            buffer.addFromWithRamp (c, 0, crossfadeBuffer.getReadPointer (c, p), k, 1.0f - from, 1.0f - to);
        }

        crossfadePosition = (uint16_t)(p + k);
    }

    if (buffer.hasBeenCleared() || n <= 0)
        return;

    if (playhead.getTrackChannels (index) == 2 && buffer.getNumChannels() >= 2)
        applyPan (buffer, n);

    volumeGain.applyGain (buffer, n);
}

KVSignalStretch* KVTrack::beginAhead (bool& locked)
{
    locked = lock.try_lock();
    const auto channels = (int)lastChannelCount;
    if (!locked || !stretch.prepared || map.fileLength == 0 || channels < 1 || channels > 2 || stretch.resetPending
        || stretch.stagePending || stretch.handingOver())
        return nullptr;
    return &stretch.active().forChannels (channels);
}

void KVTrack::applyPan (juce::AudioBuffer<float>& buffer, int n)
{
    if (channelCount == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // The near side keeps unity gain; the far side falls to silence at full pan.
    if (panPosition.isSmoothing())
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            const auto v = panPosition.getNextValue();
            (v > 0.0f ? left : right)[i] *= 1.0f - std::abs (v);
        }

        return;
    }

    const auto v = panPosition.getCurrentValue();

    if (v == 0.0f)
        return;

    const int far = v > 0.0f ? 0 : 1;
    const auto gain = 1.0f - std::abs (v);

    if (gain <= 0.0f)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (far), n);
    else
        buffer.applyGain (far, 0, n, gain);
}

KVTrack::SliceFactors KVTrack::sliceFactorsAt (int64_t q) const noexcept
{
    const auto rangeStart = playhead.getRangeStart(), rangeEnd = playhead.getRangeEnd();

    if (rangeStart < rangeEnd && q >= rangeEnd)
        q = rangeStart + (q - rangeStart) % (rangeEnd - rangeStart);

    const auto length = juce::jmax ((int64_t)1, map.hostSliceLength);
    const auto i = (int)juce::jlimit ((int64_t)0, (int64_t)map.usedSlices() - 1, q / length);
    const auto slicePitch = (float)map.slices[(size_t)i].pitch;
    const auto s = effectsEnabled ? std::exp2 (slicePitch / 12.0f) : 1.0f;
    // The rate ratio resamples the file: it moves pitch and formants alike, so a file sounds the
    // same at every host rate. The track pitch moves the pitch only; the slice pitch follows the mode.
    const auto rate = (float)map.rateRatio;
    const auto t = rate * std::exp2 ((float)map.pitch / 12.0f);

    SliceFactors f;
    f.transpose = t * (map.pitchMode == KVPitchMode::formantsOnly ? 1.0f : s);
    f.formant = rate * (map.pitchMode == KVPitchMode::pitchOnly ? 1.0f : s);
    f.chunk = (int32_t)juce::jlimit ((int64_t)1, (int64_t)KVTrackStretch::maxChunk,
                                     juce::jmin (rangeEnd, length * (i + 1)) - q);
    return f;
}

void KVTrack::storeFactors (const SliceFactors& f) noexcept
{
    transposeFactor = f.transpose;
    formantFactor = f.formant;
    chunkLength = f.chunk;
}

void KVTrack::drive (KVSignalStretch& S, int64_t& position, const SliceFactors& f, float* const* outputs, int m)
{
    // Counted by the stretcher's time map from cumulative counts, so any cut of the host blocks
    // feeds the same input to the same output frames.
    const auto need = S.inputFor (m);
    auto& in = stretch.input->channels;
    float* writable[2] = { in[0].data(), in[1].data() };
    const float* inputs[2] = { in[0].data(), in[1].data() };
    readFrom (position, writable, need);
    S.setTransposeFactor (f.transpose);
    S.setFormantFactor (f.formant);
    S.process (inputs, need, outputs, m);
}

template<typename FactorsAt>
void KVTrack::beginSeat (KVSignalStretch& S, int64_t& position, int64_t loopPos, int stageSpan, bool store,
                         const FactorsAt& factorsAt)
{
    // S's first output will be loop position `loopPos`; the work of the frames that output needs
    // runs over the last `stageSpan` samples of its latency.
    auto& spare = stretch.spare();
    const auto cleanIndex = &S == &spare.mono ? 0 : (&S == &spare.stereo ? 1 : -1);
    if (cleanIndex < 0 || !stretch.spareClean[(size_t)cleanIndex])
    {
        S.reset();
        if (cleanIndex >= 0)
            ++spareResetsWhole;
    }
    if (cleanIndex >= 0)
    {
        stretch.spareClean[(size_t)cleanIndex] = false;
        stretch.spareCleaning = -1; // the pair is in use: a stretcher of it not yet clean resets whole
    }
    S.setPrimingSpan (stageSpan);

    const auto f = factorsAt (loopPos);
    if (store)
        storeFactors (f);
    S.setTransposeFactor (f.transpose);
    S.setFormantFactor (f.formant);

    // The material before the play position seeds the stretcher, so that it continues it
    // rather than taking the start of its input for a hit after silence.
    const auto wrap = (int64_t)wrapLength();
    position = ((position - S.seedLength()) % wrap + wrap) % wrap;
    stretch.seat = { loopPos, 0, 0, 0, S.outputLatency() - stageSpan, stageSpan, false, stretchRatio };
}

template<typename FactorsAt, typename ChunkSize>
void KVTrack::continueSeat (KVSignalStretch& S, int64_t& position, double progress, bool store,
                            const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    // Seeds, seeks and runs the latency up to its last stage span, in pieces, until `progress` (0
    // to 1) of the input it reads is read. The pieces change when the work is done, not the output.
    constexpr int piece = 1024;
    // Seeding only fills the ring and feeds the onset detector, whose hits the seed drops, so a
    // paced seat seeds what its progress owes, block by block, without changing anything heard:
    // a whole piece in its first block, whose input and ring are cold, was on a busy machine the
    // dearest block of the seat (at 96 kHz / 32 over twice its share). A seat at once reads in
    // whole pieces in one block either way.
    constexpr int leastSeed = 64;
    auto& st = stretch.seat;
    const auto history = S.seedLength(), lookAhead = S.inputLatency();
    // Progress counts work, not input, so that the latency run is not crowded into the last few
    // blocks before the turn. Where the run reaches into its last stage span (a seat whose frames'
    // stages run inside it: one made ahead, a start's), those outputs also carry the frames' stages
    // (transforms, hit stages): weighed so (see RunWork), the stages get the larger share of it.
    const RunWork work{ seatWorkPerOutput(), S.outputLatency() - st.stageSpan };
    const auto total = st.readWeight * (double)(history + lookAhead) + work.upTo (st.runLength);
    const auto doneSoFar = [&] { return st.readWeight * (double)(st.seeded + st.sought) + work.upTo (st.run); };
    auto& in = stretch.input->channels;
    float* writable[2] = { in[0].data(), in[1].data() };
    const float* inputs[2] = { in[0].data(), in[1].data() };
    float* discard[2] = { stretch.discard[0].data(), stretch.discard[1].data() };

    // A seek piece runs once half of it is owed, so that no block reads two. The run goes on by
    // what is owed, an output at a time if need be: run in pieces, its stages would land a piece's
    // worth in one block every few blocks.
    const auto owes = [&]
    {
        const auto owed = progress * total - doneSoFar();
        if (st.seeded < history)
            return owed >= st.readWeight * leastSeed;
        return st.sought < lookAhead ? owed > st.readWeight * piece / 2 : owed >= work.at (st.run);
    };
    while (!st.done && (progress >= 1.0 || owes()))
    {
        ++seatPieces;
        if (st.seeded < history)
        {
            const auto owed = progress >= 1.0 ? piece : (int)((progress * total - doneSoFar()) / st.readWeight);
            const auto k = juce::jmin (piece, history - st.seeded, juce::jmax (leastSeed, owed));
            readFrom (position, writable, k);
            S.seed (inputs, k);
            st.seeded += k;
        }
        else if (st.sought < lookAhead)
        {
            // Each piece re-anchors the time map; the last one leaves it where one seek would.
            const auto k = juce::jmin (piece, lookAhead - st.sought);
            readFrom (position, writable, k);
            S.seek (inputs, k, 1.0 / stretchRatio);
            st.sought += k;
        }
        else if (st.run < st.runLength)
        {
            const auto f = factorsAt (st.loopPosition + st.run);
            auto m = chunkSize (st.runLength - st.run, f);
            if (progress < 1.0)
                m = juce::jmax (1, juce::jmin (m, work.owed (st.run, progress * total - doneSoFar())));
            drive (S, position, f, discard, m);
            if (store)
                storeFactors (f);
            st.run += m;
        }
        else
            st.done = true;
    }
}

template<typename FactorsAt>
void KVTrack::seatSpare (int channels, const FactorsAt& factorsAt)
{
    // Seated a priming span ahead: the output up to there is the old pair's. The seat's input
    // is read over about the span's first quarter; the frames its first output needs, the larger
    // share of the work, run over the rest, so that six tracks priming for one loop end stay light.
    // Where a seat turns from its input to its frames it runs what its input pieces left and its
    // first stage at once: each track turns a 24th of the span from the next, so that six tracks
    // staged at one sample do not all turn in one block. A seat staged alone turns last.
    const auto span = primingSpan();
    const auto place = stretch.staggered ? (int)(index % 6) : 5;
    const auto turn = juce::jmax (1, span / 4 + (place * 2 - 5) * span / 48);
    const auto q = wrappedIntoRange (playhead, stretch.stagedTarget >= 0 ? stretch.stagedTarget
                                                                         : playhead.getLoopPosition() + span);
    stretch.stagedTarget = -1;
    stretch.primingRead = (int64_t)std::floor ((double)q / stretchRatio);
    stretch.primingChannels = channels;
    ++stretcherResets;
    beginSeat (stretch.spare().forChannels (channels), stretch.primingRead, q, span - turn, false, factorsAt);
    stretch.primingLeft = stretch.primingLength = span;
    stretch.primingLag = stretch.staggered ? staggeredLag() : 0;
    stretch.stagePending = false;
    stretch.aheadOfWrap = false; // the pair that took over ahead is the one that plays out now
}

void KVTrack::enterFromSilence (int channels) noexcept
{
    // The pair that plays now gives silence until the spare one hands over, rising from it.
    stretch.dropHandover();
    stretch.resetPending = false;
    stretch.stale = false;
    stretch.silentOut = true;
    lastChannelCount = channels;
}

bool KVTrack::enterLate (int64_t delay, int64_t window, int stageSpan, int64_t readAfter)
{
    // As a staged seat whose old pair plays silence (a sample installed into a silent track), but
    // primed over the late entry's own length: nothing reads its input for `delay` samples, then it
    // reads over the window's first half and runs its frames over the rest, up to a span.
    const Lock sl (lock);
    const auto channels = juce::jmin ((int)channelCount, 2);
    const auto span = primingSpan();
    // A window of its own stage span is taken as given (a lone landing's); otherwise at least a span.
    window = juce::jmax (window, stageSpan > 0 ? 2 * (int64_t)juce::jmin (stageSpan, span) : (int64_t)span);
    if (!stretch.prepared || stretch.onePair || map.fileLength == 0 || channels <= 0 || span <= 0 || delay < 0
        || (audioFile.isLoaded() && !audioFile.isPrepared()) || !isUsableRatio (stretchRatio))
        return false;

    enterFromSilence (channels);
    const auto length = delay + window;
    const auto q = wrappedIntoRange (playhead, playhead.getLoopPosition() + length);
    stretch.primingRead = (int64_t)std::floor ((double)q / stretchRatio);
    stretch.primingChannels = channels;
    ++stretcherResets;
    const auto stages = stageSpan > 0 ? juce::jmin (stageSpan, span) : span;
    beginSeat (stretch.spare().forChannels (channels), stretch.primingRead, q,
               (int)juce::jmin ((int64_t)stages, window / 2), false, [this] (int64_t p) { return sliceFactorsAt (p); });
    stretch.primingLeft = stretch.primingLength = length;
    stretch.primingLag = juce::jmax (delay, readAfter);
    volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
    panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
    return true;
}

template<typename FactorsAt, typename ChunkSize>
bool KVTrack::primeStep (float* const* outputs, const SliceFactors& f, int offset, int m, bool isTail,
                         const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    auto fallBack = false;
    auto& seat = stretch.seat;
    // The old pair plays what it holds while the new one primes in step with the transport.
    if (!stretch.silentOut)
        stretch.active().forChannels (lastChannelCount).drain (outputs, m);
    else
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], m);
    auto& pending = stretch.spare().forChannels (stretch.primingChannels);
    if (!isTail && stretch.seatedAhead)
    {
        // Its latency ran ahead: it waits for the wrap. The stages its frames still owe would
        // run in the handover's block, beside every other track's handing over there (a cycle's
        // end hands all six over at once), on arrays gone cold while it waited: they run in its
        // own sixth of the wait instead, a stage a call. A stage reads only what its frame's
        // capture fixed, so nothing sounds different.
        stretch.primingLeft -= m;
        const auto share = (int64_t)stretch.primingLength * (6 - (int64_t)(index % 6)) / 6;
        if (stretch.primingLeft > 0 && stretch.primingLeft <= share && pending.nextStageCost() > 0)
            pending.runStageAhead();
        if (stretch.primingLeft == 0)
        {
            stretch.aheadOfWrap =
                !stretch.primingForJump && seat.loopPosition < playhead.getLoopPosition() + offset + m;
            handOver();
        }
    }
    else if (!isTail && !seat.done)
    {
        // Paced by the transport alone, however the blocks are cut.
        stretch.primingLeft -= m;
        const auto seatSpan = stretch.primingLength - seat.stageSpan;
        const auto lag = juce::jmin (stretch.primingLag, seatSpan - 1);
        const auto elapsed = seatSpan - (stretch.primingLeft - seat.stageSpan);
        const auto progress = (double)juce::jmax ((int64_t)0, elapsed - lag) / (seatSpan - lag);
        continueSeat (pending, stretch.primingRead, progress, false, factorsAt, chunkSize);
        if (!finishSeat (offset + m))
            fallBack = true;
    }
    else if (!isTail)
    {
        float* discard[2] = { stretch.discard[0].data(), stretch.discard[1].data() };
        drive (pending, stretch.primingRead, f, discard, m);
        stretch.primingLeft -= m;
        if (stretch.primingLeft == 0)
        {
            stretch.aheadOfWrap =
                !stretch.primingForJump && seat.loopPosition < playhead.getLoopPosition() + offset + m;
            handOver();
        }
    }
    return !fallBack;
}

template<typename FactorsAt, typename ChunkSize>
void KVTrack::seatNow (int channels, int offset, const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    // The active pair, at once, for the output `offset` samples into this call.
    stretch.dropHandover();
    stretch.resetPending = false;
    lastChannelCount = channels;
    const auto position = playhead.getLoopPosition() + offset;
    if (offset > 0)
        readPosition = (int64_t)std::floor ((double)position / stretchRatio);
    auto& S = stretch.active().forChannels (channels);
    ++stretcherResets;
    beginSeat (S, readPosition, position, 0, true, factorsAt);
    continueSeat (S, readPosition, 1.0, true, factorsAt, chunkSize);
}

template<typename Work>
void KVTrack::onAheadChain (const Work& work)
{
    // The seat reads the loop's start as the loop end's events leave it (a long file's next
    // segment) while the playing pair still reads this one: the map holds that segment only for
    // the seat's reads, under the lock its writers take. The level ramp, which a read leaves to
    // the next, is the seat's own between its reads.
    const juce::ScopedLock sl (positionUnit.getLock());
    const auto playing = map.segment;
    map.segment = aheadInputs.segment;
    volumeUnit.swapLevel (aheadLevel);
    work();
    volumeUnit.swapLevel (aheadLevel);
    map.segment = playing;
}

template<typename FactorsAt, typename ChunkSize>
void KVTrack::continueAhead (int n, const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    // Its window's share of the seat, paced by the transport. An edit's crossfade is left to the
    // read that plays (the active pair's, later in this call).
    auto& st = stretch;
    if (!playhead.isPlaying() || st.handingOver() || lastChannelCount != st.aheadChannels)
    {
        st.dropAhead();
        return;
    }
    const auto begins = st.aheadDone <= 0;
    st.aheadDone += n;
    if (st.aheadDone <= 0)
        return;
    if (morphingUnit.isFadingFromEdit())
    {
        if (begins)
            st.aheadDone = 0; // begins in a later call
        return;
    }

    auto& S = st.spare().forChannels (st.aheadChannels);
    if (begins)
    {
        st.primingRead = (int64_t)std::floor ((double)aheadInputs.loopPosition / stretchRatio);
        // Its frames' work runs over the latency's last hop, which this window paces.
        beginSeat (S, st.primingRead, aheadInputs.loopPosition, S.maxPrimingSpan(), false, factorsAt);
        st.seat.runLength = S.outputLatency();
    }
    const auto progress = juce::jmin (1.0, (double)st.aheadDone / (double)st.aheadWindow);
    onAheadChain ([&] { continueSeat (S, st.primingRead, progress, false, factorsAt, chunkSize); });
}

bool KVTrack::seatJumpAhead (int64_t delay, int64_t window, int64_t target, int64_t toStaging)
{
    const Lock sl (lock);
    return seatAhead (delay, window, map.segment, wrappedIntoRange (playhead, target), toStaging, true);
}

template<typename FactorsAt, typename ChunkSize>
bool KVTrack::takeSeatAhead (int channels, const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    // Where a loop end's or a cycle's staged seat would begin (seatSpare), for the same position
    // and input: the pair seated ahead has the state that seat would reach by the handover (the
    // calls' cut changes when a stretcher works, never its output), so it hands over there as
    // that seat would.
    auto& st = stretch;
    if (!st.ahead)
        return false;
    const auto span = primingSpan();
    const auto level = volumeUnit.getLevel();
    const auto sameLevel = !level.isSmoothing() && !aheadStartLevel.isSmoothing()
                           && level.getCurrentValue() == aheadStartLevel.getCurrentValue();
    const auto jump = st.stagedTarget >= 0;
    const auto placed = jump ? st.primingForJump : playhead.getLoopPosition() + span == playhead.getRangeEnd();
    const auto start = jump ? wrappedIntoRange (playhead, st.stagedTarget) : playhead.getRangeStart();
    const auto taken = st.aheadDone > 0 && st.staggered && !st.silentOut && channels == st.aheadChannels && span > 0
                       && jump == st.aheadForJump && placed && startInputs (start, channels) == aheadInputs
                       && chainReadsApart() && sameLevel;
    if (!taken)
    {
        st.dropAhead();
        return false;
    }

    // Normally done by now; what is left (a window begun late) runs here. The chain then holds
    // the level ramp the seat's reads left, as after a seat made in the staging.
    onAheadChain (
        [&] { continueSeat (st.spare().forChannels (channels), st.primingRead, 1.0, false, factorsAt, chunkSize); });
    volumeUnit.swapLevel (aheadLevel);
    ++stretcherResets; // counted where it is taken up: one seat per loop end, as a staged one
    st.ahead = false;
    st.seatedAhead = true;
    st.primingChannels = channels;
    st.primingLeft = st.primingLength = span;
    st.primingLag = 0;
    st.stagePending = false;
    st.stagedTarget = -1;
    st.aheadOfWrap = false;
    return true;
}

KVTrack::StartInputs KVTrack::startInputs (int64_t start, int channels) const
{
    StartInputs in;
    in.loopPosition = start;
    in.rangeStart = playhead.getRangeStart();
    in.rangeEnd = playhead.getRangeEnd();
    in.fileLength = map.fileLength;
    in.ratio = stretchRatio;
    in.rateRatio = map.rateRatio;
    in.output = outputUnit;
    in.channels = channels;
    in.effects = effectsEnabled;
    in.slicerMode = map.slicerMode;
    in.factor = map.trackFactor;
    in.pitchMode = map.pitchMode;
    in.pitch = map.pitch;
    in.offset = map.offset;
    in.segment = map.segment;
    in.slices = map.slices;
    return in;
}

void KVTrack::seatAsideAtInstall() noexcept
{
    // In the install's block, under the track's lock. A seat made for an earlier install that no
    // adoption took is forgotten (its pair is reset by the next seat on it).
    if (aside == nullptr)
        return;
    claimSeatAside();
    auto& a = *aside;
    const auto rate = playhead.getSampleRate();
    // Only a lone landing on a silent track while a real-time host plays: the render then touches
    // neither pair until the adoption, which waits for the answer. A track that could stage its
    // seat (one emptied with its stretchers running on, the same channels) adopts as before.
    const auto channels =
        juce::jlimit (0, 2, juce::jmin ((int)audioFile.getNumChannels(), (int)playhead.getTrackChannels (index)));
    const auto couldStage =
        !stretch.resetPending && !stretch.stale && lastChannelCount == channels && crossfadePosition == crossfadeLength;
    if (!realTime || lateEntries == nullptr || !lateEntries->alone() || !playhead.isPlaying() || !stretch.prepared
        || stretch.onePair || !stretch.silenced || map.fileLength != 0 || stretch.handingOver() || stretch.ahead
        || stretch.seatedAhead || rate <= 0.0 || channels <= 0 || couldStage)
        return;

    // Only where it sounds sooner than the lone entry's window would.
    const auto span = primingSpan();
    const auto lead = a.leadForTests > 0
                          ? a.leadForTests
                          : juce::jmax ((int64_t)1, (int64_t)juce::roundToInt (seatAsideLeadSeconds * rate));
    if (a.leadForTests <= 0 && lead >= juce::roundToInt ((double)span * loneWindowSecondsPerSpanSample * rate))
        return;

    a.transport = playhead;
    a.level = volumeUnit.getLevel();
    a.cleanChannels = channels;
    a.clean = stretch.spareClean[(size_t)(channels - 1)] && stretch.spareCleaning != channels - 1;
    a.effects = effectsEnabled;
    a.pair = 1 - stretch.current;
    a.lead = lead;
    a.target = wrappedIntoRange (playhead, playhead.getLoopPosition() + a.lead);
    a.state.store (SeatAside::asked, std::memory_order_release);
}

void KVTrack::makeSeatAside()
{
    const std::lock_guard<std::mutex> al (seatAsideLock);
    if (aside == nullptr || aside->state.load (std::memory_order_acquire) != SeatAside::asked)
        return;
    const auto seated = seatAside (*aside);
    aside->reader->audioFile.reset(); // lets go of the sample's bytes
    aside->state.store (seated ? SeatAside::made : SeatAside::declined, std::memory_order_release);
}

bool KVTrack::seatAside (SeatAside& a)
{
    // The private track reads the installed sample's bytes through a chain of its own, on the
    // picture the install's block took: what the live chain will read once it adopts the sample.
    auto& p = *a.reader;
    const auto image = audioFile.shareImage();
    if (image == nullptr
        || !p.audioFile.loadNow (
            audioFile.getFile(), [] { return false; }, image)
        || p.audioFile.shareImage() != image)
        return false;
    p.setEffectsEnabled (a.effects);
    p.volumeUnit.prepare(); // the whole chain, as the adoption prepares it
    p.channelCount =
        (uint8_t)juce::jlimit (0, 2, juce::jmin ((int)p.map.fileChannels, (int)a.transport.getTrackChannels (index)));
    p.recomputeLengths();
    p.volumeUnit.swapLevel (a.level);

    const auto channels = juce::jmin ((int)p.channelCount, 2);
    const auto ratio = p.stretchRatio;
    auto& pair = stretch.pairs[(size_t)a.pair];
    if (channels <= 0 || !isUsableRatio (ratio) || !stretch.isPreparedFor (a.transport.getSampleRate(), channels))
        return false;

    // As seatNow seats at once, on the spare pair for the target: history, look-ahead, the whole
    // latency run, then its frames' stages, so that the render only hands over.
    auto& S = pair.forChannels (channels);
    const auto catchUp = stretch.configuredOf (pair).catchUpLimit();
    const auto limit =
        (int)std::min ((KVTrackStretch::maxInputRequest - catchUp) * ratio, (double)KVTrackStretch::maxChunk);
    // The render's tallies count what its blocks run: this seat's work is the message thread's.
    a.work = a.reads = 0;
    S.setWorkTally (&a.work);
    S.setCaptureReadTally (&a.reads);
    if (!a.clean || channels != a.cleanChannels)
        S.reset();
    S.setPrimingSpan (0);
    const auto first = p.sliceFactorsAt (a.target);
    S.setTransposeFactor (first.transpose);
    S.setFormantFactor (first.formant);
    const auto wrap = (int64_t)p.wrapLength();
    auto position = (int64_t)std::floor ((double)a.target / ratio);
    position = ((position - S.seedLength()) % wrap + wrap) % wrap;

    float* writable[2] = { a.input[0].data(), a.input[1].data() };
    const float* inputs[2] = { a.input[0].data(), a.input[1].data() };
    std::array<std::array<float, KVTrackStretch::maxChunk>, 2> discarded;
    float* discard[2] = { discarded[0].data(), discarded[1].data() };
    constexpr int readSize = 1024; // continueSeat's reads: the same input in the same calls
    for (int done = 0; done < S.seedLength();)
    {
        const auto k = juce::jmin (readSize, S.seedLength() - done);
        p.readFrom (position, writable, k);
        S.seed (inputs, k);
        done += k;
    }
    for (int done = 0; done < S.inputLatency();)
    {
        const auto k = juce::jmin (readSize, S.inputLatency() - done);
        p.readFrom (position, writable, k);
        S.seek (inputs, k, 1.0 / ratio);
        done += k;
    }
    const auto runLength = S.outputLatency();
    for (int run = 0; run < runLength;)
    {
        const auto f = p.sliceFactorsAt (a.target + run);
        const auto m = chunkFor (runLength - run, f, limit);
        const auto need = S.inputFor (m);
        p.readFrom (position, writable, need);
        S.setTransposeFactor (f.transpose);
        S.setFormantFactor (f.formant);
        S.process (inputs, need, discard, m);
        run += m;
    }
    S.finishCapturedFrames();
    S.setWorkTally (&stageUnits);
    S.setCaptureReadTally (&captureReads);

    // The ramp the seat's last read left, which the live chain's next read goes on from, as after
    // a seat made through it.
    p.volumeUnit.swapLevel (a.level);
    a.channels = channels;
    a.readPosition = position;
    a.ratio = ratio;
    a.inputs = p.startInputs (a.target, channels);
    a.inputs.output = nullptr;
    return true;
}

bool KVTrack::claimSeatAside() noexcept
{
    // Under the track's lock, never while the seat is asked for (the adoption waits for the
    // answer). The pair it seated is no longer clean, taken or not.
    if (aside == nullptr)
        return false;
    auto& a = *aside;
    auto expected = a.state.load (std::memory_order_acquire);
    if (expected == SeatAside::asked || expected == SeatAside::none
        || !a.state.compare_exchange_strong (expected, SeatAside::none, std::memory_order_acq_rel))
        return false;
    if (expected != SeatAside::made)
        return false;
    if (a.pair == 1 - stretch.current && (a.channels == 1 || a.channels == 2))
    {
        const auto i = a.channels - 1;
        stretch.spareClean[(size_t)i] = false;
        if (stretch.spareCleaning == i)
            stretch.spareCleaning = -1;
    }
    return true;
}

bool KVTrack::takeSeatAside()
{
    // Taken as the adoption's lone entry if nothing the seat read has changed and its position is
    // still ahead; otherwise that entry is made as ever.
    auto& a = *aside;
    const auto channels = juce::jmin ((int)channelCount, 2);
    auto read = startInputs (a.target, channels);
    read.output = nullptr;
    auto ahead = a.target - playhead.getLoopPosition();
    const auto range = playhead.getRangeEnd() - playhead.getRangeStart();
    if (ahead <= 0 && range > 0)
        ahead += range;
    if (channels != a.channels || a.pair != 1 - stretch.current || !stretch.prepared || stretch.onePair || ahead < 1
        || ahead > a.lead || !(read == a.inputs) || stretchRatio != a.ratio || stretch.handingOver()
        || (audioFile.isLoaded() && !audioFile.isPrepared()))
        return false;

    // As enterLate leaves a late entry, its seat done: the pair waits for its position and hands
    // over there from silence, along the entry fade.
    enterFromSilence (channels);
    stretch.primingRead = a.readPosition;
    stretch.primingChannels = channels;
    stretch.aheadChannels = channels; // what dropping it clears
    ++stretcherResets;
    const auto& S = stretch.spare().forChannels (channels);
    stretch.seat = { a.target, S.seedLength(), S.inputLatency(), S.outputLatency(), S.outputLatency(),
                     0,        true,           stretchRatio };
    stretch.seatedAhead = true;
    stretch.primingForJump = false;
    stretch.primingLeft = stretch.primingLength = ahead;
    stretch.primingLag = 0;
    volumeUnit.swapLevel (a.level);
    volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
    panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
    return true;
}

template<typename FactorsAt, typename ChunkSize>
void KVTrack::finishStartPrime (int channels, double progress, const FactorsAt& factorsAt, const ChunkSize& chunkSize)
{
    continueSeat (stretch.active().forChannels (channels), readPosition, progress, true, factorsAt, chunkSize);
}

void KVTrack::primeStart (int64_t start, int n, int64_t window, int64_t delay)
{
    if (!stretch.prepared)
        return;

    const Lock sl (lock);
    // A sample installed while stopped is adopted here rather than by the first block that plays.
    if (audioFile.isLoaded() && !audioFile.isPrepared())
        adoptSample();
    const auto channels = juce::jmin ((int)channelCount, 2);
    if (channels <= 0 || map.fileLength == 0)
    {
        startPrimed = false;
        return;
    }

    recomputeLengths();
    if (!isUsableRatio (stretchRatio))
    {
        startPrimed = false;
        return;
    }

    const auto factorsAt = [this] (int64_t q) { return sliceFactorsAt (q); };
    const auto limit = chunkLimit();
    const auto chunkSize = [limit] (int remaining, const SliceFactors& f) { return chunkFor (remaining, f, limit); };
    const auto inputs = startInputs (start, channels);

    // The seat, its reset included, begins where its window does (startPrimeDone turns positive):
    // a stop's first blocks would otherwise reset all six tracks at once.
    const auto begun = startPrimed && startPrimeDone > 0;
    if (!startPrimed || !(inputs == startPrime) || (begun && (stretch.resetPending || lastChannelCount != channels)))
    {
        startPrime = inputs;
        startPrimed = true;
        startPrimeDone = -delay;
        startPrimeWindow = juce::jmax ((int64_t)1, window);
    }

    const auto begins = startPrimeDone <= 0 && startPrimeDone + n > 0;
    startPrimeDone += n;
    if (begins)
    {
        // The seat a start makes at once (seatNow), with its frames' work spread over the last hop
        // of its latency instead of the first block that plays.
        stretch.dropHandover();
        stretch.resetPending = false;
        lastChannelCount = channels;
        readPosition = (int64_t)std::floor ((double)start / stretchRatio);
        auto& S = stretch.active().forChannels (channels);
        ++stretcherResets;
        beginSeat (S, readPosition, start, S.maxPrimingSpan(), true, factorsAt);
        stretch.seat.runLength = S.outputLatency();
    }
    if (startPrimeDone > 0)
        finishStartPrime (channels, juce::jmin (1.0, (double)startPrimeDone / (double)startPrimeWindow), factorsAt,
                          chunkSize);
}

void KVTrack::keepStartWarm (int n)
{
    // The stopped calls touch little of what a start's first block reads (the track's state, its
    // live stretcher, the rings where they stand), which other work on the machine evicts
    // meanwhile: met cold, all six tracks' of it costs that block a large share of a small budget,
    // its misses following one another. Read again every few stopped calls, it is at hand
    // whichever call is the last.
    const Lock sl (lock);
    const auto channels = juce::jmin ((int)channelCount, 2);
    if (startPrimed && startPrimeDone >= startPrimeWindow && stretch.prepared && lastChannelCount == channels)
        startWarm.step ([&] (auto&& region) { forStartRegionsLocked (channels, n, region); });
}

bool KVTrack::runPrimedStageAhead()
{
    const Lock sl (lock);
    const auto channels = juce::jmin ((int)channelCount, 2);
    if (!startPrimed || startPrimeDone < startPrimeWindow || !stretch.seat.done || !stretch.prepared
        || stretch.resetPending || channels <= 0 || lastChannelCount != channels)
        return false;
    return stretch.active().forChannels (channels).runStageAhead() > 0;
}

void KVTrack::seatForResume()
{
    const Lock sl (lock);
    const auto channels = juce::jmin ((int)channelCount, 2);
    if (!stretch.prepared || !stretch.resetPending || map.fileLength == 0 || channels <= 0
        || !isUsableRatio (stretchRatio))
        return;

    const auto limit = chunkLimit();
    seatNow (
        channels, 0, [this] (int64_t q) { return sliceFactorsAt (q); },
        [limit] (int remaining, const SliceFactors& f) { return chunkFor (remaining, f, limit); });
    // The frames the seat captured would otherwise run their stages in the first blocks, all six
    // tracks' in step: they run here, where there is time.
    stretch.active().forChannels (channels).finishCapturedFrames();
}

void KVTrack::primeStartAtOnce (int64_t start)
{
    const Lock sl (lock);
    startPrimed = false; // one not yet begun would keep its delay
    primeStart (start, 1, 1, 0);
    if (startPrimed)
        stretch.active().forChannels (lastChannelCount).finishCapturedFrames();
}

bool KVTrack::takeStartPrime()
{
    const Lock sl (lock);
    if (!startPrimed)
        return false;

    startPrimed = false;
    const auto channels = juce::jmin ((int)channelCount, 2);
    recomputeLengths();
    if (startPrimeDone <= 0 || !stretch.prepared || map.fileLength == 0 || channels <= 0
        || (audioFile.isLoaded() && !audioFile.isPrepared()) || stretch.resetPending || lastChannelCount != channels
        || !isUsableRatio (stretchRatio) || !(startInputs (playhead.getLoopPosition(), channels) == startPrime))
    {
        stretch.resetPending = true; // the seat is not this start's: it re-seats
        return false;
    }

    // What the prime has not done yet runs now.
    const auto limit = chunkLimit();
    finishStartPrime (
        channels, 1.0, [this] (int64_t q) { return sliceFactorsAt (q); },
        [limit] (int remaining, const SliceFactors& f) { return chunkFor (remaining, f, limit); });
    stretch.stale = false;
    volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
    panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
    return true;
}

void KVTrack::process (juce::AudioBuffer<float>& buffer, int n)
{
    const int channels = juce::jmin ((int)channelCount, buffer.getNumChannels());

    if (n <= 0 || !stretch.prepared || map.fileLength == 0 || channels <= 0)
    {
        stretch.silenced = stretch.silenced || (map.fileLength == 0 && n > 0 && &buffer != &crossfadeBuffer);
        return;
    }

    n = juce::jmin (n, buffer.getNumSamples());
    buffer.getWritePointer (0); // marks the buffer as holding audio

    // The tail keeps the settings of the sound it ends.
    const bool isTail = &buffer == &crossfadeBuffer;
    const SliceFactors fixed{ transposeFactor, formantFactor, chunkLength };
    const auto factorsAt = [&] (int64_t q) { return isTail ? fixed : sliceFactorsAt (q); };

    if (!(stretchRatio >= 0.0001 && stretchRatio <= 10000.0))
    {
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, 0, n);

        return;
    }

    const auto limit = chunkLimit();
    const auto chunkSize = [limit] (int remaining, const SliceFactors& f) { return chunkFor (remaining, f, limit); };

    if (stretch.resetPending || lastChannelCount != channels)
        seatNow (channels, 0, factorsAt, chunkSize);
    else if (stretch.stagePending && !isTail && !takeSeatAhead (channels, factorsAt, chunkSize))
        seatSpare (channels, factorsAt);

    if (!isTail)
        stretch.stale = false;

    // Before the active pair reads: the chain's last read in a call stays the one that plays.
    if (stretch.ahead && !isTail)
        continueAhead (n, factorsAt, chunkSize);

    const auto latency = stretch.configuredOf (stretch.active()).outputLatency(); // both pairs alike

    for (int e = 0; e < n;)
    {
        // A pair priming for a host's cycle jump reads its slices where it is seated, not where
        // the transport is before the jump.
        const auto ownPlace = stretch.primingLeft > 0 && stretch.primingForJump && !isTail;
        const auto f = factorsAt (
            (ownPlace ? stretch.seat.loopPosition - stretch.primingLeft : playhead.getLoopPosition() + e) + latency);
        auto m = chunkSize (n - e, f);
        auto& seat = stretch.seat;
        if (stretch.primingLeft > 0 && !seat.done && stretch.primingLeft <= seat.stageSpan && !isTail)
        {
            continueSeat (stretch.spare().forChannels (stretch.primingChannels), stretch.primingRead, 1.0, false,
                          factorsAt, chunkSize);
            if (!finishSeat (e))
                seatNow (channels, e, factorsAt, chunkSize);
        }
        if (stretch.primingLeft > 0)
            m = (int)juce::jmin ((int64_t)m, seat.done ? stretch.primingLeft : stretch.primingLeft - seat.stageSpan);
        else if (stretch.fadeLeft > 0)
            m = juce::jmin (m, stretch.fadeLeft);

        float* outputs[2] = { buffer.getWritePointer (0, e), channels > 1 ? buffer.getWritePointer (1, e) : nullptr };

        if (stretch.primingLeft > 0)
        {
            if (!primeStep (outputs, f, e, m, isTail, factorsAt, chunkSize))
                seatNow (channels, e + m, factorsAt, chunkSize);
        }
        else
        {
            drive (stretch.active().forChannels (channels), readPosition, f, outputs, m);
            storeFactors (f);
            if (stretch.fadeLeft > 0)
                mixHandover (buffer, channels, e, m, !isTail);
        }

        e += m;
    }

    // A tail runs ahead of the transport: whatever re-seat follows it primes at once.
    if (isTail && stretch.handingOver())
    {
        stretch.dropHandover();
        stretch.resetPending = true;
    }

    if (!isTail && stretch.spareCleaning >= 0 && !stretch.handingOver())
        stretch.continueCleaning (n);
}

int KVTrack::chunkLimit() const
{
    // A chunk's input, with what a retime left to catch up, fits the input buffer.
    const auto catchUp = stretch.configuredOf (stretch.active()).catchUpLimit();
    return (int)std::min ((KVTrackStretch::maxInputRequest - catchUp) * stretchRatio, (double)KVTrackStretch::maxChunk);
}

int KVTrack::chunkFor (int remaining, const SliceFactors& f, int limit) noexcept
{
    return juce::jlimit (1, KVTrackStretch::maxChunk, juce::jmin (remaining, juce::jmax ((int)f.chunk, 1), limit));
}

void KVTrack::readFrom (int64_t& position, float* const* channels, int m)
{
    if (m <= 0 || channelCount == 0)
        return;

    juce::AudioBuffer<float> view (channels, channelCount, m);
    outputUnit->setReadPosition (position);
    outputUnit->getNextAudioBlock (juce::AudioSourceChannelInfo (&view, 0, m));

    const auto wrap = juce::jmax ((int64_t)1, juce::jmax ((int64_t)map.fileLoopLength, map.fileLength));
    position = (position + m) % wrap;
}

void KVTrack::recomputeLengths()
{
    const auto f =
        KVGlobal::trackFactors[juce::jmin ((size_t)kvIndex (map.trackFactor), KVGlobal::trackFactors.size() - 1)];
    map.fileLoopLength = (uint64_t)((double)map.fileLength * f);
    recomputeHostSliceLength();
    map.fileSliceLength = ceilDiv ((double)map.fileLoopLength, map.sliceCount);
    stretchRatio = playhead.getLoopLengthExact() != 0.0 && map.fileLoopLength != 0
                       ? playhead.getLoopLengthExact() / (double)map.fileLoopLength
                       : 1.0;
}

bool KVTrack::isUsableRatio (double ratio) noexcept
{
    return ratio >= 0.0001 && ratio <= 10000.0;
}

double KVTrack::wrapLength() const noexcept
{
    return (double)juce::jmax ((int64_t)1, juce::jmax ((int64_t)map.fileLoopLength, map.fileLength));
}

bool KVTrack::runningInputPosition (double& position) const
{
    const auto channels = juce::jmin ((int)channelCount, 2);
    if (!stretch.prepared || stretch.resetPending || stretch.stagePending || channels <= 0
        || lastChannelCount != channels || !isUsableRatio (stretchRatio))
        return false;

    // The read position is the stretcher's consumed input; what it plays next lies the input it
    // holds behind that. A pair priming for a handover counts as playing from where the transport
    // is: its map runs in step with it.
    const auto priming = stretch.primingLeft > 0;
    if (priming && !stretch.seat.done)
        return false;
    const auto& S =
        priming ? stretch.spare().forChannels (stretch.primingChannels) : stretch.active().forChannels (channels);
    position = (double)(priming ? stretch.primingRead : readPosition) - S.heldInput();
    return true;
}

void KVTrack::reseat (bool renderTail)
{
    if (!stretch.prepared || map.fileLength == 0)
        return;

    const Lock sl (lock);
    // A seat made ahead is for the wrap it was made for, on a steady transport; one whose staging
    // has come begins in the next call, where it is taken up or dropped.
    if (stretch.ahead && !stretch.stagePending)
        stretch.dropAhead();
    if (stretch.aheadOfWrap && !inLoopsSecondHalf (0))
        stretch.aheadOfWrap = false; // the transport has wrapped to the pair
    double running = 0.0;
    const auto wasRunning = runningInputPosition (running);
    const auto oldWrap = wrapLength();

    // A loop wrap whose input simply follows on keeps the stretcher running: no reset, no priming,
    // no crossfade. A jump of the input re-seats it.
    const auto previous = std::make_tuple (map.fileLoopLength, map.hostSliceLength, map.fileSliceLength, stretchRatio);
    recomputeLengths();

    // A pair still being seated for a handover was placed by the loop position alone: a wrap leaves
    // it where it is; a tempo change is taken up when its seat is done (see finishSeat). So is one
    // staged for a loop end or a cycle and not yet begun (staged on a host block's last sample): it
    // begins in the next call, at the ratio then. The old pair only plays out what it holds, so
    // nothing runs that a retime would move; re-seated at once, six tracks would seat in one block.
    const auto seatUnderWay =
        (stretch.primingLeft > 0 && !stretch.seat.done) || (stretch.stagePending && stretch.staggered);
    if (seatUnderWay && wrapLength() == oldWrap
        && std::make_pair (map.fileLoopLength, map.fileSliceLength)
               == std::make_pair (std::get<0> (previous), std::get<2> (previous)))
        return;

    // A pair handed over on this very sample was seated for this position at this ratio: it plays
    // on as a seat made here at once would, without a retime of its rounding.
    const auto& seat = stretch.seat;
    if (stretch.fadeLeft > 0 && stretch.fadeLeft == stretch.fadeLength && seat.done
        && seat.loopPosition == playhead.getLoopPosition() && seat.ratio == stretchRatio && wrapLength() == oldWrap)
    {
        volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
        panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
        return;
    }

    // A tempo change (a host's tempo automation: a new one every block) retimes the running
    // stretcher: it continues from what it plays next at the new rate and takes up the small
    // difference from the loop position as well, so neither steps nor wraps leave drift behind.
    const auto ratioChanged = stretchRatio != std::get<3> (previous);
    if (wasRunning && isUsableRatio (stretchRatio) && wrapLength() == oldWrap
        && followOn (running, ratioChanged, followOnTolerance (stretchRatio), 0))
    {
        volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
        panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
        return;
    }

    // A jump: the tail is rendered with the settings it ends, then the render re-seats.
    std::tie (map.fileLoopLength, map.hostSliceLength, map.fileSliceLength, stretchRatio) = previous;
    resetEngine (renderTail, true);
}

bool KVTrack::followOn (double running, bool ratioChanged, double tolerance, int offset)
{
    // `running` plays `offset` samples into the current render call. A pair priming across the
    // loop's wrap was seated for the loop's start: its input runs a loop ahead of the transport, as
    // does one that took over before the wrap (aheadOfWrap).
    // One priming for a host's cycle jump runs that jump ahead; counted in loop lengths, the shift
    // follows the tempo as the loop position does.
    auto position = (double)(playhead.getLoopPosition() + offset);
    if (stretch.primingLeft > 0 && stretch.primingForJump)
        position -= stretch.jumpShift * playhead.getLoopLengthExact();
    else if ((stretch.primingLeft > 0 && stretch.seat.loopPosition < playhead.getLoopPosition() + offset)
             || (stretch.aheadOfWrap && inLoopsSecondHalf (offset)))
        position -= (double)(playhead.getRangeEnd() - playhead.getRangeStart());
    const auto wanted = position / stretchRatio;
    const auto difference = wrapDifference (wanted, running);

    const auto settled = !ratioChanged && std::abs (difference) < 0.5;
    return std::abs (difference) <= tolerance && (settled || liveStretcher().retime (1.0 / stretchRatio, difference));
}

bool KVTrack::inLoopsSecondHalf (int offset) const noexcept
{
    const auto& ph = playhead;
    return 2 * (ph.getLoopPosition() + offset - ph.getRangeStart()) > ph.getRangeEnd() - ph.getRangeStart();
}

double KVTrack::wrapDifference (double wanted, double running) const noexcept
{
    // The input wraps at the file's end: the nearer way round.
    const auto wrap = wrapLength();
    auto difference = std::fmod (wanted - running, wrap);
    if (difference > wrap / 2)
        difference -= wrap;
    else if (difference < -wrap / 2)
        difference += wrap;
    return difference;
}

bool KVTrack::inputFollowsOnAtWrap() const
{
    const Lock sl (lock);
    double running = 0.0;
    if (!isUsableRatio (stretchRatio) || !runningInputPosition (running))
        return true;

    const auto atEnd = running + (double)(playhead.getRangeEnd() - playhead.getLoopPosition()) / stretchRatio;
    const auto atStart = (double)playhead.getRangeStart() / stretchRatio;
    return std::abs (wrapDifference (atStart, atEnd)) <= followOnTolerance (stretchRatio);
}

double KVTrack::followOnTolerance (double ratio) noexcept
{
    // The whole-sample loop end leaves under a frame per loop (more for ratios below 1); a real jump
    // is far larger.
    return 8.0 + 2.0 / ratio;
}

void KVTrack::resetEngine (bool renderTail, bool recompute)
{
    if (!stretch.prepared || map.fileLength == 0)
        return;

    const Lock sl (lock);

    // A jump primes at once: handed over a priming span later, a hit at the jump's target (a loop's
    // downbeat) would be lost. A staged handover under way is dropped; its old pair gives the tail.
    if (renderTail && playhead.isPlaying())
        renderCrossfadeTail();

    stretch.dropHandover();

    if (recompute)
        recomputeLengths();

    stretch.resetPending = true;

    // Outside these bounds the render is silent (see process), and the division means nothing.
    const auto usable = stretchRatio >= 0.0001 && stretchRatio <= 10000.0;
    readPosition = usable ? (int64_t)std::floor ((double)playhead.getLoopPosition() / stretchRatio) : 0;
    volumeGain.setCurrentAndTargetValue (volumeToGain (map.volume));
    panPosition.setCurrentAndTargetValue ((float)map.pan * 0.02f);
}

void KVTrack::recomputeHostSliceLength() noexcept
{
    map.hostSliceLength = ceilDiv (playhead.getLoopLengthExact(), map.sliceCount);
}

void KVTrack::renderCrossfadeTail()
{
    const Lock sl (lock);

    if (crossfadePosition == 0)
        return;

    // Without anything to render the tail must be silence, not the one kept last time.
    crossfadeBuffer.clear();
    process (crossfadeBuffer, crossfadeLength);
    crossfadePosition = 0;
}

void KVTrack::reset (bool full)
{
    const Lock sl (lock);

    if (full)
    {
        if (map.pitch != 0)
        {
            map.pitch = 0;
            announce (&Listener::pitchChanged, index, (int8_t)0);
        }

        setTrackFactor (KVTrackFactor::x1);
        setVolume (KVGlobal::defaultVolume);

        if (map.trim)
        {
            map.trim = false;
            announce (&Listener::trimChanged, index, false);
        }
    }

    positionUnit.reset();

    for (auto* unit : diceUnits)
        unit->reset (true);
}

//==============================================================================
void KVTrack::setSlicerMode (KVSlicerMode mode, bool resetUnits)
{
    if (mode == map.slicerMode || kvIndex (mode) >= (int)KVGlobal::sliceCounts.size())
        return;

    const Lock sl (lock);

    {
        const juce::ScopedLock ml (morphingUnit.getLock());
        morphingUnit.capturePendingBlock();
    }

    map.slicerMode = mode;
    map.sliceCount = KVGlobal::sliceCounts[(size_t)kvIndex (mode)];
    map.fileSliceLength = ceilDiv ((double)map.fileLoopLength, map.sliceCount);
    map.offsetRange =
        juce::jmax (1, nearest (map.sliceCount / KVGlobal::trackFactors[(size_t)kvIndex (map.trackFactor)]));
    recomputeHostSliceLength();

    if (resetUnits)
    {
        positionUnit.reset();

        for (auto* unit : diceUnits)
            unit->reset (true);
    }

    updateDiceRanges();
    announce (&Listener::slicerModeChanged, index, mode);
}

void KVTrack::updateDiceRanges()
{
    const auto n = juce::jmax (0, (int)map.sliceCount);
    const juce::Range<int> all (0, n);

    for (const auto unit : { KVUnitType::rearrange, KVUnitType::reverse })
    {
        const auto u = (size_t)kvIndex (unit);

        if (diceTrack.getLimits()[u] == all)
            continue;

        diceTrack.setLimits (u, all);
        juce::Range<int> r = diceTrack.getRange (u);

        if (r.getStart() > n)
            r = juce::Range<int> (n, n);
        else
        {
            const auto start = juce::jmax (0, r.getStart());
            r = juce::Range<int> (start, juce::jmax (start, juce::jmin (r.getEnd(), n)));
        }

        diceTrack.fitToLimits (u, r);
        diceTrack.getListeners().call (&KVDiceTrack::Listener::diceTrackRangeChanged, index, unit, r);
        diceTrack.getListeners().call (&KVDiceTrack::Listener::diceTrackValueChanged, index, unit,
                                       (int)diceTrack.getValue (u));
    }

    {
        const juce::ScopedLock dl (dice.getLock());
        auto flexible = dice.track (0).getLimits()[0];

        for (int t = 1; t < KVDice::numTracks; ++t)
        {
            const auto end = dice.track (t).getLimits()[0].getEnd();

            if (end > flexible.getEnd())
                flexible = juce::Range<int> (juce::jmin (flexible.getStart(), end), end);
        }

        dice.setFlexibleLimits (flexible);
    }

    dice.getListeners().call (&KVDice::Listener::diceFlexibleLimitsUpdated);

    // The global ranges follow the limits as the tracks' ranges follow theirs; one left beyond
    // them would be saved as it is and clamped only when read back.
    for (size_t entry = 0; entry < KVDice::numRanges; ++entry)
    {
        juce::Range<int> range, limits;
        {
            const juce::ScopedLock dl (dice.getLock());
            range = dice.getRange (entry);
            limits = dice.getFlexibleLimits();
        }

        if (limits.getStart() > range.getStart() || limits.getEnd() < range.getEnd())
            dice.restoreRange (entry, range);
    }
}

void KVTrack::setTrackFactor (KVTrackFactor f)
{
    if (f == map.trackFactor || kvIndex (f) >= (int)KVGlobal::trackFactors.size())
        return;

    const Lock sl (lock);
    const auto old =
        kvCode<KVTrackFactor> (juce::jmin (kvIndex (map.trackFactor), (int)KVGlobal::trackFactors.size() - 1));

    auto storeSegment = [this] (uint8_t segment)
    {
        if (segment == map.segment)
            return;

        {
            const juce::ScopedLock pl (positionUnit.getLock());
            map.segment = segment;
        }

        positionUnit.getListeners().call (&KVBaseUnit::Listener::unitUpdated);
    };

    if (map.trim || old >= KVTrackFactor::x2 || f >= KVTrackFactor::x2)
    {
        storeSegment (0);
    }
    else
    {
        // Keep playing the same part of the file: scale the segment index, and when segments get
        // shorter move on to the part of the old segment that is playing now.
        const auto r = KVGlobal::trackFactors[(size_t)kvIndex (old)] / KVGlobal::trackFactors[(size_t)kvIndex (f)];
        auto segment = nearest (map.segment * r);

        if (f < old && map.fileLoopLength != 0)
            segment += (int)std::floor ((double)readPosition * r / (double)map.fileLoopLength);
        else if (map.fileLoopLength == 0)
            segment = 0; // nothing loaded or not yet prepared: no part is playing

        storeSegment ((uint8_t)segment);
    }

    const auto factor = KVGlobal::trackFactors[(size_t)kvIndex (f)];
    map.trackFactor = f;
    map.fileLoopLength = (uint64_t)((double)map.fileLength * factor);
    map.fileSliceLength = ceilDiv ((double)map.fileLoopLength, map.sliceCount);
    map.offsetRange = juce::jmax (1, nearest (map.sliceCount / factor));
    map.segmentCount = (uint8_t)(f < KVTrackFactor::x2 ? nearest (1.0 / factor) : 1);

    positionUnit.setOffset (0);

    if (playhead.isPlaying())
        resetEngine (true, true);

    announce (&Listener::trackFactorChanged, index, f);
}

void KVTrack::chooseTrackFactor()
{
    const auto length = (double)audioFile.getLengthInSamples();
    const auto x = playhead.getLoopLengthExact() * map.rateRatio / length;

    // A file of no length, or a transport without lengths, gives no sensible choice.
    if (!(length > 0.0) || !std::isfinite (x) || !(x > 0.0))
        return;

    int a = (int)std::floor (std::log2 (x));
    const int e = a < -2 ? -3 : juce::jmin (a, 2) - 1;
    int factor = e + 3;

    if (e < 0 && x >= 0.5 * (KVGlobal::trackFactors[(size_t)(e + 3)] + KVGlobal::trackFactors[(size_t)(e + 4)]))
        ++factor;

    setTrackFactor (kvCode<KVTrackFactor> (juce::jlimit (0, 4, factor)));
}

template<typename T, typename Method>
void KVTrack::storeAndNotify (T& field, T value, Method method, bool notify)
{
    if (field == value)
        return;

    {
        const std::scoped_lock<KVRecursiveMutex> sl (lock);
        field = value;
    }

    // Outside the lock: on the message thread the listeners run at once, and the render must not
    // wait for them.
    if (notify)
        announce (method, index, value);
    else
        publishView();
}

void KVTrack::setPitchSemitones (int8_t semitones, bool notify)
{
    storeAndNotify (map.pitch, semitones, &Listener::pitchChanged, notify);
}

void KVTrack::setPitchMode (KVPitchMode mode)
{
    storeAndNotify (map.pitchMode, juce::jmin (mode, KVPitchMode::formantsOnly), &Listener::pitchModeChanged);
}

void KVTrack::setTrimmed (bool trimmed)
{
    storeAndNotify (map.trim, trimmed, &Listener::trimChanged);
}

void KVTrack::setSolo (bool solo)
{
    storeAndNotify (map.solo, solo, &Listener::soloChanged);
}

void KVTrack::setMute (bool mute)
{
    storeAndNotify (map.mute, mute, &Listener::muteChanged);
}

void KVTrack::setVolume (uint8_t volume)
{
    if (volume == map.volume)
        return;

    {
        const Lock sl (lock);
        map.volume = volume;
        const auto gain = volumeToGain (volume);

        if (playhead.isPlaying())
            volumeGain.setTargetValue (gain);
        else
            volumeGain.setCurrentAndTargetValue (gain);
    }

    announce (&Listener::volumeChanged, index, volume); // outside the lock, as storeAndNotify
}

void KVTrack::setPan (int8_t pan)
{
    if (pan == map.pan)
        return;

    {
        const Lock sl (lock);
        map.pan = pan;
        const auto value = juce::jlimit (-1.0f, 1.0f, (float)pan * 0.02f);

        if (playhead.isPlaying())
            panPosition.setTargetValue (value);
        else
            panPosition.setCurrentAndTargetValue (value);
    }

    announce (&Listener::panChanged, index, pan); // outside the lock, as storeAndNotify
}

void KVTrack::randomize (std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>* target)
{
    if (diceTrack.isLocked())
        return;

    const Lock sl (lock);

    if (target == nullptr)
    {
        const juce::ScopedLock ml (morphingUnit.getLock());
        morphingUnit.capturePendingBlock();
    }

    for (size_t u = 0; u < diceUnits.size(); ++u)
        if (diceTrack.isActive (u))
            diceUnits[u]->randomize (target);

    if (target == nullptr)
        publishView();
}

void KVTrack::clear()
{
    {
        const Lock sl (lock);

        if (playhead.isPlaying())
            renderCrossfadeTail();

        audioFile.clearFile();
    }
    const std::lock_guard<std::mutex> al (seatAsideLock); // a host may prepare on its own thread
    makeSeatAsideRecord();
}

void KVTrack::prepareSeatAside()
{
    const std::lock_guard<std::mutex> al (seatAsideLock);
    makeSeatAsideRecord (true);
}

void KVTrack::makeSeatAsideRecord (bool loading)
{
    // Only an empty track meets a lone landing, and only one prepared for a host: what its seat
    // made off the audio thread needs (a private chain and an input, about a megabyte) is made
    // while it is empty, or while its first sample is read, once, and not on the landing's way
    // to the render, whose sound it would delay. An export's track never stages a seat; a private
    // track is never prepared.
    if (aside != nullptr || !seatsAside || stretch.onePair || !stretch.prepared || audioFile.isLoaded()
        || (!loading && audioFile.isLoading()))
        return;
    auto made = std::make_unique<SeatAside>();
    made->reader = std::make_unique<KVTrack> (made->transport, index, dice, loadPool, nullptr);
    for (auto& c : made->input)
        c.assign ((size_t)KVTrackStretch::Input::capacity, 0.0f); // touched here, not in a seat
    made->leadForTests = seatAsideLeadForTests;
    const Lock sl (lock);
    aside = std::move (made);
}

void KVTrack::restoreFrom (const KVPlayheadTrackBase& src)
{
    setSlicerMode (src.slicerMode, false);

    setPitchSemitones (src.pitch, true);
    setPitchMode (src.pitchMode);

    if (src.pitchScale != map.pitchScale)
    {
        map.pitchScale = src.pitchScale;
        pitchUnit.announceScale (src.pitchScale); // a snapshot recall runs this on the audio thread
    }

    setTrackFactor (src.trackFactor);

    setTrimmed (src.trim);

    positionUnit.setOffset (src.offset);

    setSolo (src.solo);
    setMute (src.mute);

    setVolume (src.volume);
    setPan (src.pan);

    {
        const Lock sl (lock);
        map.slices = src.slices;
    }

    announce (&Listener::mapUpdated, index);
}

void KVTrack::publishView() noexcept
{
    const Lock sl (lock);
    auto& p = published.beginWrite();
    p.map = map;
    for (size_t u = 0; u < diceUnits.size(); ++u)
        p.locked[u] = diceUnits[u]->getLockedSlices();
    published.publish();
}

void KVTrack::restoreMap (const std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>& slices)
{
    const Lock sl (lock);

    {
        const juce::ScopedLock ml (morphingUnit.getLock());
        morphingUnit.capturePendingBlock();
        map.slices = slices;
    }

    announce (&Listener::mapUpdated, index);
}

void KVTrack::loadFromXml (const juce::XmlElement* element, juce::String sampleReference, uint8_t version)
{
    if (sampleReference.isEmpty())
    {
        audioFile.clearFile();
    }
    else if (sampleReference != "0")
    {
        const auto file = sampleResolver ? sampleResolver (sampleReference, version) : vek::File();
        const auto path = file.file.getFullPathName();

        if (path.isNotEmpty() && file.file.exists())
            audioFile.loadFromFile (file, false);
        else if (popups != nullptr)
            popups->addPopupMessage (KVPopupType::missingSamples, path, {}, nullptr);
    }

    if (element == nullptr)
        return;

    const auto decoded = decodeMap (*element, version);
    applyMap (decoded);
}

KVTrack::DecodedMap KVTrack::decodeMap (const juce::XmlElement& element, uint8_t version)
{
    DecodedMap decoded;
    decoded.record.deserialize (element.getAllSubText(), version);
    decoded.hasLocks = KVByteRecord::decodeUpTo (element.getStringAttribute ("locked"),
                                                 5 * (KVPlayheadTrackBase::maxSlices + 1), decoded.locks)
                       && decoded.locks.getSize() > 0;
    return decoded;
}

void KVTrack::applyMap (const DecodedMap& decoded)
{
    restoreFrom (decoded.record);

    if (decoded.hasLocks)
    {
        const auto& locks = decoded.locks;
        size_t pos = 0;

        for (auto* unit : diceUnits)
        {
            unit->resetLockedSlices (false);

            // A list ends at its 255 or where the data ends; indices past the slices are ignored.
            while (pos < locks.getSize())
            {
                const auto slice = (uint8_t)locks[pos++];

                if (slice == KVTrackRecord::listEnd)
                    break;

                unit->setSliceLocked (slice, true);
            }

            if (pos >= locks.getSize())
                break;
        }
    }

    announce (&Listener::mapUpdated, index);
}

KVTrackRecord::LockFlags KVTrack::getLockedSlices() const
{
    KVTrackRecord::LockFlags flags{};

    for (size_t u = 0; u < diceUnits.size(); ++u)
        flags[u] = diceUnits[u]->getLockedSlices();

    return flags;
}

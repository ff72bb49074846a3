#include "engine/sequencer/KVSequencer.h"

#include "engine/base/KVPagesInPlace.h"
#include "engine/base/KVPlayCode.h"
#include "engine/base/KVWarmLines.h"
#include "engine/track/KVTrack.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int fadeInLength = 16;

bool isFlaggedClear (const juce::AudioBuffer<float>& b)
{
    return b.getNumChannels() == 0 || b.hasBeenCleared();
}

/** Multiplies sample i of every channel of `bus` by gain(i), over `n` samples. */
template<typename GainFn>
void applyGainCurve (juce::AudioBuffer<float>& bus, int n, GainFn gain)
{
    if (isFlaggedClear (bus))
        return;

    for (int c = 0; c < bus.getNumChannels(); ++c)
    {
        auto* d = bus.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            d[i] *= gain (i);
    }
}

float peakOf (const juce::AudioBuffer<float>& b, int channel, int n)
{
    const auto r = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (channel), n);
    return juce::jmax (-r.getStart(), r.getEnd());
}
} // namespace

//==============================================================================
void KVSequencer::prepare()
{
    const auto meterRamp = (int)std::floor (getPlayhead().getSampleRate() * 0.5);
    const auto block = juce::jmax (1, (int)getPlayhead().getBlockSize());

    for (auto t : KVGlobal::allTracks)
    {
        auto& buffer = renderBuffers[t];
        const auto channels = (int)getPlayhead().getTrackChannels (t);

        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != block)
            buffer.setSize (channels, block);

        tracks[t]->prepareEngine();
        meters[t].reset (meterRamp);
    }

    stepClock.setRampLength (KVStepClock::rampLengthFor (getPlayhead().getStepLength(), getSmooth()));

    meters[6].reset (meterRamp);
    meters[7].reset (meterRamp);

    if (foldBuffer.getNumChannels() != 1 || foldBuffer.getNumSamples() != block)
        foldBuffer.setSize (1, block);

    if (gainBuffer.getNumChannels() != 1 || gainBuffer.getNumSamples() != block)
        gainBuffer.setSize (1, block);

    seatForFirstBlock();
    firstAfterPrepare = true;
}

void KVSequencer::seatForFirstBlock()
{
    // A host allows a prepare to take time; the block after it has only its budget. The tracks are
    // seated here as that block would seat them: for the loop position a playing transport goes on
    // from, or primed for a start where a stopped one stands (a start elsewhere still re-seats).
    if (wasPlaying)
    {
        for (auto& track : tracks)
            track->seatForResume();
        return;
    }

    auto& ph = getPlayhead();
    if (ph.getRangeLength() <= 0 || ph.getSampleRate() <= 0.0)
        return;

    ph.setCurrentStep (KVPlayheadBase::stoppedStep);
    resetSegments();
    const auto start = loopPositionFor (ph.isSyncedToHost() ? stoppedAt : 0);
    for (auto& track : tracks)
        track->primeStartAtOnce (start);
}

namespace
{
constexpr double lateSpans = 2.0;
// Host samples from an instance's first block on before its first late entry reads any input. That
// block meets the whole render cold (its memory written on another thread, on a core that has not
// run it): it carries the start alone, and the first seat's reads, whose code and data are cold
// too, begin some blocks later. Samples, not blocks, so that no block size changes the audio.
constexpr int64_t firstReadAfter = 128;
constexpr int primedStagesEvery = 256; // stopped host samples per stage run ahead of a start
} // namespace

void KVSequencer::spreadFirstSeats()
{
    // An instance's first block after its first prepare, the host already playing (inserted or
    // switched on during playback): no stopped block primed its tracks and the host's position was
    // not known before, so every track would seat in this block, many times its budget. In real
    // time a track that comes in late is better than a dropout: the tracks come in one after
    // another instead, the dearest seat first, each over a window in proportion to its work (the
    // dearest over lateSpans priming spans, none under one, none reading over less than
    // KVTrack::lateReadAtLeast), faded in.
    std::array<double, numTracks> work{};
    double most = 0.0;
    for (auto t : KVGlobal::allTracks)
        if (tracks[t]->seatsAtOnce())
            most = juce::jmax (most, work[t] = tracks[t]->seatWork());
    const auto span = (double)loopEndLead();
    if (!(most > 0.0) || !(span > 0.0))
        return;

    std::array<size_t, numTracks> order{};
    for (size_t t = 0; t < numTracks; ++t)
        order[t] = t;
    // In place (std::stable_sort would allocate its buffer); equal work keeps the track order.
    std::sort (order.begin(), order.end(),
               [&] (size_t a, size_t b) { return work[a] > work[b] || (work[a] == work[b] && a < b); });
    int64_t delay = 0;
    for (const auto t : order)
    {
        if (!(work[t] > 0.0))
            continue;
        const auto window = juce::jmax ((int64_t)std::ceil (span * juce::jmax (1.0, lateSpans * work[t] / most)),
                                        (int64_t)span + KVTrack::lateReadAtLeast);
        if (tracks[t]->enterLate (delay, window, 0, firstReadAfter))
            delay += window;
    }
    // A sample landing while these come in waits for them.
    lateEntries.bookUntil (delay);
}

int64_t KVSequencer::readForFirstBlock()
{
    const juce::ScopedLock sl (getLock());
    const auto n = juce::jmax (1, renderBuffers[0].getNumSamples());
    KVWarmLines lines (1);
    lines.step (
        [&] (auto&& region)
        {
            region (this, sizeof (*this));
            for (const auto* buffer : { &foldBuffer, &gainBuffer })
                for (int c = 0; c < buffer->getNumChannels(); ++c)
                    region (buffer->getReadPointer (c), sizeof (float) * (size_t)buffer->getNumSamples());
            for (auto t : KVGlobal::allTracks)
            {
                for (int c = 0; c < renderBuffers[t].getNumChannels(); ++c)
                    region (renderBuffers[t].getReadPointer (c), sizeof (float) * (size_t)n);
                tracks[t]->readForFirstBlock (n, region);
            }
        });
    return lines.getLinesFetched();
}

void KVSequencer::setRealTime (bool on) noexcept
{
    realTime = on;
    for (auto& track : tracks)
        track->setRealTime (on);
}

void KVSequencer::release()
{
    // The next prepare configures the stretchers again, even at the same rate.
    for (auto& track : tracks)
    {
        auto& stretch = track->getStretch();
        stretch.prepared = false;
        stretch.readyRate.store (0.0, std::memory_order_release);
        stretch.resetPending = true;
    }

    for (auto& b : renderBuffers)
        b.setSize (0, 0);

    foldBuffer.setSize (0, 0);
    gainBuffer.setSize (0, 0);
}

//==============================================================================
KVSequencer::Summary KVSequencer::summarize() const noexcept
{
    Summary s;

    for (const auto& map : getPlayhead().getMaps())
        s.noMixerSolo = s.noMixerSolo && !map.solo;

    for (size_t i = 0; i < getCueFlags().size(); ++i)
        s.performanceActive = s.performanceActive || getCueFlags()[i] || getSoloFlags()[i];

    return s;
}

bool KVSequencer::isCued (KVTrackIndex track) const noexcept
{
    return getCueFlags()[0] || getCueFlags()[(size_t)track + 1];
}

bool KVSequencer::soundsOnStep (KVTrackIndex track, const Summary& summary) const noexcept
{
    // A cued track plays through; while any key is held, tracks neither cued nor soloed rest;
    // everything else follows its pattern column.
    const auto& map = getPlayhead().getMap ((size_t)track);
    const auto audible = !map.mute && (summary.noMixerSolo || map.solo);

    if (isCued (track))
        return audible;

    if (summary.performanceActive && !getSoloFlags()[0] && !getSoloFlags()[(size_t)track + 1])
        return false;

    const auto step = (int8_t)getPlayhead().getCurrentStep();
    return audible && juce::isPositiveAndBelow ((int)step, numSteps) && isActive (step, track);
}

//==============================================================================
void KVSequencer::resetEngine (bool fromHost, bool withTails)
{
    auto& ph = getPlayhead();

    if (ph.getRangeLength() > 0)
    {
        if (fromHost)
        {
            ph.moveLoopTo (loopPositionFor (ph.getPosition()));
        }
        else if (ph.getLoopPosition() < ph.getRangeStart())
        {
            ph.moveLoopTo (ph.getRangeStart());
        }
        else if (ph.getLoopPosition() >= ph.getRangeEnd())
        {
            ph.moveLoopTo (ph.getRangeStart() + (ph.getLoopPosition() - ph.getRangeEnd()) % ph.getRangeLength());
        }
    }

    stepClock.seat();

    const auto summary = summarize();

    for (auto t : KVGlobal::allTracks)
    {
        const auto sounds = soundsOnStep (t, summary);
        // A start primed while stopped plays on from its seat; otherwise, at a start or the end of
        // a bypass, what the stretchers hold is stale.
        if (withTails || !tracks[t]->takeStartPrime())
        {
            if (!withTails)
                tracks[t]->markStale();
            tracks[t]->reseat (withTails && (sounds || sounding[t]));
        }
        sounding[t] = sounds;
        stepClock.setGate (t, sounds, wasPlaying);
    }
}

int64_t KVSequencer::loopPositionFor (int64_t position) const noexcept
{
    const auto length = (double)getPlayhead().getRangeLength();
    const auto p = (double)position - std::floor (std::floor ((double)position / length) * length);
    return getPlayhead().getRangeStart() + (int64_t)std::fmod (p, length);
}

void KVSequencer::primeStart (int n)
{
    // Play starts where the host stands, or free-running at the range start. Each track primes in
    // a window of its own after the one before, so that no block carries two tracks' seats.
    auto& ph = getPlayhead();
    if (ph.getRangeLength() <= 0 || ph.getSampleRate() <= 0.0)
        return;

    stoppedAt = ph.getPosition();
    const auto start = loopPositionFor (ph.isSyncedToHost() ? ph.getPosition() : 0);
    const auto window = (int64_t)std::ceil (startPrimeSeconds * ph.getSampleRate());
    for (auto t : KVGlobal::allTracks)
        tracks[t]->primeStart (start, n, window, t * window);

    // A prime's last frames owe stages that would fall due in the start's first block, which also
    // carries the start itself: they run ahead while stopped, a few per block, one track at a time.
    for (int left = juce::jmax (1, n / primedStagesEvery); left > 0; --left)
        if (std::none_of (tracks.begin(), tracks.end(), [] (auto& track) { return track->runPrimedStageAhead(); }))
            break;
}

//==============================================================================
void KVSequencer::getNextAudioBlock (juce::AudioBuffer<float>* main, Buses& trackBuses, int numSamples)
{
    const juce::ScopedLock sl (getLock());

    if (numSamples <= 0)
        return;
    // Other samples on their way make a landing one of several: it keeps its booked window.
    const auto landing = std::count_if (tracks.begin(), tracks.end(),
                                        [] (auto& track)
                                        {
                                            const auto& file = track->getAudioFile();
                                            return file.isLoading() || (file.isLoaded() && !file.isPrepared());
                                        });
    lateEntries.beginBlock (numSamples, (int)landing);
    const auto afterPrepare = std::exchange (firstAfterPrepare, false);

    for (auto& m : meters)
    {
        m.skip (numSamples);
        m.setTargetValue (0.0f);
    }
    trackPeaks.fill (0.0f);

    auto& ph = getPlayhead();
    const auto startEdge = ph.isPlaying() && !wasPlaying;

    if (startEdge)
    {
        // The start re-derives everything a pending resync would; left set, the flags would
        // reset the tracks again in the next block, wherever the host's block ends.
        ph.clearResyncRequests();
        ph.clearSyncedTempoRatio();
        loopPositionFraction = 0.0;
        resetEngine (true, false);
        if (std::exchange (neverStarted, false) && realTime && afterPrepare && main != nullptr)
            spreadFirstSeats();
        resetLoopCounters();
        trackEventsRunEarly.fill (false);
        loopStartStaged.fill (false);
        loopEndPrepared = false;
        handoverIn = -1;
        loopStartsAhead = false;
        cycleStartsAhead = false;
        cycleSeatedAhead.fill (false);
        steadyFor = 0;
        forgetCycle();
        loopStartNotifier.post();
    }
    else if (!wasPlaying)
    {
        ph.setCurrentStep (KVPlayheadBase::stoppedStep);
        resetSegments();
        primeStart (numSamples);
        // The start's first block reads what these blocks do not: the primes' state and the play
        // path's code are read every few blocks, whichever stopped block is the last; not in the
        // block after a prepare, which meets everything cold already.
        if (!afterPrepare)
        {
            for (auto& track : tracks)
                track->keepStartWarm (numSamples);
            KVPagesInPlace::walkCodePages (stoppedBlocks);
            KVPlayCode::fetch (stoppedBlocks);
        }
        // The start's first block calls deeper than these blocks: its stack is mapped while stopped.
        KVPagesInPlace::reachStack (stoppedBlocks++);
        wasPlaying = ph.isPlaying();
        return;
    }
    else if (landsLate (numSamples))
    {
        // The loop plays on from where it wrapped; the tracks step back onto the host's place
        // over the next priming spans (keepLateLanding).
        lateBy = ph.getExpectedPosition() - ph.getPosition();
    }
    else if (const auto jumped =
                 ph.isPlaying() && std::abs (ph.getPosition() - ph.getExpectedPosition()) > jumpTolerance;
             jumped || ph.wantsTempoResync() || ph.wantsQuantizationResync() || ph.wantsRangeResync())
    {
        // A stop block only fades out what plays: a host that returns to its start on stop moves
        // its position there, but the tracks follow it while stopped (primeStart), not here.
        // A host's tempo automation is no jump: the loop position keeps its place in the bar and
        // the stretchers retime. The host's position, whose samples do not follow the bar through a
        // tempo change, places it only after a jump or on a new step or range grid.
        const auto followsTempo = ph.wantsTempoResync() && ph.getSyncedTempoRatio() != 1.0;
        const auto fromHost = ph.isPlaying() && ph.isSyncedToHost()
                              && (jumped || ph.wantsQuantizationResync() || ph.wantsRangeResync()
                                  || (ph.wantsTempoResync() && !followsTempo));
        if (fromHost)
            loopPositionFraction = 0.0;
        else
            followSyncedTempo();
        loopStartsAhead = false;
        cycleStartsAhead = false;
        cycleSeatedAhead.fill (false);
        steadyFor = 0;
        lateBy = 0;
        if (stepsBack)
            forgetCycle(); // the tracks primed for the host's place before it moved
        // A position a sample short of the loop's end can round past the new end (by under a
        // sample at the old tempo): that is this loop's end, with its events and the handover
        // staged for it, not a range moved under the position.
        const auto overshoot = ph.getLoopPosition() - ph.getRangeEnd();
        if (followsTempo && !fromHost && ph.getRangeLength() > 0 && overshoot >= 0
            && overshoot <= (int64_t)std::ceil (ph.getSyncedTempoRatio()))
            endLoop();
        else
            resetEngine (fromHost, true);
        ph.clearResyncRequests();
    }
    ph.clearSyncedTempoRatio();

    if (main == nullptr)
    {
        skipBypassedBlock (numSamples);
        return;
    }

    main->clear();
    for (auto& bus : trackBuses)
        bus.clear();

    const auto summary = summarize();
    const auto capacity = (int64_t)juce::jmax (1, renderBuffers[0].getNumSamples());
    int advancesInPlace = 0;

    // The processor only calls with a range and a step of at least one sample; anything else
    // renders silence rather than spinning.
    const auto cuttable = ph.getRangeLength() > 0 && ph.getStepLength() > 0;
    const auto lead = loopEndLead();
    cycleShift = 0;

    for (int offset = 0; cuttable && offset < numSamples;)
    {
        if (ph.getLoopPosition() >= ph.getRangeEnd() || ph.getLoopPosition() < ph.getRangeStart())
            resetEngine (false, true); // a range moved under the position: wrap back into it
        keepLoopEndStaging();
        keepCycleStaging (offset, lead);
        keepLateLanding (offset, lead);
        seatLoopStartsAhead (offset, lead);
        seatCycleStartsAhead (offset, lead);

        stepClock.updateRampLength (getSmooth());

        const auto distance = stepClock.nextEventDistance (advancesInPlace);
        if (distance == 0)
        {
            advanceStep(); // the step advances in place; cut again from the new step
            continue;
        }

        advancesInPlace = 0;
        auto length = (int)juce::jmin (distance, ph.getRangeEnd() - ph.getLoopPosition(),
                                       (int64_t)(numSamples - offset), capacity);
        const auto cutForLoopEnd = canCutForLoopEnd (lead);
        if (cutForLoopEnd)
            length = (int)juce::jmin ((int64_t)length, ph.getRangeEnd() - lead - ph.getLoopPosition());
        length = (int)cutForCycle (offset, lead, length);

        renderSubBlock (*main, trackBuses, offset, length, summary);
        ph.advanceLoop (length);
        if (handoverIn >= 0)
            handoverIn = juce::jmax ((int64_t)0, handoverIn - length);
        if (cycleHandoverIn >= 0)
            cycleHandoverIn = juce::jmax ((int64_t)0, cycleHandoverIn - length);

        if (ph.getLoopPosition() >= ph.getRangeEnd())
            endLoop();
        else if (length == distance)
            advanceStep();

        if (cutForLoopEnd && ph.getLoopPosition() == ph.getRangeEnd() - lead)
            prepareLoopEnd (lead);

        offset += length;
        steadyFor += length;
        followCycle (offset);
    }

    levelStageWork (numSamples);
    finishBlock (*main, trackBuses, numSamples, startEdge);
    ph.shiftExpectedPosition (-cycleShift); // the host jumps back with the cycle, as the loop did
}

void KVSequencer::followSyncedTempo()
{
    // The fraction is carried: a new tempo every block would otherwise let the loop fall behind
    // the host's beats by up to a sample per block.
    auto& ph = getPlayhead();
    if (ph.getSyncedTempoRatio() == 1.0 || !std::isfinite (ph.getSyncedTempoRatio()))
        return;

    const auto exact = ((double)ph.getLoopPosition() + loopPositionFraction) * ph.getSyncedTempoRatio();
    if (!(exact >= 0.0 && exact < 4.0e18)) // an absurd tempo: the reset wraps what is left
        return;
    if (cycleTarget >= 0.0)
        cycleTarget *= ph.getSyncedTempoRatio();
    const auto whole = std::floor (exact);
    ph.moveLoopTo ((int64_t)whole);
    loopPositionFraction = exact - whole;
}

void KVSequencer::advanceStep()
{
    stepClock.advance();
    applyPending();
}

void KVSequencer::applyPending()
{
    if (performanceManager != nullptr)
        performanceManager->applyPendingEvents (false);
}

void KVSequencer::endLoop()
{
    resetEngine (false, true);

    // Tracks that kept their stretchers running across the wrap have already read ahead into the
    // new loop: one whose slices or segment the loop-end events change re-seats on the new input.
    // A track whose events ran a priming span ahead has handed over to the new map on the wrap.
    for (auto t : KVGlobal::allTracks)
        inputBeforeEvents[t] = { getPlayhead().getMap (t).segment, getPlayhead().getMap (t).slices };

    runPatternLoopEndEvents();
    for (auto t : KVGlobal::allTracks)
        if (!trackEventsRunEarly[t])
            runTrackLoopEndEvents (t);

    for (auto t : KVGlobal::allTracks)
    {
        const auto& map = getPlayhead().getMap (t);
        if (map.segment != inputBeforeEvents[t].segment || map.slices != inputBeforeEvents[t].slices)
            tracks[t]->resetEngine (sounding[t], false);
    }

    trackEventsRunEarly.fill (false);
    loopStartStaged.fill (false);
    loopEndPrepared = false;
    handoverIn = -1;
    loopStartsAhead = false;
    cycleStartsAhead = false;
    cycleSeatedAhead.fill (false);

    applyPending();
    loopStartNotifier.post();
}

int KVSequencer::loopEndLead() const
{
    // The same at one rate for every track; the tracks whose lead differs stay on the loop end.
    int lead = 0;
    for (const auto& track : tracks)
        lead = juce::jmax (lead, track->loopEndLead());
    return lead;
}

bool KVSequencer::canCutForLoopEnd (int lead) const noexcept
{
    // A loop shorter than two spans, or a position already inside the span, re-seats at the wrap.
    const auto& ph = getPlayhead();
    return lead > 0 && !loopEndPrepared && ph.getRangeEnd() - ph.getRangeStart() >= 2 * (int64_t)lead
           && ph.getLoopPosition() < ph.getRangeEnd() - lead;
}

void KVSequencer::prepareLoopEnd (int lead)
{
    // The segment advance and the infinity counters are known ahead; only the slice roll is
    // random, and it is rolled here. The map then already holds the new slices or segment (the
    // editor shows them a priming span, under 50 ms, early), which only the priming pair reads:
    // the old pair plays out what it holds. The pattern's events stay on the loop end.
    loopEndPrepared = true;
    handoverIn = lead;

    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *tracks[t];
        if (track.loopEndLead() != lead || !track.canStageLoopStart())
        {
            track.dropLoopStartAhead();
            continue;
        }

        const auto& map = getPlayhead().getMap (t);
        const TrackInput before{ map.segment, map.slices };
        runTrackLoopEndEvents (t);
        trackEventsRunEarly[t] = true;
        // A loop that plays part of its file (trimmed, or a range) jumps back in its input at the
        // wrap: primed ahead too, rather than re-seated in the wrap's block with the others.
        if (map.segment != before.segment || map.slices != before.slices || !track.inputFollowsOnAtWrap())
        {
            track.stageLoopStart(); // takes up a seat made ahead if nothing it read has changed
            loopStartStaged[t] = true;
        }
        else
            track.dropLoopStartAhead();
    }
}

void KVSequencer::seatLoopStartsAhead (int offset, int lead)
{
    // A loop end whose staging will seat a track anew (its input jumps back at the wrap) comes
    // at a known time in plain playback. Its seats, about a priming span of six tracks' work each,
    // would crowd that span's blocks; they are made over the spans before it instead, one track
    // after another, and wait for the staging; a long file's next segment is known ahead and read
    // so. A track whose infinity dice rolls at that loop end, a host cycle that ends first, a loop
    // still to step back onto a late host's place (its spare pairs are that step's), or a
    // transport that is not steady leaves it to the staging.
    auto& ph = getPlayhead();
    const auto ahead = (int64_t)aheadSpans * lead;
    const auto toStaging = ph.getRangeEnd() - lead - ph.getLoopPosition();
    if (!seatsAhead || loopStartsAhead || lead <= 0 || loopEndPrepared || handoverIn >= 0 || toStaging > ahead
        || !ph.isPlaying())
        return;

    loopStartsAhead = true;
    const auto cycle = cycleDistance (offset);
    if (toStaging < ahead / 2 || ph.getRangeLength() < 2 * (ahead + lead) || steadyFor < 2 * (int64_t)lead
        || cycleHandoverIn >= 0 || cyclePrepared || lateBy > 0 || (cycle >= 0 && cycle <= toStaging + lead))
        return;

    // Each track's window in proportion to its seat's work (one that reads ten times its output
    // reads ten times the input), in track order, over six sevenths of the way: a window begun a
    // little late still ends before the staging.
    std::array<int, numTracks> segments{};
    std::array<double, numTracks> work{};
    double total = 0.0;
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *tracks[t];
        segments[t] = segmentAfterEvents (t);
        if (segments[t] >= 0 && track.loopEndLead() == lead && track.canStageLoopStart()
            && (segments[t] != ph.getMap (t).segment || !track.inputFollowsOnAtWrap()))
            total += (work[t] = track.seatWork());
    }

    const auto span = (double)(toStaging * numTracks / (numTracks + 1));
    double before = 0.0;
    for (auto t : KVGlobal::allTracks)
    {
        if (work[t] <= 0.0)
            continue;
        tracks[t]->seatLoopStartAhead ((int64_t)(span * before / total), (int64_t)(span * work[t] / total),
                                       (uint8_t)segments[t]);
        before += work[t];
    }
}

int KVSequencer::segmentAfterEvents (KVTrackIndex t) const
{
    // What runTrackLoopEndEvents leaves the track's input on, without running them (see
    // advanceSegment); -1 when an infinity dice rolls its slices, which nothing knows ahead.
    const auto& dice = getDice().track (t);
    if (dice.isInfinityActive() && dice.getInfinityCounter() + 1 >= (int32_t)dice.getInfinityFactor())
        return -1;
    const auto& map = getPlayhead().getMap (t);
    if (map.trim || map.trackFactor > KVTrackFactor::x1)
        return map.segment;
    return ((int)map.segment + 1) % juce::jmax (1, (int)map.segmentCount);
}

void KVSequencer::keepLoopEndStaging()
{
    // A host's tempo ramp moves the loop end by a sample or so over the span: the tracks' retime
    // takes that up as it does on a running stretcher, and the handover lands that close to the
    // wrap. A loop end that moved further (a range edit, a tempo step) would take the handover off
    // the wrap: those tracks re-seat at once on the map they already hold, without running their
    // events again.
    constexpr int64_t drift = 8;
    if (handoverIn <= 0
        || std::abs (getPlayhead().getRangeEnd() - getPlayhead().getLoopPosition() - handoverIn) <= drift)
        return;

    handoverIn = -1;
    for (auto t : KVGlobal::allTracks)
        if (loopStartStaged[t])
            tracks[t]->resetEngine (sounding[t], false);
    loopStartStaged.fill (false);
}

//==============================================================================
void KVSequencer::renderSubBlock (juce::AudioBuffer<float>& main, Buses& trackBuses, int offset, int length,
                                  const Summary& summary)
{
    for (auto t : KVGlobal::allTracks)
        renderTrack (t, main, trackBuses, offset, length, summary);
}

void KVSequencer::switchEffects (KVTrackIndex t, bool wanted)
{
    auto& track = *tracks[(size_t)t];

    if (track.areEffectsEnabled() == wanted)
        return;

    // A cued track without effects plays its plain loop; the switch crossfades.
    track.resetEngine (true, false);
    track.setEffectsEnabled (wanted);
}

void KVSequencer::renderTrack (KVTrackIndex t, juce::AudioBuffer<float>& main, Buses& trackBuses, int offset,
                               int length, const Summary& summary)
{
    const auto ti = (size_t)t;
    auto& ph = getPlayhead();
    auto& render = renderBuffers[ti];
    auto& bus = trackBuses[ti];

    bool sounds = false;
    if (ph.isPlaying())
    {
        sounds = soundsOnStep (t, summary);
        switchEffects (t, isCued (t) ? getApplyEffectsInCueMode() : true);
    }
    sounding[ti] = sounds;

    if (render.getNumChannels() == 0)
    {
        stepClock.setGate (t, sounds, false);
        return;
    }

    render.clear();
    tracks[ti]->getNextAudioBlock (render, length);

    if (!stepClock.applyGate (t, sounds, render, length, gainBuffer.getWritePointer (0)))
        return;

    const auto channels = render.getNumChannels();
    const auto mainChannels = juce::jmin ((int)ph.getMainChannels(), main.getNumChannels());
    const auto busChannels = bus.getNumChannels();
    const auto foldToMain = channels > mainChannels;
    const auto foldToBus = busChannels != 0 && busChannels < channels;

    if ((foldToMain || foldToBus) && channels >= 2)
    {
        auto* fold = foldBuffer.getWritePointer (0);
        juce::FloatVectorOperations::copyWithMultiply (fold, render.getReadPointer (0), 0.5f, length);
        juce::FloatVectorOperations::addWithMultiply (fold, render.getReadPointer (1), 0.5f, length);
    }
    else if (foldToMain || foldToBus)
    {
        juce::FloatVectorOperations::copy (foldBuffer.getWritePointer (0), render.getReadPointer (0), length);
    }

    if (foldToBus)
        bus.copyFrom (0, offset, foldBuffer, 0, 0, length);
    else
        for (int c = 0; c < busChannels; ++c)
            bus.copyFrom (c, offset, render, c, 0, length);

    if (foldToMain)
    {
        if (mainChannels > 0)
            main.addFrom (0, offset, foldBuffer, 0, 0, length);
    }
    else
    {
        for (int c = 0; c < mainChannels; ++c)
            main.addFrom (c, offset, render, c, 0, length);
    }

    for (int c = 0; c < channels; ++c)
        trackPeaks[ti] = juce::jmax (trackPeaks[ti], peakOf (render, c, length));
}

//==============================================================================
void KVSequencer::finishBlock (juce::AudioBuffer<float>& main, Buses& trackBuses, int n, bool startEdge)
{
    auto& ph = getPlayhead();

    // The start fade runs on across blocks, so that small host blocks fade like large ones.
    if (startEdge)
        fadeInPosition = 0;

    if (fadeInPosition < fadeInLength)
    {
        const auto from = fadeInPosition;
        const auto fade = juce::jmin (fadeInLength - from, n);
        auto fadeIn = [from] (int i) { return (float)(from + i) / (float)fadeInLength; };
        applyGainCurve (main, fade, fadeIn);
        for (auto& bus : trackBuses)
            applyGainCurve (bus, fade, fadeIn);
        fadeInPosition += fade;
    }

    if (!ph.isPlaying())
    {
        auto fadeOut = [n] (int i) { return 1.0f - (float)i / (float)n; };
        applyGainCurve (main, n, fadeOut);
        for (auto& bus : trackBuses)
            applyGainCurve (bus, n, fadeOut);
    }

    getMasterGain().applyGain (main, n);

    float left = 0.0f, right = 0.0f;
    if (!isFlaggedClear (main))
    {
        left = peakOf (main, 0, n);
        right = juce::jmin ((int)ph.getMainChannels(), main.getNumChannels()) >= 2 ? peakOf (main, 1, n) : left;
    }

    // Meters rise at once and fall along their ramp towards the latest peak.
    auto show = [] (Gate& meter, float value)
    {
        if (value >= meter.getCurrentValue())
            meter.setCurrentAndTargetValue (value);
        else
            meter.setTargetValue (value);
    };

    show (meters[6], left);
    show (meters[7], right);
    for (auto t : KVGlobal::allTracks)
        show (meters[t], trackPeaks[t]);

    ph.expectNextAfter (n);
    wasPlaying = ph.isPlaying();
}

void KVSequencer::skipBypassedBlock (int n)
{
    auto& ph = getPlayhead();
    ph.advanceLoop (n);
    stepClock.forgetEarlyWrap();

    if (ph.getLoopPosition() >= ph.getRangeEnd() && ph.getRangeLength() > 0)
        ph.moveLoopTo (ph.getRangeStart() + (ph.getLoopPosition() - ph.getRangeEnd()) % ph.getRangeLength());

    ph.expectNextAfter (n);
    wasPlaying = ph.isPlaying();
}

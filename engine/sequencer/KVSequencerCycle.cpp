// A host's loop cycle. Its jump back would re-seat every track in one block; instead the sequencer
// wraps at the cycle's end itself, with the tracks primed a priming span ahead for the cycle's
// start (their seats made over the spans before that), and the host's jump then lands where the
// loop already is. Audio thread, under the sequencer lock; nothing allocates.
#include "engine/sequencer/KVSequencer.h"

#include "engine/track/KVTrack.h"

#include <cmath>
#include <utility>

int64_t KVSequencer::cycleDistance (int offset) const noexcept
{
    // A cycle shorter than a block is left to the host's own jumps: wrapping it here could cost a
    // re-seat many times in one block.
    const auto& ph = getPlayhead();
    const auto length = ph.getHostCycleEnd() - ph.getHostCycleStart();
    if (!ph.isPlaying() || !ph.isSyncedToHost() || ph.getRangeLength() <= 0
        || length < juce::jmax ((int64_t)ph.getBlockSize(), (int64_t)1))
        return -1;

    const auto host = ph.getPosition() + offset - cycleShift;
    return host <= ph.getHostCycleEnd() ? ph.getHostCycleEnd() - host : -1;
}

int64_t KVSequencer::cutForCycle (int offset, int lead, int64_t length) const noexcept
{
    // Staged, the wrap comes where the tracks hand over; otherwise at the cycle's end, with a cut
    // a priming span before it to stage them.
    const auto d = cycleHandoverIn >= 0 ? cycleHandoverIn : cycleDistance (offset);
    if (d <= 0)
        return length;

    length = juce::jmin (length, d);
    if (cycleHandoverIn < 0 && !cyclePrepared && lead > 0 && d > lead)
        length = juce::jmin (length, d - (int64_t)lead);
    return length;
}

void KVSequencer::keepCycleStaging (int offset, int lead)
{
    // Staged where the sub-block starts a priming span before the cycle's end, whatever cut the
    // host's blocks made there.
    if (cycleHandoverIn < 0 && !cyclePrepared && lead > 0 && cycleDistance (offset) == lead)
        prepareCycleJump (lead);

    // A host's tempo ramp moves the estimated cycle end by a sample or so; the wrap stays with the
    // handover and the host's jump lands within the tolerance. A host that jumped elsewhere, or a
    // cycle that moved, leaves the staged tracks primed for nothing: they re-seat at once. A step
    // back onto a late host's place does not wait for the cycle's end: it stays.
    constexpr int64_t drift = 8;
    if (cycleHandoverIn <= 0 || stepsBack)
        return;

    const auto d = cycleDistance (offset);
    if (d >= 0 && std::abs (d - cycleHandoverIn) <= drift)
        return;

    for (auto t : KVGlobal::allTracks)
        if (cycleStaged[t])
            tracks[t]->resetEngine (sounding[t], false);
    cycleStaged.fill (false);
    cycleHandoverIn = -1;
    cycleTarget = -1.0;
}

void KVSequencer::followCycle (int offset)
{
    if (cycleHandoverIn == 0 || (cycleHandoverIn < 0 && cycleDistance (offset) == 0))
        wrapCycle();
}

void KVSequencer::seatCycleStartsAhead (int offset, int lead)
{
    // As a loop end's (seatLoopStartsAhead): six seats for the cycle's start in the one span
    // before its end would crowd that span's blocks, all the more so beside other work that
    // pushes their cold arrays out of the shared cache. They are made over the spans before it
    // instead, one track after another, and wait for the staging. A loop end or a step back
    // under way first, a cycle too short for the window, a cycle of whole loops (nothing
    // re-seats) or a transport that is not steady leaves them to the staging.
    auto& ph = getPlayhead();
    const auto ahead = (int64_t)aheadSpans * lead;
    const auto cycle = cycleDistance (offset);
    const auto toStaging = cycle - lead;
    if (cycle < 0 && !cyclePrepared)
        dropCycleSeatsAhead(); // the host's cycle went before its staging came
    if (!seatsAhead || cycleStartsAhead || lead <= 0 || cycle < 0 || toStaging > ahead || cyclePrepared
        || cycleHandoverIn >= 0 || !ph.isPlaying())
        return;

    cycleStartsAhead = true;
    const auto target = loopPositionFor (ph.getHostCycleStart());
    if (toStaging < ahead / 2 || ph.getHostCycleEnd() - ph.getHostCycleStart() < 2 * (ahead + lead)
        || steadyFor < 2 * (int64_t)lead || handoverIn >= 0 || loopEndPrepared || lateBy > 0 || stepsBack
        || ph.getRangeEnd() - ph.getLoopPosition() <= cycle
        || std::abs (target - (ph.getLoopPosition() + cycle)) <= jumpTolerance)
        return;

    // Each track's window in proportion to its seat's work, in track order, over six sevenths of
    // the way: a window begun a little late still ends before the staging.
    std::array<double, numTracks> work{};
    double total = 0.0;
    for (auto t : KVGlobal::allTracks)
        if (tracks[t]->loopEndLead() == lead && tracks[t]->canStageLoopStart())
            total += (work[t] = tracks[t]->seatWork());

    const auto span = (double)(toStaging * numTracks / (numTracks + 1));
    double before = 0.0;
    for (auto t : KVGlobal::allTracks)
    {
        if (work[t] <= 0.0)
            continue;
        cycleSeatedAhead[t] = tracks[t]->seatJumpAhead ((int64_t)(span * before / total),
                                                        (int64_t)(span * work[t] / total), target, toStaging);
        before += work[t];
    }
}

void KVSequencer::prepareCycleJump (int lead)
{
    // A loop end inside the span comes first and re-seats what it changes; the cycle's end then
    // re-seats as a jump does. A cycle of whole loops lands where the loop runs on anyway.
    cyclePrepared = true;
    auto& ph = getPlayhead();
    const auto target = loopPositionFor (ph.getHostCycleStart());
    if (ph.getHostCycleEnd() - ph.getHostCycleStart() < 2 * (int64_t)lead || handoverIn >= 0
        || ph.getRangeEnd() - ph.getLoopPosition() <= (int64_t)lead
        || std::abs (target - (ph.getLoopPosition() + lead)) <= jumpTolerance)
    {
        dropCycleSeatsAhead();
        return;
    }

    stageCycleJump (target, lead);
}

void KVSequencer::stageCycleJump (int64_t target, int lead)
{
    cycleTarget = (double)target;
    cycleHandoverIn = lead;
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *tracks[t];
        if (track.loopEndLead() != lead || !track.canStageLoopStart())
            continue;
        track.stageJump (target); // takes up a seat made ahead if nothing it read has changed
        cycleStaged[t] = true;
        cycleSeatedAhead[t] = false;
    }
    dropCycleSeatsAhead();
}

void KVSequencer::dropCycleSeatsAhead()
{
    for (auto t : KVGlobal::allTracks)
        if (std::exchange (cycleSeatedAhead[t], false))
            tracks[t]->dropLoopStartAhead();
}

void KVSequencer::wrapCycle()
{
    auto& ph = getPlayhead();
    const auto target =
        cycleTarget >= 0.0 ? (int64_t)std::floor (cycleTarget) : loopPositionFor (ph.getHostCycleStart());
    if (!stepsBack)
        cycleShift += ph.getHostCycleEnd() - ph.getHostCycleStart();
    forgetCycle();

    if (std::abs (target - ph.getLoopPosition()) <= jumpTolerance)
        return;

    // The staged tracks have just handed over to pairs seated for the target: they play on.
    ph.moveLoopTo (target);
    loopPositionFraction = 0.0;
    resetEngine (false, true);
}

bool KVSequencer::landsLate (int numSamples) const noexcept
{
    // The last block wrapped at the cycle's end, and the host, jumping at this block's boundary,
    // dropped the part of that block past the end: it lands on the cycle's start, the part behind
    // where the loop stands. A host that carries that part over lands where the loop is.
    const auto& ph = getPlayhead();
    const auto late = ph.getExpectedPosition() - ph.getPosition();
    return cycleShift > 0 && ph.isPlaying() && ph.isSyncedToHost() && ph.getPosition() == ph.getHostCycleStart()
           && late > jumpTolerance && late < (int64_t)juce::jmax (numSamples, (int)ph.getBlockSize())
           && !ph.wantsTempoResync() && !ph.wantsQuantizationResync() && !ph.wantsRangeResync();
}

void KVSequencer::keepLateLanding (int offset, int lead)
{
    // Re-seated at once where the host landed, all six tracks would seat in one block. Instead the
    // loop plays on, `lateBy` ahead of the host, until every track's spare pair is clean again
    // after the cycle's handover; then each track primes for the host's place a priming span on,
    // in its own turn as at a cycle's end, and the loop steps back onto that place as they hand
    // over. A wrap or a staging that comes first puts the loop back on the host's place itself.
    auto& ph = getPlayhead();
    if (lateBy <= 0 || lead <= 0 || !ph.isPlaying() || cycleHandoverIn >= 0 || cyclePrepared || handoverIn >= 0
        || loopEndPrepared)
        return;
    const auto target = ph.getLoopPosition() + lead - lateBy;
    const auto cycle = cycleDistance (offset);
    if (target < ph.getRangeStart() || ph.getLoopPosition() + 2 * (int64_t)lead >= ph.getRangeEnd()
        || (cycle >= 0 && cycle <= 2 * (int64_t)lead))
        return;
    for (const auto& track : tracks)
        if (track->loopEndLead() == lead && track->canStageLoopStart() && !track->spareIsClean())
            return;

    lateBy = 0;
    stepsBack = true;
    stageCycleJump (target, lead);
}

void KVSequencer::forgetCycle() noexcept
{
    lateBy = 0;
    stepsBack = false;
    cycleStartsAhead = false;
    cycleSeatedAhead.fill (false);
    cyclePrepared = false;
    cycleTarget = -1.0;
    cycleHandoverIn = -1;
    cycleStaged.fill (false);
}

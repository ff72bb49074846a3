// A host's loop cycle. Its jump back would re-seat every track in one block; instead the sequencer
// wraps at the cycle's end itself, with the tracks primed a priming span ahead for the cycle's
// start, and the host's jump then lands where the loop already is. Audio thread, under the
// sequencer lock; nothing allocates.
#include "engine/sequencer/KVSequencer.h"

#include "engine/track/KVTrack.h"

#include <cmath>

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
    // cycle that moved, leaves the staged tracks primed for nothing: they re-seat at once.
    constexpr int64_t drift = 8;
    if (cycleHandoverIn <= 0)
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

void KVSequencer::prepareCycleJump (int lead)
{
    // A loop end inside the span comes first and re-seats what it changes; the cycle's end then
    // re-seats as a jump does. A cycle of whole loops lands where the loop runs on anyway.
    cyclePrepared = true;
    auto& ph = getPlayhead();
    if (ph.getHostCycleEnd() - ph.getHostCycleStart() < 2 * (int64_t)lead || handoverIn >= 0
        || ph.getRangeEnd() - ph.getLoopPosition() <= (int64_t)lead)
        return;

    const auto target = loopPositionFor (ph.getHostCycleStart());
    if (std::abs (target - (ph.getLoopPosition() + lead)) <= jumpTolerance)
        return;

    cycleTarget = (double)target;
    cycleHandoverIn = lead;
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *tracks[t];
        if (track.loopEndLead() != lead || !track.canStageLoopStart())
            continue;
        track.stageJump (target);
        cycleStaged[t] = true;
    }
}

void KVSequencer::wrapCycle()
{
    auto& ph = getPlayhead();
    const auto target =
        cycleTarget >= 0.0 ? (int64_t)std::floor (cycleTarget) : loopPositionFor (ph.getHostCycleStart());
    cycleShift += ph.getHostCycleEnd() - ph.getHostCycleStart();
    forgetCycle();

    if (std::abs (target - ph.getLoopPosition()) <= jumpTolerance)
        return;

    // The staged tracks have just handed over to pairs seated for the target: they play on.
    ph.moveLoopTo (target);
    loopPositionFraction = 0.0;
    resetEngine (false, true);
}

void KVSequencer::forgetCycle() noexcept
{
    cyclePrepared = false;
    cycleTarget = -1.0;
    cycleHandoverIn = -1;
    cycleStaged.fill (false);
}

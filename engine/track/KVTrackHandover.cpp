// A track's staged re-seat: a second stretcher pair primes while the first plays out what it holds.
#include "engine/track/KVTrack.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
using Lock = std::scoped_lock<KVRecursiveMutex>;
} // namespace

int KVTrack::primingSpan() const
{
    // The old pair's held output is complete for a hop: the new one takes over a crossfade before.
    const auto& S = stretch.configuredOf (stretch.spare());
    return juce::jmax (0, S.maxPrimingSpan() - crossfadeLength);
}

int KVTrack::staggeredLag() const
{
    // A 48th of the span per track: a later track also turns to its frames later (see seatSpare),
    // so every track keeps most of its input window.
    return (int)(index % 6) * primingSpan() / 48;
}

bool KVTrack::canStage() const
{
    // A running stretcher whose output is the transport's plays out while the other pair primes;
    // a start, a channel change or a handover still under way primes at once.
    const auto channels = juce::jmin ((int)channelCount, 2);
    return playhead.isPlaying() && stretch.prepared && !stretch.onePair && !stretch.resetPending && !stretch.stale
           && !stretch.handingOver() && channels > 0 && lastChannelCount == channels
           && crossfadePosition == crossfadeLength && isUsableRatio (stretchRatio) && primingSpan() > 0;
}

bool KVTrack::adoptionDue (int n)
{
    // A preset's loads end close together, and tracks its install emptied play silence until they
    // adopt their new samples: adopted at once, their staged seats would read their input in the
    // same blocks. Each such track takes its own slot of half a priming span (six to a round, by
    // index), so no two of them begin a seat in one slot; none waits longer than a round.
    const auto slot = (int64_t)juce::jmax (1, primingSpan() / 2);
    if (n > 0 && stretch.silenced && canStage() && (adoptionWait += n) <= 6 * slot)
    {
        const auto first = playhead.getLoopPosition() / slot, last = (playhead.getLoopPosition() + n - 1) / slot;
        if (((int64_t)index % 6 - first % 6 + 6) % 6 > last - first)
            return false;
    }
    adoptionWait = 0;
    return true;
}

int KVTrack::loopEndLead() const
{
    const Lock sl (lock);
    return stretch.prepared ? primingSpan() : 0;
}

bool KVTrack::canStageLoopStart() const
{
    const Lock sl (lock);
    return stretch.prepared && map.fileLength != 0 && canStage();
}

void KVTrack::stageLoopStart()
{
    // The old pair plays out to the wrap on what it read; the spare one reads the new map from
    // the loop's first sample (see seatSpare: a priming span ahead is the wrap).
    const Lock sl (lock);
    stretch.stagePending = true;
    stretch.staggered = true;
}

bool KVTrack::chainReadsApart() const
{
    // Besides the level ramp (see onAheadChain), the chain keeps an edit's crossfade and a
    // streamed file's read-ahead from read to read: without them, a seat's reads between the
    // playing pair's change nothing either renders.
    return audioFile.isInMemory() && !morphingUnit.isFadingFromEdit();
}

bool KVTrack::seatLoopStartAhead (int64_t delay, int64_t window, uint8_t segment)
{
    const Lock sl (lock);
    return seatAhead (delay, window, segment, playhead.getRangeStart(),
                      playhead.getRangeEnd() - primingSpan() - playhead.getLoopPosition(), false);
}

bool KVTrack::seatAhead (int64_t delay, int64_t window, uint8_t segment, int64_t start, int64_t toStaging, bool forJump)
{
    const auto channels = juce::jmin ((int)channelCount, 2);
    const auto clean = channels > 0 && stretch.spareClean[(size_t)(channels - 1)] && stretch.spareCleaning < 0;
    if (stretch.ahead || !stretch.prepared || map.fileLength == 0 || !canStage() || !clean
        || (audioFile.isLoaded() && !audioFile.isPrepared()) || !chainReadsApart())
        return false;

    // The seat's first read starts from the level ramp the playing pair's last read before the
    // staging leaves: the level of that read's slice, held once the slice is a ramp's length in
    // (with a margin for the rounding of the input count). The staging checks it.
    auto level = volumeUnit.getLevel();
    if (effectsEnabled)
    {
        const auto wrap = (int64_t)wrapLength();
        const auto end = (readPosition + (int64_t)std::llround ((double)toStaging / stretchRatio)) % wrap;
        const auto settled = volumeUnit.settledLevelBefore (end, 64);
        if (settled < 0.0f)
            return false;
        level.setCurrentAndTargetValue (settled);
    }

    stretch.ahead = true;
    stretch.aheadDone = -juce::jmax ((int64_t)0, delay);
    stretch.aheadWindow = juce::jmax ((int64_t)1, window);
    stretch.aheadChannels = channels;
    stretch.aheadForJump = forJump;
    aheadStartLevel = level;
    aheadLevel = level;
    aheadInputs = startInputs (start, channels);
    aheadInputs.segment = segment;
    return true;
}

double KVTrack::seatWorkPerOutput() const noexcept
{
    // An output sample of the latency run reads its input and on top costs about what three frames
    // of seeding do (the unit chain in short chunks, the frames it captures).
    constexpr double runWork = 3.0;
    return juce::jmax (1.0, 1.0 / stretchRatio) + runWork;
}

double KVTrack::seatWork() const
{
    const Lock sl (lock);
    if (!stretch.prepared || !isUsableRatio (stretchRatio))
        return 0.0;
    const auto& S = stretch.configuredOf (stretch.spare());
    return (double)(S.seedLength() + S.inputLatency()) + S.outputLatency() * seatWorkPerOutput();
}

void KVTrack::dropLoopStartAhead()
{
    const Lock sl (lock);
    stretch.dropAhead();
}

void KVTrack::stageJump (int64_t target)
{
    // As a loop start's staging, but seated for where the host's cycle lands rather than for the
    // position a priming span ahead.
    const Lock sl (lock);
    if (!(playhead.getLoopLengthExact() > 0.0))
        return;
    stretch.stagePending = true;
    stretch.staggered = true;
    stretch.stagedTarget = target;
    stretch.primingForJump = true;
    stretch.jumpShift = (double)(playhead.getLoopPosition() + primingSpan() - target) / playhead.getLoopLengthExact();
}

bool KVTrack::spareIsClean() const
{
    const Lock sl (lock);
    const auto channels = juce::jmin ((int)channelCount, 2);
    return channels > 0 && stretch.spareClean[(size_t)(channels - 1)] && stretch.spareCleaning < 0;
}

void KVTrack::handOver()
{
    // The new pair was seated for this very position: it plays on, the old one fades out.
    stretch.fadeChannels = lastChannelCount;
    stretch.current = 1 - stretch.current;
    stretch.spareClean = { false, false };
    stretch.spareCleaning = -1;
    readPosition = stretch.primingRead;
    lastChannelCount = stretch.primingChannels;
    stretch.fadeLength = stretch.silentOut ? entryFadeLength (stretch.sampleRate) : crossfadeLength;
    stretch.fadeLeft = stretch.fadeLength;
    stretch.primingForJump = false;
    stretch.seatedAhead = false;
}

void KVTrack::mixHandover (juce::AudioBuffer<float>& buffer, int channels, int start, int m, bool advance)
{
    // The gain of a sample depends only on its place in the fade, however the blocks cut it.
    const auto p = stretch.fadeLength - stretch.fadeLeft;
    if (stretch.silentOut)
    {
        // From silence there is nothing to cross: the new pair rises along a raised cosine, whose
        // smooth ends add no energy high above the track's own.
        const auto w = juce::MathConstants<double>::pi / (double)stretch.fadeLength;
        float* out[2] = { buffer.getWritePointer (0, start),
                          channels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        for (int i = 0; i < m; ++i)
        {
            const auto g = (float)(0.5 - 0.5 * std::cos (w * (double)(p + i)));
            for (int c = 0; c < juce::jmin (channels, 2); ++c)
                out[c][i] *= g;
        }
    }
    else
    {
        float* faded[2] = { stretch.fade[0].data(), stretch.fade[1].data() };
        stretch.spare().forChannels (stretch.fadeChannels).drain (faded, m);
        // Linear, as the track's other crossfades.
        for (int c = 0; c < channels; ++c)
        {
            auto* out = buffer.getWritePointer (c, start);
            const auto* old = faded[juce::jmin (c, stretch.fadeChannels - 1)];
            for (int i = 0; i < m; ++i)
            {
                const auto g = (float)(p + i) / (float)crossfadeLength;
                out[i] = out[i] * g + old[i] * (1.0f - g);
            }
        }
    }

    if (advance && (stretch.fadeLeft -= m) == 0)
    {
        stretch.silentOut = false;
        // Ready for the next handover, reset over the calls that follow (see continueCleaning).
        stretch.spare().forChannels (stretch.fadeChannels).startReset();
        stretch.spareCleaning = stretch.fadeChannels == 1 ? 0 : 1;
    }
}

int KVTrack::entryFadeLength (double sampleRate) noexcept
{
    return juce::jmax (crossfadeLength, (int)std::lround (sampleRate * entryFadeSeconds));
}

KVSignalStretch& KVTrack::liveStretcher()
{
    // While the spare pair primes, it is the one whose input follows the transport.
    return stretch.primingLeft > 0 ? stretch.spare().forChannels (stretch.primingChannels)
                                   : stretch.active().forChannels (lastChannelCount);
}

bool KVTrack::seatsAtOnce() const
{
    const Lock sl (lock);
    return stretch.prepared && stretch.resetPending && map.fileLength != 0 && channelCount > 0;
}

void KVTrack::markStale()
{
    const Lock sl (lock);
    stretch.stale = true;
    // A seat primed in step with the transport while silence plays (a late entry) lost that step
    // if blocks went by without it (a bypass): it re-seats at once instead.
    if (stretch.primingLeft > 0 && stretch.silentOut)
    {
        stretch.dropHandover();
        stretch.resetPending = true;
    }
}

bool KVTrack::finishSeat (int offset)
{
    // The seat kept the ratio it began with; tempo changes since are taken up as a running
    // stretcher takes one up, by a retime from where the transport is `offset` samples into this
    // call. There was no jump, so any difference the stretcher can catch up is taken; a larger one
    // seats the active pair at once instead.
    auto& seat = stretch.seat;
    if (!seat.done || seat.ratio == stretchRatio)
        return true;
    seat.ratio = stretchRatio;
    double running = 0.0;
    return isUsableRatio (stretchRatio) && runningInputPosition (running)
           && followOn (running, true, std::numeric_limits<double>::max(), offset);
}

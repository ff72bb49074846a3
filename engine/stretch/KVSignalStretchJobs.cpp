// The stretcher's frames run as jobs: captured where they fall, executed in stages spread over the
// hop before their output is first read in proportion to their cost, strictly one after another.
#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>

namespace
{
// Cost of each kind of stage, measured at N = 8192 in stereo (a unit is about 1 us there): the
// schedule owes work by cost, so that each block of output carries about the same share of it.
constexpr int analyseWeight = 12, powerWeight = 2, peaksWeight = 5, steadinessWeight = 6, levelsWeight = 3,
              lineWeight = 12, smoothWeight = 12, partWeight = 7, keepPowerWeight = 5, preHitWeight = 13,
              inverseWeight = 11, overlapAddWeight = 3;
// A reset frame's analysis also reads its input into the frame's own array and measures its hit.
constexpr int sourceHitWeight = 7;
// A cut frame's analysis also reads its low band through the whole window.
constexpr int lowWholeWeight = 3;
// The synthesis's set-up: a reset frame's also weighs where its peak loop's go-on tests fall.
constexpr int beginWeight = 2, resetBeginWeight = 5;
// A reset frame's stages: the hit split's transform and pass and the bins' classification, the
// narrowed window's parts and per channel the narrowed input's read, transforms and pass, the hit's level
// and scaling per part, the gain undoing its scaled window per part, and its return's transforms
// and blend.
constexpr int hitTransformWeight = 12, hitSplitWeight = 3, hitWindowSumsWeight = 7, keptSumsWeight = 1,
              hitClassifyWeight = 6, narrowWindowWeight = 10, narrowedReadWeight = 4, narrowedWholeWeight = 13,
              narrowedPartWeight = 13, hitLevelWeight = 10, hitScaleWeight = 10, hitCorrectionWeight = 13,
              hitInverseWeight = 11, hitBlendWeight = 5;
// A peak loop part of a frame cut around a hit, of a reset frame (the sums before its hit, per-bin
// formant gains, the go-on tests; a cut one's about three times an uncut one's), a reset frame's
// join at the hit, its hold to the source's levels before and after the hit, and its overlap-add.
constexpr int cutPartWeight = 10, resetPartWeight = 5, cutResetPartWeight = 10, hitJoinWeight = 5, preHitHoldWeight = 2,
              hitCapWeight = 9, resetOverlapAddWeight = 3;
} // namespace

int KVSignalStretch::stageTotal (const FrameJob& job) const
{
    const int channels = channelCount;
    const bool reset = job.reset(), scale = job.scaleHits, up = job.scalesUp();
    return channels + 1 + peakParts + (reset ? hitSplitSteps * channels + hitClassifyParts : 0)
           + (job.scalesDown() ? narrowWindowParts + narrowedSteps * channels : 0) + 1
           + (job.moveFormants ? steadinessParts + envelopeParts : 0) + peakLoopParts (job) + 1
           + (up ? hitLevelParts + hitCorrectionParts : 0) + (scale ? (hitScaleParts + hitInverseSteps) * channels : 0)
           + (reset ? channels : 0) + (2 + (reset ? hitJoinSteps : 0)) * channels;
}

KVSignalStretch::StageKind KVSignalStretch::stageKind (const FrameJob& job, int stage, int& item) const
{
    // In order: analysis per channel, power, peaks in parts, [hit split per channel in steps, the
    // bins' classification in parts], [the narrowed window in parts, then per channel its input read and analysed in
    // steps], the synthesis's set-up, [steadiness in parts, the peak levels, each envelope drawn then smoothed], the
    // peak loop in parts, the frame's power kept, [hit level in parts], [hit scaling per channel in parts], [pre-hit
    // inverse per channel], [scaled window's gain in parts], [scaled hit inverse per channel in steps], then per
    // channel the inverse transform, [its join at the hit in steps] and the overlap-add. A stage cut into steps or
    // parts gets item = channel * count + step (or the part alone when it covers all channels).
    const int channels = channelCount;
    const int hitStages = job.reset() ? channels : 0;
    const int narrowStages = job.scalesDown() ? narrowWindowParts + narrowedSteps * channels : 0;
    const int levelStages = job.scalesUp() ? hitLevelParts : 0;
    const int correctionStages = job.scalesUp() ? hitCorrectionParts : 0;
    const int scaledStages = job.scaleHits ? channels : 0;
    item = stage;
    if (item < channels)
        return StageKind::analyse;
    item -= channels;
    if (item < 1 + peakParts)
        return item-- == 0 ? StageKind::power : StageKind::peaks;
    item -= 1 + peakParts;
    if (item < hitSplitSteps * hitStages)
        return StageKind::hitSplit;
    item -= hitSplitSteps * hitStages;
    if (hitStages > 0)
    {
        if (item < hitClassifyParts)
            return StageKind::hitClassify;
        item -= hitClassifyParts;
    }
    if (item < narrowStages)
        return StageKind::narrowed;
    item -= narrowStages;
    if (item-- == 0)
        return StageKind::begin;
    if (job.moveFormants)
    {
        if (item < steadinessParts)
            return StageKind::steadiness;
        item -= steadinessParts;
        if (item < envelopeParts)
            return StageKind::envelope;
        item -= envelopeParts;
    }
    if (item < peakLoopParts (job))
        return StageKind::synthesis;
    item -= peakLoopParts (job);
    if (item-- == 0)
        return StageKind::keepPower;
    if (item < levelStages)
        return StageKind::hitLevel;
    item -= levelStages;
    if (item < hitScaleParts * scaledStages)
        return StageKind::hitScale;
    item -= hitScaleParts * scaledStages;
    if (item < hitStages)
        return StageKind::preHit;
    item -= hitStages;
    if (item < correctionStages)
        return StageKind::hitCorrection;
    item -= correctionStages;
    if (item < hitInverseSteps * scaledStages)
        return StageKind::hitInverse;
    item -= hitInverseSteps * scaledStages;
    const int joinSteps = job.reset() ? hitJoinSteps : 0, step = item % (2 + joinSteps);
    item /= 2 + joinSteps;
    if (step == 0)
        return StageKind::inverse;
    if (step == 1 + joinSteps)
        return StageKind::overlapAdd;
    item = item * hitJoinSteps + step - 1;
    return StageKind::hitJoin;
}

int KVSignalStretch::stageWeight (const FrameJob& job, int stage) const
{
    int item = 0;
    switch (stageKind (job, stage, item))
    {
        case StageKind::analyse:
            return job.reset()    ? analyseWeight + sourceHitWeight
                   : job.lowWhole ? analyseWeight + lowWholeWeight
                                  : analyseWeight;
        case StageKind::power:
            return powerWeight;
        case StageKind::peaks:
            return peaksWeight;
        case StageKind::hitSplit:
            return item % hitSplitSteps == 0 ? hitTransformWeight : hitSplitWeight;
        case StageKind::hitClassify:
            return item == 0 ? (job.cut ? hitWindowSumsWeight : keptSumsWeight) : hitClassifyWeight;
        case StageKind::narrowed:
            if (item < narrowWindowParts)
                return narrowWindowWeight;
            item -= narrowWindowParts;
            return item % narrowedSteps == 0   ? narrowedReadWeight
                   : item % narrowedSteps == 1 ? narrowedWholeWeight
                                               : narrowedPartWeight;
        case StageKind::begin:
            return job.reset() ? resetBeginWeight : beginWeight;
        case StageKind::steadiness:
            return steadinessWeight;
        case StageKind::envelope:
            return item == 0 ? levelsWeight : item % 2 == 1 ? lineWeight : smoothWeight;
        case StageKind::synthesis:
            return job.reset() ? (job.cut ? cutResetPartWeight : resetPartWeight)
                   : job.cut   ? cutPartWeight
                               : partWeight;
        case StageKind::keepPower:
            return keepPowerWeight;
        case StageKind::hitLevel:
            return hitLevelWeight;
        case StageKind::hitScale:
            return hitScaleWeight;
        case StageKind::preHit:
            return preHitWeight;
        case StageKind::hitCorrection:
            return hitCorrectionWeight;
        case StageKind::hitInverse:
            return item % hitInverseSteps < 2 ? hitInverseWeight : hitBlendWeight;
        case StageKind::inverse:
            return inverseWeight;
        case StageKind::hitJoin:
            return item % hitJoinSteps == 0   ? hitJoinWeight
                   : item % hitJoinSteps == 1 ? preHitHoldWeight
                                              : hitCapWeight;
        case StageKind::overlapAdd:
            return job.reset() ? resetOverlapAddWeight : overlapAddWeight;
    }
    return 0;
}

void KVSignalStretch::runStage (FrameJob& job)
{
    int item = 0;
    switch (stageKind (job, job.stage, item))
    {
        case StageKind::analyse:
            analyse (job, item);
            break;
        case StageKind::power:
            measurePower (job);
            break;
        case StageKind::peaks:
            findPeaks (job, item);
            break;
        case StageKind::hitSplit:
            // A channel's two steps run back to back: the first leaves its transform for the second.
            if (item % hitSplitSteps == 0)
                transformAfterHit (job, item / hitSplitSteps);
            else
                splitAtHit (item / hitSplitSteps);
            break;
        case StageKind::hitClassify:
            markHitBins (job, item);
            break;
        case StageKind::narrowed:
            // The window in parts, then per channel its narrowed input read, then analysed in two steps.
            if (item < narrowWindowParts)
                makeNarrowWindow (job, frameSize * (item + 1) / narrowWindowParts);
            else if ((item -= narrowWindowParts) % narrowedSteps == 0)
                captureNarrowed (job, item / narrowedSteps);
            else
                analyseNarrowed (job, item / narrowedSteps, item % narrowedSteps - 1);
            break;
        case StageKind::begin:
            beginSynthesis (job);
            break;
        case StageKind::steadiness:
            // Each peak's steady run carries over from the frame before: frames run strictly in order.
            weighSteadiness (item);
            break;
        case StageKind::envelope:
            computeEnvelope (item);
            break;
        case StageKind::synthesis:
            synthesise (synthesisCut[item], synthesisCut[item + 1]);
            break;
        case StageKind::keepPower:
            if (peakCount > 0 && (std::abs (synth.transpose - 1.0f) > 1.0e-6f || synth.moveFormants))
                keepFramePower (synth.resetFrame, synth.intendedPower);
            break;
        case StageKind::hitLevel:
            // All parts of the level come before any scaling: every part of it uses the level.
            measureHitLevel (job, item);
            break;
        case StageKind::hitScale:
            scaleHitRegions (job, item / hitScaleParts, item % hitScaleParts);
            break;
        case StageKind::preHit:
            if (item == 0)
                makeHitFade (job);
            // The captured input is spent: it takes the pre-hit part back to time.
            fftwf_execute_dft_c2r (inversePlan, beforeSynthesis[(size_t)item].data, job.time[(size_t)item].data);
            break;
        case StageKind::hitCorrection:
            makeHitCorrection (job, item);
            break;
        case StageKind::hitInverse:
            // A channel's steps run back to back: the second leaves the pre-hit part in the shared
            // scratch for the blend.
            hitToTime (job, item / hitInverseSteps, item % hitInverseSteps);
            break;
        case StageKind::inverse:
            fftwf_execute_dft_c2r (inversePlan, synthesis[(size_t)item].data, timeBuffer.data);
            break;
        case StageKind::hitJoin:
            joinAtHit (job, item / hitJoinSteps, item % hitJoinSteps);
            break;
        case StageKind::overlapAdd:
            overlapAdd (job, item);
            if (item + 1 == channelCount)
                finishFrame (job);
            break;
    }
    const int weight = stageWeight (job, job.stage);
    job.done += weight;
    if (workTally != nullptr)
        *workTally += weight;
    if (++job.stage == job.stageCount)
    {
        keepCredit (job);
        warmSlot = firstJob;
        firstJob = (firstJob + 1) % maxJobs;
        --jobCount;
    }
}

int64_t KVSignalStretch::scheduleStart (const FrameJob& job) const
{
    return std::max<int64_t> (job.due, outputLatency() - primingSpan);
}

int64_t KVSignalStretch::owedBy (int64_t start, int64_t last, int weight) const
{
    if (outputCount >= last)
        return weight;
    // Nothing is owed at the output frame the schedule starts on: a frame falls there, and the
    // call that captures it (at a start, the start's first block) carries the capture already.
    if (outputCount >= start)
        return (int64_t)weight * (outputCount - start) / (last - start + 1);
    return 0;
}

void KVSignalStretch::keepCredit (const FrameJob& job)
{
    // A frame finished ahead of its schedule (the frames before it owed work while it ran) stays
    // counted until its last stage, so the next frame does not owe all of that at once.
    const auto last = lastStageAt (job);
    int kept = 0;
    for (int i = 0; i < creditCount; ++i)
        if (credits[(size_t)i].last > outputCount)
            credits[(size_t)kept++] = credits[(size_t)i];
    creditCount = kept;
    if (last <= outputCount)
        return;
    if (creditCount == maxJobs)
    {
        std::move (credits.begin() + 1, credits.end(), credits.begin());
        --creditCount;
    }
    credits[(size_t)creditCount++] = { scheduleStart (job), last, job.weight };
}

int64_t KVSignalStretch::lastStageAt (const FrameJob& job) const
{
    // One output frame before the frame's output is first read: a hop after it fell, or the end of
    // the latency after a reset (output read before that is dropped by the caller).
    return std::max<int64_t> (job.due + hop, outputLatency()) - 1;
}

int64_t KVSignalStretch::owedWork() const
{
    // Each frame's work is owed in proportion to the output made since it fell, all of it by its
    // last stage. A frame that falls in the latency after a reset but is read only after it starts
    // owing where the latency ends (a priming span before it when staged), so a re-seat runs only
    // the frames its first output needs.
    int64_t owed = 0;
    for (int i = 0; i < jobCount; ++i)
    {
        const FrameJob& job = jobs[(size_t)((firstJob + i) % maxJobs)];
        owed += owedBy (scheduleStart (job), lastStageAt (job), job.weight) - job.done;
    }
    for (int i = 0; i < creditCount; ++i)
        owed += owedBy (credits[(size_t)i].start, credits[(size_t)i].last, credits[(size_t)i].weight)
                - credits[(size_t)i].weight;
    return owed;
}

void KVSignalStretch::runDueStages()
{
    while (jobCount > 0 && owedWork() > 0)
        runStage (jobs[(size_t)firstJob]);
    // Consulted again a little later, and at the latest at the oldest frame's last stage.
    nextStageCheck = outputCount + scheduleStride;
    if (jobCount > 0)
        nextStageCheck = std::min (nextStageCheck, lastStageAt (jobs[(size_t)firstJob]));
}

void KVSignalStretch::finishCapturedFrames()
{
    while (jobCount > 0)
        runStage (jobs[(size_t)firstJob]);
}

int KVSignalStretch::runStageAhead()
{
    if (jobCount == 0)
        return 0;
    const int cost = nextStageCost();
    // Done early, its work is no longer owed: the checks in the calls that follow find less to run.
    runStage (jobs[(size_t)firstJob]);
    return cost;
}

double KVSignalStretch::schedulePace() const
{
    // Each frame's work is owed evenly from its schedule's start to its last stage (see owedBy),
    // a frame finished early included.
    double pace = 0.0;
    const auto add = [&] (int64_t start, int64_t last, int weight)
    {
        if (outputCount >= start && outputCount < last)
            pace += (double)weight / (double)(last - start + 1);
    };
    for (int i = 0; i < jobCount; ++i)
    {
        const FrameJob& job = jobs[(size_t)((firstJob + i) % maxJobs)];
        add (scheduleStart (job), lastStageAt (job), job.weight);
    }
    for (int i = 0; i < creditCount; ++i)
        add (credits[(size_t)i].start, credits[(size_t)i].last, credits[(size_t)i].weight);
    return pace;
}

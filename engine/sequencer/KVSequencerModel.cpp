/*
 * Holds the live step grid and its settings, and makes every edit visible to the rest of the
 * system. An edit changes the pattern rows, step locks or a setting under the recursive lock, then
 * goes through announce, which publishes a fresh copy before it calls the listeners. In mono mode
 * the edits also keep the unlocked tracks from sharing a step, both when a hit is set and when a
 * track is unlocked. The same grid, or stored copies of it, can be turned into a fixed-size text
 * record and back.
 */
#include "engine/sequencer/KVSequencerModel.h"

#include "engine/base/KVByteRecord.h"

#include <algorithm>
#include <optional>

namespace
{
constexpr int recordSize = 2 * KVSequencerModel::numSteps * KVSequencerModel::numTracks;
} // namespace

KVSequencerModel::KVSequencerModel (KVPlayheadBase& transport) : playhead (transport)
{
    dice.getRandom().setSeedRandomly();

    // Each row has its own allocation, so shift can reorder steps by moving pointers. make_unique
    // value-initialises the arrays, so all cells start false.
    pattern.reserve (numSteps);
    for (int s = 0; s < numSteps; ++s)
        pattern.push_back (std::make_unique<std::array<bool, 6>>());

    // Unlocking a track in mono mode hands its doubled hits back to the mono rule.
    for (int t = 0; t < numTracks; ++t)
        dice.track (t).setUnlockHook ([this, t] { releaseTrackFromMonoRule (t); });

    // The ramp length is set before the first volume, because reset also snaps the gain to its
    // current target.
    masterGain.reset (32);
    setMasterVolume (KVGlobal::defaultVolume);
    resetLockedSteps();
}

// Linear in decibels: 50 gives -12 dB, a gain of about 0.25, and 100 gives 0 dB. Volume 0 lands on
// the -24 dB floor, which decibelsToGain turns into exactly 0, while volume 1 is already about
// 0.065.
float KVSequencerModel::volumeToGain (uint8_t volume) noexcept
{
    const auto decibels = (float)volume * 0.01f * 24.0f - 24.0f;
    return juce::Decibels::decibelsToGain (decibels, -24.0f);
}

void KVSequencerModel::publish() noexcept
{
    const juce::ScopedLock sl (lock);
    auto& p = published.beginWrite();
    p.pattern = copySteps();
    p.stepLocks = stepLocks;
    p.polyMode = polyMode;
    p.smooth = smooth;
    p.applyEffectsInCueMode = applyEffectsInCueMode;
    p.masterVolume = masterVolume;
    published.publish();
}

// Takes no lock itself; publish calls it with the lock held. Copying through the row pointers
// gives the steps in their current order, whatever shifts came before.
KVSteps KVSequencerModel::copySteps() const noexcept
{
    KVSteps copy{};
    for (size_t s = 0; s < (size_t)numSteps; ++s)
        copy[s] = *pattern[s];
    return copy;
}

bool KVSequencerModel::Cells::anySet() const noexcept
{
    for (int s = 0; s < numSteps; ++s)
        for (int t = 0; t < numTracks; ++t)
            if (get (s, t))
                return true;

    return false;
}

//==============================================================================
void KVSequencerModel::setTrackActiveOnStep (KVTrackIndex track, uint8_t step, bool active)
{
    // An existing hit ends here, so setting it again clears no other track, even where a switch to
    // mono without reduce left several hits on the step.
    if (isActive (step, track) == active)
        return;

    const juce::ScopedLock sl (lock);
    auto& row = *pattern[step];

    // Only a new hit of an unlocked track in mono touches other cells. With hits on tracks 1 and
    // 4, and 4 locked, setting track 2 clears 1 and keeps 4.
    if (!active || polyMode || isDiceLocked (track))
    {
        row[track] = active;
    }
    else
    {
        // Mono: one hit per step among the unlocked tracks; locked tracks keep theirs.
        for (int u = 0; u < numTracks; ++u)
            if (!isDiceLocked (u))
                row[(size_t)u] = (u == track);
    }

    announce (&Listener::stepChanged, step);
}

void KVSequencerModel::setStepLocked (KVTrackIndex track, uint8_t step, bool isLocked)
{
    if (stepLocks[step][track] == isLocked)
        return;

    const juce::ScopedLock sl (lock);
    stepLocks[step][track] = isLocked;
    announce (&Listener::stepChanged, step);
}

void KVSequencerModel::restoreSteps (const KVSteps& steps)
{
    const juce::ScopedLock sl (lock);

    for (size_t s = 0; s < (size_t)numSteps; ++s)
        *pattern[s] = steps[s];

    announce (&Listener::sequenceUpdated);
}

void KVSequencerModel::restorePattern (const KVSteps& steps, const KVSteps& locks)
{
    const juce::ScopedLock sl (lock);

    for (size_t s = 0; s < (size_t)numSteps; ++s)
        *pattern[s] = steps[s];
    stepLocks = locks;

    announce (&Listener::sequenceUpdated);
}

void KVSequencerModel::restoreStepLocks (const KVSteps& locks)
{
    const juce::ScopedLock sl (lock);
    stepLocks = locks;
    announce (&Listener::sequenceUpdated);
}

// The caller must already hold the lock: publish takes it again, but the loop before it does not.
void KVSequencerModel::clearCellsOfTrack (KVTrackIndex track)
{
    for (auto& row : pattern)
        (*row)[track] = false;

    announce (&Listener::sequenceUpdated);
}

void KVSequencerModel::setPolyMode (bool poly, bool reduce)
{
    if (polyMode == poly)
        return;

    const juce::ScopedLock sl (lock);
    polyMode = poly;

    // The mode is stored first, so the copy published with the thinned pattern already says mono.
    // Without reduce, doubled hits stay.
    if (!poly && reduce)
    {
        reduceToMono();
        announce (&Listener::sequenceUpdated);
    }

    announce (&Listener::polyModeChanged, poly);
}

void KVSequencerModel::reduceToMono()
{
    for (int s = 0; s < numSteps; ++s)
    {
        TrackList hits;
        for (auto t : KVGlobal::allTracks)
            if (!isDiceLocked (t) && isActive (s, t))
                hits.add (t);

        // nextInt needs a range above zero, so a step without unlocked hits must not reach the
        // draw.
        if (hits.isEmpty())
            continue;

        hits.remove (draw (hits.size())); // this one keeps its hit

        for (auto t : hits)
            (*pattern[(size_t)s])[t] = false;
    }
}

// The released track gives way: if it shares step 3 with another unlocked track, it loses its own
// hit there and the other stays. Leaving the track itself out of the list makes the result
// independent of whether its lock flag has already dropped.
void KVSequencerModel::releaseTrackFromMonoRule (KVTrackIndex track)
{
    if (polyMode)
        return;

    TrackList others;
    for (auto u : KVGlobal::allTracks)
        if (u != track && !isDiceLocked (u))
            others.add (u);

    if (others.isEmpty())
        return;

    // The scan reads cells the audio thread's loop-end dice write under the lock; one short pass.
    const juce::ScopedLock sl (lock);

    for (int s = 0; s < numSteps; ++s)
    {
        if (!isActive (s, track))
            continue;

        bool doubled = false;
        for (auto u : others)
            doubled = doubled || isActive (s, u);

        if (doubled)
        {
            (*pattern[(size_t)s])[(size_t)track] = false;
            announce (&Listener::stepChanged, (uint8_t)s);
        }
    }
}

void KVSequencerModel::setSmooth (uint8_t newSmooth)
{
    if (smooth == newSmooth)
        return;

    const juce::ScopedLock sl (lock);
    smooth = newSmooth;
    announce (&Listener::smoothChanged, newSmooth);
}

void KVSequencerModel::setCueFlag (uint8_t index, bool value)
{
    if (cueFlags[index] == value)
        return;

    const juce::ScopedLock sl (lock);
    cueFlags[index] = value;
    // Stored before the notice, so a listener that calls readCueSoloFlags sees the new flag.
    publishCueSoloFlags();
    announce (&Listener::cueFlagChanged, index, value);
}

void KVSequencerModel::setSoloFlag (uint8_t index, bool value)
{
    if (soloFlags[index] == value)
        return;

    const juce::ScopedLock sl (lock);
    soloFlags[index] = value;
    publishCueSoloFlags();
    announce (&Listener::soloFlagChanged, index, value);
}

// Both arrays go into one atomic word, so a reader never mixes cue flags of one change with solo
// flags of another. Cue 0 with solo 2 gives 1 + 1024 = 1025.
void KVSequencerModel::publishCueSoloFlags() noexcept
{
    uint16_t bits = 0;
    for (size_t i = 0; i < cueFlags.size(); ++i)
        bits = (uint16_t)(bits | (cueFlags[i] ? 1u << i : 0u) | (soloFlags[i] ? 1u << (i + 8) : 0u));
    publishedCueSolo.store (bits, std::memory_order_release);
}

KVSequencerModel::CueSoloFlags KVSequencerModel::readCueSoloFlags() const noexcept
{
    const auto bits = publishedCueSolo.load (std::memory_order_acquire);
    CueSoloFlags f;
    for (size_t i = 0; i < f.cue.size(); ++i)
    {
        f.cue[i] = (bits >> i & 1u) != 0;
        f.solo[i] = (bits >> (i + 8) & 1u) != 0;
    }
    return f;
}

void KVSequencerModel::setApplyEffectsInCueMode (bool apply)
{
    if (applyEffectsInCueMode == apply)
        return;

    const juce::ScopedLock sl (lock);
    applyEffectsInCueMode = apply;
    announce (&Listener::applyEffectsInCueModeChanged, apply);
}

// No early return for an unchanged value: the constructor passes the default that masterVolume
// already holds, and the gain must still be set from it.
void KVSequencerModel::setMasterVolume (uint8_t volume)
{
    const juce::ScopedLock sl (lock);
    masterVolume = volume;

    const auto gain = volumeToGain (volume);
    if (playhead.isPlaying())
        masterGain.setTargetValue (gain);
    else
        masterGain.setCurrentAndTargetValue (gain);

    announce (&Listener::masterVolumeChanged, volume);
}

void KVSequencerModel::resetLockedSteps()
{
    const juce::ScopedLock sl (lock);
    stepLocks = {};
    announce (&Listener::sequenceUpdated);
}

void KVSequencerModel::reset()
{
    const juce::ScopedLock sl (lock);

    for (auto& row : pattern)
        row->fill (false);

    stepLocks = {};
    announce (&Listener::sequenceUpdated);
}

// With direction -1 a hit on step 0 wraps to step 15; with +1 it moves to step 1.
void KVSequencerModel::shift (int8_t direction)
{
    const juce::ScopedLock sl (lock);

    // Only the row pointers move; the locks stay on their steps.
    if (direction <= 0)
        std::rotate (pattern.begin(), pattern.begin() + 1, pattern.end());
    else
        std::rotate (pattern.rbegin(), pattern.rbegin() + 1, pattern.rend());

    announce (&Listener::sequenceUpdated);
}

//==============================================================================
juce::String KVSequencerModel::serializePattern (const KVSteps* steps, const KVSteps* locks) const
{
    KVByteRecord::Writer out ((size_t)recordSize);

    // Cell (s, t) starts at byte 2 * (6 * s + t), so step 1, track 0 has its hit at byte 12 and
    // its lock at 13. deserializePattern reads in this same order.
    for (size_t s = 0; s < (size_t)numSteps; ++s)
    {
        for (size_t t = 0; t < (size_t)numTracks; ++t)
        {
            out.boolean (steps != nullptr ? (*steps)[s][t] : (*pattern[s])[t]);
            out.boolean (locks != nullptr ? (*locks)[s][t] : stepLocks[s][t]);
        }
    }

    return KVByteRecord::encode (out.bytes());
}

bool KVSequencerModel::deserializePattern (const juce::String& text, KVSteps* steps, KVSteps* locks)
{
    // A record that is damaged or not exactly 192 bytes leaves both targets empty: keeping what
    // they held would pass an earlier pattern off as this record's.
    juce::MemoryBlock block;
    const auto ok = KVByteRecord::decode (text, (size_t)recordSize, block);
    KVByteRecord::Reader in (block);
    // One null target is enough to touch live data. With both given, neither the lock nor a
    // publish is needed.
    const auto live = steps == nullptr || locks == nullptr;
    std::optional<juce::ScopedLock> sl;
    if (live)
        sl.emplace (lock);

    // Runs after a failed decode too: ok is tested first, so the reader is not touched and each
    // cell becomes false.
    for (size_t s = 0; s < (size_t)numSteps; ++s)
    {
        for (size_t t = 0; t < (size_t)numTracks; ++t)
        {
            (steps != nullptr ? (*steps)[s] : *pattern[s])[t] = ok && in.boolean();
            (locks != nullptr ? *locks : stepLocks)[s][t] = ok && in.boolean();
        }
    }

    // Still under the lock, which the optional holds until the function returns.
    if (live)
        publish(); // its callers announce the whole record themselves
    return ok;
}

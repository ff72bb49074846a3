// The door's track grid: slices, samples, range and zoom.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"
#include "core/KVModelDoorSteps.h"
#include "engine/track/KVTrack.h"

#include <mutex>

namespace
{
using KVModelDoorSteps::oneStep;

// Gives the dice unit behind a slice unit, or null for a unit type that has none. The index is
// worked out only after kvIsSliceUnit agrees, so callers must test the pointer before they use it.
KVDiceUnit* diceUnitOf (KVTrack& t, KVUnitType unit)
{
    return kvIsSliceUnit (unit) ? t.getDiceUnits()[(size_t)kvIndex (unit)] : nullptr;
}
} // namespace

// The track is clamped, not rejected: -1 reads track 0 and 9 reads track 5, so a caller gets a
// filled result for a bad index too.
KVEditorModel::TrackSlices KVModelDoor::getTrackSlices (int track) const
{
    // The track's published copy: a paint never waits for a block, nor a block for it.
    const auto view = manager.getSequencer().getTracks()[(size_t)juce::jlimit (0, 5, track)]->readPublished();
    TrackSlices s;
    // The view stays in a local for the whole method, so slices, locks and counts come from one
    // read and m stays valid until the return.
    const auto& m = view.map;

    for (size_t i = 0; i < s.slices.size(); ++i)
    {
        const auto& r = m.slices[i];
        // The order of the values must match the fields of the slice struct: target, reverse,
        // density, volume, pitch.
        s.slices[i] = { r.target, r.reverse, r.density, r.volume, r.pitch };
    }

    for (size_t u = 0; u < s.locked.size(); ++u)
        s.locked[u] = view.locked[u];

    s.sliceCount = m.usedSlices();
    s.trackFactor = m.trackFactor;
    s.offset = m.offset;
    s.segment = m.segment;
    return s;
}

KVEditorModel::GridView KVModelDoor::getGridView() const
{
    const auto& z = manager.getScaleState();
    // The start goes out as an int, the type setGridStart takes back; the limit to 16 bits is
    // applied there.
    return { z.scale, (int)z.startBar, z.viewStart, z.viewEnd };
}

// setPlaybackRange compares a new range with this value to tell whether it changes anything.
juce::Range<double> KVModelDoor::getPlaybackRange() const
{
    return manager.getPlayhead().readSettings().range; // the published copy, as getTransport
}

std::array<bool, 7> KVModelDoor::getCueFlags() const
{
    return manager.getSequencer().readCueSoloFlags().cue;
}

bool KVModelDoor::isDiceLockMode() const
{
    return manager.getDice().isLockMode();
}

// Passes the track on without clamping it; setDiceTrackLocked tests the range before it asks here.
bool KVModelDoor::isDiceTrackLocked (int track) const
{
    return manager.getDice().track (track).isLocked();
}

// Returns an empty string while the track has no loaded sample. The track index is clamped as in
// getTrackSlices.
juce::String KVModelDoor::getSamplePath (int track) const
{
    const auto& file = manager.getSequencer().getTracks()[(size_t)juce::jlimit (0, 5, track)]->getAudioFile();
    return file.isLoaded() ? file.getFile().file.getFullPathName() : juce::String();
}

juce::String KVModelDoor::getAudioWildcard() const
{
    return manager.getSampleManager().getAudioWildcard();
}

// The result points into the waveform's own levels and is no copy, so use it only while that data
// stays in place. Null means a wrong track, a wrong level or a waveform that is not ready yet.
const std::vector<float>* KVModelDoor::getWaveform (int track, int level) const
{
    // A wrong index is refused here, not clamped, as the levels of another track would be drawn as
    // if they were the right ones.
    if (track < 0 || track > 5 || level < 0 || level >= KVWaveform::numLevels)
        return nullptr;

    const auto& w = manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().getWaveform();
    return w.isReady() ? &w.getLevels()[(size_t)level] : nullptr;
}

void KVModelDoor::setGridStart (int point)
{
    // The limit comes before the narrowing cast: 70000 becomes 65535, where the cast alone would
    // wrap it to 4464, and -5 becomes 0.
    manager.setScaleStartBar ((uint16_t)juce::jlimit (0, 0xffff, point));
}

namespace
{
/** Stores one slice value of a unit, limited to the unit's range. */
void storeSlice (KVTrack& t, KVUnitType unit, uint8_t slice, int value)
{
    // Each case limits the value as an int and narrows it afterwards. A volume of 300 is stored as
    // 100; a bare cast to unsigned char would make it 44.
    switch (unit)
    {
        case KVUnitType::rearrange:
            t.getRearrangeUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 63, value));
            break;
        case KVUnitType::reverse:
            // Zero plays forward, and every other value, negative ones too, means reversed.
            t.getReverseUnit().setSlice (slice, value != 0);
            break;
        case KVUnitType::density:
            t.getDensityUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 5, value));
            break;
        case KVUnitType::volume:
            t.getVolumeUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 100, value));
            break;
        case KVUnitType::pitch:
            // Pitch runs to both sides of zero, hence the signed type: -20 is stored as -12.
            t.getPitchUnit().setSlice (slice, (signed char)juce::jlimit (-12, 12, value));
            break;
        // Unit types without a value per slice leave the track unchanged.
        default:
            break;
    }
}
} // namespace

// Unit edits run on the render at its next block: an edit of what plays captures the old sound
// through the track's chain under the morphing unit's lock, which the render holds while it plays.
void KVModelDoor::setSlice (uint8_t track, KVUnitType unit, uint8_t slice, int value)
{
    // Out-of-range indices are dropped, not clamped, so that a wrong index can't edit another
    // slice. The track is unsigned and needs only the upper test.
    if (track > 5 || slice >= KVPlayheadTrackBase::maxSlices)
        return;

    auto& t = *manager.getSequencer().getTracks()[track];
    // The lambdas capture locals and parameters by reference, so oneStep and atBlock must have run
    // them before this method returns. The same holds for the other edits here.
    oneStep (manager.getActionManager(), *this, [&] { manager.atBlock ([&] { storeSlice (t, unit, slice, value); }); });
}

void KVModelDoor::swapSliceTargets (uint8_t track, uint8_t a, uint8_t b)
{
    // Swapping a slice with itself changes nothing, so it returns before a step is opened.
    if (track > 5 || a == b || a >= KVPlayheadTrackBase::maxSlices || b >= KVPlayheadTrackBase::maxSlices)
        return;

    auto& t = *manager.getSequencer().getTracks()[track];
    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 manager.atBlock (
                     [&]
                     {
                         // On the render, between blocks: the audio never plays half a swap.
                         const auto ta = t.getRearrangeUnit().getSlice (a), tb = t.getRearrangeUnit().getSlice (b);
                         // Both targets are read before either is written. With a at target 7 and
                         // b at target 1, a becomes 1 and b becomes 7; reading a after this line
                         // would give 1 twice.
                         t.getRearrangeUnit().setSlice (a, tb);
                         t.getRearrangeUnit().setSlice (b, ta);
                     });
             });
}

void KVModelDoor::resetTrackUnit (uint8_t track, KVUnitType unit)
{
    // For a unit type without a dice unit the pointer is null, and the method ends before it opens
    // a step.
    if (track <= 5)
        if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit))
            oneStep (manager.getActionManager(), *this, [&] { manager.atBlock ([&] { u->reset (false); }); });
}

void KVModelDoor::setSliceLocked (uint8_t track, KVUnitType unit, uint8_t slice, bool locked)
{
    if (track > 5 || slice >= KVPlayheadTrackBase::maxSlices)
        return;

    // The null test must stand before the lock query. When the slice already has the wanted state,
    // no step is opened.
    if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit);
        u != nullptr && u->isSliceLocked (slice) != locked)
        oneStep (manager.getActionManager(), *this,
                 [&] { manager.atBlock ([&] { u->setSliceLocked (slice, locked); }); });
}

void KVModelDoor::resetLockedSlices (uint8_t track, KVUnitType unit)
{
    // Unlike setSliceLocked, this doesn't look at the present locks first, so it opens its step
    // even if no slice is locked.
    if (track <= 5)
        if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit))
            oneStep (manager.getActionManager(), *this,
                     [&] { manager.atBlock ([&] { u->resetLockedSlices (true); }); });
}

void KVModelDoor::setOffset (uint8_t track, int16_t offset)
{
    if (track <= 5)
        oneStep (manager.getActionManager(), *this,
                 [&] {
                     manager.atBlock (
                         [&] { manager.getSequencer().getTracks()[track]->getPositionUnit().setOffset (offset); });
                 });
}

void KVModelDoor::setPlaybackRange (juce::Range<double> range)
{
    // Both ends are compared exactly: the same range again opens no step, while the smallest
    // difference counts as an edit.
    if (range == getPlaybackRange())
        return;

    // The range goes straight to the playhead, without the atBlock that the slice edits need.
    oneStep (manager.getActionManager(), *this, [&] { manager.getPlayhead().setRange (range, false); });
}

void KVModelDoor::clearTrack (uint8_t track)
{
    if (track <= 5)
        oneStep (manager.getActionManager(), *this, [&] { manager.getSequencer().clearTrack (track); });
}

void KVModelDoor::randomizeTrack (uint8_t track)
{
    if (track <= 5)
        oneStep (manager.getActionManager(), *this,
                 [&] { manager.getSequencer().getTracks()[track]->randomize (nullptr); });
}

void KVModelDoor::setDiceTrackLocked (uint8_t track, bool locked)
{
    // The range test has to come first, since isDiceTrackLocked hands the index on as it is. An
    // unchanged lock opens no step.
    if (track <= 5 && isDiceTrackLocked (track) != locked)
        oneStep (manager.getActionManager(), *this, [&] { manager.getDice().track (track).setLocked (locked); });
}

void KVModelDoor::loadSiblingSample (uint8_t track, int step)
{
    // Nothing (and no step) while the track has no sample to take the folder from.
    if (track > 5 || !manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded())
        return;

    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 // Step 0 stands for a random sibling; other values are passed on as a step. They
                 // are limited before the cast to short, so 40000 becomes 32767 and doesn't wrap
                 // to -25536.
                 if (step == 0)
                     manager.getSampleManager().randomSiblingSample (track);
                 else
                     manager.getSampleManager().loadSiblingSample (track, (short)juce::jlimit (-0x7fff, 0x7fff, step));
             });
}

// The door's unit bars: the slice units' dice settings, the sequence dice's complexity and anchor,
// the density slices and the pitch scale, each edit applied to the selected tracks.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"
#include "core/KVModelDoorSteps.h"
#include "engine/track/KVTrack.h"

#include <algorithm>
#include <optional>

namespace
{
using KVModelDoorSteps::oneStep;

/** The dice tracks an edit reaches: all six while `active` is 0, else the active one. */
std::vector<KVDiceTrack*> selectedDiceTracks (KVDice& dice, uint8_t active)
{
    // The active track is numbered from 1, dice tracks from 0: with `active` 3 only t = 2 matches,
    // so dice.track (2) is returned. A number above numTracks matches nothing and gives an empty
    // list, for which a caller's none_of check is true, so that caller returns without recording a
    // step.
    std::vector<KVDiceTrack*> tracks;
    for (int t = 0; t < KVDice::numTracks; ++t)
        if (active == 0 || active == t + 1)
            tracks.push_back (&dice.track (t));
    return tracks;
}

bool isSliceUnit (KVUnitType unit) noexcept
{
    return KVDiceTrackBase::isSliceUnit (unit);
}

/** The range a dice track's setRangeMin (isMin) or setRangeMax gives, or nothing when it skips. */
std::optional<juce::Range<int>> rangeAfter (const KVDiceTrack& t, KVUnitType unit, int v, bool isMin)
{
    // Works out the result without touching the track, so that setRangeEnd can tell whether an
    // edit changes anything before it opens an undo step.
    const auto limits = t.getLimits()[(size_t)kvIndex (unit)];
    const juce::Range<int> r = t.getRange ((size_t)kvIndex (unit));
    const auto lo = limits.getStart(), hi = limits.getEnd();

    if (isMin)
    {
        // A start above the upper limit is refused, not clamped, whereas one below the lower limit
        // is clamped to it further down.
        if (v > hi || v == r.getStart())
            return std::nullopt;
        // The end gives way to the start. With limits -12 to 12 and a range of -3 to 5, v = 8
        // gives 8 to 8, and v = -20 gives -12 to 5.
        const auto start = juce::jmax (v, lo);
        return juce::Range<int> (start, juce::jmax (start, juce::jmin (hi, juce::jmax (r.getEnd(), v))));
    }

    // The mirror case: an end below the lower limit is refused, one above the upper limit is
    // clamped.
    if (v < lo || v == r.getEnd())
        return std::nullopt;
    // Here the start gives way to the end. With limits -12 to 12 and a range of -3 to 5, v = -6
    // gives -6 to -6, and v = 20 gives -3 to 12.
    const auto start = juce::jmax (lo, juce::jmin (r.getStart(), v));
    return juce::Range<int> (start, juce::jmax (start, juce::jmin (hi, v)));
}
/** Moves every unlocked slice pitch onto the track's scale, the nearest pitch first (the higher of
    two as near), and tells the unit's listeners even when nothing moved. */
void fitTrackToScale (KVTrack& track)
{
    auto& unit = track.getPitchUnit();
    const auto& scale = KVGlobal::getPitchScale (track.getMap().pitchScale);

    // Slices beyond those the track uses keep their pitch, as do locked ones.
    for (int i = 0; i < juce::jmin (track.getMap().usedSlices(), KVPlayheadTrackBase::maxSlices); ++i)
        if (!unit.isSliceLocked ((uint8_t)i))
            unit.setSlice ((uint8_t)i, (signed char)KVGlobal::snapToScale (unit.getSlice ((uint8_t)i), scale, -12, 12));

    unit.getListeners().call (&KVBaseUnit::Listener::unitUpdated);
}
} // namespace

KVEditorModel::UnitDice KVModelDoor::getUnitDice (int track, KVUnitType unit) const
{
    if (!isSliceUnit (unit))
        return {};

    // `track` counts from 0 here, unlike the active track number, where 0 stands for all tracks.
    const auto& t = manager.getDice().track (track);
    const auto u = (size_t)kvIndex (unit);
    return { t.isFixed (u), t.getValue (u), t.getRange (u), t.getLimits()[u] };
}

uint8_t KVModelDoor::getDensitySlices (int track) const
{
    return manager.getDice().track (track).getDensitySlices();
}

juce::Range<int> KVModelDoor::getFlexibleLimits() const
{
    // The range is copied out before the lock is released, so the caller gets a snapshot and holds
    // no lock.
    const juce::ScopedLock sl (manager.getDice().getLock());
    return manager.getDice().getFlexibleLimits();
}

juce::Range<int> KVModelDoor::getGlobalRange (KVUnitType unit) const
{
    const juce::ScopedLock sl (manager.getDice().getLock());
    // Every unit other than re-arrange reads entry 1, so ask only for re-arrange or reverse, the
    // two units whose global range setRangeEnd edits.
    return manager.getDice().getRange (unit == KVUnitType::rearrange ? 0u : 1u);
}

KVDiceSequenceMode KVModelDoor::getSequenceMode() const
{
    return manager.getDice().getSequenceMode();
}

uint8_t KVModelDoor::getSequenceAnchorTrack() const
{
    return manager.getDice().getSequenceAnchorTrack();
}

void KVModelDoor::setSequenceMode (KVDiceSequenceMode mode)
{
    // Returning before oneStep keeps an unchanged or out-of-range mode from leaving an undo step
    // that does nothing.
    if (mode > KVDiceSequenceMode::complex || mode == manager.getDice().getSequenceMode())
        return;

    oneStep (manager.getActionManager(), *this, [&] { manager.getDice().setSequenceMode (mode); });
}

void KVModelDoor::setSequenceAnchorTrack (uint8_t track)
{
    // 0 is accepted as well as 1 to numTracks; only larger numbers are refused.
    if (track > KVDice::numTracks || track == manager.getDice().getSequenceAnchorTrack())
        return;

    oneStep (manager.getActionManager(), *this, [&] { manager.getDice().setSequenceAnchorTrack (track); });
}

void KVModelDoor::setUnitDiceFixed (KVUnitType unit, bool fixed)
{
    if (!isSliceUnit (unit))
        return;

    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    // One differing track is enough to go on. If two of three tracks are already fixed, fixing
    // them all still records a single step, and setFixed is called on all three.
    if (std::none_of (tracks.begin(), tracks.end(),
                      [&] (auto* t) { return t->isFixed ((size_t)kvIndex (unit)) != fixed; }))
        return;

    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 for (auto* t : tracks)
                     t->setFixed (unit, fixed);
             });
}

void KVModelDoor::setUnitDiceValue (KVUnitType unit, int value)
{
    if (!isSliceUnit (unit))
        return;

    const auto u = (size_t)kvIndex (unit);
    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    // Both limits count as allowed values, unlike juce::Range::contains, which leaves out the end:
    // with limits 0 to 10, 10 is taken and 11 is not.
    const auto takes = [&] (const KVDiceTrack* t)
    { return value >= t->getLimits()[u].getStart() && value <= t->getLimits()[u].getEnd(); };
    // The same track must both accept the value and not have it yet; a track whose limits exclude
    // the value cannot justify a step by itself.
    if (std::none_of (tracks.begin(), tracks.end(), [&] (auto* t) { return takes (t) && t->getValue (u) != value; }))
        return;

    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 for (auto* t : tracks)
                     t->setValue (unit, value);
             });
}

namespace
{
/** Sets the start (isMin) or the end of the unit's random range in the selected tracks. */
void setRangeEnd (KVManager& manager, const KVEditorModel& door, KVUnitType unit, int v, bool isMin)
{
    if (!isSliceUnit (unit))
        return;

    auto& dice = manager.getDice();

    // Re-arrange and Reverse with all tracks selected edit the global range, which every track
    // then follows as far as its own limits allow.
    if (manager.getActiveTrack() == 0 && (unit == KVUnitType::rearrange || unit == KVUnitType::reverse))
    {
        oneStep (manager.getActionManager(), door,
                 [&]
                 {
                     if (isMin)
                         dice.setRangeMin (unit, v, true, false);
                     else
                         dice.setRangeMax (unit, v, true, false);
                 });
        // Without this return the loop below would go on to set the same end in each track
        // separately.
        return;
    }

    const auto tracks = selectedDiceTracks (dice, manager.getActiveTrack());
    const auto changes = [&] (const KVDiceTrack* t)
    {
        const auto next = rangeAfter (*t, unit, v, isMin);
        // Both tests are needed. With limits 0 to 12 and a range of 0 to 5, a start of -3 is not
        // skipped but clamps to 0, giving the range the track already has.
        return next.has_value() && *next != t->getRange ((size_t)kvIndex (unit));
    };
    if (std::none_of (tracks.begin(), tracks.end(), changes))
        return;

    oneStep (manager.getActionManager(), door,
             [&]
             {
                 for (auto* t : tracks)
                 {
                     if (isMin)
                         t->setRangeMin (unit, v);
                     else
                         t->setRangeMax (unit, v);
                 }
             });
}
} // namespace

void KVModelDoor::setUnitDiceRangeMin (KVUnitType unit, int start)
{
    setRangeEnd (manager, *this, unit, start, true);
}

void KVModelDoor::setUnitDiceRangeMax (KVUnitType unit, int end)
{
    setRangeEnd (manager, *this, unit, end, false);
}

void KVModelDoor::setDensitySlices (uint8_t count)
{
    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    const auto takes = [&] (const KVDiceTrack* t)
    {
        // The count is held against the first limits entry, both ends included, and must differ
        // from what the track has.
        return (int)count >= t->getLimits()[0].getStart() && (int)count <= t->getLimits()[0].getEnd()
               && t->getDensitySlices() != count;
    };
    if (std::none_of (tracks.begin(), tracks.end(), takes))
        return;

    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 for (auto* t : tracks)
                     t->setDensitySlices (count);
             });
}

void KVModelDoor::setPitchScale (uint16_t scaleId)
{
    // Scale ids start at 1, so the number of scales is itself the highest valid id.
    if (scaleId < 1 || scaleId > KVGlobal::pitchScales.size())
        return;

    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    const auto differs = [&] (const KVDiceTrack* t) { return getTrackSettings (t->getIndex()).pitchScale != scaleId; };
    if (std::none_of (tracks.begin(), tracks.end(), differs))
        return;

    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 for (auto* t : tracks)
                 {
                     // The dice track's index also picks the sequencer track, because the scale is
                     // set on that track's pitch unit and not on the dice.
                     auto& track = *manager.getSequencer().getTracks()[t->getIndex()];
                     track.getPitchUnit().setPitchScale (scaleId, true);
                     track.publishView(); // the unit publishes nothing of its own
                 }
             });
}

void KVModelDoor::fitToScale()
{
    const auto tracks = selectedDiceTracks (manager.getDice(), manager.getActiveTrack());
    // Both lambdas reach `tracks` by reference, so the work handed to atBlock has to be finished
    // when atBlock returns. The undo step depends on this too, since oneStep may close it straight
    // afterwards.
    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 // On the render: each slice it moves captures the old sound under the unit lock.
                 manager.atBlock (
                     [&]
                     {
                         for (auto* t : tracks)
                             fitTrackToScale (*manager.getSequencer().getTracks()[t->getIndex()]);
                     });
             });
}

void KVModelDoor::setPitchScaleCallback (int track, std::function<void (uint16_t)> callback)
{
    // Tracks count from 0 here; for an index out of range the callback is dropped and no pitch
    // unit is touched.
    if (track >= 0 && track < KVDice::numTracks)
        manager.getSequencer().getTracks()[(size_t)track]->getPitchUnit().setOnScaleChanged (std::move (callback));
}

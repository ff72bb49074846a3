/*
 * Holds the dice settings, one global set and one per track, and turns both into text records and
 * back. A record's deserialize only fills plain fields; restoreFrom then passes them to the live
 * object, mostly through its setters, so limits are applied and listeners are told. Setters that
 * see no change generally return without a message. A change to a global range can be pushed down
 * to the tracks, and a track's ranges can be copied up. The global object changes its settings and
 * calls its listeners under one lock in most setters, while the track setters take none
 * themselves.
 */
#include "engine/dice/KVDice.h"

#include "engine/base/KVByteRecord.h"

//==============================================================================
juce::String KVDiceBase::serialize() const
{
    // The record has no field names: the order of these writes is the format. deserialize must
    // read the same types in the same order, and a field added here also needs recordSize to
    // change.
    KVByteRecord::Writer w (recordSize);
    w.u8 ((uint8_t)kvIndex (mode.load()));
    w.boolean (sequenceActive);
    w.u8 ((uint8_t)kvIndex (sequenceMode.load()));
    w.u8 (sequenceAnchorTrack);
    w.boolean (sequenceInfinityActive);
    w.u8 (sequenceInfinityFactor);
    w.boolean (disintegrationActive);
    w.u8 (disintegrationFactor);

    // Each range is copied out once, so the start and end written belong to the same stored value
    // even if the entry is replaced meanwhile.
    for (const juce::Range<int> r : ranges)
    {
        w.i32 (r.getStart());
        w.i32 (r.getEnd());
    }

    return KVByteRecord::encode (w.bytes());
}

// Fills the fields without checking them against any limits and without telling listeners; that is
// left to restoreFrom. Text that does not decode leaves every field as it was.
void KVDiceBase::deserialize (const juce::String& text)
{
    juce::MemoryBlock bytes;

    if (!KVByteRecord::decode (text, recordSize, bytes))
        return;

    KVByteRecord::Reader r (bytes);
    mode = kvCode<KVDiceMode> (r.u8());
    sequenceActive = r.boolean();
    sequenceMode = kvCode<KVDiceSequenceMode> (r.u8());
    sequenceAnchorTrack = r.u8();
    sequenceInfinityActive = r.boolean();
    sequenceInfinityFactor = r.u8();
    disintegrationActive = r.boolean();
    disintegrationFactor = r.u8();

    for (auto& range : ranges)
    {
        const auto start = r.i32();
        const auto end = r.i32();
        // Stored as one range once both ends are read, so the entry never holds a new start with
        // an old end.
        range = { start, end };
    }
}

//==============================================================================
juce::String KVDiceTrackBase::serialize() const
{
    KVByteRecord::Writer w (recordSize);

    // Units are written interleaved, all five values of one unit before the next, so a change of
    // numUnits or of the unit order changes what an older text would mean.
    for (size_t u = 0; u < numUnits; ++u)
    {
        w.boolean (active[u]);
        w.boolean (fixed[u]);
        w.i32 (value[u]);
        const juce::Range<int> r = range[u];
        w.i32 (r.getStart());
        w.i32 (r.getEnd());
    }

    w.boolean (locked);
    w.u8 (densitySlices);
    w.boolean (infinityActive);
    w.u8 (infinityFactor);
    return KVByteRecord::encode (w.bytes());
}

// Same contract as the global record: nothing changes when decoding fails, and values are taken as
// they come, to be checked when a track restores from them.
void KVDiceTrackBase::deserialize (const juce::String& text)
{
    juce::MemoryBlock bytes;

    if (!KVByteRecord::decode (text, recordSize, bytes))
        return;

    KVByteRecord::Reader r (bytes);

    for (size_t u = 0; u < numUnits; ++u)
    {
        active[u] = r.boolean();
        fixed[u] = r.boolean();
        value[u] = r.i32();
        const auto start = r.i32();
        const auto end = r.i32();
        range[u] = { start, end };
    }

    locked = r.boolean();
    densitySlices = r.u8();
    infinityActive = r.boolean();
    infinityFactor = r.u8();
}

//==============================================================================
KVDiceTrack::KVDiceTrack (KVTrackIndex trackIndex) : index (trackIndex)
{
    for (const auto u : kvSliceUnits)
    {
        const auto i = (size_t)kvIndex (u);
        // Limits have to be in place before the setters are used, since setValue and the range
        // setters refuse or clamp against them.
        limits[i] = KVGlobal::defaultDiceLimits[i];
        settings.active[i] = (u == KVUnitType::rearrange || u == KVUnitType::density);
        settings.fixed[i] = false;
        settings.value[i] = KVGlobal::defaultDiceValue[i];
        settings.range[i] = KVGlobal::defaultDiceRange[i];
    }

    settings.densitySlices = 1;
    settings.infinityActive = false;
    settings.infinityFactor = 1;
}

void KVDiceTrack::setActive (KVUnitType u, bool isActive)
{
    if (!isSliceUnit (u) || settings.active[(size_t)kvIndex (u)] == isActive)
        return;

    settings.active[(size_t)kvIndex (u)] = isActive;
    listeners.call (&Listener::diceTrackActiveChanged, index, u, isActive);
}

void KVDiceTrack::setFixed (KVUnitType u, bool isFixed)
{
    if (!isSliceUnit (u) || settings.fixed[(size_t)kvIndex (u)] == isFixed)
        return;

    settings.fixed[(size_t)kvIndex (u)] = isFixed;
    listeners.call (&Listener::diceTrackFixedChanged, index, u, isFixed);
}

// A value outside the unit's limits is ignored rather than clamped: with limits 0 to 16, a 20
// leaves the old value standing and sends no message.
void KVDiceTrack::setValue (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto i = (size_t)kvIndex (u);

    if (v < limits[i].getStart() || v > limits[i].getEnd() || settings.value[i] == v)
        return;

    settings.value[i] = v;
    listeners.call (&Listener::diceTrackValueChanged, index, u, v);
}

// Checks nothing: callers must already have ruled out a non-slice unit, whose index may not fit
// the arrays, and clamped the range.
void KVDiceTrack::storeRange (KVUnitType u, juce::Range<int> r)
{
    settings.range[(size_t)kvIndex (u)] = r;
    listeners.call (&Listener::diceTrackRangeChanged, index, u, r);
}

// Moves the start and lets it push the end along, so the range never inverts. With limits 0 to 16
// and a range of 2 to 5, a minimum of 8 gives 8 to 8, and one of -3 gives 0 to 5. A minimum above
// the upper limit is ignored.
void KVDiceTrack::setRangeMin (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto lo = limits[(size_t)kvIndex (u)].getStart(), hi = limits[(size_t)kvIndex (u)].getEnd();
    const juce::Range<int> current = settings.range[(size_t)kvIndex (u)];
    const auto s = current.getStart(), e = current.getEnd();

    if (v > hi || v == s)
        return;

    const auto newStart = juce::jmax (v, lo);
    const auto newEnd = juce::jmax (juce::jmin (juce::jmax (e, v), hi), newStart);
    storeRange (u, { newStart, newEnd });
}

// Mirror of setRangeMin: the end pushes the start down. With limits 0 to 16 and a range of 4 to 9,
// a maximum of 2 gives 2 to 2, and one of 40 gives 4 to 16. A maximum below the lower limit is
// ignored.
void KVDiceTrack::setRangeMax (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto lo = limits[(size_t)kvIndex (u)].getStart(), hi = limits[(size_t)kvIndex (u)].getEnd();
    const juce::Range<int> current = settings.range[(size_t)kvIndex (u)];
    const auto s = current.getStart(), e = current.getEnd();

    if (v < lo || v == e)
        return;

    const auto newStart = juce::jmax (juce::jmin (s, v), lo);
    const auto newEnd = juce::jmax (juce::jmin (v, hi), newStart);
    storeRange (u, { newStart, newEnd });
}

void KVDiceTrack::setRange (KVUnitType u, juce::Range<int> r)
{
    if (!isSliceUnit (u))
        return;

    const auto lo = limits[(size_t)kvIndex (u)].getStart(), hi = limits[(size_t)kvIndex (u)].getEnd();

    // Only a range lying wholly outside the limits is refused; one that overlaps them is clipped,
    // so -4 to 20 within limits of 0 to 16 becomes 0 to 16.
    if (r.getStart() > hi || r.getEnd() < lo || r == settings.range[(size_t)kvIndex (u)])
        return;

    const auto newStart = juce::jmax (r.getStart(), lo);
    const auto newEnd = juce::jmax (juce::jmin (r.getEnd(), hi), newStart);
    storeRange (u, { newStart, newEnd });
}

void KVDiceTrack::setDensitySlices (uint8_t n)
{
    // The bounds are those at index 0 of the limits, and a count outside them is ignored, not
    // clamped.
    if ((int)n < limits[0].getStart() || (int)n > limits[0].getEnd() || n == settings.densitySlices)
        return;

    settings.densitySlices = n;
    listeners.call (&Listener::diceTrackDensitySlicesChanged, index, n);
}

void KVDiceTrack::setInfinityActive (bool isActive)
{
    if (isActive == settings.infinityActive)
        return;

    settings.infinityActive = isActive;
    // Counting starts over on switching off as well as on, and before listeners hear of it. A
    // change of factor leaves the counter alone.
    infinityCounter.exchange (0);
    listeners.call (&Listener::diceTrackInfinityActiveChanged, index, isActive);
}

void KVDiceTrack::setInfinityFactor (uint8_t factor)
{
    if (factor == settings.infinityFactor)
        return;

    settings.infinityFactor = factor;
    listeners.call (&Listener::diceTrackInfinityFactorChanged, index, factor);
}

void KVDiceTrack::setLocked (bool isLocked)
{
    if (isLocked == settings.locked)
        return;

    settings.locked = isLocked;

    // Runs on a real change from locked to unlocked only, after the flag is cleared and before the
    // listeners are called, so they see whatever the hook has done.
    if (!isLocked && unlockHook)
        unlockHook();

    listeners.call (&Listener::diceTrackLockedChanged, index, isLocked);
}

// Takes the range as given and pulls only the value inside the limits, without a message. The
// limits for this unit must already be the new ones, and the caller passes a valid index.
void KVDiceTrack::fitToLimits (size_t u, juce::Range<int> r) noexcept
{
    settings.range[u] = r;
    settings.value[u] = juce::jlimit (limits[u].getStart(), limits[u].getEnd(), (int)settings.value[u]);
}

// This flag lives outside the settings, so it is neither written to the record nor touched by
// restoreFrom.
void KVDiceTrack::setSampleLocked (bool isLocked, bool notify)
{
    if (isLocked == sampleLocked)
        return;

    sampleLocked = isLocked;

    if (notify)
        listeners.call (&Listener::diceTrackSampleLockedChanged, index, isLocked);
}

// Goes through the setters, so a recorded value outside the current limits is skipped and the
// present one stays, while a range is clipped. Listeners hear only of what differs. With
// keepLoopSettings the infinity pair keeps its present state, counter included.
void KVDiceTrack::restoreFrom (const KVDiceTrackBase& record, bool keepLoopSettings)
{
    for (const auto u : kvSliceUnits)
    {
        const auto i = (size_t)kvIndex (u);
        setActive (u, record.active[i]);
        setFixed (u, record.fixed[i]);
        setValue (u, record.value[i]);
        setRange (u, record.range[i]);
    }

    // The pattern comes back from the same saved state, so the unlock hook stays out of this.
    if (record.locked != settings.locked)
    {
        settings.locked = record.locked;
        listeners.call (&Listener::diceTrackLockedChanged, index, settings.locked);
    }

    setDensitySlices (record.densitySlices);

    if (!keepLoopSettings)
    {
        setInfinityActive (record.infinityActive);
        setInfinityFactor (record.infinityFactor);
    }
}

//==============================================================================
KVDice::KVDice()
{
    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t)t] = std::make_unique<KVDiceTrack> ((uint8_t)t);
}

// Shared path of the simple setters. An unchanged value returns before the lock is taken;
// otherwise the field is written first, so a listener reading it back finds the new value.
// Listeners run with the lock held.
template<typename Value, typename Method>
void KVDice::store (vek::RelaxedAtomic<Value>& field, Value v, Method method)
{
    if (field == v)
        return;

    const juce::ScopedLock sl (lock);
    field = v;
    listeners.call (method, v);
}

void KVDice::setMode (KVDiceMode m)
{
    // The cap keeps a code beyond the last mode, as a record may carry, from being stored.
    store (settings.mode, juce::jmin (m, KVDiceMode::remix), &Listener::diceModeChanged);
}

void KVDice::setSequenceActive (bool isActive)
{
    store (settings.sequenceActive, isActive, &Listener::diceSequenceActiveChanged);
}

void KVDice::setSequenceMode (KVDiceSequenceMode m)
{
    store (settings.sequenceMode, juce::jmin (m, KVDiceSequenceMode::complex), &Listener::diceSequenceModeChanged);
}

void KVDice::setSequenceAnchorTrack (uint8_t track)
{
    // store takes this lock again, which works because juce::CriticalSection is re-entrant; here
    // the comparison inside store is covered too.
    const juce::ScopedLock sl (lock);
    // The cap is numTracks, one past the last track's index, so the stored value has to be checked
    // before it is used to index the tracks.
    store (settings.sequenceAnchorTrack, juce::jmin (track, (uint8_t)numTracks),
           &Listener::diceSequenceAnchorTrackChanged);
}

void KVDice::setSequenceInfinityActive (bool isActive)
{
    if (isActive == settings.sequenceInfinityActive)
        return;

    const juce::ScopedLock sl (lock);
    settings.sequenceInfinityActive = isActive;
    sequenceInfinityCounter.exchange (0);
    listeners.call (&Listener::diceSequenceInfinityActiveChanged, isActive);
}

void KVDice::setSequenceInfinityFactor (uint8_t factor)
{
    store (settings.sequenceInfinityFactor, factor, &Listener::diceSequenceInfinityFactorChanged);
}

void KVDice::setDisintegrationActive (bool isActive)
{
    if (isActive == settings.disintegrationActive)
        return;

    const juce::ScopedLock sl (lock);
    settings.disintegrationActive = isActive;
    // Loaded with the factor, not zero, on switching either way.
    disintegrationCounter.exchange (settings.disintegrationFactor);
    listeners.call (&Listener::diceDisintegrationActiveChanged, isActive);
}

void KVDice::setDisintegrationFactor (uint8_t factor)
{
    if (factor == settings.disintegrationFactor)
        return;

    const juce::ScopedLock sl (lock);
    settings.disintegrationFactor = factor;

    // The counter may never exceed the factor after this call. With the counter at 6, a new factor
    // of 4 brings it to 4, while one of 7 leaves it at 6.
    if (disintegrationCounter.load() > factor)
        disintegrationCounter.exchange (factor);

    listeners.call (&Listener::diceDisintegrationFactorChanged, factor);
}

// Unlike setDisintegrationActive, it does not look at the present state: the counter is refilled
// and listeners are told even if it was already off.
void KVDice::endDisintegration()
{
    const juce::ScopedLock sl (lock);
    settings.disintegrationActive = false;
    disintegrationCounter.store (settings.disintegrationFactor);
    listeners.call (&Listener::diceDisintegrationActiveChanged, false);
}

void KVDice::setLockMode (bool on)
{
    store (lockMode, on, &Listener::diceLockModeChanged);
}

// Moves one end of a global range, pushing the other if they would cross. There is no early return
// for an unchanged value, so repeating a call applies it to the tracks again.
void KVDice::setGlobalRange (KVUnitType unit, int v, bool isMin, bool applyToTracks, bool notify)
{
    const juce::ScopedLock sl (lock);
    // Every unit other than Re-arrange lands in entry 1, so the sequencer unit and Reverse write
    // to the same place, each under its own limits.
    const auto entry = (size_t)(unit == KVUnitType::rearrange ? 0 : 1);
    const auto limits = unit == KVUnitType::sequencer ? KVGlobal::diceSequenceLimits : flexibleLimits;
    const auto lo = limits.getStart(), hi = limits.getEnd();
    const juce::Range<int> current = settings.ranges[entry];
    const auto s = current.getStart(), e = current.getEnd();
    v = juce::jlimit (lo, juce::jmax (lo, hi), v); // MIDI and the editor stay within; anything else is held there

    int newStart, newEnd;

    if (isMin)
    {
        newStart = juce::jmax (v, lo);
        newEnd = juce::jmax (juce::jmin (juce::jmax (e, v), hi), newStart);
    }
    else
    {
        newStart = juce::jmax (juce::jmin (s, v), lo);
        newEnd = juce::jmax (juce::jmin (v, hi), newStart);
    }

    settings.ranges[entry] = { newStart, newEnd };

    // Only Re-arrange and Reverse have a per-track counterpart; the sequencer unit has none.
    if (applyToTracks && (unit == KVUnitType::rearrange || unit == KVUnitType::reverse))
    {
        // Tracks get just the end that was moved and keep their other one where possible. If the
        // global range goes from 2 to 5 to 8 to 8, a track at 3 to 12 with limits 0 to 16 becomes
        // 8 to 12. Their own listeners are called whatever notify says.
        for (auto& t : tracks)
        {
            if (isMin)
                t->setRangeMin (unit, newStart);
            else
                t->setRangeMax (unit, newEnd);
        }
    }

    if (notify)
        listeners.call (&Listener::diceRangeUpdated, unit, settings.ranges[entry].load());
}

void KVDice::setRangeMin (KVUnitType unit, int v, bool applyToTracks, bool notify)
{
    setGlobalRange (unit, v, true, applyToTracks, notify);
}

void KVDice::setRangeMax (KVUnitType unit, int v, bool applyToTracks, bool notify)
{
    setGlobalRange (unit, v, false, applyToTracks, notify);
}

// Clips to flexibleLimits, so those must be set before a restore. Listeners are told even when the
// range is the same.
void KVDice::restoreRange (size_t entry, juce::Range<int> r)
{
    const juce::ScopedLock sl (lock);
    const auto lo = flexibleLimits.getStart(), hi = flexibleLimits.getEnd();
    // A start above the limits (only a damaged record has one) is held at the upper limit.
    const auto start = juce::jlimit (lo, juce::jmax (lo, hi), r.getStart());
    const auto end = juce::jmax (juce::jmin (r.getEnd(), hi), start);
    settings.ranges[entry] = { start, end };
    // The entry number is turned straight into a unit, so entries must stay in the order of the
    // unit codes.
    listeners.call (&Listener::diceRangeUpdated, kvCode<KVUnitType> ((int)entry), settings.ranges[entry].load());
}

// Clips the track's ranges to the global limits without a message: with limits of 0 to 8, a
// track's 3 to 12 is stored as 3 to 8. A caller that shows the ranges has to refresh them itself.
void KVDice::copyRangesOf (KVTrackIndex t)
{
    const auto& diceTrack = track (t);

    for (size_t unit = 0; unit < numRanges; ++unit)
    {
        const juce::ScopedLock sl (lock);
        const auto range = diceTrack.getRange (unit);
        const auto start = juce::jmax (range.getStart(), flexibleLimits.getStart());
        settings.ranges[unit] = { start, juce::jmax (juce::jmin (range.getEnd(), flexibleLimits.getEnd()), start) };
    }
}

void KVDice::resetRanges()
{
    for (const auto unit : { KVUnitType::rearrange, KVUnitType::reverse })
    {
        const auto entry = (size_t)kvIndex (unit);
        // The default is 0 to 1, moved inside the limits: with a lower limit of 2 it becomes 2 to
        // 2.
        const auto start = juce::jmax (0, flexibleLimits.getStart());
        settings.ranges[entry] = { start, juce::jmax (juce::jmin (1, flexibleLimits.getEnd()), start) };
        listeners.call (&Listener::diceRangeUpdated, unit, settings.ranges[entry].load());
    }
}

// Each setter takes the lock for itself and none is taken across the calls, so listeners are
// called while later fields still hold their old values. With keepLoopSettings the anchor track
// stays too, along with the sequence infinity pair. The lock mode is not part of the record and is
// left alone.
void KVDice::restoreFrom (const KVDiceBase& record, bool keepLoopSettings)
{
    setMode (record.mode);
    setSequenceActive (record.sequenceActive);
    setSequenceMode (record.sequenceMode);

    if (!keepLoopSettings)
    {
        setSequenceInfinityActive (record.sequenceInfinityActive);
        setSequenceInfinityFactor (record.sequenceInfinityFactor);
        setSequenceAnchorTrack (record.sequenceAnchorTrack);
    }

    setDisintegrationActive (record.disintegrationActive);
    setDisintegrationFactor (record.disintegrationFactor);
    restoreRange (0, record.ranges[0]);
    restoreRange (1, record.ranges[1]);
}

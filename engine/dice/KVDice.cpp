#include "engine/dice/KVDice.h"

#include "engine/base/KVByteRecord.h"

//==============================================================================
juce::String KVDiceBase::serialize() const
{
    KVByteRecord::Writer w (recordSize);
    w.u8 ((uint8_t)kvIndex (mode.load()));
    w.boolean (sequenceActive);
    w.u8 ((uint8_t)kvIndex (sequenceMode.load()));
    w.u8 (sequenceAnchorTrack);
    w.boolean (sequenceInfinityActive);
    w.u8 (sequenceInfinityFactor);
    w.boolean (disintegrationActive);
    w.u8 (disintegrationFactor);

    for (const juce::Range<int> r : ranges)
    {
        w.i32 (r.getStart());
        w.i32 (r.getEnd());
    }

    return KVByteRecord::encode (w.bytes());
}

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
        range = { start, end };
    }
}

//==============================================================================
juce::String KVDiceTrackBase::serialize() const
{
    KVByteRecord::Writer w (recordSize);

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
KVDiceTrack::KVDiceTrack (uint8_t trackIndex) : index (trackIndex)
{
    for (const auto u : kvSliceUnits)
    {
        const auto i = (size_t)kvIndex (u);
        limits[i] = KVGlobal::defaultDiceLimits[i];
        active[i] = (u == KVUnitType::rearrange || u == KVUnitType::density);
        fixed[i] = false;
        value[i] = KVGlobal::defaultDiceValue[i];
        range[i] = KVGlobal::defaultDiceRange[i];
    }

    densitySlices = 1;
    infinityActive = false;
    infinityFactor = 1;
}

void KVDiceTrack::setActive (KVUnitType u, bool isActive)
{
    if (!isSliceUnit (u) || active[(size_t)kvIndex (u)] == isActive)
        return;

    active[(size_t)kvIndex (u)] = isActive;
    listeners.call (&Listener::diceTrackActiveChanged, index, u, isActive);
}

void KVDiceTrack::setFixed (KVUnitType u, bool isFixed)
{
    if (!isSliceUnit (u) || fixed[(size_t)kvIndex (u)] == isFixed)
        return;

    fixed[(size_t)kvIndex (u)] = isFixed;
    listeners.call (&Listener::diceTrackFixedChanged, index, u, isFixed);
}

void KVDiceTrack::setValue (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto i = (size_t)kvIndex (u);

    if (v < limits[i].getStart() || v > limits[i].getEnd() || value[i] == v)
        return;

    value[i] = v;
    listeners.call (&Listener::diceTrackValueChanged, index, u, v);
}

void KVDiceTrack::storeRange (KVUnitType u, juce::Range<int> r)
{
    range[(size_t)kvIndex (u)] = r;
    listeners.call (&Listener::diceTrackRangeChanged, index, u, r);
}

void KVDiceTrack::setRangeMin (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto lo = limits[(size_t)kvIndex (u)].getStart(), hi = limits[(size_t)kvIndex (u)].getEnd();
    const juce::Range<int> current = range[(size_t)kvIndex (u)];
    const auto s = current.getStart(), e = current.getEnd();

    if (v > hi || v == s)
        return;

    const auto newStart = juce::jmax (v, lo);
    const auto newEnd = juce::jmax (juce::jmin (juce::jmax (e, v), hi), newStart);
    storeRange (u, { newStart, newEnd });
}

void KVDiceTrack::setRangeMax (KVUnitType u, int v)
{
    if (!isSliceUnit (u))
        return;

    const auto lo = limits[(size_t)kvIndex (u)].getStart(), hi = limits[(size_t)kvIndex (u)].getEnd();
    const juce::Range<int> current = range[(size_t)kvIndex (u)];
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

    if (r.getStart() > hi || r.getEnd() < lo || r == range[(size_t)kvIndex (u)])
        return;

    const auto newStart = juce::jmax (r.getStart(), lo);
    const auto newEnd = juce::jmax (juce::jmin (r.getEnd(), hi), newStart);
    storeRange (u, { newStart, newEnd });
}

void KVDiceTrack::setDensitySlices (uint8_t n)
{
    if ((int)n < limits[0].getStart() || (int)n > limits[0].getEnd() || n == densitySlices)
        return;

    densitySlices = n;
    listeners.call (&Listener::diceTrackDensitySlicesChanged, index, n);
}

void KVDiceTrack::setInfinityActive (bool isActive)
{
    if (isActive == infinityActive)
        return;

    infinityActive = isActive;
    infinityCounter.exchange (0);
    listeners.call (&Listener::diceTrackInfinityActiveChanged, index, isActive);
}

void KVDiceTrack::setInfinityFactor (uint8_t factor)
{
    if (factor == infinityFactor)
        return;

    infinityFactor = factor;
    listeners.call (&Listener::diceTrackInfinityFactorChanged, index, factor);
}

void KVDiceTrack::setLocked (bool isLocked)
{
    if (isLocked == locked)
        return;

    locked = isLocked;

    if (!isLocked && unlockHook)
        unlockHook();

    listeners.call (&Listener::diceTrackLockedChanged, index, isLocked);
}

void KVDiceTrack::setSampleLocked (bool isLocked, bool notify)
{
    if (isLocked == sampleLocked)
        return;

    sampleLocked = isLocked;

    if (notify)
        listeners.call (&Listener::diceTrackSampleLockedChanged, index, isLocked);
}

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
    if (record.locked != locked)
    {
        locked = record.locked;
        listeners.call (&Listener::diceTrackLockedChanged, index, locked);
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
    store (mode, juce::jmin (m, KVDiceMode::remix), &Listener::diceModeChanged);
}

void KVDice::setSequenceActive (bool isActive)
{
    store (sequenceActive, isActive, &Listener::diceSequenceActiveChanged);
}

void KVDice::setSequenceMode (KVDiceSequenceMode m)
{
    store (sequenceMode, juce::jmin (m, KVDiceSequenceMode::complex), &Listener::diceSequenceModeChanged);
}

void KVDice::setSequenceAnchorTrack (uint8_t track)
{
    const juce::ScopedLock sl (lock);
    store (sequenceAnchorTrack, juce::jmin (track, (uint8_t)numTracks), &Listener::diceSequenceAnchorTrackChanged);
}

void KVDice::setSequenceInfinityActive (bool isActive)
{
    if (isActive == sequenceInfinityActive)
        return;

    const juce::ScopedLock sl (lock);
    sequenceInfinityActive = isActive;
    sequenceInfinityCounter.exchange (0);
    listeners.call (&Listener::diceSequenceInfinityActiveChanged, isActive);
}

void KVDice::setSequenceInfinityFactor (uint8_t factor)
{
    store (sequenceInfinityFactor, factor, &Listener::diceSequenceInfinityFactorChanged);
}

void KVDice::setDisintegrationActive (bool isActive)
{
    if (isActive == disintegrationActive)
        return;

    const juce::ScopedLock sl (lock);
    disintegrationActive = isActive;
    disintegrationCounter.exchange (disintegrationFactor);
    listeners.call (&Listener::diceDisintegrationActiveChanged, isActive);
}

void KVDice::setDisintegrationFactor (uint8_t factor)
{
    if (factor == disintegrationFactor)
        return;

    const juce::ScopedLock sl (lock);
    disintegrationFactor = factor;

    if (disintegrationCounter.load() > factor)
        disintegrationCounter.exchange (factor);

    listeners.call (&Listener::diceDisintegrationFactorChanged, factor);
}

void KVDice::endDisintegration()
{
    const juce::ScopedLock sl (lock);
    disintegrationActive = false;
    disintegrationCounter.store (disintegrationFactor);
    listeners.call (&Listener::diceDisintegrationActiveChanged, false);
}

void KVDice::setLockMode (bool on)
{
    store (lockMode, on, &Listener::diceLockModeChanged);
}

void KVDice::setGlobalRange (KVUnitType unit, int v, bool isMin, bool applyToTracks, bool notify)
{
    const juce::ScopedLock sl (lock);
    const auto entry = (size_t)(unit == KVUnitType::rearrange ? 0 : 1);
    const auto limits = unit == KVUnitType::sequencer ? KVGlobal::diceSequenceLimits : flexibleLimits;
    const auto lo = limits.getStart(), hi = limits.getEnd();
    const juce::Range<int> current = ranges[entry];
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

    ranges[entry] = { newStart, newEnd };

    // Only Re-arrange and Reverse have a per-track counterpart; the sequencer unit has none.
    if (applyToTracks && (unit == KVUnitType::rearrange || unit == KVUnitType::reverse))
    {
        for (auto& t : tracks)
        {
            if (isMin)
                t->setRangeMin (unit, newStart);
            else
                t->setRangeMax (unit, newEnd);
        }
    }

    if (notify)
        listeners.call (&Listener::diceRangeUpdated, unit, ranges[entry].load());
}

void KVDice::setRangeMin (KVUnitType unit, int v, bool applyToTracks, bool notify)
{
    setGlobalRange (unit, v, true, applyToTracks, notify);
}

void KVDice::setRangeMax (KVUnitType unit, int v, bool applyToTracks, bool notify)
{
    setGlobalRange (unit, v, false, applyToTracks, notify);
}

void KVDice::restoreRange (size_t entry, juce::Range<int> r)
{
    const juce::ScopedLock sl (lock);
    const auto lo = flexibleLimits.getStart(), hi = flexibleLimits.getEnd();
    // A start above the limits (only a damaged record has one) is held at the upper limit.
    const auto start = juce::jlimit (lo, juce::jmax (lo, hi), r.getStart());
    const auto end = juce::jmax (juce::jmin (r.getEnd(), hi), start);
    ranges[entry] = { start, end };
    listeners.call (&Listener::diceRangeUpdated, kvCode<KVUnitType> ((int)entry), ranges[entry].load());
}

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

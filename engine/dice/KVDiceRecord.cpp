/*
 * Saves the dice model as XML and restores it in two steps: reading fills a detached record
 * without changing the dice, and installing then applies that record under the dice lock.
 */
#include "engine/dice/KVDiceRecord.h"

#include "shared/KVStateXml.h"

void KVDiceRecord::write (const KVDice& dice, juce::XmlElement& e, bool isPreset)
{
    if (!isPreset)
        e.setAttribute ("lock-mode", dice.isLockMode() ? 1 : 0);
    e.setAttribute ("state", dice.getRecord().serialize());
    for (int t = 0; t < KVDice::numTracks; ++t)
    {
        // The child carries no track number, so its position alone tells which track it belongs
        // to.
        auto* child = e.createNewChildElement ("T");
        if (!isPreset)
            child->setAttribute ("sample-locked", dice.track (t).isSampleLocked() ? 1 : 0);
        child->addTextElement (dice.track (t).getRecord().serialize());
    }
}

KVDiceRecord KVDiceRecord::read (const KVDice& dice, const juce::XmlElement& e)
{
    KVDiceRecord in;
    in.lockMode = KVStateXml::readBool (e, "lock-mode", false);
    // Text that does not decode leaves the defaults of a new record here, not the current global
    // settings of the dice.
    in.global.deserialize (e.getStringAttribute ("state"));

    // Stops at the first missing child: with four children trackCount ends at 4, and install
    // leaves tracks 4 and 5 alone.
    for (; in.trackCount < KVDice::numTracks; ++in.trackCount)
    {
        const auto* child = KVStateXml::childAt (&e, in.trackCount);

        if (child == nullptr)
            break;

        const auto t = (size_t)in.trackCount;
        in.sampleLocked[t] = KVStateXml::readBool (*child, "sample-locked", false);
        // Filled beforehand because deserialize changes nothing when the text is not a full
        // record.
        in.tracks[t] = dice.track (in.trackCount).getRecord();
        in.tracks[t].deserialize (child->getAllSubText());
    }
    return in;
}

void KVDiceRecord::install (KVDice& dice, bool isPreset) const
{
    // The lock is re-entrant, so the global setters can take it again on this thread.
    const juce::ScopedLock diceLock (dice.getLock());

    // A preset has no such attribute and reads as false, which would switch lock mode off.
    if (!isPreset)
        dice.setLockMode (lockMode);

    dice.restoreFrom (global, false);

    for (int t = 0; t < trackCount; ++t)
    {
        auto& diceTrack = dice.track (t);

        if (!isPreset)
            diceTrack.setSampleLocked (sampleLocked[(size_t)t], true);

        diceTrack.restoreFrom (tracks[(size_t)t], false);
    }
}

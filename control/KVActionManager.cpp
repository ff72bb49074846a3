/*
 * Empties the undo history and the snapshot slots, and carries the snapshots to and from XML; the
 * history itself is not written. Writer and reader agree by position: child i of the element is
 * slot i, and a child without a "Sequencer" element stands for an empty slot. Loading overwrites
 * slots in place through readSnapshot, so what the XML lacks keeps its earlier value. Both reset
 * and a load leave no snapshot marked as loaded and tell the listeners so.
 */
#include "control/KVActionManager.h"

#include "engine/KVByteRecord.h"
#include "engine/KVSequencer.h"
#include "engine/KVTrackRecord.h"
#include "shared/KVStateXml.h"

// Keeps the pointer and references without owning them, so all four must outlive this object.
// reset() dereferences the processor unchecked: it must not be null.
KVActionManager::KVActionManager (const juce::AudioProcessor* owner, KVPlayhead& transport, KVSequencer& seq,
                                  KVDice& diceModel)
    : processor (owner), playhead (transport), sequencer (seq), dice (diceModel)
{
}

void KVActionManager::reset()
{
    {
        // The inner scope releases the lock before the listeners are called, so their work does
        // not hold up the audio callback.
        const juce::ScopedLock sl (processor->getCallbackLock());

        // Only the flag is cleared; the recorded contents stay in the array and must not be read
        // while valid is false.
        for (auto& state : history)
            state.valid = false;

        for (auto& slot : snapshots)
        {
            slot.valid = false;
            slot.locked = false;
        }

        writeIndex = 0;
        undoDepth = 0;
        actionOpen = false;
        loadedSnapshot = noSnapshot;
    }

    listeners.call (&Listener::loadedSnapshotChanged);
}

void KVActionManager::saveSnapshotsToXml (juce::XmlElement* element) const
{
    // Empty slots get a child too: skipping one would shift every later slot down by one on
    // loading.
    for (const auto& slot : snapshots)
    {
        auto* s = element->createNewChildElement ("S");
        s->setAttribute ("user", slot.userSaved ? 1 : 0);
        s->setAttribute ("lock", slot.locked ? 1 : 0);

        if (!slot.valid)
            continue;

        s->setAttribute ("quant", slot.quantization);
        s->setAttribute ("range-l", slot.range.getStart());
        s->setAttribute ("range-r", slot.range.getEnd());

        // Cue and solo alternate, two bytes per index: k = 2 puts its cue flag in byte 4 and its
        // solo flag in byte 5, and k = 6 fills the last byte, 13.
        std::array<uint8_t, flagsRecordSize> flags{};
        for (size_t k = 0; k < 7; ++k)
        {
            flags[2 * k] = slot.cueFlags[k] ? 1 : 0;
            flags[2 * k + 1] = slot.soloFlags[k] ? 1 : 0;
        }
        s->setAttribute ("flags", KVByteRecord::encode (juce::MemoryBlock (flags.data(), flags.size())));

        auto* seq = s->createNewChildElement ("Sequencer");
        seq->setAttribute ("poly", slot.polyMode ? 1 : 0);
        seq->setAttribute ("mv", slot.masterVolume);
        seq->addTextElement (sequencer.serializePattern (&slot.steps, &slot.stepLocks));

        auto* tracks = s->createNewChildElement ("Tracks");
        for (auto t : KVGlobal::allTracks)
        {
            const auto& map = slot.tracks[t];
            auto* e = tracks->createNewChildElement ("T");
            // The cap keeps the table index at 11 or below: a slicerMode of 14 would use entry 11.
            // The reader applies the same cap.
            e->setAttribute ("locked",
                             KVTrackRecord::serializeLocks (
                                 slot.sliceLocks[t], KVGlobal::sliceCounts[juce::jmin<size_t> (map.slicerMode, 11)]));
            e->addTextElement (KVTrackRecord::serialize (map));
        }

        auto* diceElement = s->createNewChildElement ("Dice");
        diceElement->setAttribute ("state", slot.dice.serialize());
        for (const auto& diceTrack : slot.diceTracks)
            diceElement->createNewChildElement ("T")->addTextElement (diceTrack.serialize());
    }
}

void KVActionManager::loadSnapshotsFromXml (const juce::XmlElement* element, uint8_t version)
{
    if (element == nullptr)
        return;

    // Slots the document does not reach keep what they hold (a host state has emptied them).
    for (int i = 0; i < numSnapshots; ++i)
    {
        const auto* s = KVStateXml::childAt (element, i);

        if (s == nullptr)
            break;

        auto& slot = snapshots[(size_t)i];
        slot.userSaved = KVStateXml::readBool (*s, "user", false);
        slot.locked = KVStateXml::readBool (*s, "lock", false);

        if (KVStateXml::findChild (s, "Sequencer") == nullptr)
        {
            // Listeners hear only of a slot that really changes from filled to empty; one already
            // empty stays silent.
            if (slot.valid)
            {
                slot.valid = false;
                listeners.call (&Listener::snapshotUpdated, (uint8_t)i);
            }
            continue;
        }

        readSnapshot (slot, *s, version);
        slot.valid = true;
        listeners.call (&Listener::snapshotUpdated, (uint8_t)i);
    }

    loadedSnapshot = noSnapshot;
    listeners.call (&Listener::loadedSnapshotChanged);
}

// Requires a "Sequencer" child, which the caller has checked, since it is dereferenced below
// without a test. The caller sets valid once this returns.
void KVActionManager::readSnapshot (State& slot, const juce::XmlElement& s, uint8_t version)
{
    slot.quantization = (KVQuantization)KVStateXml::readInt (s, "quant", 3, 0, 5);

    slot.range = KVStateXml::readRange (s);

    juce::MemoryBlock flags;
    if (KVByteRecord::decodeUpTo (s.getStringAttribute ("flags"), KVLockedSlices::maxRecordBytes, flags))
    {
        const auto* d = static_cast<const uint8_t*> (flags.getData());
        // A short record changes only the flags it reaches: 5 bytes set cue 0 to 2 and solo 0 to
        // 1. Bytes past the 14th are ignored.
        for (size_t b = 0; b < juce::jmin (flags.getSize(), flagsRecordSize); ++b)
            (b % 2 == 0 ? slot.cueFlags : slot.soloFlags)[b / 2] = d[b] != 0;
    }

    const auto* seq = KVStateXml::findChild (&s, "Sequencer");
    slot.polyMode = KVStateXml::readBool (*seq, "poly", false);
    slot.masterVolume = (uint8_t)KVStateXml::readInt (*seq, "mv", 90, 0, 100);
    sequencer.deserializePattern (seq->getAllSubText(), &slot.steps, &slot.stepLocks);

    if (const auto* tracks = KVStateXml::findChild (&s, "Tracks"))
    {
        for (auto t : KVGlobal::allTracks)
        {
            const auto* e = KVStateXml::childAt (tracks, t);

            // Tracks are stored in order, so the first missing child ends the list and the
            // remaining tracks keep their contents.
            if (e == nullptr)
                break;

            auto& map = slot.tracks[t];
            KVLockedSlices::read (e->getStringAttribute ("locked"), slot.sliceLocks[t],
                                  KVGlobal::sliceCounts[juce::jmin<size_t> (map.slicerMode, 11)]);
            KVTrackRecord::deserialize (map, e->getAllSubText(), version);
        }
    }

    if (const auto* diceElement = KVStateXml::findChild (&s, "Dice"))
    {
        slot.dice.deserialize (diceElement->getStringAttribute ("state"));

        for (auto t : KVGlobal::allTracks)
            if (const auto* e = KVStateXml::childAt (diceElement, t))
                slot.diceTracks[t].deserialize (e->getAllSubText());
    }
}

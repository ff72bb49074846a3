// The "Snapshots" element of the state and preset documents.
#include "control/history/KVActionManager.h"

#include "engine/base/KVByteRecord.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrackRecord.h"
#include "shared/KVStateXml.h"

#include <memory>

namespace
{
/** The slice count of a record's map (a document's map carries its slicer mode only). */
int sliceCountOf (const KVPlayheadTrackBase& map)
{
    return KVGlobal::sliceCounts[(size_t)juce::jmin (kvIndex (map.slicerMode), (int)KVGlobal::sliceCounts.size() - 1)];
}

/** Longest "flags" blob read; only its first 14 bytes are used. */
constexpr size_t maxFlagsRecord = 256;
} // namespace

void KVActionManager::saveSnapshotsToXml (juce::XmlElement* element) const
{
    // The performance keys may store a snapshot on the render meanwhile: the slots are copied
    // between blocks (a short copy, nothing else), then written from the copy.
    const auto copy = std::make_unique<std::array<State, numSnapshots>>();
    runAtBlock ([&] { *copy = *snapshots; });

    for (const auto& slot : *copy)
    {
        auto* s = element->createNewChildElement ("S");
        s->setAttribute ("user", slot.user ? 1 : 0);
        s->setAttribute ("lock", slot.locked ? 1 : 0);

        if (!slot.valid)
            continue;

        s->setAttribute ("quant", kvIndex (slot.quantization));
        s->setAttribute ("range-l", slot.range.getStart());
        s->setAttribute ("range-r", slot.range.getEnd());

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
        seq->addTextElement (sequencer.serializePattern (&slot.pattern, &slot.lockedSteps));

        auto* tracks = s->createNewChildElement ("Tracks");
        for (auto t : KVGlobal::allTracks)
        {
            const auto& track = slot.tracks[t];
            auto* e = tracks->createNewChildElement ("T");
            e->setAttribute ("locked", KVTrackRecord::serializeLocks (track.lockedSlices, sliceCountOf (track.map)));
            e->addTextElement (KVTrackRecord::serialize (track.map));
        }

        auto* diceElement = s->createNewChildElement ("Dice");
        diceElement->setAttribute ("state", slot.dice.serialize());
        for (const auto& diceTrack : slot.diceTracks)
            diceElement->createNewChildElement ("T")->addTextElement (diceTrack.serialize());
    }
}

void KVActionManager::loadSnapshotsFromXml (const juce::XmlElement* element, uint8_t version)
{
    if (const auto decoded = decodeSnapshots (element, version, false))
        installSnapshots (*decoded);
}

std::unique_ptr<KVActionManager::DecodedSnapshots>
KVActionManager::decodeSnapshots (const juce::XmlElement* element, uint8_t version, bool afterReset) const
{
    if (element == nullptr)
        return nullptr;

    auto decoded = std::make_unique<DecodedSnapshots>();

    for (uint8_t i = 0; i < numSnapshots; ++i)
    {
        // A slot the element does not reach reads as an "S" without anything: empty, unlocked.
        const auto* s = KVStateXml::childAt (element, i);
        auto& slot = (*decoded->slots)[i];
        slot = (*snapshots)[i];

        if (afterReset) // as reset() leaves it
            slot.valid = slot.locked = false;

        const auto before = std::make_tuple (slot.valid, slot.user, slot.locked);
        bool stored = false;

        if (s != nullptr && KVStateXml::findChild (s, "Sequencer") != nullptr)
        {
            // What an empty slot still holds belongs to an earlier project: parts this document
            // leaves out start blank instead.
            if (!slot.valid)
                slot = State();

            stored = readSnapshot (slot, *s, version);
        }

        slot.valid = stored;
        slot.user = s != nullptr && KVStateXml::readBool (*s, "user", false);
        slot.locked = s != nullptr && KVStateXml::readBool (*s, "lock", false);
        decoded->announce[i] = stored || before != std::make_tuple (slot.valid, slot.user, slot.locked);
    }

    return decoded;
}

void KVActionManager::installSnapshots (DecodedSnapshots& decoded)
{
    runAtBlock ([&] { storeSnapshots (decoded); });
}

void KVActionManager::storeSnapshots (DecodedSnapshots& decoded)
{
    std::swap (snapshots, decoded.slots);

    for (uint8_t i = 0; i < numSnapshots; ++i)
        if (decoded.announce[i])
            announceSnapshot (i);

    setLoadedSnapshot (noSnapshot);
}

bool KVActionManager::readSnapshot (State& slot, const juce::XmlElement& s, uint8_t version) const
{
    // Without its pattern the slot is not a snapshot; the record's arrays are cleared.
    const auto* seq = KVStateXml::findChild (&s, "Sequencer");
    if (!sequencer.deserializePattern (seq->getAllSubText(), &slot.pattern, &slot.lockedSteps))
        return false;

    slot.polyMode = KVStateXml::readBool (*seq, "poly", false);
    slot.masterVolume = (uint8_t)KVStateXml::readInt (*seq, "mv", KVGlobal::defaultVolume, 0, 100);
    slot.quantization = kvCode<KVQuantization> (KVStateXml::readInt (s, "quant", 3, 0, 5));
    slot.range = KVStateXml::readRange (s);

    // Byte 2k is cue flag k, byte 2k + 1 solo flag k; a short blob sets the first flags only.
    juce::MemoryBlock flags;
    if (KVByteRecord::decodeUpTo (s.getStringAttribute ("flags"), maxFlagsRecord, flags))
    {
        const auto* d = static_cast<const uint8_t*> (flags.getData());
        for (size_t b = 0; b < juce::jmin (flags.getSize(), flagsRecordSize); ++b)
            (b % 2 == 0 ? slot.cueFlags : slot.soloFlags)[b / 2] = d[b] != 0;
    }

    if (const auto* tracks = KVStateXml::findChild (&s, "Tracks"))
    {
        for (auto t : KVGlobal::allTracks)
        {
            const auto* e = KVStateXml::childAt (tracks, t);

            if (e == nullptr)
                break; // the tracks the element does not reach keep what they hold

            auto& track = slot.tracks[t];

            // The map first: the lock lists were written against this map's slices, so its slice
            // count is the one whose flags they replace. Taking the count the slot held before
            // would leave stale locks on slices a larger map adds.
            KVTrackRecord::deserialize (track.map, e->getAllSubText(), version);
            KVLockedSlices::read (e->getStringAttribute ("locked"), track.lockedSlices, sliceCountOf (track.map));
        }
    }

    if (const auto* diceElement = KVStateXml::findChild (&s, "Dice"))
    {
        // Records of the wrong size change nothing.
        slot.dice.deserialize (diceElement->getStringAttribute ("state"));

        for (auto t : KVGlobal::allTracks)
            if (const auto* e = KVStateXml::childAt (diceElement, t))
                slot.diceTracks[t].deserialize (e->getAllSubText());
    }

    return true;
}

// The "Snapshots" element: what is written, round trips, and damaged or missing children.
#include "engine/base/KVByteRecord.h"
#include "tests/control/history/ActionManagerFixture.h"

#include <functional>

using KVTest::ActionManagerTest;
using Calls = std::vector<std::string>;

namespace
{
// Builds attribute text from byte values for the damaged documents. Values are cut to eight bits,
// so the lists must stay within 0-255.
juce::String blobOf (std::vector<int> bytes)
{
    juce::MemoryBlock b;
    for (auto v : bytes)
    {
        const auto byte = (uint8_t)v;
        b.append (&byte, 1);
    }
    return b.toBase64Encoding();
}

// The reverse of blobOf(): decodes an attribute and widens each byte to int, so that a failed
// comparison prints numbers and not characters.
std::vector<int> bytesOf (const juce::String& text)
{
    juce::MemoryBlock b;
    b.fromBase64Encoding (text);
    return { static_cast<const uint8_t*> (b.getData()), static_cast<const uint8_t*> (b.getData()) + b.getSize() };
}
} // namespace

// Adds a fixed set of filled slots and a way to write them out. The tests change the resulting
// element and read it back, either into the same manager or into one on a second engine.
class SnapshotXmlTest : public ActionManagerTest
{
protected:
    /** Fills slots 0-3 with different states, some locked, one with cue and solo flags. */
    void fillSlots()
    {
        // The changes build on each other: nothing is put back between the saves, so a later slot
        // also holds what was set for the earlier ones.
        sequencer().setTrackActiveOnStep (0, 1, true);
        track (1).getRearrangeUnit().setSliceLocked (2, true);
        track (1).getRearrangeUnit().setSliceLocked (5, true);
        manager.saveSnapshot (0);

        sequencer().setCueFlag (3, true);
        sequencer().setSoloFlag (0, true);
        track (2).setSlicerMode (KVSlicerMode::slices32, false); // 32 slices
        track (2).getPitchUnit().setSliceLocked (30, true);
        playhead().setRange ({ 0.25, 0.5 }, true);
        manager.saveSnapshot (1);
        KVActionManagerTestAccess::snapshots (manager)[1].locked = true;

        dice().setMode (KVDiceMode::remix);
        dice().track (4).setLocked (true);
        playhead().setQuantization (KVQuantization::thirtySecond);
        manager.saveSnapshot (3);
        // Slot 5 is locked but never stored, which shows that a lock is written and read without
        // any contents.
        KVActionManagerTestAccess::snapshots (manager)[5].locked = true; // an empty locked slot
    }

    std::unique_ptr<juce::XmlElement> written()
    {
        auto e = std::make_unique<juce::XmlElement> ("Snapshots");
        manager.saveSnapshotsToXml (e.get());
        return e;
    }
};

// Compares the text written by the first manager with what a second one writes after reading it,
// so a value lost in either direction that differs from the blank one shows up. The single checks
// afterwards look at the records themselves.
TEST_F (SnapshotXmlTest, WritesTwentyFourSlotsAndReadsThemBack)
{
    fillSlots();
    const auto doc = written();
    ASSERT_EQ (doc->getNumChildElements(), 24);
    EXPECT_EQ (doc->getChildElement (2)->getNumAttributes(), 2) << "an empty slot carries only user and lock";
    // Cue and solo alternate, one pair for each of the seven flags: solo 0 is byte 0 * 2 + 1 = 1
    // and cue 3 is byte 3 * 2 = 6.
    EXPECT_EQ (bytesOf (doc->getChildElement (1)->getStringAttribute ("flags")),
               (std::vector<int>{ 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }));

    // Another engine reads them into the same records.
    KVRenderHarness other;
    KVActionManager reader (other.getPlayhead(), other.getSequencer(), other.getSequencer().getDice());
    reader.loadSnapshotsFromXml (doc.get(), 2);

    auto back = std::make_unique<juce::XmlElement> ("Snapshots");
    reader.saveSnapshotsToXml (back.get());
    EXPECT_EQ (back->toString(), doc->toString());
    // List 4 belongs to the pitch unit, where slice 30 was locked; the index is only in range
    // because track 2 uses 32 slices.
    EXPECT_TRUE (reader.getSnapshot (1).tracks[2].lockedSlices[4][30]);
    EXPECT_TRUE (reader.getSnapshot (5).locked && !reader.getSnapshot (5).valid);
    // Reading makes no slot the loaded one.
    EXPECT_EQ (reader.getLoadedSnapshot(), -1);
}

TEST_F (SnapshotXmlTest, LockedListsHoldTheIndicesThen255PerUnit)
{
    // 16 slices, two locked Re-arrange slices: one list with both indices, then four empty lists.
    track (0).getRearrangeUnit().setSliceLocked (4, true);
    track (0).getRearrangeUnit().setSliceLocked (11, true);
    manager.saveSnapshot (0);

    const auto doc = written();
    const auto* t0 = doc->getChildElement (0)->getChildByName ("Tracks")->getChildElement (0);
    // The first list is 4, 11 and its closing 255; the four other units have no locks and add just
    // their 255, which makes seven bytes.
    EXPECT_EQ (bytesOf (t0->getStringAttribute ("locked")), (std::vector<int>{ 4, 11, 255, 255, 255, 255, 255 }));
}

TEST_F (SnapshotXmlTest, ALargerMapClearsEveryOneOfItsSlicesBeforeTheListIsApplied)
{
    // The slot held an 8-slice map with flags left beyond it; the document gives it 16 slices.
    fillSlots();
    auto doc = written();
    auto& slot = KVActionManagerTestAccess::snapshots (manager)[0];
    // Prepares the slot as if it held a smaller map: with 8 slices in use, flags 10 and 12 lie
    // outside it. Clearing by the old slice count would leave them set once the 16-slice map is
    // read.
    slot.tracks[0].map.slicerMode = KVSlicerMode::slices8;
    slot.tracks[0].lockedSlices[0][10] = true;
    slot.tracks[0].lockedSlices[0][12] = true;

    auto* t0 = doc->getChildElement (0)->getChildByName ("Tracks")->getChildElement (0);
    // One list holding slice 3 and its end mark; the lists of the other units are left out.
    t0->setAttribute ("locked", blobOf ({ 3, 255 }));
    manager.loadSnapshotsFromXml (doc.get(), 2);

    // The load swaps in slots of its own: the slot is read again.
    const auto& loaded = manager.getSnapshot (0);
    const auto& flags = loaded.tracks[0].lockedSlices;
    EXPECT_EQ (loaded.tracks[0].map.slicerMode, KVSlicerMode::slices16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (flags[0][(size_t)i], i == 3) << i;
}

// Each case damages a copy of a good document, reads it into a reader of its own and checks one
// slot or more. Damage to the pattern empties the slot, while damage to the other records leaves
// it valid with blank values in their place.
TEST_F (SnapshotXmlTest, DamagedAndMissingChildrenNeverReachPastTheSlots)
{
    struct Case
    {
        const char* name;
        // With this set, keeping the old contents would look like a successful read, so these
        // cases prove that the slot was really emptied.
        bool overStoredSlots; // the reader holds the undamaged slots first
        std::function<void (juce::XmlElement&)> damage;
        std::function<void (const KVActionManager&, const KVActionManager::State&)> check;
    };

    const KVActionManager::State blank;
    const auto child = [] (juce::XmlElement& e, const char* tag) { return e.getChildByName (tag); };

    const Case cases[] = {
        { "two slots", true,
          [] (juce::XmlElement& d)
          {
              // The children move up after each removal, so index 2 is always the next one to
              // delete until two are left.
              while (d.getNumChildElements() > 2)
                  d.removeChildElement (d.getChildElement (2), true);
          },
          [] (const KVActionManager& m, const KVActionManager::State&)
          {
              EXPECT_TRUE (m.getSnapshot (0).valid && m.getSnapshot (1).valid);
              // Slots 3 and 5 held contents and a lock from the first read, so a reader that only
              // touched the slots present in the document would fail here.
              for (size_t i = 2; i < 24; ++i)
                  EXPECT_FALSE (m.getSnapshot (i).valid || m.getSnapshot (i).locked || m.getSnapshot (i).user) << i;
          } },
        { "three tracks", false,
          [&] (juce::XmlElement& d)
          {
              auto* tracks = child (*d.getChildElement (1), "Tracks");
              while (tracks->getNumChildElements() > 3)
                  tracks->removeChildElement (tracks->getChildElement (3), true);
          },
          [&] (const KVActionManager& m, const KVActionManager::State&)
          {
              // The slot was empty before: the missing tracks start blank, not from leftovers.
              EXPECT_TRUE (m.getSnapshot (1).valid);
              // Track 2 is among the three that remain and must still be read: its 32 slices come
              // from the document.
              EXPECT_EQ (m.getSnapshot (1).tracks[2].map.slicerMode, KVSlicerMode::slices32);
              // 90 is the blank volume. The reader's slot was given 12 beforehand, so 12 here
              // would mean a leftover.
              EXPECT_EQ (m.getSnapshot (1).tracks[4].map.volume, 90);
              EXPECT_EQ (KVTrackRecord::serialize (m.getSnapshot (1).tracks[4].map),
                         KVTrackRecord::serialize (blank.tracks[4].map));
          } },
        { "indices of 64 and above", false,
          [&] (juce::XmlElement& d)
          {
              // 64 and 200 are skipped, 5 still counts for the first unit, and 255 ends its list.
              // 63, the highest index accepted, then belongs to the second unit.
              child (*d.getChildElement (0), "Tracks")
                  ->getChildElement (1)
                  ->setAttribute ("locked", blobOf ({ 64, 200, 5, 255, 63, 255 }));
          },
          [] (const KVActionManager& m, const KVActionManager::State&)
          {
              const auto& flags = m.getSnapshot (0).tracks[1].lockedSlices;
              EXPECT_TRUE (m.getSnapshot (0).valid);
              EXPECT_TRUE (flags[0][5]);
              // Slice 2 was locked in the good document; the new list names only 5, so 2 must be
              // off.
              EXPECT_FALSE (flags[0][2]) << "the live locks of the document are replaced";
          } },
        { "damaged pattern record", true,
          [&] (juce::XmlElement& d)
          {
              auto* seq = child (*d.getChildElement (3), "Sequencer");
              seq->deleteAllTextElements();
              seq->addTextElement ("191.AAAA");
          },
          [] (const KVActionManager& m, const KVActionManager::State&)
          {
              // The reader held a valid slot 3 from the first read, and the pattern is the one
              // record a slot cannot do without.
              EXPECT_FALSE (m.getSnapshot (3).valid) << "not the pattern the slot held before";
              EXPECT_EQ (m.getSnapshot (3).pattern, KVSteps{});
          } },
        { "damaged map and dice records", false,
          [&] (juce::XmlElement& d)
          {
              auto& s = *d.getChildElement (1);
              auto* t2 = child (s, "Tracks")->getChildElement (2);
              t2->deleteAllTextElements();
              t2->addTextElement ("13.####");
              child (s, "Dice")->setAttribute ("state", "23.AAAA");
          },
          [] (const KVActionManager& m, const KVActionManager::State&)
          {
              EXPECT_TRUE (m.getSnapshot (1).valid);
              // The good document has 32 slices on this track, so 16 shows that a blank map was
              // used.
              EXPECT_EQ (m.getSnapshot (1).tracks[2].map.slicerMode, KVSlicerMode::slices16)
                  << "a blank map in place of the damaged one";
              // The reader's slot was set to remix beforehand; equal text to a fresh dice record
              // shows that neither this nor a partly read state remained.
              EXPECT_EQ (m.getSnapshot (1).dice.serialize(), KVDiceBase().serialize());
          } },
        { "four flag bytes", false,
          [] (juce::XmlElement& d) {
              d.getChildElement (1)->setAttribute ("flags", blobOf ({ 1, 1, 0, 1 }));
          },
          [] (const KVActionManager& m, const KVActionManager::State&)
          {
              const auto& s = m.getSnapshot (1);
              // The four bytes are two pairs: 1, 1 turns cue 0 and solo 0 on, and 0, 1 leaves cue
              // 1 off and turns solo 1 on.
              EXPECT_TRUE (s.cueFlags[0] && s.soloFlags[0] && !s.cueFlags[1] && s.soloFlags[1]);
              EXPECT_FALSE (s.cueFlags[3]) << "flags past the blob keep the blank record's values";
          } },
        { "no Sequencer", true,
          [&] (juce::XmlElement& d)
          { d.getChildElement (0)->removeChildElement (child (*d.getChildElement (0), "Sequencer"), true); },
          [] (const KVActionManager& m, const KVActionManager::State&) { EXPECT_FALSE (m.getSnapshot (0).valid); } },
        { "only the Sequencer", false,
          [&] (juce::XmlElement& d)
          {
              // Slot 3 was stored with remix dice, dice track 4 locked and a quantization of a
              // thirty-second, so each blank value checked below differs from what was stored.
              auto& s = *d.getChildElement (3);
              s.removeChildElement (child (s, "Tracks"), true);
              s.removeChildElement (child (s, "Dice"), true);
              s.removeAttribute ("quant");
          },
          [&] (const KVActionManager& m, const KVActionManager::State&)
          {
              const auto& s = m.getSnapshot (3);
              // The pattern alone is enough to make a slot valid.
              EXPECT_TRUE (s.valid);
              EXPECT_EQ (s.quantization, KVQuantization::eighth);
              EXPECT_EQ (s.dice.serialize(), blank.dice.serialize()) << "not the Remix dice of the document";
              // Both the good document and the reader's leftovers had this lock on, so off can
              // only come from a blank record.
              EXPECT_FALSE (s.diceTracks[4].locked);
          } },
    };

    fillSlots();
    const auto good = written();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KVRenderHarness other;
        KVActionManager reader (other.getPlayhead(), other.getSequencer(), other.getSequencer().getDice());
        // What an earlier project left in the empty slots must not come back.
        for (auto& slot : KVActionManagerTestAccess::snapshots (reader))
        {
            // These three values differ from a blank record on purpose, and the checks on missing
            // tracks and dice look for exactly them.
            slot.tracks[4].map.volume = 12;
            slot.dice.mode = KVDiceMode::remix;
            slot.diceTracks[4].locked = true;
        }

        if (c.overStoredSlots)
            reader.loadSnapshotsFromXml (good.get(), 2);
        // A deep copy, so the damage of one case does not carry over into the next.
        auto doc = std::make_unique<juce::XmlElement> (*good);
        c.damage (*doc);
        reader.loadSnapshotsFromXml (doc.get(), 2);
        c.check (reader, blank);
    }
}

TEST_F (SnapshotXmlTest, ReadingEmptiesWhatTheDocumentStoresEmptyAndAnnouncesIt)
{
    fillSlots();
    auto doc = written();
    // Without its pattern slot 0 reads as empty, although the manager still holds it as valid at
    // this moment.
    doc->getChildElement (0)->removeChildElement (doc->getChildElement (0)->getChildByName ("Sequencer"), true);
    // Slot 7 was empty and unlocked until now, so the lock is its only change.
    doc->getChildElement (7)->setAttribute ("lock", 1);
    takeCalls();

    manager.loadSnapshotsFromXml (doc.get(), 2);

    EXPECT_FALSE (manager.getSnapshot (0).valid);
    EXPECT_TRUE (manager.getSnapshot (7).locked);
    // Slot 0 is emptied, 1 and 3 are filled again and 7 gains a lock. Slot 5 is empty and locked
    // both before and after, so it is not announced. "loaded" comes last because slot 3, the last
    // one stored, was loaded until the read.
    EXPECT_EQ (takeCalls(), (Calls{ "updated 0", "updated 1", "updated 3", "updated 7", "loaded" }));
}

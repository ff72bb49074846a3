/*
 * Sends MIDI through the fixture and checks what it does to the sequencer, the playhead, the keys
 * and the test model. Most tests map a number to a command, send messages and compare the state
 * before and after. Others follow a button flash, which is queued by the command and shown later
 * on the message thread, or hold the audio thread's locks to count allocations. The fixture's
 * mapping outlives a test body, so local editors and listeners are detached before they go out of
 * scope.
 */
#include "tests/control/midi/MidiFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MidiTestAccess.h"

using namespace KVTest;

namespace
{
// Command ids as they are stored, not rows of the table. Being constexpr, activeUnit can stand in
// a uint8_t initialiser list below without a narrowing error.
constexpr uint16_t masterVolume = 1100, globalDice = 0, momentaryDice = 2, activeUnit = 4;
} // namespace

TEST_F (MidiTest, TheMappingChannelDropsControllersWhileZoneNotesOnItStillPlay)
{
    mapCC (masterVolume, 7);
    midi.setMappingChannel (5);

    struct Case
    {
        int channel, volume;
        bool reaches;
    };
    for (const auto& c : { Case{ 6, 10, false }, Case{ 16, 20, false }, Case{ 5, 30, true } })
    {
        // Read again for each case, so the check is whether this one message moved the volume, not
        // where it ended up.
        const auto before = sequencer().getMasterVolume();
        // The +1 makes up for integer division rounding down: volume 10 gives 1270 / 100 + 1 = 13,
        // and 13 * 100 / 127 is 10 again.
        cc (7, c.volume * 127 / 100 + 1, c.channel);
        EXPECT_EQ (sequencer().getMasterVolume() != before, c.reaches) << "channel " << c.channel;
    }

    noteOn (60, 6); // snapshot zone, channel 6: plays key 24 though the mapping listens on 5
    EXPECT_TRUE (keys.getKeyboardState().isNoteOn (24));

    // Back on every channel, channel 6 reaches the mapping again.
    midi.setMappingChannel (0);
    cc (7, 127, 6);
    EXPECT_EQ (sequencer().getMasterVolume(), 100);
}

TEST_F (MidiTest, OtherMessagesAndDamagedOnesDoNothing)
{
    mapCC (masterVolume, 7);
    mapNote (globalDice, 10);
    // Puts the volume at a known position through the mapping itself, so that a damaged controller
    // message acting on it would show.
    cc (7, 0);
    const auto volume = sequencer().getMasterVolume();

    // The data bytes reuse the mapped numbers 7 and 10 on purpose: code that looked at the number
    // without first checking the message's type and length would run a command.
    const juce::MidiMessage others[] = {
        juce::MidiMessage::pitchWheel (1, 9000),
        juce::MidiMessage::aftertouchChange (1, 10, 90),
        juce::MidiMessage::channelPressureChange (1, 80),
        juce::MidiMessage::programChange (1, 7),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::createSysExMessage ("\x07\x07", 2),
        juce::MidiMessage (0xb0, 7),       // a controller cut short
        juce::MidiMessage (0xb0, 7, 0xff), // a data byte above 127
        juce::MidiMessage (0x90, 10),      // a note cut short
    };
    for (const auto& m : others)
        send (m);

    EXPECT_EQ (sequencer().getMasterVolume(), volume);
    EXPECT_EQ (model.globalDice, 0);
}

TEST_F (MidiTest, AValueCommandInNoteModeFromAStoredMappingIsIgnored)
{
    // Only a stored record can put "Active Unit" in note mode: 255 would scale to unit 9.
    juce::MemoryBlock bytes;
    // Fields in order: id low, id high, mode 0 for notes, no controller, note 40. Learning would
    // refuse a note for this command, but the reader takes the record as it stands.
    const uint8_t record[] = { activeUnit, 0, 0, 255, 40 };
    bytes.append (record, sizeof (record));
    midi.getMapping().deserialize (bytes.toBase64Encoding());
    ASSERT_EQ (midi.getMapping().getControllers()[4].note, 40);

    model.activeUnit = KVUnitType::density;
    noteOn (40);
    noteOff (40);
    EXPECT_EQ (model.activeUnit, KVUnitType::density);
}

TEST_F (MidiTest, FlashesReachOnlyAnEditorThatExistsWhenTheyAreShown)
{
    mapCC (globalDice, 20);
    mapNote (momentaryDice, 11);
    FlashRecorder editor;

    // No editor: the command acts, nothing is queued for a button.
    cc (20, 127);
    EXPECT_EQ (model.globalDice, 1);
    midi.getMapping().setEditor (&editor);
    // deliverNow runs the pending delivery by hand. The editor was attached after the command, and
    // a flash that was never queued cannot appear late.
    KVMidiMappingTestAccess::flashes (midi.getMapping()).deliverNow();
    EXPECT_TRUE (editor.shown.empty());

    // With an editor: pressed at once, normal again about 200 ms later.
    cc (20, 127);
    noteOn (11);
    noteOff (11);
    EXPECT_TRUE (editor.shown.empty()) << "shown on the message thread's next turn, not inside the command";
    KVMidiMappingTestAccess::flashes (midi.getMapping()).deliverNow();
    using S = FlashRecorder::Shown;
    // The dice controller shows its press and leaves the release to a timer, while the held button
    // shows both ends itself, since its note on and note off each ran the command.
    EXPECT_EQ (editor.shown, (std::vector<S>{ { KVMidiButton::globalDice, 0, true },
                                              { KVMidiButton::momentaryDice, 0, true },
                                              { KVMidiButton::momentaryDice, 0, false } }));
    // The fourth entry comes from the timed release, so the message loop has to run for it to
    // arrive.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return editor.shown.size() >= 4u; }));
    ASSERT_EQ (editor.shown.size(), 4u);
    EXPECT_EQ (editor.shown[3], (S{ KVMidiButton::globalDice, 0, false }));

    // A flash queued for an editor that closes before it is shown touches nothing.
    cc (20, 127);
    // The flash is already queued when the editor goes, so delivery has to look at the current
    // editor and not one remembered from queueing time.
    midi.getMapping().setEditor (nullptr);
    KVMidiMappingTestAccess::flashes (midi.getMapping()).deliverNow();
    EXPECT_EQ (editor.shown.size(), 4u);

    // The track buttons name their track; the sample buttons the selection.
    midi.getMapping().setEditor (&editor);
    mapCC (1034, 21); // "Track 4: Clear"
    mapCC (512, 22);  // "Active Track: Next Sample"
    model.activeTrack = 2;
    cc (21, 1);
    cc (22, 1);
    KVMidiMappingTestAccess::flashes (midi.getMapping()).deliverNow();
    // Entries 0 to 3 are from the steps above. The track button carries the 4 of its command's
    // name, while the sample button carries the active track, set to 2.
    EXPECT_EQ (editor.shown[4], (S{ KVMidiButton::trackErase, 4, true }));
    EXPECT_EQ (editor.shown[5], (S{ KVMidiButton::sampleNext, 2, true }));
    midi.getMapping().setEditor (nullptr);
}

TEST_F (MidiTest, ACommandOnTheAudioThreadAllocatesNothing)
{
    FlashRecorder editor;
    midi.getMapping().setEditor (&editor);
    mapCC (masterVolume, 7);
    mapCC (globalDice, 8);
    mapCC (1040, 9); // "Track 5: Solo"
    mapCC (510, 10); // "Active Track: Sample Dice": a queued request
    mapCC (27, 11);  // "Sequencer: Quantization"
    // These two put the volume low and the solo off, so the counted messages make real changes and
    // do not merely repeat a state.
    cc (7, 1);
    cc (9, 0);

    const juce::MidiMessage messages[] = { juce::MidiMessage::controllerEvent (1, 7, 90),
                                           juce::MidiMessage::controllerEvent (1, 8, 127),
                                           juce::MidiMessage::controllerEvent (1, 9, 127),
                                           juce::MidiMessage::controllerEvent (1, 11, 0),
                                           juce::MidiMessage::noteOn (1, 60, 1.0f) };
    // The test model's own list could otherwise grow while allocations are being counted.
    model.siblings.reserve (16);
    size_t allocations = 0;
    {
        // As the processor passes a block's host MIDI: callback lock, then the MIDI lock.
        const juce::ScopedLock block (harness.getPlayhead().getCallbackLock());
        const juce::ScopedLock sl (midi.getLock());
        KVTest::AllocationCounter counter;
        for (const auto& m : messages)
            send (m);
        // The count is read before the scope ends and compared after it, because a GoogleTest
        // check may allocate itself.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    // 90 * 100 / 127 is 70.87, cut to 70.
    EXPECT_EQ (sequencer().getMasterVolume(), 70);
    // Tracks are counted from 0 here, so "Track 5" is track (4).
    EXPECT_TRUE (track (4).getMap().solo);
    EXPECT_EQ (playhead().getQuantization(), KVQuantization::thirtySecond);
    EXPECT_TRUE (keys.getKeyboardState().isNoteOn (24));
    midi.getMapping().setEditor (nullptr);
}

TEST_F (MidiTest, FuzzedMessagesAndMappingsKeepEveryValueInRange)
{
    // A fixed seed makes each run send the same sequence, so a failure can be repeated.
    juce::Random random (20261212);
    for (int round = 0; round < 40; ++round)
    {
        // A random mapping text (sometimes a random document) with many records on few numbers.
        juce::MemoryBlock bytes;
        // Up to 299 records for 127 commands, so rows are often written twice in one text.
        const auto records = random.nextInt (300);
        for (int i = 0; i < records * 5; ++i)
        {
            const auto pick = random.nextInt (5);
            // The id is drawn anew for each byte, so a record's low and high bytes may come from
            // different commands. That yields unknown ids as well as real ones.
            const auto id = KVGlobal::midiCommands[(size_t)random.nextInt (127)].id;
            // Bytes 2 to 4 of a record are any value one time in five and 0 to 3 otherwise, so
            // many commands compete for the same few numbers.
            const uint8_t b = i % 5 == 0   ? (uint8_t)(id & 0xff)
                              : i % 5 == 1 ? (uint8_t)(id >> 8)
                              : pick == 0  ? (uint8_t)random.nextInt (256)
                                           : (uint8_t)random.nextInt (4);
            bytes.append (&b, 1);
        }
        if (random.nextInt (4) == 0)
        {
            juce::XmlElement doc ("Midi");
            for (auto name : { "host-input", "mc", "pc0", "po0", "pc1", "po1", "pc2", "po2", "pc3", "po3" })
                if (random.nextBool())
                    doc.setAttribute (name, juce::String (random.nextInt (600) - 300) + (random.nextBool() ? "x" : ""));
            // The second form claims 12 bytes but goes on with a random decimal number, so count
            // and data need not agree.
            doc.setAttribute ("map", random.nextBool() ? bytes.toBase64Encoding()
                                                       : juce::String ("12.") + juce::String (random.nextInt64()));
            doc.createNewChildElement ("I")->addTextElement ("no such device");
            midi.loadFromXml (&doc);
        }
        else
        {
            midi.getMapping().deserialize (bytes.toBase64Encoding());
        }

        // Random bytes as messages: statuses and data bytes of every value, of 1-3 bytes.
        for (int i = 0; i < 400; ++i)
        {
            // Half of the statuses are drawn from 0x80 to 0xbf, which covers notes and
            // controllers, and half of the first data bytes are below 8, near the numbers most
            // records use. Purely random bytes would seldom hit a mapped command.
            uint8_t raw[3] = { (uint8_t)(random.nextBool() ? 0x80 + random.nextInt (0x40) : random.nextInt (256)),
                               (uint8_t)random.nextInt (random.nextBool() ? 8 : 256),
                               (uint8_t)random.nextInt (random.nextBool() ? 128 : 256) };
            // Forces a status byte: 0x10, for example, becomes 0x90, a note on.
            if (raw[0] < 0x80)
                raw[0] |= 0x80;
            const auto size = 1 + random.nextInt (3);
            if (raw[0] == 0xf0)
                continue; // a system exclusive needs its end byte; JUCE's own constructor checks it
            send (juce::MidiMessage (raw, size));
            // Keys played by zone notes are only queued, so they are worked off now and then to
            // let their effects mix with the commands.
            if (i % 50 == 0)
                keys.processKeyEvents();
        }

        const auto& dice = sequencer().getDice();
        EXPECT_GE (kvIndex (model.activeUnit), -1);
        EXPECT_LE (kvIndex (model.activeUnit), 4);
        EXPECT_LE (model.activeTrack, 6);
        EXPECT_LE (sequencer().getMasterVolume(), 100);
        EXPECT_LE (sequencer().getSmooth(), 100);
        EXPECT_LE (playhead().getQuantization(), KVQuantization::thirtySecond);
        EXPECT_GE (playhead().getRange().getStart(), 0.0);
        // Strictly less: commands that move either end must not leave an empty or reversed range.
        EXPECT_LT (playhead().getRange().getStart(), playhead().getRange().getEnd());
        EXPECT_LE (playhead().getRange().getEnd(), 1.0);
        EXPECT_LE (dice.getSequenceMode(), KVDiceSequenceMode::complex);
        EXPECT_LE (dice.getSequenceAnchorTrack(), 6);
        for (auto f : { dice.getSequenceInfinityFactor(), dice.getDisintegrationFactor() })
        {
            EXPECT_GE (f, 1);
            EXPECT_LE (f, 16);
        }
        for (int t = 0; t < 6; ++t)
        {
            const auto& m = track (t).getMap();
            EXPECT_LE (kvIndex (m.slicerMode), 11);
            EXPECT_LE (kvIndex (m.trackFactor), 4);
            EXPECT_LE (m.pitchMode, KVPitchMode::formantsOnly);
            EXPECT_GE (m.pitchScale, 1);
            EXPECT_LE (m.pitchScale, 67);
            EXPECT_GE (m.pitch, -12);
            EXPECT_LE (m.pitch, 12);
            EXPECT_LE (m.volume, 100);
            EXPECT_GE (m.pan, -50);
            EXPECT_LE (m.pan, 50);
            EXPECT_GE (m.offset, 0);
            // With an offset range of 0 the bound becomes 1, so an offset of 0 still passes.
            EXPECT_LT (m.offset, juce::jmax (1, (int)m.offsetRange));
            EXPECT_GE (diceTrack (t).getInfinityFactor(), 1);
            EXPECT_LE (diceTrack (t).getInfinityFactor(), 16);
            // Slices beyond the used ones are left out of the check.
            for (int s = 0; s < m.usedSlices(); ++s)
            {
                EXPECT_GE (m.slices[(size_t)s].pitch, -12);
                EXPECT_LE (m.slices[(size_t)s].pitch, 12);
            }
        }
        for (int s : model.siblings)
            EXPECT_TRUE ((s >= 100 && s <= 105) || (s >= -1 && s <= 51)) << s;
    }
}

TEST_F (MidiTest, LearningAHeldControllerMovesItAndTheTextShowsBothRecords)
{
    struct Order : KVMidiMapping::Listener
    {
        void midiControllerUpdated (uint16_t index, const KVMidiMapping::Controller&) override
        {
            rows.push_back (index);
        }
        std::vector<int> rows;
    } order;

    midi.getMapping().setControllerNote (8, 50); // "Lock Mode" also keeps a note
    midi.getMapping().setControllerCC (8, 20);
    // Added after the two setters, so their updates are not part of the recorded order.
    midi.getMapping().addListener (&order);
    midi.getMapping().setLearnIndex (0); // "Global Dice"
    cc (20, 99);
    midi.getMapping().removeListener (&order);
    // Row 8 gives up CC 20 before row 0 reports it, so a listener does not see two holders at
    // once.
    EXPECT_EQ (order.rows, (std::vector<int>{ 8, 0 })) << "the old holder first";
    EXPECT_EQ (model.globalDice, 0) << "nothing runs while learning";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (midi.getMapping().serialize()));
    ASSERT_EQ (bytes.getSize(), 635u);
    const auto* d = static_cast<const uint8_t*> (bytes.getData());
    // The length is passed because the bytes contain zeros, at which a plain string would end.
    // 0x14 is controller 20.
    EXPECT_EQ (juce::MemoryBlock (d, 5), juce::MemoryBlock ("\x00\x00\x01\x14\xff", 5));
    // Row 8 starts at 8 * 5 = 40. It has lost its controller, 0xff, but still has note 50, 0x32:
    // moving one number leaves the other alone.
    EXPECT_EQ (juce::MemoryBlock (d + 40, 5), juce::MemoryBlock ("\x08\x00\x01\xff\x32", 5));

    midi.getMapping().setLearnIndex (-1);
    // The same message now runs the new holder's command, and the lock mode below stays off
    // because row 8 no longer answers to controller 20.
    cc (20, 99);
    EXPECT_EQ (model.globalDice, 1);
    EXPECT_FALSE (sequencer().getDice().isLockMode());
}

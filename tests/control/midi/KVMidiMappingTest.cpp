/*
 * Exercises how controllers and notes are bound to commands, and how incoming MIDI is divided
 * between performance keys and those bindings. The KVMidiMapping tests drive a mapping directly
 * through its setters, its stored text and learning. The KVMidiManager tests cover the saved
 * element and then send messages through handleIncomingMidiMessage, where the keyboard zones see a
 * note before the mapping's channel filter does. The last concern is threads: a command takes the
 * callback lock and then the MIDI lock, while a zone key has to get through during a running audio
 * block.
 */
#include "control/midi/KVMidiManager.h"
#include "tests/control/midi/MidiFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The model the commands would reach; these tests learn and store, so it is shared.
struct Rig
{
    // Declaration order matters here: each later member is built from references to earlier ones,
    // and destruction runs in reverse, so the model goes first and the harness last.
    KVRenderHarness harness;
    KVActionManager actions{ harness.getPlayhead(), harness.getSequencer(), harness.getSequencer().getDice() };
    KVPerformanceManager keys{ harness.getPlayhead(), harness.getSequencer(), actions };
    KVTest::MidiModel model{ harness.getPlayhead(), harness.getSequencer(), keys };
};

// Shared, but ended with the test run rather than after main: JUCE's statics are gone by then, and
// a worker of the harness's pool still starting on a busy machine crashed on them.
struct RigEnvironment : ::testing::Environment
{
    // GoogleTest calls this after the last test but still inside the test run, which is what gets
    // the rig destroyed before main returns.
    void TearDown() override { rig.reset(); }
    std::unique_ptr<Rig> rig;
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so nothing here may delete it; the cast only recovers the derived type from the
// base pointer that the call returns.
auto* const rigEnvironment = static_cast<RigEnvironment*> (::testing::AddGlobalTestEnvironment (new RigEnvironment));

KVMidiCommandTarget& unusedModel()
{
    // The rig is built by the first test that asks for it, not together with the environment,
    // which exists before main has begun.
    if (rigEnvironment->rig == nullptr)
        rigEnvironment->rig = std::make_unique<Rig>();
    return rigEnvironment->rig->model;
}

// Turns stored mapping text back into raw bytes. It uses EXPECT, because ASSERT macros return
// without a value and so cannot be used in a function that returns one.
juce::MemoryBlock decoded (const juce::String& text)
{
    juce::MemoryBlock b;
    EXPECT_TRUE (b.fromBase64Encoding (text));
    return b;
}

// Stored records name a command by its id, while setters, listeners and getControllers() use its
// row in the command table. The two can differ, so tests look the row up; -1 means that no row has
// the id.
int rowOfId (uint16_t id)
{
    for (int i = 0; i < KVMidiMapping::numCommands; ++i)
        if (KVGlobal::midiCommands[(size_t)i].id == id)
            return i;
    return -1;
}

// Finds a command by kind, so that the learning tests do not depend on the table's order. It
// returns -1 when no row matches, and as a learn index -1 means that learning is off.
int firstRowOfKind (KVMidiCommand::Kind kind)
{
    for (int i = 0; i < KVMidiMapping::numCommands; ++i)
        if (KVGlobal::midiCommands[(size_t)i].kind == kind)
            return i;
    return -1;
}

// Keeps the row of each single update in order, duplicates included, and counts whole-mapping
// updates apart, so a test can tell one edit from a reload.
struct CountingListener : KVMidiMapping::Listener
{
    void midiControllerUpdated (uint16_t index, const KVMidiMapping::Controller&) override
    {
        updated.push_back (index);
    }
    void midiMappingUpdated() override { ++whole; }
    std::vector<uint16_t> updated;
    int whole = 0;
};
} // namespace

TEST (KVMidiMapping, StartsUnassignedAndStoresFiveBytesPerCommand)
{
    KVMidiMapping mapping (unusedModel());
    const auto bytes = decoded (mapping.serialize());
    // 127 commands at five bytes each make 635.
    ASSERT_EQ (bytes.getSize(), 635u);

    const auto* d = static_cast<const uint8_t*> (bytes.getData());
    // A record is the id with its low byte first, then mode, controller and note. A fresh one has
    // mode 1, and 255 in the last two places means unassigned.
    EXPECT_EQ (std::vector<int> (d, d + 5), (std::vector<int>{ 0x00, 0x00, 0x01, 0xff, 0xff })) << "Global Dice";

    const auto master = rowOfId (1100);
    ASSERT_GE (master, 0);
    // Records follow table order, so a row's record begins at five times the row. Id 1100 is
    // 0x044c, hence 0x4c before 0x04.
    const auto* m = d + 5 * master;
    EXPECT_EQ (std::vector<int> (m, m + 5), (std::vector<int>{ 0x4c, 0x04, 0x01, 0xff, 0xff })) << "Master Volume";
}

TEST (KVMidiMapping, ANumberHasOneHolder)
{
    KVMidiMapping mapping (unusedModel());
    CountingListener listener;
    mapping.addListener (&listener);

    mapping.setControllerCC (3, 20);
    mapping.setControllerCC (7, 20);
    EXPECT_EQ (mapping.getControllers()[3].cc, 255);
    EXPECT_EQ (mapping.getControllers()[7].cc, 20);
    // Row 3 reports taking CC 20. When row 7 claims it, row 3 reports its loss before row 7
    // reports its gain, which gives 3, 3, 7.
    EXPECT_EQ (listener.updated, (std::vector<uint16_t>{ 3, 3, 7 }));

    // A note and a controller of the same number coexist.
    mapping.setControllerNote (3, 20);
    EXPECT_EQ (mapping.getControllers()[3].note, 20);
    EXPECT_EQ (mapping.getControllers()[7].cc, 20);

    listener.updated.clear();
    mapping.setControllerNote (3, 20);
    EXPECT_TRUE (listener.updated.empty()) << "unchanged";

    // 255 clears the assignment.
    mapping.setControllerCC (7, 255);
    EXPECT_EQ (mapping.getControllers()[7].cc, 255);

    // Rows outside 0 to 126 must be ignored by the setters and by the reset, without touching
    // memory beyond the table.
    mapping.setControllerCC (500, 1);
    mapping.setControllerNote (-1, 1);
    mapping.resetController (500);
    mapping.removeListener (&listener);
}

TEST (KVMidiMapping, TextRoundTripsAndBadTextChangesNothing)
{
    KVMidiMapping mapping (unusedModel());
    mapping.setControllerCC (1, 10);
    mapping.setControllerNote (2, 61);
    mapping.setControllerMode (2, false);
    const auto text = mapping.serialize();

    KVMidiMapping other (unusedModel());
    other.deserialize (text);
    EXPECT_EQ (other.getControllers(), mapping.getControllers());

    const auto before = other.getControllers();
    CountingListener listener;
    other.addListener (&listener);

    // JUCE writes a MemoryBlock as its byte count, a dot and then the data. These texts break that
    // form in turn: empty, no dot, a negative count without and with data, an enormous count, and
    // a plausible 635 followed by just four characters.
    for (auto bad : { "", "garbage", "-1.", "-1.AAAA", "99999999999.AAAA", "635.AAAA" })
    {
        other.deserialize (bad);
        EXPECT_EQ (other.getControllers(), before) << bad;
    }
    // Rejected text must not announce a change either, or listeners would refresh for nothing.
    EXPECT_EQ (listener.whole, 0);
    other.removeListener (&listener);
}

TEST (KVMidiMapping, ReadsRecordsByIdSkipsUnknownOnesAndStopsAtTheEnd)
{
    KVMidiMapping mapping (unusedModel());
    const auto row = rowOfId (1100);

    // Unknown id 60000, then Master Volume on CC 7, then a record of Global Dice cut after its mode.
    const uint8_t bytes[] = { 0x60, 0xea, 1, 1, 1, 0x4c, 0x04, 1, 7, 255, 0x00, 0x00, 0 };
    // 60000 is 0xea60, so its record starts 0x60, 0xea and has to be stepped over whole for the
    // next one to line up. The last record has three of its five bytes: its mode 0 is applied,
    // while its controller keeps the default 255.
    mapping.deserialize (juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding());

    EXPECT_EQ (mapping.getControllers()[(size_t)row].cc, 7);
    EXPECT_EQ (mapping.getControllers()[0].mode, 0);
    EXPECT_EQ (mapping.getControllers()[0].cc, 255);
    EXPECT_EQ (mapping.getControllers()[1].cc, 255) << "records the text does not reach stay";
}

TEST (KVMidiMapping, LearnsFromSuitableMessagesOnly)
{
    KVMidiMapping mapping (unusedModel());
    const auto value = firstRowOfKind (KVMidiCommand::Kind::value);
    const auto toggle = firstRowOfKind (KVMidiCommand::Kind::toggle);
    ASSERT_GE (value, 0);
    ASSERT_GE (toggle, 0);

    // The learn index stays armed after an unsuitable message, so the controller sent next is
    // still learnt.
    mapping.setLearnIndex ((int16_t)value);
    mapping.handleMessage (juce::MidiMessage::noteOn (1, 60, 0.8f));
    EXPECT_EQ (mapping.getControllers()[(size_t)value].note, 255) << "a Value command takes no note";
    mapping.handleMessage (juce::MidiMessage::controllerEvent (1, 21, 64));
    EXPECT_EQ (mapping.getControllers()[(size_t)value].cc, 21);

    mapping.setLearnIndex ((int16_t)toggle);
    mapping.handleMessage (juce::MidiMessage::noteOff (1, 62));
    EXPECT_EQ (mapping.getControllers()[(size_t)toggle].note, 255) << "releases are ignored";
    mapping.handleMessage (juce::MidiMessage::noteOn (1, 62, 0.5f));
    EXPECT_EQ (mapping.getControllers()[(size_t)toggle].note, 62);
    // Learning a note also switches the command to note mode, stored as 0; a fresh mapping starts
    // with 1.
    EXPECT_EQ (mapping.getControllers()[(size_t)toggle].mode, 0);

    mapping.setLearnIndex (-1);
    mapping.handleMessage (juce::MidiMessage::controllerEvent (1, 30, 64));
    for (const auto& c : mapping.getControllers())
        EXPECT_NE (c.cc, 30) << "nothing is learnt without a learn index";
}

TEST (KVMidiManager, SavesTheMidiElementInItsOrder)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    // The manager is handed the lock and the keyboard state, so both are declared before it and
    // outlive it.
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    manager.setMappingChannel (5);
    manager.setZoneChannel (2, 9);

    juce::XmlElement midi ("Midi");
    manager.saveToXml (&midi);

    juce::StringArray names;
    for (int i = 0; i < midi.getNumAttributes(); ++i)
        names.add (midi.getAttributeName (i));

    // XmlElement keeps attributes in the order they were set, so this list pins the written order
    // as well as the names.
    EXPECT_EQ (names.joinIntoString (","), "host-input,mc,pc0,po0,pc1,po1,pc2,po2,pc3,po3,map");
    EXPECT_EQ (midi.getStringAttribute ("mc"), "5");
    EXPECT_EQ (midi.getStringAttribute ("pc2"), "9");
    // Zone 3 was never edited and shows its default octave, 6.
    EXPECT_EQ (midi.getStringAttribute ("po3"), "6");
    EXPECT_EQ (midi.getStringAttribute ("map"), manager.getMapping().serialize());
}

TEST (KVMidiManager, LoadsWithDefaultsAndIgnoresNull)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    int channelCalls = 0, zoneCalls = 0, inputCalls = 0;
    manager.setCallbacks ([&] { ++channelCalls; }, [&] { ++zoneCalls; }, [&] { ++inputCalls; });

    manager.loadFromXml (nullptr);
    EXPECT_EQ (channelCalls + zoneCalls + inputCalls, 0);

    // Some values are too large or too small and others are absent: po2 of 300 becomes 9, pc3 of
    // -1 becomes 0, and the missing po1 and po3 take their defaults 4 and 6.
    auto stored = juce::parseXML ("<Midi host-input='0' mc='3' pc0='2' po0='7' po2='300' pc3='-1'/>");
    manager.loadFromXml (stored.get());
    EXPECT_FALSE (manager.isHostInputOn());
    EXPECT_EQ (manager.getMappingChannel(), 3);
    EXPECT_EQ (manager.getZoneChannels(), (std::array<uint8_t, 4>{ 2, 0, 0, 0 })) << "limited to 0-16";
    EXPECT_EQ (manager.getZoneOctaves(), (std::array<uint8_t, 4>{ 7, 4, 9, 6 })) << "limited to 0-9";
    // One load gives one call per callback, however many attributes it changed.
    EXPECT_EQ (channelCalls, 1);
    EXPECT_EQ (zoneCalls, 1);
    EXPECT_EQ (inputCalls, 1);

    // An element without attributes resets to defaults what the previous load had set, so nothing
    // of an earlier state leaks into the next. Its different tag name does not stop the load.
    auto empty = juce::parseXML ("<MIDI/>");
    manager.loadFromXml (empty.get());
    EXPECT_TRUE (manager.isHostInputOn());
    EXPECT_EQ (manager.getMappingChannel(), 0);
    EXPECT_EQ (manager.getZoneOctaves(), (std::array<uint8_t, 4>{ 3, 4, 5, 6 }));
}

TEST (KVMidiManager, RoundTripsThroughTheElement)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager a (unusedModel(), callbackLock, keys), b (unusedModel(), callbackLock, keys);
    a.setHostInput (false);
    a.setMappingChannel (16);
    a.setZoneOctaves ({ 1, 2, 8, 9 });
    a.getMapping().setControllerCC (4, 99);

    juce::XmlElement midi ("Midi");
    a.saveToXml (&midi);
    b.loadFromXml (&midi);

    juce::XmlElement again ("Midi");
    b.saveToXml (&again);
    // The false makes attribute order count in the comparison.
    EXPECT_TRUE (again.isEquivalentTo (&midi, false));
    EXPECT_EQ (b.getMapping().getControllers(), a.getMapping().getControllers());
}

// What the setters store is what the reader would read back: a state saved after any edit
// round-trips unchanged.
TEST (KVMidiManager, SettersKeepChannelsAndOctavesInTheirRanges)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager a (unusedModel(), callbackLock, keys), b (unusedModel(), callbackLock, keys);
    a.setMappingChannel (17);
    a.setZoneChannel (1, 255);
    // Too large octaves are pulled down to 9 while the 0 at the other end of the range is kept, so
    // {11, 10, 255, 0} is stored as {9, 9, 9, 0}.
    a.setZoneOctaves ({ 11, 10, 255, 0 });
    EXPECT_EQ (a.getMappingChannel(), KVMidiManager::maxChannel);
    EXPECT_EQ (a.getZoneChannels()[1], KVMidiManager::maxChannel);
    EXPECT_EQ (a.getZoneOctaves(), (std::array<uint8_t, 4>{ 9, 9, 9, 0 }));

    juce::XmlElement midi ("Midi"), again ("Midi");
    a.saveToXml (&midi);
    b.loadFromXml (&midi);
    b.saveToXml (&again);
    EXPECT_TRUE (again.isEquivalentTo (&midi, false));
}

TEST (KVMidiManager, TheMappingChannelFiltersWhatReachesTheMapping)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    // With row 0 waiting to learn, a controller that gets past the channel filter leaves its
    // number there, so the test can see it arrive without running a command.
    manager.getMapping().setLearnIndex (0);
    manager.setMappingChannel (5);

    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (6, 40, 1));
    EXPECT_EQ (manager.getMapping().getControllers()[0].cc, 255);
    // The channel fits this time, but a pitch wheel message has no controller or note number to
    // learn.
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::pitchWheel (5, 100));
    EXPECT_EQ (manager.getMapping().getControllers()[0].cc, 255);
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (5, 40, 1));
    EXPECT_EQ (manager.getMapping().getControllers()[0].cc, 40);
}

TEST (KVMidiManager, ADeviceThreadTakesTheCallbackLockBeforeTheMidiLock)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    manager.getMapping().setLearnIndex (0);

    // Declared outside the block so that the join comes after the callback lock is released.
    // Joined inside, this thread would wait for the device thread while that one waited for the
    // lock.
    std::thread device;
    {
        // Held here as the audio thread holds it around a block.
        const juce::ScopedLock audio (callbackLock);
        device = std::thread (
            [&] { manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 33, 1)); });
        // Time for the device thread to reach the callback lock. A machine that holds it off longer
        // only makes the checks below easier to pass, never fail them wrongly.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        // The device thread waits for the callback lock without holding the MIDI lock, so the
        // audio thread can still take it: the two never wait on each other.
        const juce::ScopedTryLock midi (manager.getLock());
        EXPECT_TRUE (midi.isLocked());
        EXPECT_EQ (manager.getMapping().getControllers()[0].cc, 255) << "nothing handled inside a block";
    }

    device.join();
    EXPECT_EQ (manager.getMapping().getControllers()[0].cc, 33);
}

TEST (KVMidiManager, KeyboardZonesPlayPerformanceKeys)
{
    // A note's octave is note / 12, and its key is zone * 12 + note % 12. Note 61 is octave 5,
    // semitone 1, so zone 2 plays key 25. Note 37 is semitone 1 of octave 3, a black key that zone
    // 0 leaves to the mapping; notes 35 and 84 lie in octaves no zone has.
    struct Case
    {
        int channel, note;
        int key; // -1: goes on to the mapping
    };

    // Default zones: octaves 3, 4, 5, 6 on every channel; zones 0 and 1 white keys only.
    const Case cases[] = {
        { 1, 60, 24 }, { 9, 47, 11 },      { 1, 61, 25 }, { 1, 37, -1 }, { 1, 36, 0 },
        { 1, 48, 12 }, { 1, 83, 35 + 12 }, { 1, 84, -1 }, { 1, 35, -1 },
    };

    // Each case gets a new manager and keyboard, so a held key or a learnt note cannot carry over
    // into the next.
    for (const auto& c : cases)
    {
        juce::CriticalSection callbackLock;
        KVKeyboardState keys;
        KVMidiManager manager (unusedModel(), callbackLock, keys);
        manager.getMapping().setLearnIndex ((int16_t)firstRowOfKind (KVMidiCommand::Kind::toggle));

        manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (c.channel, c.note, 0.3f));

        // All 48 keys, twelve for each of four zones, are checked so that a note sounding a second
        // key is caught.
        for (int k = 0; k < 48; ++k)
            EXPECT_EQ (keys.isNoteOn (k), k == c.key) << "note " << c.note << " key " << k;

        const auto learnt =
            manager.getMapping().getControllers()[(size_t)firstRowOfKind (KVMidiCommand::Kind::toggle)].note;
        // A note must end up in exactly one place: either it plays a key or the mapping learns it.
        EXPECT_EQ (learnt == c.note, c.key < 0) << "note " << c.note;

        if (c.key >= 0)
        {
            manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (c.channel, c.note, (juce::uint8)0));
            EXPECT_FALSE (keys.isNoteOn (c.key)) << "velocity 0 releases";
        }
    }
}

TEST (KVMidiManager, AZoneOnAnotherChannelPassesTheNoteOn)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    manager.setZoneChannel (0, 2);
    manager.setZoneChannel (1, 3);
    manager.setZoneOctaves ({ 3, 3, 5, 6 });
    const auto row = firstRowOfKind (KVMidiCommand::Kind::toggle);
    manager.getMapping().setLearnIndex ((int16_t)row);

    // Zone 0 owns octave 3 on channel 2: channel 3 goes to the mapping, zone 1 is not tried.
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (3, 36, 1.0f));
    // Key 12 is the one zone 1 would have played for note 36.
    EXPECT_FALSE (keys.isNoteOn (12));
    EXPECT_EQ (manager.getMapping().getControllers()[(size_t)row].note, 36);

    // With the mapping on channel 5, a zone note on channel 6 still plays its key.
    manager.setMappingChannel (5);
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (6, 60, 1.0f));
    EXPECT_TRUE (keys.isNoteOn (24));
}

TEST (KVMidiManager, ADeviceKeyNeverWaitsForTheCallbackLock)
{
    juce::CriticalSection callbackLock;
    KVKeyboardState keys;
    KVMidiManager manager (unusedModel(), callbackLock, keys);
    std::atomic<bool> blockRunning{ false }, endBlock{ false }, keyDone{ false }, ccDone{ false };

    // An "audio thread" in the middle of a long block, holding the callback lock.
    std::thread audio (
        [&]
        {
            const juce::ScopedLock sl (callbackLock);
            blockRunning = true;
            KVTest::waitUntil ([&] { return endBlock.load(); });
        });
    // The device thread must not start before the callback lock is held, or its controller could
    // be handled early and ccDone would already be true below.
    while (!blockRunning)
        std::this_thread::yield();

    std::thread device (
        [&]
        {
            manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, 1.0f));
            keyDone = true;
            manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 20, 64));
            ccDone = true;
        });

    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return keyDone.load(); })) << "the key only queues";
    EXPECT_TRUE (keys.isNoteOn (24));
    EXPECT_FALSE (ccDone) << "a command waits for the block, outside the MIDI lock";

    // Meanwhile the MIDI lock is free for the audio thread's host MIDI.
    EXPECT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            // Retried until it succeeds, as the device thread may hold the MIDI lock for a moment.
            // Each successful tryEnter needs its own exit.
            if (!manager.getLock().tryEnter())
                return false;
            manager.getLock().exit();
            return true;
        }));

    // The audio thread gives up the callback lock after this flag is set, so it has to come before
    // both joins; the device thread cannot finish until then.
    endBlock = true;
    audio.join();
    device.join();
    EXPECT_TRUE (ccDone);
}

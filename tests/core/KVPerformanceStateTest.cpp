// The performance keys inside the whole plug-in: the "Performance" element of the state documents,
// and the keys hammered from a device thread and the message thread while the audio thread
// renders.
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/StateDocument.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Counts, on the message thread, what the keys changed. */
struct KeyEffects : KVPerformanceManager::Listener, KVSequencerModel::Listener
{
    void pendingEventsUpdated() override { ++snapshotOrQueued; }
    void cueFlagChanged (uint8_t, bool) override { ++flags; }
    void soloFlagChanged (uint8_t, bool) override { ++flags; }
    int snapshotOrQueued = 0, flags = 0;
};
} // namespace

TEST (KVPerformanceState, OptionsTravelWithTheStateAndPresetsKeepTheSnapshotAction)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;

    KVProcessor a;
    auto& keys = a.getManager().getPerformanceManager();
    keys.setHoldCue (true);
    keys.setHoldSnapshot (true);
    keys.setQuantMode (true);
    keys.setSnapshotAction (KVSnapshotAction::clear);

    const auto host = stateDocument (a.getManager(), false);
    const auto* element = host->getChildByName ("Performance");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getNumAttributes(), 5);
    EXPECT_EQ (element->getAttributeName (4), "snapshot-action");
    EXPECT_EQ (element->getIntAttribute ("snapshot-action"), 3);
    EXPECT_EQ (stateDocument (a.getManager(), true)->getChildByName ("Performance")->getNumAttributes(), 4);

    KVProcessor b;
    auto& other = b.getManager().getPerformanceManager();
    b.getManager().loadStateFromXml (host.get(), false);
    EXPECT_TRUE (other.getHoldCue() && !other.getHoldSolo() && other.getHoldSnapshot() && other.getQuantMode());
    EXPECT_EQ (other.getSnapshotAction(), KVSnapshotAction::clear);

    // A preset carries the holds and quant mode but leaves the snapshot action alone.
    other.setSnapshotAction (KVSnapshotAction::move);
    auto preset = stateDocument (a.getManager(), true);
    preset->getChildByName ("Performance")->setAttribute ("hold-cue", 0);
    preset->getChildByName ("Performance")->setAttribute ("hold-solo", 1);
    b.getManager().loadStateFromXml (preset.get(), true);
    EXPECT_TRUE (!other.getHoldCue() && other.getHoldSolo() && other.getHoldSnapshot() && other.getQuantMode());
    EXPECT_EQ (other.getSnapshotAction(), KVSnapshotAction::move);

    // A document without the element keeps the options.
    auto bare = stateDocument (a.getManager(), false);
    bare->removeChildElement (bare->getChildByName ("Performance"), true);
    b.getManager().loadStateFromXml (bare.get(), false);
    EXPECT_TRUE (!other.getHoldCue() && other.getHoldSolo() && other.getHoldSnapshot() && other.getQuantMode());
    EXPECT_EQ (other.getSnapshotAction(), KVSnapshotAction::move);
}

TEST (KVPerformanceState, HammeredKeysNeverBlockOrAllocateOnTheAudioThread)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;

    constexpr double rate = 44100.0;
    constexpr int block = 256;
    constexpr auto seconds = 4.0;
    constexpr int minimumBlocks = (int)(0.5 * seconds * rate / block);

    KVProcessor p;
    auto& keys = p.getManager().getPerformanceManager();
    p.prepareToPlay (rate, block);
    const auto state = KVDemoState::build (KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)),
                                           KVDemoState::demoPattern(), 7);
    p.getManager().loadStateFromXml (state.get(), false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            for (auto& t : p.getSequencer().getTracks())
                if (!t->getAudioFile().isLoaded())
                    return false;
            return true;
        }));

    p.getManager().getPlayhead().setSyncToHost (false);
    p.getManager().getPlayhead().setPerformanceMode (true);
    for (uint8_t slot = 0; slot < 24; slot += 3)
        p.getManager().getActionManager().saveSnapshot (slot);

    KeyEffects effects;
    keys.addListener (&effects);
    p.getSequencer().addListener (&effects);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::atomic<size_t> audioAllocations{ 0 };
    std::atomic<int> deviceMessages{ 0 };

    // The audio thread: the wrapper's callback lock around every block, host MIDI now and then,
    // paced at the real block rate so the message thread can keep up with the notifications.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
            juce::MidiBuffer hostMidi, none;
            hostMidi.addEvent (juce::MidiMessage::noteOn (1, 48, 1.0f), 0);    // key 12
            hostMidi.addEvent (juce::MidiMessage::noteOn (1, 62, 1.0f), 10);   // key 26
            hostMidi.addEvent (juce::MidiMessage::noteOff (1, 48, 0.0f), 100); // key 12
            hostMidi.addEvent (juce::MidiMessage::noteOff (1, 62, 0.0f), 200);
            const auto period = std::chrono::microseconds ((int)(1.0e6 * block / rate));
            auto next = std::chrono::steady_clock::now();
            KVTest::AllocationCounter counter;

            for (int n = 0; running.load(); ++n)
            {
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    p.processBlock (buffer, n % 7 == 0 ? hostMidi : none);
                }
                blocks.fetch_add (1);
                next += period;
                std::this_thread::sleep_until (next);
            }

            audioAllocations = counter.count();
        });

    // A MIDI device: random zone notes (cue, solo and snapshot keys), pressed and released.
    std::thread device (
        [&]
        {
            juce::Random random (99);
            while (running.load())
            {
                const auto note = 36 + random.nextInt (48);
                p.getMidiManager().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, 1.0f));
                std::this_thread::sleep_for (std::chrono::microseconds (200 + random.nextInt (2000)));
                p.getMidiManager().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, note, 0.0f));
                deviceMessages.fetch_add (2);
            }
        });

    // The message thread: the on-screen keyboard, the options and snapshot management, and the
    // delivery of every queued notification. For `seconds` at least, and then until every thread
    // has done its share of the work checked below, however slowly a busy machine lets them run.
    const auto enough = [&]
    {
        return blocks.load() > minimumBlocks && deviceMessages.load() > 100 && effects.flags > 100
               && effects.snapshotOrQueued > 20;
    };
    juce::Random random (5);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    while (elapsed() < seconds * 1000.0 || (!enough() && elapsed() < KVTest::generousTimeoutMs))
    {
        const auto key = random.nextInt (48);
        keys.getKeyboardState().noteOn (key);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        keys.getKeyboardState().noteOff (key);

        switch (random.nextInt (12))
        {
            case 0:
                keys.setQuantMode (!keys.getQuantMode());
                break;
            case 1:
                keys.setHoldCue (!keys.getHoldCue());
                break;
            case 2:
                keys.setHoldSnapshot (!keys.getHoldSnapshot());
                break;
            case 3:
                keys.clearSnapshot ((uint8_t)random.nextInt (24));
                break;
            case 4:
                keys.resetAllNotes();
                break;
            case 5:
                keys.postNoteOn (12);
                break;
            default:
                break;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    running = false;
    device.join();
    audio.join();

    RecordProperty ("blocks", blocks.load());
    RecordProperty ("deviceMessages", deviceMessages.load());
    RecordProperty ("flagChanges", effects.flags);
    RecordProperty ("snapshotOrQueued", effects.snapshotOrQueued);
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_GT (blocks.load(), minimumBlocks) << "the audio thread kept rendering";
    EXPECT_GT (deviceMessages.load(), 100);
    EXPECT_EQ (keys.getNumDroppedEvents(), 0u);
    EXPECT_GT (effects.flags, 100) << "keys took effect";
    EXPECT_GT (effects.snapshotOrQueued, 20);

    // Everything let go: every key up, every flag off.
    for (int k = 0; k < 48; ++k)
        keys.getKeyboardState().noteOff (k);
    keys.setHoldCue (false);
    keys.setHoldSnapshot (false);
    keys.resetAllNotes();
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE (p.getSequencer().getCueFlags()[(size_t)i] || p.getSequencer().getSoloFlags()[(size_t)i]);

    KVTest::deliverQueued(); // what the releases announced
    p.getSequencer().removeListener (&effects);
    keys.removeListener (&effects);
    p.releaseResources();
}

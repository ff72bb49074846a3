// Threads beside the render never hold a lock it takes: a MIDI device's commands and keys reach
// the render at a block's start, and the keyboard's reads of the performance flags take published
// copies instead of the engine's locks.
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/StateDocument.h"
#include "tests/support/AudioThread.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/MessageThreadAnswer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

namespace
{
// The number is passed through getMidiCommandIndex to find the command's row in the MIDI mapping;
// it is not used as a row itself.
constexpr uint16_t masterVolumeCommand = 1100;

// Shared setup for the tests below. Each gets its own storage and processor from SetUp; those that
// need sound also call playDemo, then render through an AudioThread or by calling processBlock
// themselves.
class RenderNeverWaitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised here keeps the test body from running, but GoogleTest still calls
        // TearDown. Resetting p while it is null does nothing, so that path needs no check.
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        // The storage comes before the processor, so that the processor is already constructed
        // inside the fresh storage.
        storage = std::make_unique<FreshStorage>();
        p = std::make_unique<KVProcessor>();
    }

    void TearDown() override { p.reset(); }

    /** The demo state at `block`-frame blocks, its samples in, the transport playing. */
    void playDemo (int block)
    {
        loadDemoState (*p, KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)), block);
        // Loaded samples reach the tracks through the message thread, which is this one. A plain
        // sleep would never see the loads finish, so the message loop has to run while the tracks
        // are polled.
        ASSERT_TRUE (KVTest::runMessageLoopUntil (
            [&]
            {
                for (auto& t : p->getSequencer().getTracks())
                    if (t->getAudioFile().isLoading())
                        return false;
                return true;
            }));
        p->getEditorModel().setSyncToHost (false); // no host plays: the transport runs on its own
        p->getEditorModel().setPlaying (true);
    }

    // Declared before p, and so destroyed after it: the storage outlives the processor even
    // without the reset in TearDown.
    std::unique_ptr<FreshStorage> storage;
    std::unique_ptr<KVProcessor> p;
};

/** Holds the given locks on a thread of its own until released (or for two seconds at most, so a
    reader that does wait shows up as a counted wait instead of a hang). */
class LockHolder
{
public:
    // The constructor returns once the new thread owns every lock in both lists. It has to be
    // another thread: a CriticalSection is re-entrant, so a test that locked it itself could take
    // it again without waiting and would prove nothing.
    explicit LockHolder (std::vector<const juce::CriticalSection*> locks, std::vector<KVRecursiveMutex*> mutexes = {})
        : thread (
            [this, locks, mutexes]
            {
                // Locks are taken in list order, critical sections before mutexes. Callers
                // therefore list the sequencer's lock here and the tracks' in the second list,
                // which is the same order DoorView::live takes them in.
                for (auto* l : locks)
                    l->enter();
                for (auto* m : mutexes)
                    m->lock();
                {
                    std::unique_lock lock (mutex);
                    holding = true;
                    changed.notify_all();
                    // The wait gives up the inner mutex, which lets the constructor wake and see
                    // `holding`. The locks under test stay held meanwhile. Whether the release or
                    // the time limit ends the wait, the thread goes on to unlock everything.
                    changed.wait_for (lock, std::chrono::seconds (2), [this] { return released; });
                }
                for (auto* m : mutexes)
                    m->unlock();
                for (auto* l : locks)
                    l->exit();
            })
    {
        std::unique_lock lock (mutex);
        // The predicate also covers a thread that took the locks and notified before this wait
        // began; without it that notification would be missed and the constructor would hang.
        changed.wait (lock, [this] { return holding; });
    }

    ~LockHolder()
    {
        {
            // Setting the flag under the mutex means the holder either sees it before it starts to
            // wait or is woken by the notification. The join then makes sure the locks are free,
            // and that the thread no longer uses the members, when the destructor returns.
            const std::lock_guard lock (mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    std::thread thread; // last: it starts once everything above exists
};
} // namespace

// Three threads run at once: the audio thread renders, a device thread sends controllers and keys,
// and the test's own thread keeps the message loop going. The audio thread counts its lock waits
// and allocations, and both must stay at zero.
TEST_F (RenderNeverWaitsTest, ADevicesCommandsAndKeysReachTheRenderWithoutItWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    auto& midi = p->getMidiManager();
    const auto row = (uint16_t)KVGlobal::getMidiCommandIndex (masterVolumeCommand);
    // The row is set to answer to controller 7, the number the device thread sends below.
    midi.getMapping().setControllerMode (row, true);
    midi.getMapping().setControllerCC (row, 7);

    KVTest::AudioThread audio (*p, block);
    // Wait for more than ten blocks, so that the render is known to be running before the device
    // thread starts to compete with it.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }));

    // A device thread: the first zone's key (C of octave 3 plays key 0) between commands.
    int wrongVolume = 0;
    // `done` is polled while the device thread runs, so it is atomic. `wrongVolume` can be a plain
    // int because it is read after the join, which orders the device thread's writes before that
    // read.
    std::atomic<bool> done{ false };
    std::thread device (
        [&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                // Even passes send 127 and expect volume 100, odd passes send 0 and expect 0. As
                // the value alternates, a command that had not run by the time of the check would
                // leave the previous pass's volume behind and be counted as wrong.
                const auto value = i % 2 == 0 ? 127 : 0;
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, value));
                // The command has run when the call returns.
                wrongVolume += p->getSequencer().getMasterVolume() != (value == 127 ? 100 : 0) ? 1 : 0;
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 36, (uint8_t)100));
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 36));
            }
            done = true;
        });
    // An EXPECT rather than an ASSERT: on a timeout the test must still reach the join, since
    // destroying a std::thread that is still joinable terminates the program.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    device.join();
    // Stop the render before reading its counters, so that the checks see final values.
    audio.stop();

    EXPECT_EQ (wrongVolume, 0);
    EXPECT_EQ (audio.waits.load(), 0u) << "the render met a lock a device thread held";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

// Here the keys are spaced out instead of sent as fast as possible, so that the render has
// separate presses and releases to notify about while another thread keeps asking which thread is
// the message thread.
TEST_F (RenderNeverWaitsTest, ADevicesKeysReachTheRenderWithoutItWaitingWhileOtherThreadsAskForTheMessageThread)
{
    constexpr int block = 64;
    playDemo (block);
    auto& midi = p->getMidiManager();

    KVTest::AudioThread audio (*p, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }));

    // A host's threads and JUCE's own ask which thread is the message thread at any moment: this
    // one asks without pause while the render notifies the keys' listeners.
    const KVTest::AskingThread asker;
    std::atomic<bool> done{ false };
    // A device thread: each press and release of the first zone's key is played by a block of its own.
    const auto afterNextBlock = [&]
    {
        // The count is read once, then must rise by two. One more is not enough, because it may
        // come from a block that was already under way when the key was sent. From a count of 10
        // the loop leaves at 12, by which time a block that began after the key has run.
        for (const auto played = audio.blocks.load(); audio.blocks.load() < played + 2;)
            std::this_thread::yield();
    };
    std::thread device (
        [&]
        {
            // One hundred presses and as many releases, with a wait after each, so at least 400
            // blocks pass during the loop.
            for (int i = 0; i < 100; ++i)
            {
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 36, (uint8_t)100));
                afterNextBlock();
                midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 36));
                afterNextBlock();
            }
            done = true;
        });
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    device.join();
    audio.stop();

    EXPECT_EQ (audio.waits.load(), 0u) << "the render waited for another thread's question";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

// The same question is put to the render twice, once on an audio thread and once on the message
// thread. The answer must be right and steady in both cases, and must come without waiting for the
// other thread that keeps asking.
TEST_F (RenderNeverWaitsTest, TheRenderIsToldWhetherItIsTheMessageThreadWithoutWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    const KVTest::AskingThread other;

    struct Asked
    {
        KVTest::MessageThreadAnswer answer;
        std::thread::id thread;
    };
    const auto askOnTheRender = [&] (Asked& into)
    {
        // The work writes into the caller's object by reference, so this relies on atBlock
        // returning after the work has run. The results are read with no further synchronisation.
        p->getManager().atBlock (
            [&]
            {
                into.answer = KVTest::askMessageThread (other, 20000);
                // The thread is recorded next to the answer, so that the table below can tell a
                // wrong answer from work that ran on another thread than intended.
                into.thread = std::this_thread::get_id();
            });
    };

    Asked onAudioThread, onMessageThread;
    {
        // The audio thread lives in this scope alone. It must be gone before the next part renders
        // the same processor from the message thread, or two threads would drive it.
        KVTest::AudioThread audio (*p, block);
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }));
        askOnTheRender (onAudioThread);
    }

    // Rendered on the message thread, as an offline export is: the render takes the question from
    // the thread that hands it over at its next block.
    {
        juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        const auto render = [&]
        {
            const juce::ScopedLock sl (p->getCallbackLock());
            p->processBlock (buffer, midi);
        };
        // Render a block here first, so that this thread is already the one rendering when the
        // caller hands over its question.
        render();
        std::atomic<bool> asked{ false };
        // The question has to come from a second thread, because the caller is held until a block
        // picks it up and this thread must stay free to render that block.
        std::thread caller (
            [&]
            {
                askOnTheRender (onMessageThread);
                asked = true;
            });
        // Keep rendering until the answer is in. A single block could begin before the caller had
        // handed anything over, and would leave it waiting.
        while (!asked.load())
            render();
        caller.join();
    }

    // The test body runs on the message thread, so its own id is the reference for both rows.
    const auto messageThread = std::this_thread::get_id();
    const struct
    {
        const char* render;
        const Asked& asked;
        bool onMessageThread;
    } table[] = {
        { "a render on an audio thread", onAudioThread, false },
        { "a render on the message thread", onMessageThread, true },
    };
    for (const auto& row : table)
    {
        // Checked first because the answer means little if the work ran on the wrong thread.
        EXPECT_EQ (row.asked.thread == messageThread, row.onMessageThread) << row.render << " ran elsewhere";
        EXPECT_EQ (row.asked.answer.isMessageThread, row.onMessageThread) << row.render;
        EXPECT_TRUE (row.asked.answer.steady) << row.render;
        EXPECT_EQ (row.asked.answer.waits, 0u) << row.render << ": asking waited for another thread's question";
    }
}

// No audio runs here. The flags are set up through the model, the sequencer and the MIDI manager,
// then read while another thread holds the locks, so a read that still took one of them would be
// counted as a wait.
TEST_F (RenderNeverWaitsTest, ThePerformanceFlagsAreReadWhileEveryEngineLockIsHeld)
{
    auto& model = p->getEditorModel();
    model.saveSnapshot (3);
    // Snapshot 5 is locked but never saved, which checks that `locked` and `valid` are reported
    // independently. Snapshot 3 is the opposite case, saved and not locked.
    model.setSnapshotLocked (5, true);
    p->getSequencer().setCueFlag (2, true);
    p->getSequencer().setSoloFlag (4, true);
    p->getMidiManager().setZoneOctaves ({ 1, 2, 7, 8 });

    // The results are declared outside the locked scope, so the expectations run after the locks
    // are released.
    KVEditorModel::PerformanceFlags f;
    std::array<bool, 7> cue{};
    size_t waits = 0;
    {
        const LockHolder held ({ &p->getCallbackLock(), &p->getSequencer().getLock(), &p->getMidiManager().getLock(),
                                 &p->getSequencer().getDice().getLock() });
        // Created after the holder, so that waiting for the holder to take its locks is not
        // counted; for the same reason the count is read before the scope ends.
        const KVTest::LockWaitCounter counter;
        f = model.getPerformanceFlags();
        cue = model.getPerformanceFlags().cue;
        waits = counter.count();
    }

    EXPECT_EQ (waits, 0u);
    EXPECT_TRUE (f.snapshots[3].valid && f.snapshots[3].user && !f.snapshots[3].locked);
    EXPECT_TRUE (!f.snapshots[5].valid && f.snapshots[5].locked);
    EXPECT_EQ (f.loadedSnapshot, 3);
    EXPECT_TRUE (f.cue[2] && !f.cue[1] && cue[2] && !cue[1]);
    EXPECT_TRUE (f.solo[4] && !f.solo[2]);
    EXPECT_EQ (f.zoneOctaves, (std::array<uint8_t, 4>{ 1, 2, 7, 8 }));
}

// The edits come from the message thread while the audio thread plays the same track. Each check
// directly follows its edit, since the swap and the resets at the end of a round overwrite some of
// the values.
TEST_F (RenderNeverWaitsTest, UnitEditsWhilePlayingLandWithoutTheRenderWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    auto& model = p->getEditorModel();
    auto& track = *p->getSequencer().getTracks()[0];

    KVTest::AudioThread audio (*p, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }));

    // Every kind of edit that changes what a playing track plays: each captures the old sound.
    int wrong = 0;
    for (int round = 0; round < 40; ++round)
    {
        const auto slice = (uint8_t)(round % 4);
        // Slices run from 0 to 3 and targets from 5 to 7, so a slice is never pointed at itself
        // here. Round 5, for example, sends slice 1 to target 5.
        model.setSlice (0, KVUnitType::rearrange, slice, 7 - round % 3);
        wrong += track.getRearrangeUnit().getSlice (slice) != 7 - round % 3 ? 1 : 0;
        model.setSlice (0, KVUnitType::reverse, slice, round % 2);
        wrong += track.getReverseUnit().getSlice (slice) != (round % 2 != 0) ? 1 : 0;
        model.setSlice (0, KVUnitType::density, slice, 1 + round % 3);
        model.setSlice (0, KVUnitType::volume, slice, 40 + round % 50);
        wrong += track.getVolumeUnit().getSlice (slice) != 40 + round % 50 ? 1 : 0;
        // Gives pitches from -2 to 2, so negative, zero and positive values are all written.
        model.setSlice (0, KVUnitType::pitch, slice, round % 5 - 2);
        wrong += track.getPitchUnit().getSlice (slice) != round % 5 - 2 ? 1 : 0;
        model.swapSliceTargets (0, 0, 1);
        model.setOffset (0, (int16_t)(round % 3));
        model.resetTrackUnit (0, KVUnitType::density);
        model.resetUnit (KVUnitType::pitch);
        // Let queued messages be handled between rounds, as they would be between a user's edits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.stop();

    EXPECT_EQ (wrong, 0) << "each edit has landed when its call returns";
    EXPECT_EQ (audio.waits.load(), 0u) << "the render met a lock an edit held";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

namespace
{
/** What the sequencer and the tracks hold, read under their locks: what the door's reads must
    return. Compared field by field (the records have padding). */
struct DoorView
{
    KVEditorModel::Steps pattern{}, locks{};
    KVEditorModel::SequencerSettings settings;
    std::array<KVEditorModel::TrackSettings, 6> tracks{};
    std::array<KVEditorModel::TrackSlices, 6> slices{};

    // The ties hold references into the settings passed in, so a key must be compared while those
    // settings are still alive. A field added to the settings has to be added here too, or a
    // difference in it goes unnoticed.
    static auto key (const KVEditorModel::SequencerSettings& s)
    {
        return std::tie (s.polyMode, s.smooth, s.applyEffectsInCueMode, s.masterVolume);
    }
    static auto key (const KVEditorModel::TrackSettings& s)
    {
        return std::tie (s.slicerMode, s.sliceCount, s.trackFactor, s.pitchMode, s.pitchScale, s.pitch, s.trim,
                         s.offset, s.solo, s.mute, s.volume, s.pan);
    }
    static bool same (const KVEditorModel::TrackSlices& a, const KVEditorModel::TrackSlices& b)
    {
        for (size_t i = 0; i < a.slices.size(); ++i)
        {
            const auto &x = a.slices[i], &y = b.slices[i];
            if (std::tie (x.target, x.reverse, x.density, x.volume, x.pitch)
                != std::tie (y.target, y.reverse, y.density, y.volume, y.pitch))
                return false;
        }
        return a.locked == b.locked
               && std::tie (a.sliceCount, a.trackFactor, a.offset, a.segment)
                      == std::tie (b.sliceCount, b.trackFactor, b.offset, b.segment);
    }

    bool operator== (const DoorView& o) const
    {
        if (pattern != o.pattern || locks != o.locks || key (settings) != key (o.settings))
            return false;
        for (size_t t = 0; t < tracks.size(); ++t)
            if (key (tracks[t]) != key (o.tracks[t]) || !same (slices[t], o.slices[t]))
                return false;
        return true;
    }

    static DoorView live (KVSequencer& s)
    {
        DoorView v;
        // The sequencer's lock is held for the whole copy, so the pattern, settings and tracks
        // belong to one moment. Each track's lock is taken inside it, for that track's part.
        const juce::ScopedLock sl (s.getLock());
        v.pattern = s.copySteps();
        v.locks = s.getStepLocks();
        // Filled by position: the values must stay in the order the struct declares its fields.
        // The same goes for the track settings and slices below.
        v.settings = { s.isPolyMode(), s.getSmooth(), s.getApplyEffectsInCueMode(), s.getMasterVolume() };
        for (size_t t = 0; t < v.tracks.size(); ++t)
        {
            auto& track = *s.getTracks()[t];
            const std::lock_guard<KVRecursiveMutex> tl (track.getLock());
            const auto& m = track.getMap();
            v.tracks[t] = { m.slicerMode, m.usedSlices(), m.trackFactor, m.pitchMode, m.pitchScale, m.pitch,
                            m.trim,       m.offset,       m.solo,        m.mute,      m.volume,     m.pan };
            auto& out = v.slices[t];
            for (size_t i = 0; i < out.slices.size(); ++i)
            {
                const auto& r = m.slices[i];
                out.slices[i] = { r.target, r.reverse, r.density, r.volume, r.pitch };
            }
            for (size_t u = 0; u < out.locked.size(); ++u)
                out.locked[u] = track.getDiceUnits()[u]->getLockedSlices();
            out.sliceCount = m.usedSlices();
            out.trackFactor = m.trackFactor;
            out.offset = m.offset;
            out.segment = m.segment;
        }
        return v;
    }

    // Goes through the model's getters alone and takes no lock itself, so any wait counted around
    // it comes from those getters.
    static DoorView read (const KVEditorModel& m)
    {
        DoorView v{ m.getPattern(), m.getLockedSteps(), m.getSequencerSettings(), {}, {} };
        for (int t = 0; t < 6; ++t)
        {
            v.tracks[(size_t)t] = m.getTrackSettings (t);
            v.slices[(size_t)t] = m.getTrackSlices (t);
        }
        return v;
    }
};
} // namespace

TEST_F (RenderNeverWaitsTest, TheDoorsReadsFollowEveryEditWhileEveryEngineLockIsHeld)
{
    auto& model = p->getEditorModel();
    auto& manager = p->getManager();
    // Every edit below must change what the door shows. Drawn from a clock-seeded generator, a
    // unit's dice leaves every slice as it was now and then (a roll that reverses none): a fixed
    // seed keeps the rolls, and so this check, the same on every run.
    manager.getDice().getRandom().setSeed (0x5eed7a11);
    // Two states are kept that differ in one pattern cell. Loading one after the other in the
    // table below is therefore a visible change.
    const auto blank = stateDocument (manager, false);
    model.setTrackActiveOnStep (1, 2, true);
    const auto edited = stateDocument (manager, false);

    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    // The order matters, because each edit starts from what the one before it left. The undo needs
    // the dice roll before it and the redo needs that undo, while the lock reset needs locks set
    // since the last state was loaded.
    const Edit edits[] = {
        { "a pattern cell", [&] { model.setTrackActiveOnStep (3, 5, true); } },
        { "a step lock", [&] { model.setStepLocked (4, 7, true); } },
        { "poly mode", [&] { model.setSequencerSetting (&KVEditorModel::SequencerSettings::polyMode, true); } },
        { "the smoothing", [&] { model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 55); } },
        { "the master volume",
          [&] { model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 33); } },
        { "effects in cue mode", [&] { model.setApplyEffectsInCueMode (false); } },
        { "a shift", [&] { model.shift (1); } },
        { "the sequence dice", [&] { model.randomize(); } },
        { "an undo", [&] { model.undo(); } },
        { "a redo", [&] { model.redo(); } },
        { "the state replaced", [&] { manager.loadStateFromXml (blank.get(), false); } },
        { "the state replaced again", [&] { manager.loadStateFromXml (edited.get(), false); } },
        { "an edit on the render", [&] { manager.atBlock ([&] { p->getSequencer().setStepLocked (0, 0, true); }); } },
        { "a track's volume", [&] { model.setTrackSetting (2, &KVEditorModel::TrackSettings::volume, 17); } },
        { "a track's factor",
          [&] { model.setTrackSetting (3, &KVEditorModel::TrackSettings::trackFactor, KVTrackFactor::x4); } },
        { "a track's slicer mode",
          [&] { model.setTrackSetting (1, &KVEditorModel::TrackSettings::slicerMode, KVSlicerMode::slices32); } },
        { "a slice", [&] { model.setSlice (0, KVUnitType::volume, 3, 12); } },
        { "a slice's target", [&] { model.setSlice (5, KVUnitType::rearrange, 1, 9); } },
        { "a slice lock", [&] { model.setSliceLocked (4, KVUnitType::pitch, 6, true); } },
        { "a track's pan", [&] { model.setTrackSetting (4, &KVEditorModel::TrackSettings::pan, -20); } },
        { "a unit's dice", [&] { model.diceUnit (KVUnitType::reverse); } },
        { "a track's dice", [&] { model.randomizeTrack (1); } },
        { "the locks reset", [&] { model.resetLocks(); } },
        { "the reset undone", [&] { model.undo(); } },
        { "the state replaced once more", [&] { manager.loadStateFromXml (blank.get(), false); } },
    };

    auto before = DoorView::live (p->getSequencer());
    for (const auto& e : edits)
    {
        e.apply();
        // Taken while the locks are free. Once the holder below has them, this call would itself
        // wait.
        const auto expected = DoorView::live (p->getSequencer());
        EXPECT_FALSE (expected == before) << e.name << " changed nothing";
        // The next edit is compared with this state, not with the first one, so an edit that does
        // nothing cannot hide behind earlier changes.
        before = expected;

        DoorView got;
        size_t waits = 0;
        {
            std::vector<KVRecursiveMutex*> tracks;
            for (auto& t : p->getSequencer().getTracks())
                tracks.push_back (&t->getLock());
            const LockHolder held ({ &p->getCallbackLock(), &p->getSequencer().getLock() }, tracks);
            const KVTest::LockWaitCounter counter;
            got = DoorView::read (model);
            waits = counter.count();
        }
        EXPECT_EQ (waits, 0u) << e.name;
        EXPECT_TRUE (got == expected) << e.name;
    }
}

TEST_F (RenderNeverWaitsTest, ThePatternAndTracksAreReadWhileTheRenderEditsThemWithoutEitherWaiting)
{
    constexpr int block = 64;
    playDemo (block);
    auto& model = p->getEditorModel();
    auto& sequencer = p->getSequencer();

    KVTest::AudioThread audio (*p, block);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return audio.blocks.load() > 10; }));

    // The render writes (and publishes) each edit; this thread reads the copies in between, as a
    // panel's paint does.
    int wrong = 0, reads = 0;
    for (int round = 0; round < 200; ++round)
    {
        // The pair of step and track repeats after 48 rounds: round 48 is back at step 0, track 0.
        // As `on` is the opposite of the lock read back, a repeated cell is switched the other way
        // and still changes.
        const auto step = (uint8_t)(round % 16), track = (uint8_t)(round % 6);
        const auto on = !model.getLockedSteps()[step][track];
        p->getManager().atBlock (
            [&]
            {
                sequencer.setStepLocked (track, step, on);
                sequencer.setSmooth ((uint8_t)(round % 100));
            });
        // This edit is made from the reading thread, unlike the two above, so both routes into the
        // engine are used in each round.
        model.setSlice (track, KVUnitType::volume, step, 40 + round % 50);
        wrong += model.getLockedSteps()[step][track] != on ? 1 : 0;
        wrong += model.getSequencerSettings().smooth != round % 100 ? 1 : 0;
        wrong += model.getTrackSlices (track).slices[step].volume != 40 + round % 50 ? 1 : 0;

        // What a panel's paint reads, for about 2 ms: at least once, however long the machine held
        // this thread off before it looked at the clock.
        const auto end = juce::Time::getMillisecondCounter() + 2;
        do
        {
            const auto pattern = model.getPattern();
            const auto locks = model.getLockedSteps();
            const auto settings = model.getSequencerSettings();
            // The track follows the number of reads, not the round, so successive reads go through
            // all six tracks.
            const auto trackSettings = model.getTrackSettings (reads % 6);
            const auto slices = model.getTrackSlices (reads % 6);
            juce::ignoreUnused (pattern, locks, settings, trackSettings, slices);
            ++reads;
        } while (juce::Time::getMillisecondCounter() < end);
    }
    audio.stop();

    // Two hundred rounds give at least two hundred reads, so passing this needs at least one round
    // that read more than once.
    EXPECT_GT (reads, 200);
    EXPECT_EQ (wrong, 0) << "each edit is read back once its call returns";
    EXPECT_EQ (audio.waits.load(), 0u) << "the render met a lock a reader held";
    EXPECT_EQ (audio.allocations.load(), 0u);
}

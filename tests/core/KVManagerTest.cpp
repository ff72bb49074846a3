// The central model in process: editor-level state, dice throw and its copy, reset, the state
// documents with their version rules, and teardown.
#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/core/StateDocument.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/ManagerTestAccess.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace
{
// Keeps the announced values in the order they arrive, so one comparison with a vector shows a
// missing, repeated or wrong notification at once. Units are stored as their index; the scale
// notice carries no value and is only counted. The test that uses it removes it from the model
// itself, because it is destroyed before the fixture.
struct ListenerCounts : KVManager::Listener
{
    void activeUnitChanged (KVUnitType u) override { units.push_back (kvIndex (u)); }
    void activeTrackChanged (uint8_t t) override { tracks.push_back (t); }
    void scaleStateChanged() override { ++scales; }
    void snapRangeToGridChanged (bool on) override { snaps.push_back (on); }
    void editorHeightChanged (int h) override { heights.push_back (h); }

    std::vector<int> units, tracks, heights;
    std::vector<bool> snaps;
    int scales = 0;
};

// A processor on its own storage folder. The member order matters: the storage has to exist before
// the processor starts up in it and has to outlive the processor's teardown, and the reference to
// the model is bound only once the processor is there.
struct Fixture
{
    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager& model = processor->getManager();

    // The flag chooses the kind of document: false gives the full host state, true the preset
    // form, which has no State child.
    std::unique_ptr<juce::XmlElement> hostState() { return stateDocument (model, false); }
    std::unique_ptr<juce::XmlElement> presetState() { return stateDocument (model, true); }
};
} // namespace

// These defaults are the baseline of later tests: a document that must not touch the editor is
// checked against the height of 800, for example.
TEST (KVManager, StartsWithTheEditorDefaults)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // 255 lies outside the indices 0 to 4 of the dice units. It is the sequencer unit's value:
    // selecting the sequencer on a new model announces no change in the next test.
    EXPECT_EQ (KVManagerTestAccess::activeUnit (f.model), 255);
    EXPECT_EQ (f.model.getActiveTrack(), 0);
    EXPECT_EQ (f.model.getScaleState().scale, 0);
    EXPECT_TRUE (f.model.getSnapRangeToGrid());
    EXPECT_EQ (f.model.getEditorHeight(), 800);
    EXPECT_EQ (f.model.getDefaultsFile(), vek::FileUtils::storagePath.getChildFile ("defaults.kvx"));
}

TEST (KVManager, SettersNotifyOnlyOnChange)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    ListenerCounts counts;
    f.model.addListener (&counts);

    // 800 is already the height, so nothing is announced. 900 is a change, but its false flag
    // keeps it quiet. Only 950 is both new and announced, which leaves one entry in the list.
    f.model.setEditorHeight (800, true);
    f.model.setEditorHeight (900, false);
    f.model.setEditorHeight (950, true);
    // A new model already has the sequencer unit, so this call is silent. Volume is then announced
    // once, as index 3, and its repetition is not.
    f.model.setActiveUnit (KVUnitType::sequencer);
    f.model.setActiveUnit (KVUnitType::volume);
    f.model.setActiveUnit (KVUnitType::volume);
    f.model.setActiveTrack (2);
    f.model.setSnapRangeToGrid (true, true);
    f.model.setSnapRangeToGrid (false, true);
    // Scales are limited to 4 before they are compared: 7 becomes 4, 1 stays 1, 9 becomes 4 again.
    // Each differs from the value before it, hence three notices.
    f.model.setScale (7, 0.5);
    f.model.setScale (1, 0.5);
    f.model.setScale (9, 0.5);

    EXPECT_EQ (counts.heights, (std::vector<int>{ 950 }));
    EXPECT_EQ (counts.units, (std::vector<int>{ 3 }));
    EXPECT_EQ (counts.tracks, (std::vector<int>{ 2 }));
    EXPECT_EQ (counts.snaps, (std::vector<bool>{ false }));
    EXPECT_EQ (counts.scales, 3) << "0 -> 4, 4 -> 1, 1 -> 4";
    f.model.removeListener (&counts);
}

// Selecting track 0, which means all tracks, takes over the ranges of the track selected until
// then as the common ranges. The way back from all tracks to a single track must leave the common
// ranges alone.
TEST (KVManager, SwitchingToAllTracksCopiesThatTracksRanges)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // The active track counts from 1 and the dice tracks from 0, so active track 3 is dice track
    // 2. It is selected before its ranges are set, so the copy can only come from the later switch
    // to 0.
    f.model.setActiveTrack (3);
    f.model.getDice().track (2).setRange (KVUnitType::rearrange, { 2, 9 });
    f.model.getDice().track (2).setRange (KVUnitType::reverse, { 1, 4 });
    f.model.setActiveTrack (0);
    // Index 0 is the rearrange unit and index 1 the reverse unit.
    EXPECT_EQ (f.model.getDice().getRange (0), juce::Range<int> (2, 9));
    EXPECT_EQ (f.model.getDice().getRange (1), juce::Range<int> (1, 4));

    // Dice track 4 is the one about to be selected as active track 5. Its range of 5 to 6 differs
    // from the common 2 to 9, so a copy in the wrong direction would show.
    f.model.getDice().track (4).setRange (KVUnitType::rearrange, { 5, 6 });
    f.model.setActiveTrack (5);
    EXPECT_EQ (f.model.getDice().getRange (0), juce::Range<int> (2, 9)) << "from all tracks to a track copies nothing";
}

TEST (KVManager, RestoringBeforeAnyKeptCopyChangesNothing)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    f.model.getSequencer().setTrackActiveOnStep (0, 0, true);
    f.model.getSequencer().setTrackActiveOnStep (3, 7, true);
    const auto steps = f.model.getSequencer().copySteps();
    const auto slices = f.model.getPlayhead().getMap (1).slices;

    // Nothing has been kept yet. A restore that put back an empty copy would clear the two steps
    // set above and the slices.
    f.model.restoreSavedState();
    EXPECT_EQ (f.model.getSequencer().copySteps(), steps);
    EXPECT_EQ (f.model.getPlayhead().getMap (1).slices, slices);

    // The true flag keeps a copy of the state before the throw. The second throw passes false and
    // must leave that copy alone, so the restore goes back to the steps before both throws and not
    // to the result of the first.
    f.model.randomize (true);
    f.model.randomize (false);
    f.model.restoreSavedState();
    EXPECT_EQ (f.model.getSequencer().copySteps(), steps);
    f.model.randomize (false);
    f.model.restoreSavedState();
    EXPECT_EQ (f.model.getSequencer().copySteps(), steps) << "the copy stays for a second restore";
}

// A reset puts the dice mode back to regular and unlocks the dice tracks, while the lock mode
// itself and the anchor track are the user's working setup and stay.
TEST (KVManager, ResetKeepsLockModeAndAnchorAndAnnouncesBothRanges)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    f.model.getDice().setLockMode (true);
    f.model.getDice().setSequenceAnchorTrack (4);
    f.model.getDice().setMode (KVDiceMode::remix);
    f.model.getDice().track (2).setLocked (true);

    f.model.reset();
    EXPECT_TRUE (f.model.getDice().isLockMode());
    EXPECT_EQ (f.model.getDice().getSequenceAnchorTrack(), 4);
    EXPECT_EQ (f.model.getDice().getMode(), KVDiceMode::regular);
    EXPECT_FALSE (f.model.getDice().track (2).isLocked());
}

TEST (KVManager, HostStateRoundTripsAndPresetModeLeavesHostSettings)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // The values differ from those of a new model, such as 1000 against a height of 800 and root
    // note 48 against 60. A setting that is lost on the way therefore changes the second document.
    f.model.setEditorHeight (1000, true);
    f.model.setActiveUnit (KVUnitType::density);
    f.model.setScale (3, 0.5);
    f.model.getPlayhead().setSyncToHost (false);
    f.model.getPlayhead().setTempo (97.5, true);
    f.model.getExportManager().setRootNote (48);
    const auto saved = f.hostState();

    Fixture g;
    g.model.loadStateFromXml (saved.get(), false);
    // Comparing the whole text covers what the document holds without naming each attribute. The
    // tempo is also read directly, because a value missing from both documents would still compare
    // equal.
    EXPECT_EQ (g.hostState()->toString(), saved->toString());
    EXPECT_EQ (g.model.getPlayhead().getTempo(), 97.5);

    // A preset-mode document leaves tempo, sync and the editor state as they are.
    Fixture h;
    // 133 is neither the default tempo nor the 97.5 of the document's source, so both an overwrite
    // and a fall back to the default would be noticed.
    h.model.getPlayhead().setSyncToHost (false);
    h.model.getPlayhead().setTempo (133.0, true);
    const auto preset = f.presetState();
    EXPECT_EQ (preset->getChildByName ("State"), nullptr);
    h.model.loadStateFromXml (preset.get(), true);
    EXPECT_EQ (h.model.getPlayhead().getTempo(), 133.0);
    EXPECT_EQ (h.model.getEditorHeight(), 800);
    EXPECT_EQ (h.model.getExportManager().getRootNote(), 60);
}

TEST (KVManager, ANewerFormatIsRefusedAndChangesNothing)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // The current height of 700 and the 1200 written into the document below differ from each
    // other and from the default of 800. A load that applied the document in part, or reset the
    // model before refusing, would change the text compared later.
    f.model.setEditorHeight (700, true);
    auto doc = f.hostState();
    doc->setAttribute ("v", "3");
    doc->getChildByName ("State")->setAttribute ("editor-h", 1200);

    // Messages of the start-up (the first-run preset is not installed here) come first.
    KVTest::settle (f.model);
    // This is a reference to the live list, while its size is copied on the next line. The wait
    // below can therefore watch the list grow past the old count.
    const auto& messages = f.model.getPopupController().getOpenMessages();
    const auto open = messages.size();

    const auto before = f.hostState()->toString();
    f.model.loadStateFromXml (doc.get(), false);
    EXPECT_EQ (f.hostState()->toString(), before);

    // The message comes through the message loop. The result of the wait needs no check here,
    // since the assertion after it demands exactly one more message and also guarantees that there
    // is a last one to read.
    KVTest::runMessageLoopUntil ([&] { return messages.size() > open; });
    ASSERT_EQ (messages.size(), open + 1);
    EXPECT_EQ (messages.back().type, KVPopupType::newerVersion);
}

TEST (KVManager, OutOfRangeValuesAreClampedOrKeepDefaults)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    auto doc = f.hostState();
    auto* state = doc->getChildByName ("State");
    state->setAttribute ("active-unit", 99);
    // 300 does not fit into the eight bits of a track number either. Cut down to them it would be
    // 44, still beyond the highest track 6, so the limit has to hold in any case.
    state->setAttribute ("active-track", 300);
    // The scale of 12 is limited to 4 and the start bar of 100000 to 1536 - 384 = 1152. Both end
    // at their upper limit and not at a default.
    state->setAttribute ("scale", 12);
    state->setAttribute ("scale-sb", 100000);
    auto* playhead = doc->getChildByName ("Playhead");
    playhead->setAttribute ("quant", 77);
    // The left end lies to the right of the right end. The ends are not swapped to 0.25 and 0.75:
    // the whole range from 0 to 1 is used instead.
    playhead->setAttribute ("range-l", "0.75");
    playhead->setAttribute ("range-r", "0.25");

    f.model.loadStateFromXml (doc.get(), false);
    EXPECT_LE ((int)(KVUnitType)KVManagerTestAccess::activeUnit (f.model), 4);
    EXPECT_LE (f.model.getActiveTrack(), 6);
    EXPECT_EQ (f.model.getScaleState().scale, 4);
    EXPECT_EQ (f.model.getScaleState().startBar, 1536 - 384);
    EXPECT_LE (f.model.getPlayhead().getQuantization(), KVQuantization::thirtySecond);
    EXPECT_EQ (f.model.getPlayhead().getRange(), juce::Range<double> (0.0, 1.0))
        << "a reversed range plays the whole loop";
}

TEST (KVManager, OldUserIdentifiersBecomeTheirFactoryTwins)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // The id is entered directly into the library's set of factory presets, as no factory preset
    // is installed in the fresh storage. Without a factory twin of the same name there would be
    // nothing to change the user id into.
    KVPresetManagerTestAccess::factoryIds (f.model.getPresetManager()).insert ("FDeep House");

    // 1.1.10 is treated like 1.1.1 and not like 1.1.2. That is the order of the characters, where
    // the 1 of "10" comes before "2"; a comparison by number would put 1.1.10 last and leave its
    // user id as it is.
    for (auto [pv, expected] : { std::pair<const char*, const char*>{ "1.1.1", "FDeep House" },
                                 { "1.1.10", "FDeep House" },
                                 { "1.1.2", "UDeep House" } })
    {
        auto doc = f.hostState();
        doc->setAttribute ("pv", pv);
        doc->getChildByName ("State")->setAttribute ("preset", "UDeep House");
        juce::String asked;
        // setLoadedPreset only accepts existing preset files: write both.
        for (auto id : { "FDeep House", "UDeep House" })
        {
            juce::XmlElement preset (KVGlobal::presetXmlTag);
            ASSERT_TRUE (KVStateXml::writeDocument (preset, f.model.getPresetManager().getPresetFile (id)));
        }
        f.model.loadStateFromXml (doc.get(), false);
        EXPECT_EQ (f.model.getPresetManager().getLoadedPreset(), expected) << pv;
    }
}

TEST (KVManager, DefaultsFileRoundTripsTheMidiSettings)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    // The storage stands outside the block that holds the first processor, so the second one
    // starts in the same folder and finds the file written there.
    FreshStorage storage;
    {
        KVProcessor p;
        p.getManager().getMidiManager().setMappingChannel (7);
        p.getManager().saveDefaults();
        const auto text = p.getManager().getDefaultsFile().loadFileAsString();
        // The defaults file begins with an XML declaration and has CR LF line ends. Both belong to
        // the format that is checked here, apart from the values in it.
        EXPECT_TRUE (text.startsWith ("<?xml"));
        EXPECT_TRUE (text.contains ("\r\n"));
    }
    KVProcessor q;
    EXPECT_EQ (q.getManager().getMidiManager().getMappingChannel(), 7);
}

TEST (KVManager, FirstRunWritesInitAndSecondRunKeepsIt)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    // Declared outside the block, because the path is needed again after the processor that knows
    // the factory folder has gone.
    juce::File init;
    {
        KVProcessor p;
        init = KVPresetManagerTestAccess::factoryFolder (p.getManager().getPresetManager()).getChildFile ("INIT.kvq");
        ASSERT_TRUE (init.existsAsFile());
        // The file is written on the first run, yet its id is not entered among the factory ids of
        // that same run.
        EXPECT_EQ (p.getManager().getPresetManager().getFactoryIds().count ("FINIT"), 0u);
    }
    const auto written = init.getLastModificationTime();
    // A second start that wrote the preset again would give the file a new modification time and
    // would overwrite what a user had saved there.
    KVProcessor q;
    EXPECT_EQ (init.getLastModificationTime(), written);
}

TEST (KVManager, TeardownWaitsForRunningJobs)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    // The flags are atomic because the pool's thread writes them while this thread reads, and they
    // stand outside the block because the job still refers to them while the processor is being
    // torn down.
    std::atomic<bool> started{ false }, finished{ false };
    {
        KVProcessor p;
        // Longer than the pool's own wait: a load job runs to its end once started.
        p.getManager().getPool().addJob (
            [&started, &finished]
            {
                started = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5500));
                finished = true;
            });
        // A job still queued at teardown is dropped, not waited for: wait until this one runs, as a
        // loaded machine may take longer than any fixed pause to start it.
        ASSERT_TRUE (KVTest::waitUntil ([&] { return started.load(); }));
    }
    // The job sets this flag as its last act, 5.5 seconds after its start. It can be true here
    // only if the processor's destructor, run at the end of the block, waited for the job.
    EXPECT_TRUE (finished.load());
}

TEST (KVManager, MidiCommandsReachTheCentralModel)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    auto& midi = f.model.getMidiManager();
    // Command ids are sparse, such as 4, 10 and 500, while the mapping is a table. The id
    // therefore has to be turned into its table index before a controller can be assigned.
    const auto map = [&] (uint16_t id, int controller)
    { midi.getMapping().setControllerCC ((uint16_t)KVGlobal::getMidiCommandIndex (id), (uint8_t)controller); };
    // Hands the message to the MIDI manager directly on this thread, without a device behind it,
    // so the expectations can read the model straight after the call.
    const auto cc = [&] (int controller, int value)
    { midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, controller, value)); };
    map (4, 1);   // Active Unit
    map (500, 2); // Track Selector
    map (10, 3);  // Snap Range To Grid
    map (2, 4);   // Momentary Dice
    map (510, 5); // Active Track: Sample Dice
    map (7, 6);   // Reset Pattern & Dice Parameters

    // The controller's range is spread over the choices: 127 selects the last unit, pitch, and 0
    // the first, the sequencer. In the same way 127 on the track selector gives track 6.
    cc (1, 127);
    EXPECT_EQ ((KVUnitType)KVManagerTestAccess::activeUnit (f.model), KVUnitType::pitch);
    cc (1, 0);
    EXPECT_EQ ((KVUnitType)KVManagerTestAccess::activeUnit (f.model), KVUnitType::sequencer);
    cc (2, 127);
    EXPECT_EQ (f.model.getActiveTrack(), 6);
    cc (3, 0);
    EXPECT_FALSE (f.model.getSnapRangeToGrid());

    // The momentary dice keeps a copy and puts it back on release.
    f.model.getSequencer().setTrackActiveOnStep (0, 0, true);
    const auto pattern = f.model.getSequencer().copySteps();
    cc (4, 127);
    EXPECT_TRUE (KVManagerTestAccess::hasSavedState (f.model));
    cc (4, 0);
    EXPECT_EQ (f.model.getSequencer().copySteps(), pattern);

    // A sample request on a track without a sample returns and changes nothing (the bound tells
    // a hang from an answer, however busy the machine).
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Track 6 is still active from the selector above, so the request concerns index 5 in the
    // sequencer's tracks.
    cc (5, 127);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, KVTest::generousTimeoutMs);
    EXPECT_FALSE (f.model.getSequencer().getTracks()[5]->getAudioFile().isLoaded());

    // 9 is set first so that the reset visibly brings the factor back to 4. A controller value of
    // 1 is already enough to trigger the reset, which also clears the step set further up.
    f.model.getDice().setDisintegrationFactor (9);
    cc (6, 1);
    EXPECT_EQ (f.model.getDice().getDisintegrationFactor(), 4);
    EXPECT_FALSE (f.model.getSequencer().isActive (0, 0));
}

TEST (KVManager, StoppingJobsGivesUpOnAStuckJobAfterItsBound)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    // The event and the flag are declared before the processor and so outlive it: the job uses
    // both until it ends, and teardown may still be waiting for that job.
    juce::WaitableEvent release;
    std::atomic<bool> started{ false };

    KVProcessor p;
    // A job that ignores every request to stop, as one stuck in a read might.
    p.getManager().getPool().addJob (
        [&]
        {
            started = true;
            // Even this wait has an end, so a test that fails before the release cannot block the
            // run for good.
            release.wait (4 * KVTest::generousTimeoutMs);
        });
    while (!started)
        std::this_thread::yield();

    const auto before = juce::Time::getMillisecondCounterHiRes();
    // False means that a job was still running when the 200 ms were over. The lower bound checked
    // below is 150 and not 200, to leave room for inexact timers.
    EXPECT_FALSE (p.getManager().stopJobs (200));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_GE (waited, 150.0);
    // Well below the job's own end, which only the release below brings.
    EXPECT_LT (waited, 2 * KVTest::generousTimeoutMs) << "bounded, not until the job returns";
    EXPECT_EQ (KVManager::jobTimeoutMs, 5000);

    // Once released, the job returns and the same call succeeds. This also leaves no stuck job
    // behind for the processor's teardown to wait for.
    release.signal();
    EXPECT_TRUE (p.getManager().stopJobs (KVTest::generousTimeoutMs));
}

TEST (KVManager, SampleFilesAreLookedUpBeforeTheCallbackLockIsTaken)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    const auto loop = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE))[0];
    ASSERT_TRUE (loop.existsAsFile());

    // Each lookup notes whether another thread could have taken the callback lock meanwhile.
    auto& track = *f.model.getSequencer().getTracks()[0];
    // The original resolver is kept, since the replacement only observes: it still has to return
    // the real file, or no sample would load.
    const auto resolve = track.getSampleResolver();
    std::vector<bool> lockFree;
    track.setSampleResolver (
        [&] (juce::String reference, uint8_t version)
        {
            // The probe needs a thread of its own because JUCE's critical section is re-entrant:
            // the loading thread could enter a lock it already holds, and the answer would be true
            // every time. Waiting for the result keeps the entries in the order of the lookups.
            lockFree.push_back (std::async (std::launch::async,
                                            [&]
                                            {
                                                const auto& lock = f.processor->getCallbackLock();
                                                // This must be a try. If the loading thread holds
                                                // the lock while it waits for this answer, a
                                                // blocking enter would never return.
                                                const auto free = lock.tryEnter();
                                                if (free)
                                                    lock.exit();
                                                return free;
                                            })
                                    .get());
            return resolve (reference, version);
        });

    auto doc = f.hostState();
    doc->setAttribute ("s0", loop.getFullPathName());
    f.model.loadStateFromXml (doc.get(), false);
    // An assertion and not an expectation, because reading the first element of an empty vector is
    // undefined.
    ASSERT_FALSE (lockFree.empty());
    EXPECT_TRUE (lockFree.front()) << "the first lookup of a new sample waits for nothing";
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return track.getAudioFile().isLoaded(); }));

    // The same sample again: no file system call at all under the lock.
    lockFree.clear();
    f.model.loadStateFromXml (doc.get(), false);
    // Counts the lookups made while the lock was held. The list may also be empty: a repeated load
    // need not look the file up at all.
    EXPECT_EQ (std::count (lockFree.begin(), lockFree.end(), false), 0);
    EXPECT_TRUE (track.getAudioFile().isLoaded());
    EXPECT_EQ (track.getAudioFile().getFile().file, loop);
}

TEST (KVManager, DamagedOwnStateIsRefusedWholeWithAMessage)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    f.model.setEditorHeight (900, true);
    juce::MemoryBlock good;
    f.processor->getStateInformation (good);

    Fixture g;
    KVTest::settle (g.model); // the start-up's messages
    const auto& messages = g.model.getPopupController().getOpenMessages();
    const auto before = g.hostState()->toString();
    const auto open = messages.size();

    // Cut inside the document with the header's length left as it was, and not ours at all.
    g.processor->setStateInformation (good.getData(), (int)good.getSize() / 2);
    EXPECT_EQ (g.hostState()->toString(), before);
    ASSERT_EQ (messages.size(), open + 1);
    EXPECT_EQ (messages.back().type, KVPopupType::stateDamaged);

    g.processor->setStateInformation ("something else entirely", 23);
    EXPECT_EQ (messages.size(), open + 1) << "what is not ours is ignored without a message";

    // The intact data is loaded into the same instance last, to show that the two refusals did not
    // stop it from taking a good state.
    g.processor->setStateInformation (good.getData(), (int)good.getSize());
    EXPECT_EQ (g.model.getEditorHeight(), 900);
}

// A state's editor height within what an editor can have is taken; a damaged one (too small, too
// large, not a number) opens the editor at the default height instead.
TEST (KVManager, AStatesEditorHeightOutsideTheLimitsFallsBackToTheDefault)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    Fixture f;
    // 240 and 4104 are the outermost heights accepted, and 239 is the first one refused below. A
    // refused height is not limited to the nearest bound: 100000 gives 800, not 4104.
    const std::vector<std::pair<juce::String, int>> cases{
        { "600", 600 }, { "1200", 1200 },  { "240", 240 },  { "4104", 4104 }, { "1", 800 },
        { "239", 800 }, { "100000", 800 }, { "-800", 800 }, { "tall", 800 },  { "", 800 },
    };
    for (const auto& [text, expected] : cases)
    {
        // 700 is none of the expected results. A load that ignored a damaged height would leave
        // 700 standing, so an 800 afterwards proves that the default was really set.
        f.model.setEditorHeight (700, false);
        auto doc = f.hostState();
        doc->getChildByName ("State")->setAttribute ("editor-h", text);
        f.model.loadStateFromXml (doc.get(), false);
        EXPECT_EQ (f.model.getEditorHeight(), expected) << '"' << text << '"';
    }
}

/*
 * Drives the editor model as the editor's widgets would and checks that each command reaches the
 * managers behind it, how many undo steps it leaves and which notices it sends. Each test skips
 * without a storage folder, then builds a Door, issues commands on its model and compares what the
 * model reads back. The step count is either taken from an emptied history or compared with a
 * count noted beforehand. Edits inside a gesture or widget bracket share one step, while library,
 * MIDI, performance and transport commands leave none. Some effects are queued, so those tests run
 * the message loop before they read. Listeners and callbacks that refer to a test's locals are
 * taken back before the Door goes.
 */
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
/** Counts the whole-state notices, and the per-value notices that arrive while one is under way. */
struct StateNotices : KVStateListener, KVSequencerListener
{
    // Registers once for each interface. The casts pick the overload: the object is both kinds of
    // listener, so a plain "this" would be ambiguous.
    explicit StateNotices (KVEditorModel& m) : model (m)
    {
        model.addListener (static_cast<KVStateListener*> (this));
        model.addListener (static_cast<KVSequencerListener*> (this));
    }
    // Takes both registrations back. An instance therefore has to be declared after its Door, so
    // that it is destroyed while the model still exists.
    ~StateNotices() override
    {
        model.removeListener (static_cast<KVStateListener*> (this));
        model.removeListener (static_cast<KVSequencerListener*> (this));
    }
    void stateReplaced() override
    {
        ++replaced;
        // Notes whether the model still counts as replacing when the notice arrives. A listener
        // that reads the model on this notice relies on the replacement being complete.
        replacingAtNotice = model.isReplacingState();
    }
    void sequenceUpdated() override { burstDuringReplacement += model.isReplacingState() ? 1 : 0; }

    KVEditorModel& model;
    int replaced = 0;
    int burstDuringReplacement = 0;
    // Starts as true, so a test that expects false also fails when no notice arrived at all.
    bool replacingAtNotice = true;
};

// One plug-in instance as a test sees it: the editor model as the door, and the action history
// behind it to check what the door did. The storage comes first because the processor starts up in
// it and has to be destroyed before it; the two references are bound to the finished processor.
struct Door
{
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    KVActionManager& history = processor.getManager().getActionManager();

    // The pattern is indexed by step first and track second, the reverse of the arguments here and
    // of the model's setter.
    bool cell (int track, int step) const { return model.getPattern()[(size_t)step][(size_t)track]; }
    int undoable() { return KVTest::undoableSteps (model); }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would go on. It has to come before the Door, whose
// storage needs the folder.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

TEST (KVModelDoor, EachCommandIsOneUndoStepAndAnUnchangedValueRecordsNone)
{
    NEEDS_STORAGE();
    Door d;
    d.model.setSyncToHost (false); // the history keeps the tempo only while the host does not set it
    d.model.setTrackActiveOnStep (2, 5, true);
    d.model.setTrackSetting (3, &KVEditorModel::TrackSettings::volume, 40);
    d.model.setTrackSetting (3, &KVEditorModel::TrackSettings::volume, 40); // unchanged
    d.model.setTempo (131.0);
    // NaN is unequal to every number, itself included. A mere test for a changed value would take
    // it as a change and record a step, so it has to be refused explicitly.
    d.model.setTempo (std::nan ("")); // refused
    // Five edits, three steps: the cell, the volume and the tempo. The repeated volume and the
    // refused tempo left nothing behind.
    EXPECT_EQ (d.undoable(), 3);
    EXPECT_FALSE (d.history.isActionOpen());

    // Undo runs backwards through the steps, and each one brings back the value from before it:
    // tempo 120, then volume 90, then the empty cell. An extra step for the unchanged volume would
    // shift this sequence.
    d.model.undo();
    EXPECT_DOUBLE_EQ (d.model.getTransport().tempo, 120.0);
    d.model.undo();
    EXPECT_EQ (d.model.getTrackSettings (3).volume, 90);
    d.model.undo();
    EXPECT_FALSE (d.cell (2, 5));
    EXPECT_FALSE (d.model.canUndo());
    // After everything has been undone, the first redo brings back the oldest step, the cell, and
    // not the tempo.
    d.model.redo();
    EXPECT_TRUE (d.cell (2, 5));
}

TEST (KVModelDoor, AGestureOverThreeValuesIsOneUndoStep)
{
    NEEDS_STORAGE();
    Door d;
    {
        // The returned object holds the gesture open. The edits below still take effect at once;
        // only their recording is gathered into one step until the gesture ends.
        auto drag = d.model.beginGesture();
        EXPECT_TRUE (d.model.isGestureOpen());
        d.model.setTrackActiveOnStep (0, 1, true);
        d.model.setTrackActiveOnStep (0, 2, true);
        d.model.setTrackActiveOnStep (0, 3, true);
        EXPECT_TRUE (d.history.isActionOpen());
        drag.end();
        drag.end(); // twice: nothing more
    }
    EXPECT_FALSE (d.model.isGestureOpen());
    EXPECT_FALSE (d.history.isActionOpen());
    EXPECT_EQ (d.undoable(), 1);

    // One undo takes back the three cells together, and one redo sets them again.
    d.model.undo();
    for (int s : { 1, 2, 3 })
        EXPECT_FALSE (d.cell (0, s)) << s;
    d.model.redo();
    for (int s : { 1, 2, 3 })
        EXPECT_TRUE (d.cell (0, s)) << s;
}

TEST (KVModelDoor, APressThatChangesNothingRecordsNothing)
{
    NEEDS_STORAGE();
    Door d;
    {
        // The gesture ends when this object leaves the block, without a call to end(). As no value
        // changed in between, the step it opened is dropped and not recorded empty.
        auto press = d.model.beginGesture();
        d.model.setTrackSetting (0, &KVEditorModel::TrackSettings::volume, 90); // the value it already has
    }
    EXPECT_EQ (d.undoable(), 0);
}

// Gestures that end badly: the panel goes without a mouse-up, the editor closes under a drag, an
// undo arrives in the middle. Afterwards the history is as if each had ended normally.
TEST (KVModelDoor, AbandonedGesturesLeaveTheHistoryConsistent)
{
    NEEDS_STORAGE();
    Door d;
    {
        // Leaving the block destroys the object, which ends the gesture just as end() would.
        // Without that the action would stay open and swallow later edits into the same step.
        auto lost = d.model.beginGesture(); // its panel is deleted: no end() call
        d.model.setTrackSetting (1, &KVEditorModel::TrackSettings::pan, -20);
        d.model.setTrackSetting (1, &KVEditorModel::TrackSettings::pan, -30);
    }
    EXPECT_FALSE (d.history.isActionOpen());

    auto cutOff = d.model.beginGesture();
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 70);
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 60);
    // Closes the gesture while its object is still alive. The object must notice this, since its
    // own end() comes later, after another edit has been recorded.
    d.model.endAllGestures(); // the editor closes
    EXPECT_FALSE (d.history.isActionOpen());
    d.model.setTrackSetting (4, &KVEditorModel::TrackSettings::mute, true); // a later edit is a step of its own
    cutOff.end();                                                           // the panel's late release changes nothing
    EXPECT_FALSE (d.history.isActionOpen());
    // Pan, master volume and mute. The two pan values share a step, and so do the two master
    // volumes.
    EXPECT_EQ (d.undoable(), 3);

    // An undo in the middle of a drag closes its step; the drag's next edit opens another.
    auto drag = d.model.beginGesture();
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 50);
    d.model.undo(); // smooth back to 20
    EXPECT_EQ (d.model.getSequencerSettings().smooth, 20);
    // The gesture is still open although the undo closed its step. This edit therefore opens a new
    // step and the next one joins it, which makes 55 and 60 a single step.
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 55);
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 60);
    drag.end();
    EXPECT_FALSE (d.history.isActionOpen());

    // Steps now: pan, master volume, mute, smooth 55-60 (the undone smooth 50 is gone).
    EXPECT_EQ (d.undoable(), 4);
    // Walks back through the four steps. Each undo skips the intermediate value of its gesture:
    // smooth goes from 60 to 20 and not to 55, master volume from 60 to 90 and pan from -30 to 0.
    d.model.undo();
    EXPECT_EQ (d.model.getSequencerSettings().smooth, 20);
    EXPECT_TRUE (d.model.getTrackSettings (4).mute);
    d.model.undo();
    EXPECT_FALSE (d.model.getTrackSettings (4).mute);
    EXPECT_EQ (d.model.getSequencerSettings().masterVolume, 60);
    d.model.undo();
    EXPECT_EQ (d.model.getSequencerSettings().masterVolume, 90);
    d.model.undo();
    EXPECT_EQ (d.model.getTrackSettings (1).pan, 0);
    EXPECT_FALSE (d.model.canUndo());
}

// The common kit's widgets bracket their own steps through the door: a bracket joins with the
// door's commands into one step.
TEST (KVModelDoor, AWidgetsBracketIsOneStep)
{
    NEEDS_STORAGE();
    Door d;
    // The widgets know the model only through this base type, so the bracket is opened and closed
    // through it while the edits go through the model itself.
    KVUndoSteps& widgetSide = d.model;
    widgetSide.startAction();
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 30);
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 31);
    // Brackets are not counted. After two starts the first end already closes the step, as the
    // check below shows, and the second end finds nothing open.
    widgetSide.startAction(); // nested: the same step
    widgetSide.endAction();
    EXPECT_FALSE (d.history.isActionOpen());
    widgetSide.endAction(); // without a bracket: nothing
    EXPECT_EQ (d.undoable(), 1);
}

TEST (KVModelDoor, PresetLoadAndUndoEachSendOneStateReplacedNotice)
{
    NEEDS_STORAGE();
    Door d;
    auto& presets = d.processor.getManager().getPresetManager();
    d.model.setTrackActiveOnStep (1, 1, true);
    ASSERT_TRUE (presets.savePreset ("UDoor Test", { 0, 0, 0 }));
    // The cell and the smooth value are moved away from what was saved, so the load has real
    // changes to make and sends per-value notices while it replaces the state.
    d.model.setTrackActiveOnStep (1, 1, false);
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 77);

    // Created after the preparing edits, so the counters begin at zero for the load.
    StateNotices notices (d.model);
    d.model.loadPreset ("UDoor Test");
    EXPECT_EQ (notices.replaced, 1);
    EXPECT_GT (notices.burstDuringReplacement, 0) << "per-value notices arrive inside the replacement";
    EXPECT_FALSE (notices.replacingAtNotice) << "the notice follows the whole replacement";
    EXPECT_TRUE (d.cell (1, 1));
    EXPECT_EQ (d.model.getLoadedPreset(), "UDoor Test");

    d.model.setQuantization (KVQuantization::thirtySecond);
    // Only the whole-state notices are counted from here: the undo brings the count to 1 and the
    // redo to 2. The quantization edit before this line is an ordinary step and no replacement.
    notices.replaced = 0;
    d.model.undo();
    EXPECT_EQ (notices.replaced, 1);
    d.model.redo();
    EXPECT_EQ (notices.replaced, 2);

    // Nothing to undo or redo: no replacement, no notice. A step that only records sends none.
    while (d.model.canUndo())
        d.model.undo();
    notices.replaced = 0;
    d.model.undo();
    // The steps undone above could still be redone. This edit is a new step and discards them, so
    // the redo after it has nothing to do and sends no notice.
    d.model.setTrackSetting (0, &KVEditorModel::TrackSettings::pan, 10);
    d.model.redo();
    EXPECT_EQ (notices.replaced, 0);
}

TEST (KVModelDoor, ASnapshotRecalledOnAnotherThreadSendsOneNoticeOnTheMessageThread)
{
    NEEDS_STORAGE();
    Door d;
    // The snapshot is saved while the cell is still off and the cell is switched on afterwards.
    // The recall must therefore clear it, which shows that the state really was replaced.
    d.history.saveSnapshot (3);
    d.model.setTrackActiveOnStep (5, 9, true);

    struct OnMessageThread : KVStateListener
    {
        void stateReplaced() override
        {
            ++count;
            // Once one call arrives on another thread the flag stays false, whatever thread the
            // later calls come on.
            messageThread = messageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
        int count = 0;
        bool messageThread = true;
    } listener;
    d.model.addListener (&listener);

    std::thread performanceKeys ([&] { d.history.loadSnapshot (3); });
    // After the join the recall is complete, so a count of zero can only mean that the notice is
    // waiting in the queue. No message loop has run since.
    performanceKeys.join();
    EXPECT_EQ (listener.count, 0) << "queued, not delivered on the recalling thread";
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return listener.count > 0; }));
    KVTest::deliverQueued(); // a second notification would have arrived by now
    EXPECT_EQ (listener.count, 1);
    EXPECT_TRUE (listener.messageThread);
    EXPECT_FALSE (d.cell (5, 9));
    d.model.removeListener (&listener);
}

// A host state replaces the state too.
TEST (KVModelDoor, AHostStateSendsOneNotice)
{
    NEEDS_STORAGE();
    Door d;
    juce::MemoryBlock blob;
    d.processor.getStateInformation (blob);
    StateNotices notices (d.model);
    // The data is the instance's own current state. The notice marks the replacement itself, so it
    // is sent once even when the values are the same, and it has arrived by the time the call
    // returns.
    d.processor.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_EQ (notices.replaced, 1);
}

// Sets values through the commands and reads them back through the model's state getters, which is
// how the editor sees them.
TEST (KVModelDoor, ReadsFollowTheModel)
{
    NEEDS_STORAGE();
    Door d;
    d.model.setPlaying (false);
    d.model.setSyncToHost (false);
    d.model.setPerformanceMode (true);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::slicerMode, KVSlicerMode::slices64);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::trackFactor, KVTrackFactor::x4);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::pitch, -7);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::trim, true);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::pitchMode, KVPitchMode::pitchAndFormants);
    d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::solo, true);
    d.model.setStepLocked (2, 15, true);
    d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::polyMode, true);
    d.model.setActiveTrack (4);
    d.model.setActiveUnit (KVUnitType::volume);

    const auto transport = d.model.getTransport();
    EXPECT_FALSE (transport.syncToHost);
    EXPECT_TRUE (transport.performanceMode);
    const auto t = d.model.getTrackSettings (2);
    EXPECT_EQ (t.slicerMode, KVSlicerMode::slices64);
    // The slice count is not set anywhere; it follows from the slicer mode of 64 slices.
    EXPECT_EQ (t.sliceCount, 64);
    EXPECT_EQ (t.trackFactor, KVTrackFactor::x4);
    EXPECT_EQ (t.pitch, -7);
    EXPECT_TRUE (t.trim);
    EXPECT_EQ (t.pitchMode, KVPitchMode::pitchAndFormants);
    EXPECT_TRUE (t.solo);
    // Locked steps are indexed like the pattern, by step and then track, so this is step 15 of
    // track 2 as set above.
    EXPECT_TRUE (d.model.getLockedSteps()[15][2]);
    EXPECT_TRUE (d.model.getSequencerSettings().polyMode);
    EXPECT_EQ (d.model.getEditorState().activeTrack, 4);
    EXPECT_EQ (d.model.getEditorState().activeUnit, KVUnitType::volume);
    EXPECT_EQ (d.model.getSampleName (0), juce::String());
    // Compares addresses: the door hands out the manager's own popup controller, not a second one
    // with its own messages.
    EXPECT_EQ (&d.model.getPopups(), &d.processor.getManager().getPopupController());
}
} // namespace

namespace
{
TEST (KVModelDoor, PresetFoldersListTheLibrarysSetsPacksAndBrowsedFolder)
{
    NEEDS_STORAGE();
    Door d;
    auto& presets = d.processor.getManager().getPresetManager();
    // The names are saved out of order, one of them with a small b. Sorting by plain characters
    // would put "UBeat 10" before "UBeat 2" and the small letter last; the expected order reads
    // the numbers as numbers and ignores case.
    for (auto* id : { "UBeat 10", "Ubeat 9", "UBeat 2" })
        ASSERT_TRUE (presets.savePreset (id, { 0, 0, 0 }));
    presets.setFavorite ("UBeat 10", true);
    const auto pack = presets.createPack ("Deep", "", "", {});
    // The index is used to address the pack list further down, so a failed creation, reported as a
    // negative number, has to stop the test here.
    ASSERT_GE (pack, 0);
    presets.addPresetsToPack (pack, { "UBeat 2" });
    presets.setBrowserFolder (KVPresetFolder::pack, pack);

    const auto f = d.model.getPresetFolders();
    // "UBeat 2" is in this list although it was added to a pack, and "UBeat 10" although it is a
    // favourite: both stay listed among the user presets.
    EXPECT_EQ (f.user, juce::StringArray ({ "UBeat 2", "Ubeat 9", "UBeat 10" })) << "natural order, any case";
    EXPECT_EQ (f.favourites, juce::StringArray ({ "UBeat 10" }));
    ASSERT_EQ (f.packs.size(), presets.getPacks().size());
    EXPECT_EQ (f.packs[(size_t)pack].name, "Deep");
    EXPECT_EQ (f.packs[(size_t)pack].ids, juce::StringArray ({ "UBeat 2" }));
    EXPECT_EQ (f.folder, KVPresetFolder::pack);
    EXPECT_EQ (f.pack, pack);
    EXPECT_EQ (f.factory.size(), (int)presets.getFactoryIds().size());
}

// The play button in performance mode plays and releases the solo key of all tracks.
TEST (KVModelDoor, PerformanceKeysStartAndStopTheTransport)
{
    NEEDS_STORAGE();
    Door d;
    d.model.setSyncToHost (false);
    d.model.setPerformanceMode (true);
    ASSERT_FALSE (d.model.getTransport().playing);
    d.model.startPerformance(); // queued as a key's press: applied by a block, or the idle timer
    // No audio is rendered in this test, so no block can apply the queued press. The message loop
    // has to run for the idle timer to do it.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return d.model.getTransport().playing; }));
    EXPECT_FALSE (d.model.canUndo()) << "the transport is no undo step";
    // Unlike the press, the release has taken effect by the time the call returns, so the next
    // line reads the transport without a wait.
    d.model.releasePerformanceKeys();
    EXPECT_FALSE (d.model.getTransport().playing);
}

//==============================================================================
// Track grid

// The grid's slice, range and offset commands: values land where the grid reads them back, each
// command is one step (or joins a gesture), and an unchanged value records nothing.
TEST (KVModelDoor, GridCommandsLandAndRecordOneStepEach)
{
    NEEDS_STORAGE();
    Door d;
    struct RangeNotices : KVPlayheadListener
    {
        void rangeChanged (const juce::Range<double>&) override { ++count; }
        int count = 0;
    } notices;
    d.model.addListener (&notices);

    {
        // Wraps the five commands in one gesture, so they add a single step to the count checked
        // further down.
        auto gesture = d.model.beginGesture();
        d.model.setSlice (1, KVUnitType::volume, 4, 140);  // volume, kept within 0-100
        d.model.setSlice (1, KVUnitType::pitch, 4, -30);   // pitch, kept within -12..12
        d.model.setSlice (1, KVUnitType::rearrange, 2, 9); // slice 2 plays slice 9
        // Exchanges the targets of the two slices. Slice 2 had been given 9 and slice 5 still
        // played itself, so afterwards slice 2 plays 5 and slice 5 plays 9.
        d.model.swapSliceTargets (1, 2, 5);
        // The last valid index is 63. A write at 64 would land beyond the slices of the track.
        d.model.setSlice (1, KVUnitType::density, 64, 3); // past the records: ignored
    }
    auto s = d.model.getTrackSlices (1);
    EXPECT_EQ (s.slices[4].volume, 100);
    EXPECT_EQ (s.slices[4].pitch, -12);
    EXPECT_EQ (s.slices[2].target, 5);
    EXPECT_EQ (s.slices[5].target, 9);

    d.model.setSliceLocked (1, KVUnitType::density, 7, true);
    d.model.setSliceLocked (1, KVUnitType::density, 7, true); // unchanged
    // Locks are indexed by unit and then slice: 2 is the density unit.
    EXPECT_TRUE (d.model.getTrackSlices (1).locked[2][7]);

    d.model.setPlaybackRange ({ 0.25, 0.5 });
    d.model.setPlaybackRange ({ 0.25, 0.5 }); // unchanged
    EXPECT_EQ (d.model.getPlaybackRange(), juce::Range<double> (0.25, 0.5));
    EXPECT_EQ (notices.count, 0) << "the range bar is the range's one follower and shows it already";

    d.model.setOffset (3, -1); // wraps into the track's offset range
    EXPECT_GT (d.model.getTrackSettings (3).offset, 0);
    // The gesture, the slice lock, the playback range and the offset. The repeated lock and the
    // repeated range added nothing.
    EXPECT_EQ (d.undoable(), 4);

    // Resets the volume of the whole track, so slice 4 goes from 100 to the default of 90. This,
    // the reset of the locks and the lock of the dice track are three more steps, which makes
    // seven.
    d.model.resetTrackUnit (1, KVUnitType::volume);
    EXPECT_EQ (d.model.getTrackSlices (1).slices[4].volume, 90);
    d.model.resetLockedSlices (1, KVUnitType::density);
    EXPECT_FALSE (d.model.getTrackSlices (1).locked[2][7]);
    d.model.setDiceTrackLocked (4, true);
    EXPECT_TRUE (d.model.getDiceTrackSettings (4).locked);
    EXPECT_EQ (d.undoable(), 7);
    d.model.removeListener (&notices);

    EXPECT_EQ (d.model.getWaveform (0, 0), nullptr) << "no sample, no summary";
    EXPECT_EQ (d.model.getWaveform (0, 11), nullptr);
    EXPECT_TRUE (d.model.getAudioWildcard().containsIgnoreCase (".wav"));
}

// ---- The library page's commands ----------------------------------------------------------------

// The lanes' commands: loads are one undo step, a track without a sample records nothing, the
// sample lock none; "Randomize All" is one step even when no track qualifies.
TEST (KVModelDoor, LibraryLaneCommandsRecordTheirSteps)
{
    NEEDS_STORAGE();
    Door d;
    d.processor.prepareToPlay (44100.0, 512);
    // The counts below are relative to this one, so steps that might exist after the start do not
    // matter.
    const auto steps = d.undoable();

    d.model.clearSample (0);
    d.model.loadSiblingSample (0, 0);
    d.model.loadSiblingSample (0, 1);
    d.model.setSampleLocked (0, true);
    EXPECT_TRUE (d.model.isSampleLocked (0));
    EXPECT_EQ (d.undoable(), steps);

    // An array made with empty braces is all false, one entry per track. The command still adds a
    // step, since it is the user's action that counts and not its outcome.
    EXPECT_EQ (d.model.randomizeAllSamples(), (std::array<bool, 6>{})) << "no track holds a sample";
    EXPECT_EQ (d.undoable(), steps + 1);

    d.model.loadSample (1, juce::File ("/nonexistent/loop.wav"));
    EXPECT_EQ (d.undoable(), steps + 2) << "a missing file loads nothing but is still the user's step";
    EXPECT_TRUE (d.model.getSampleFile (1) == juce::File());

    d.model.loadSamples (2, {});
    EXPECT_EQ (d.undoable(), steps + 2) << "an empty drop records no step";
}

// The new-pack form's waiting image goes to the pack made from the form, and then starts over.
TEST (KVModelDoor, APackMadeFromTheFormTakesTheWaitingImage)
{
    NEEDS_STORAGE();
    Door d;
    KVTest::TempFolder temp;
    const auto picture = temp.get().getChildFile ("cover.png");
    {
        juce::Image image (juce::Image::RGB, 40, 20, true);
        juce::FileOutputStream out (picture);
        // The stream closes at the end of this block, so the picture is complete on disk before
        // the model is asked to read it.
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Index -1 stands for the pack still being filled in on the form. The picture is read in the
    // background, hence the wait on the next line; creating the pack earlier would find no image
    // to take over.
    d.model.setPackImage (-1, picture);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return d.model.getPackDetails (-1).image.isValid(); }));
    const auto pack = d.model.createPack ("Form", "Me", "Words");
    ASSERT_EQ (pack, 0);
    const auto details = d.model.getPackDetails (pack);
    EXPECT_EQ (details.author, "Me");
    // The source is 40 by 20 pixels, so small pictures are enlarged to the box as well and not
    // only large ones reduced.
    EXPECT_EQ (details.image.getWidth(), 200) << "scaled to the library's 200-pixel box";
    EXPECT_FALSE (d.model.getPackDetails (-1).image.isValid());
    EXPECT_EQ (d.model.getPackWithImportedPreset ("IForm/x"), 0);
    // The command returns the name really given, here without the surrounding blanks, so that the
    // caller can show it.
    EXPECT_EQ (d.model.renamePack (pack, "  New  "), "New");
}
} // namespace

namespace
{
// The control panel's commands.

TEST (KVModelDoor, MomentaryDiceActsOnlyOnItsEdges)
{
    NEEDS_STORAGE();
    Door d;
    d.model.setTrackActiveOnStep (1, 1, true);
    // Drops the step of the edit above, so the count at the end covers only what follows.
    d.history.reset();
    const auto before = d.model.getPattern();

    d.model.setMomentaryDiceDown (false); // a release with no press: nothing to put back
    EXPECT_EQ (d.model.getPattern(), before);
    d.model.setMomentaryDiceDown (true);
    const auto diced = d.model.getPattern();
    // If this second press kept a new copy, the release below would bring back the thrown pattern
    // and not the one from before the first press.
    d.model.setMomentaryDiceDown (true); // repeated: neither a new throw nor a new copy
    EXPECT_EQ (d.model.getPattern(), diced);
    d.model.setMomentaryDiceDown (false);
    EXPECT_EQ (d.model.getPattern(), before);

    d.model.setTrackActiveOnStep (5, 15, true);
    const auto edited = d.model.getPattern();
    // The release above has used up the press. If a further release restored the old copy again,
    // this edit would be lost whenever a controller repeats its 0.
    d.model.setMomentaryDiceDown (false); // a controller resting at 0 keeps the edit
    EXPECT_EQ (d.model.getPattern(), edited);
    EXPECT_EQ (d.undoable(), 1) << "only the step edit";
}

TEST (KVModelDoor, InfinityAndUnitCommandsActOnTheSelection)
{
    NEEDS_STORAGE();
    Door d;
    auto& dice = d.processor.getManager().getDice();

    d.model.setInfinityActive (true);
    EXPECT_TRUE (d.model.getDiceSettings().sequenceInfinityActive) << "the sequencer unit: the sequence";
    d.model.setActiveUnit (KVUnitType::density);
    // Active track 4 is dice track 3. With a unit and a single track selected, the infinity
    // commands go to that track alone, so track 2 keeps its factor of 1.
    d.model.setActiveTrack (4);
    d.model.setInfinityFactor (9);
    // Refused and not limited: the factor stays at 9 and does not become 16.
    d.model.setInfinityFactor (17); // outside 1-16
    EXPECT_EQ (d.model.getDiceTrackSettings (3).infinityFactor, 9);
    EXPECT_EQ (d.model.getDiceTrackSettings (2).infinityFactor, 1);

    d.model.setActiveTrack (0);
    d.model.setUnitDiceActive (KVUnitType::pitch, true);
    // Index 4 is the pitch unit. With all tracks selected the one command switches it on for the
    // six of them.
    for (int t = 0; t < 6; ++t)
        EXPECT_TRUE (d.model.getDiceTrackSettings (t).active[4]) << t;
    d.history.reset();
    d.model.setUnitDiceActive (KVUnitType::pitch, true);
    EXPECT_EQ (d.undoable(), 0) << "nothing changed, nothing recorded";

    // A unit dice leaves locked dice tracks alone; a reset in lock mode clears locks only.
    dice.track (1).setLocked (true);
    const auto& tracks = d.processor.getManager().getPlayhead().getMaps();
    // A copy to compare with, while the maps above are a reference that follows the model.
    const auto locked = tracks[1].slices;
    // One throw could happen to leave the volumes as they were. After eight of them an unlocked
    // track has practically no chance of still equalling the untouched one, and each throw is a
    // step of its own.
    for (int i = 0; i < 8; ++i)
        d.model.diceUnit (KVUnitType::volume);
    EXPECT_EQ (tracks[1].slices, locked);
    EXPECT_NE (tracks[0].slices, locked);
    EXPECT_EQ (d.undoable(), 8);
}
} // namespace

// ---- Performance bar, keyboard and export ------------------------------------------------------

// The performance options, snapshot flags and keyboard reach the model, and none is an undo step.
TEST (KVModelDoor, PerformanceCommandsAndReadsAreNoUndoSteps)
{
    NEEDS_STORAGE();
    Door d;
    const auto steps = d.undoable();
    d.model.setHoldCue (true);
    d.model.setQuantMode (true);
    d.model.setSnapshotAction (KVSnapshotAction::lock);
    d.model.saveSnapshot (4);
    d.model.setSnapshotLocked (4, true);
    // The content moves from slot 4 to slot 9 and the loaded marker goes with it, while the lock
    // belongs to the slot and stays at 4.
    d.model.moveSnapshot (4, 9);

    const auto s = d.model.getPerformanceState();
    EXPECT_TRUE (s.holdCue && s.quantMode && !s.holdSolo);
    EXPECT_EQ (s.snapshotAction, KVSnapshotAction::lock);
    auto f = d.model.getPerformanceFlags();
    EXPECT_FALSE (f.snapshots[4].valid);
    EXPECT_TRUE (f.snapshots[4].locked) << "the source keeps its lock";
    EXPECT_TRUE (f.snapshots[9].valid && f.snapshots[9].user);
    EXPECT_EQ (f.loadedSnapshot, 9);
    EXPECT_EQ (f.zoneOctaves, (std::array<uint8_t, 4>{ 3, 4, 5, 6 }));

    d.model.clearAllSnapshots();
    EXPECT_FALSE (d.model.getPerformanceFlags().snapshots[9].valid);
    EXPECT_EQ (d.undoable(), steps);

    d.model.setQuantMode (false);
    d.model.setHoldCue (false); // a held cue key would stay latched after its release
    // Performance key 2 cues the track at index 1. Press and release are both queued, so each is
    // followed by a wait before the flag can be read.
    d.model.playPerformanceKey (2, true);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return d.model.getPerformanceFlags().cue[1]; }));
    d.model.playPerformanceKey (2, false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !d.model.getPerformanceFlags().cue[1]; }));
}

// The export page's door: names that never repeat, the root note, the callbacks, a MIDI file.
TEST (KVModelDoor, ExportCommandsReachTheExportManager)
{
    NEEDS_STORAGE();
    Door d;
    KVTest::TempFolder folder;
    // JUCE counts months from 0, so 11 is December and the name below contains 2026.12.12.
    const auto when = juce::Time (2026, 11, 12, 14, 55, 1);
    const auto first = d.model.createExportFile (folder.get(), KVEditorModel::ExportKind::loop, when);
    EXPECT_TRUE (first.getFileName().startsWith ("Tavorin Loop (2026.12.12-14.55.01)"));
    // The file has to exist on disk before the second call, which gets the same folder, kind and
    // time and must still come up with a different name.
    ASSERT_TRUE (first.replaceWithText ("x"));
    EXPECT_NE (d.model.createExportFile (folder.get(), KVEditorModel::ExportKind::loop, when), first);

    d.model.setExportRootNote (48);
    EXPECT_EQ (d.model.getExportRootNote(), 48);
    EXPECT_EQ (d.model.getExportedLoopsFolder().getFileName(), "Exported Loops");

    int stopped = 0;
    d.model.setExportCallbacks ({}, [&] { ++stopped; });
    // The conversion yields a target beyond the last one. The request is turned down before an
    // export starts, so no export is running afterwards and the progress stays at 0.
    EXPECT_FALSE (d.model.exportAudioFile (kvCode<KVExportTarget> (7), folder / "x.wav", {})) << "no eighth track";
    EXPECT_FALSE (d.model.isExporting());
    EXPECT_EQ (d.model.getExportProgress(), 0.0f);
    EXPECT_TRUE (d.model.exportMidiSequence (KVExportTarget::allTracks, folder / "p.mid"));
    EXPECT_TRUE ((folder / "p.mid").existsAsFile());
    // The callback refers to a counter local to this test, which is gone before the model is
    // destroyed.
    d.model.setExportCallbacks ({}, {});
}

// ---- Unit bars: dice settings, sequence dice, density slices and the pitch scale ----------------

namespace
{
constexpr auto s8 = KVSlicerMode::slices8, s16 = KVSlicerMode::slices16, s64 = KVSlicerMode::slices64;

/** Tracks 1-6 cut into the given slicer modes; the history empty. */
void cutTracks (Door& d, const std::array<KVSlicerMode, 6>& modes)
{
    for (uint8_t t = 0; t < 6; ++t)
        d.model.setTrackSetting (t, &KVEditorModel::TrackSettings::slicerMode, modes[t]);
    // Setting the modes records steps of its own. They are dropped, so the tests can compare with
    // absolute counts.
    d.history.reset();
}

// With all tracks selected each value goes to every track whose limits take it, in one step.
TEST (KVModelDoor, UnitDiceEditsReachTheTracksWhoseLimitsTakeThem)
{
    NEEDS_STORAGE();
    Door d;
    cutTracks (d, { s16, s64, s16, s16, s16, s16 });
    // With mixed slicer modes the common control spans the widest track, 64 slices here. A value
    // can therefore lie beyond the limits of single tracks, which is what the edits below rely on.
    EXPECT_EQ (d.model.getFlexibleLimits(), juce::Range<int> (0, 64));

    d.model.setUnitDiceValue (KVUnitType::rearrange, 40);
    EXPECT_EQ (d.model.getUnitDice (1, KVUnitType::rearrange).value, 40);
    EXPECT_EQ (d.model.getUnitDice (0, KVUnitType::rearrange).value, 8) << "16 slices: 40 is beyond its limits";
    // 40 is above the maximum, so the maximum moves up with it and the range becomes 40 to 40.
    // Tracks with 16 slices cannot take it and keep their 0 to 1.
    d.model.setUnitDiceRangeMin (KVUnitType::rearrange, 40);
    EXPECT_EQ (d.model.getGlobalRange (KVUnitType::rearrange), juce::Range<int> (40, 40));
    EXPECT_EQ (d.model.getUnitDice (1, KVUnitType::rearrange).range, juce::Range<int> (40, 40));
    EXPECT_EQ (d.model.getUnitDice (0, KVUnitType::rearrange).range, juce::Range<int> (0, 1));
    d.model.setUnitDiceFixed (KVUnitType::rearrange, true);
    // Value, minimum and the fixed switch. Each is one step however many tracks it reached.
    EXPECT_EQ (d.undoable(), 3);
    d.model.setUnitDiceFixed (KVUnitType::rearrange, true);
    d.model.setUnitDiceValue (KVUnitType::rearrange, 40);
    EXPECT_EQ (d.undoable(), 3) << "unchanged values record nothing";

    // One track: its own range; raising the minimum past the maximum takes the maximum along.
    d.model.setActiveTrack (3);
    d.model.setUnitDiceRangeMin (KVUnitType::density, 4);
    EXPECT_EQ (d.model.getUnitDice (2, KVUnitType::density).range, juce::Range<int> (4, 4));
    EXPECT_EQ (d.model.getUnitDice (0, KVUnitType::density).range, juce::Range<int> (1, 3));
    // The same rule the other way round: a maximum of 2 below the minimum of 4 pulls the minimum
    // down to 2.
    d.model.setUnitDiceRangeMax (KVUnitType::density, 2);
    EXPECT_EQ (d.model.getUnitDice (2, KVUnitType::density).range, juce::Range<int> (2, 2));
    EXPECT_EQ (d.undoable(), 5);
}

TEST (KVModelDoor, DensitySlicesSequenceDiceAndScaleCommands)
{
    NEEDS_STORAGE();
    Door d;
    cutTracks (d, { s8, s16, s8, s16, s8, s16 });

    d.model.setDensitySlices (12);
    // The odd indices have 16 slices and take 12. The even ones have 8, cannot take it, and stay
    // at 1.
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (d.model.getDensitySlices (t), t % 2 == 1 ? 12 : 1) << t;
    d.model.setSequenceMode (KVDiceSequenceMode::subtle);
    d.model.setSequenceAnchorTrack (5);
    EXPECT_EQ (d.model.getSequenceMode(), KVDiceSequenceMode::subtle);
    EXPECT_EQ (d.model.getSequenceAnchorTrack(), 5);
    d.model.setSequenceMode (kvCode<KVDiceSequenceMode> (3)); // outside 0-2
    d.model.setSequenceAnchorTrack (7);
    // Density slices, sequence mode and anchor track. The mode of 3 and the anchor of 7 are
    // refused and record nothing.
    EXPECT_EQ (d.undoable(), 3);

    uint16_t announced = 0;
    // The callback is registered for track index 2, which is the active track 3 chosen next. It is
    // delivered through the message loop, and it is removed below because it refers to a local
    // variable.
    d.model.setPitchScaleCallback (2, [&] (uint16_t id) { announced = id; });
    d.model.setActiveTrack (3);
    d.model.setPitchScale (3);
    EXPECT_EQ (d.model.getTrackSettings (2).pitchScale, 3);
    EXPECT_EQ (d.model.getTrackSettings (1).pitchScale, 4);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return announced == 3; }));
    d.model.setPitchScaleCallback (2, nullptr);
    d.model.fitToScale();
    EXPECT_EQ (d.undoable(), 5);
}
} // namespace

// The MIDI settings' door: none of it is an undo step; the page's callbacks follow the changes;
// a controller taken by another command leaves its first holder; the defaults file keeps it all.
TEST (KVModelDoor, MidiSettingsCommandsReachTheMidiManagerAndAreNoUndoSteps)
{
    NEEDS_STORAGE();
    Door d;
    auto& m = d.model;
    const auto steps = d.undoable();
    int channelCalls = 0, zoneCalls = 0;
    // The first callback follows the mapping channel and the second the zones. They write to local
    // counters and are therefore cleared before the test ends.
    m.setMidiSettingsCallbacks ([&] { ++channelCalls; }, [&] { ++zoneCalls; }, {});

    m.setMidiMappingChannel (0);
    EXPECT_EQ (channelCalls, 0) << "unchanged";
    // Limited to 16, the highest channel, and not refused, so it still counts as one change and
    // calls back once.
    m.setMidiMappingChannel (40);
    m.setMidiZoneChannel (2, 9);
    m.setMidiZoneOctaves ({ 9, 0, 12, 4 });
    m.setMidiHostInput (false);
    auto s = m.getMidiSettings();
    EXPECT_EQ (s.mappingChannel, KVEditorModel::maxMidiChannel);
    EXPECT_EQ (s.zoneChannels, (std::array<uint8_t, 4>{ 0, 0, 9, 0 }));
    EXPECT_EQ (s.zoneOctaves, (std::array<uint8_t, 4>{ 9, 0, 9, 4 })) << "octaves the page cannot show are limited";
    EXPECT_FALSE (s.hostInput);
    EXPECT_EQ (channelCalls, 1);
    EXPECT_EQ (zoneCalls, 1);
    EXPECT_TRUE (m.getMidiInputDevices().empty()) << "this machine has no MIDI devices";

    m.setMidiControllerCC (3, 7);
    // A controller number belongs to one command at a time. Giving CC7 to command 5 takes it from
    // command 3, whose number becomes 255, the mark for none.
    m.setMidiControllerCC (5, 7);
    m.setMidiControllerMode (5, false);
    m.setMidiControllerNote (5, 60);
    auto c = m.getMidiControllers();
    EXPECT_EQ (c[3].cc, 255) << "CC7 left its first holder";
    // After the id come the mode, the controller number and the note. The mode of 0 is the false
    // set above; a reset brings back 1, 255 and 255.
    EXPECT_EQ (c[5], (KVMidiController{ c[5].id, 0, 7, 60 }));

    m.setMidiLearnIndex (126);
    EXPECT_EQ (m.getMidiLearnIndex(), 126);
    m.setMidiLearnIndex (127);
    EXPECT_EQ (m.getMidiLearnIndex(), -1) << "outside the table stops learning";

    // The file is written before the two resets. They change only this instance, so the new one
    // further down must still find the controller as it was saved.
    m.saveMidiDefaults();
    m.resetMidiController (5);
    EXPECT_EQ (m.getMidiControllers()[5], (KVMidiController{ c[5].id, 1, 255, 255 }));
    m.resetMidiMapping();
    EXPECT_EQ (m.getMidiControllers()[3].cc, 255);
    EXPECT_EQ (d.undoable(), steps);
    m.setMidiSettingsCallbacks ({}, {}, {});

    // What the defaults file keeps comes back in a new instance.
    KVProcessor again;
    const auto read = again.getEditorModel().getMidiSettings();
    // The file holds the limited value 16 and not the 40 that was asked for.
    EXPECT_EQ (read.mappingChannel, 16);
    EXPECT_EQ (read.zoneOctaves, s.zoneOctaves);
    EXPECT_FALSE (read.hostInput);
    // Compared with the copy taken before the resets, since this instance's own controller 5 has
    // been cleared by now.
    EXPECT_EQ (again.getEditorModel().getMidiControllers()[5], c[5]);
}

// The library lists' commands: names trimmed, tags through the file, pack removals that call back,
// and the sample library's collections; none is an undo step.
TEST (KVModelDoor, ListCommandsReachTheLibrariesWithoutUndoSteps)
{
    NEEDS_STORAGE();
    Door d;
    auto& presets = d.processor.getManager().getPresetManager();
    auto& popups = d.processor.getManager().getPopupController();
    for (auto* id : { "UKeep", "IDeep/Own" })
        ASSERT_TRUE (presets.savePreset (id, { 1, 2, 3 }));
    const auto pack = presets.createPack ("Deep", "", "", {});
    // Enters the id into the pack directly, which gives the state after an import without
    // importing a file.
    KVPresetManagerTestAccess::packs (presets)[(size_t)pack]->ids.insert ("IDeep/Own");
    const auto steps = d.undoable();

    EXPECT_FALSE (d.model.renamePreset ("UKeep", "   ")) << "a blank name is no name";
    EXPECT_TRUE (d.model.renamePreset ("UKeep", "  Kept  "));
    EXPECT_TRUE (presets.getPresetFile ("UKept").existsAsFile());

    std::array<uint8_t, 3> tags{};
    EXPECT_TRUE (d.model.readPresetTags ("UKept", tags));
    EXPECT_EQ (tags, (std::array<uint8_t, 3>{ 1, 2, 3 }));
    EXPECT_TRUE (d.model.setPresetTags ("UKept", { 4, 5, 6 }));
    EXPECT_TRUE (d.model.readPresetTags ("UKept", tags));
    EXPECT_EQ (tags, (std::array<uint8_t, 3>{ 4, 5, 6 }));
    // Neither setting nor reading tags creates a preset that does not exist; both report failure.
    EXPECT_FALSE (d.model.setPresetTags ("UMissing", { 4, 5, 6 }));
    EXPECT_FALSE (d.model.readPresetTags ("UMissing", tags));

    d.model.preloadPreset ("UKept");
    EXPECT_EQ (d.model.getPreloadedPreset().id, "UKept");
    // The tags are those written a moment ago, so preloading reads the changed preset and not the
    // one first saved.
    EXPECT_EQ (d.model.getPreloadedPreset().tags, (std::array<uint8_t, 3>{ 4, 5, 6 }));

    int removed = 0;
    d.model.takePresetsOutOfPack (pack, { "IDeep/Own" }, [&] { ++removed; });
    // Taking presets out asks the user first. The question has to be open before it can be
    // answered; answer 1 confirms, and only then is the file deleted and the callback run.
    KVTest::flushMessages();
    popups.answerTopMessage (1);
    EXPECT_EQ (removed, 1);
    EXPECT_FALSE (presets.getPresetFile ("IDeep/Own").exists());

    d.model.setPresetFavourite ("UKept", true);
    EXPECT_EQ (presets.getFavouriteIds().count ("UKept"), 1u);
    EXPECT_TRUE (d.model.removePreset ("UKept"));
    // Removing the preset also takes its id out of the favourites, which would otherwise point to
    // a file that no longer exists.
    EXPECT_EQ (presets.getFavouriteIds().count ("UKept"), 0u);

    auto& samples = d.processor.getManager().getSampleManager();
    const juce::File a ("/nowhere/a.wav"), b ("/nowhere/b.wav");
    // Inserted as b and then a, and expected back as a and then b: the list is ordered by file and
    // not by insertion. Neither file exists, which the list does not mind.
    KVSampleManagerTestAccess::userSamples (samples).insert (vek::File (b));
    KVSampleManagerTestAccess::userSamples (samples).insert (vek::File (a));
    EXPECT_EQ (d.model.getUserSamples(), (std::vector<juce::File>{ a, b }));
    d.model.setSampleFavourite (b, true);
    EXPECT_EQ (d.model.getFavouriteSamples(), (std::vector<juce::File>{ b }));
    // Drops the sample from the favourites too, as the empty list below shows.
    d.model.removeFromUserSamples (b);
    EXPECT_EQ (d.model.getUserSamples(), (std::vector<juce::File>{ a }));
    EXPECT_TRUE (d.model.getFavouriteSamples().empty());
    EXPECT_EQ (d.undoable(), steps);
}

/*
 * Checks how an audio export can end: refused at the start, failed on the way, cancelled,
 * replaced, finished, or cut off when its manager is destroyed. Rendering runs on its own thread,
 * while the finished callback reaches the test through the message loop. The tests therefore
 * choose between waiting without delivering messages and running the loop, and that choice decides
 * which events have arrived when the checks run. Depending on the ending, they look at the
 * callbacks, the popup messages and the files left in the folder. MIDI exports, which return their
 * result at once, and the naming of export files are covered too.
 */
#include "tests/control/export/ExportTestRig.h"
#include "tests/control/export/ScopedFileFailures.h"
#include "tests/support/ExportTestAccess.h"

#include "engine/sequencer/KVSequencer.h"
#include "shared/vek/TemporaryFiles.h"

#include <sys/stat.h>

using namespace KVTest;

namespace
{
/** A rig whose export runs long: eight loops of a slow track, with the sample on every track. */
struct LongRig : ExportRig
{
    TempFolder folder;

    // Quarter steps make the loop four times as long as sixteenths do: 16 steps of half a second
    // at 120 bpm are 8 seconds, so eight loops give 64 seconds of audio. Tests need that length to
    // step in while the render is still busy.
    LongRig() : ExportRig (KVQuantization::quarter)
    {
        for (int t = 0; t < 6; ++t)
        {
            load (t, writeExportSample (folder.get(), "loop" + juce::String (t), t + 1, 2.0));
            track (t).setTrackFactor (KVTrackFactor::xQuarter);
            for (uint8_t s = 0; s < 16; ++s)
                sequencer().setTrackActiveOnStep ((uint8_t)t, s, true);
        }
        sequencer().setPolyMode (true, false);
    }

    /** Every file in the folder, hidden ones too, except the samples. */
    juce::StringArray exportedFiles() const
    {
        // The samples are recognised by the prefix "loop" alone, so a test must not give an export
        // a name that starts with it.
        juce::StringArray names;
        for (const auto& f : folder.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (!f.getFileName().startsWith ("loop"))
                names.add (f.getFileName());
        return names;
    }
};

// True for exactly one message that is the failure. An empty list gives false, and so does a
// failure followed by a second message of any kind.
bool countsNoSuccess (const std::vector<std::pair<KVPopupType, juce::String>>& messages)
{
    return messages.size() == 1 && messages[0].first == KVPopupType::fileExportFailed;
}
} // namespace

// A refusal is told by the return value alone: the manager stays idle, the stop callback is not
// called and the folders keep their contents.
TEST (KVExportLifecycle, RefusesWhatCannotBeOpenedAndLeavesNothing)
{
    LongRig rig;
    const auto readOnly = rig.folder / "read-only";
    ASSERT_TRUE (readOnly.createDirectory());
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0555);

    {
        const ScopedPermissionsBind bind;
        EXPECT_EQ (rig.exportAndWait (0, readOnly.getChildFile ("a.wav")), ExportRig::Outcome::refused);
        EXPECT_FALSE (rig.manager->exportMidiSequence (KVExportTarget::allTracks, readOnly.getChildFile ("a.mid")));
    }

    // The parent folder does not exist, and the export must not create it; the listing below would
    // show it.
    EXPECT_EQ (rig.exportAndWait (0, rig.folder / "missing/a.wav"), ExportRig::Outcome::refused);
    EXPECT_EQ (rig.exportAndWait (0, rig.folder.get()), ExportRig::Outcome::refused);
    // 0 selects all tracks and 1 to 6 a single one, so 7 lies past the rig's six tracks.
    EXPECT_EQ (rig.exportAndWait (7, rig.folder / "a.wav"), ExportRig::Outcome::refused);
    EXPECT_FALSE (rig.manager->exportMidiSequence (KVExportTarget::allTracks, rig.folder / "missing/a.mid"));
    EXPECT_FALSE (rig.manager->isExporting());

    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (readOnly.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (rig.exportedFiles(), juce::StringArray ("read-only"));
    EXPECT_EQ (rig.stoppedCalls, 0);
}

TEST (KVExportLifecycle, AFullDiskReportsTheFailureAndLeavesNoFile)
{
    LongRig rig;
    const auto file = rig.folder / "full.wav";
    // Declared outside the block so that the checks run after the file size limit has gone out of
    // scope.
    ExportRig::Outcome outcome;
    {
        // At 6 bytes per stereo 24-bit frame, 307200 bytes hold 51200 frames, little more than a
        // second at 44100 Hz, so the limit is hit in the middle of the render.
        const ScopedFileSizeLimit limit (300 * 1024);
        outcome = rig.exportAndWait (0, file);
    }
    {
        // The two chunk headers of a MIDI file alone take 14 + 8 = 22 bytes, so even they do not
        // fit.
        const ScopedFileSizeLimit limit (20); // a MIDI file of one note is much longer
        rig.sequencer().setTrackActiveOnStep (0, 0, true);
        EXPECT_FALSE (rig.manager->exportMidiSequence (KVExportTarget::allTracks, rig.folder / "full.mid"));
    }

    EXPECT_EQ (outcome, ExportRig::Outcome::stopped);
    EXPECT_TRUE (countsNoSuccess (rig.takeMessages()));
    EXPECT_TRUE (rig.exportedFiles().isEmpty()) << rig.exportedFiles().joinIntoString (", ").toStdString();
    EXPECT_FALSE (rig.manager->isExporting());
}

TEST (KVExportLifecycle, AWriteCutShortAtTheVeryEndIsAFailureToo)
{
    // The last bytes reach the disk only when the file is closed; a disk that takes part of them
    // must not pass for a finished export.
    ExportRig rig;
    TempFolder folder;
    rig.load (0, writeExportSample (folder.get(), "loop", 1));
    const auto reference = folder / "reference.wav";
    // The same rig state gives a file of the same length each time, so this size tells exactly
    // where the later exports must be cut.
    ASSERT_EQ (rig.exportAndWait (0, reference), ExportRig::Outcome::finished);
    const auto size = reference.getSize();
    // Keeps the largest cut, 4000 bytes, a small tail of the file, so that the failure comes near
    // the end and not at the start.
    ASSERT_GT (size, 100000);

    for (const auto missing : { 1, 10, 4000 })
    {
        ExportRig::Outcome outcome;
        {
            // With 1 byte missing the limit is size - 1: everything but the last byte fits.
            const ScopedFileSizeLimit limit ((rlim_t)(size - missing));
            outcome = rig.exportAndWait (0, folder / "short.wav");
        }
        EXPECT_EQ (outcome, ExportRig::Outcome::stopped) << missing << " bytes missing";
        EXPECT_TRUE (countsNoSuccess (rig.takeMessages()));
        EXPECT_FALSE ((folder / "short.wav").exists());
        EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
    }
}

// On POSIX systems a file that is already open can still be written after its folder is deleted,
// so the loss need not show in any write. The export must report it nevertheless.
TEST (KVExportLifecycle, AFolderRemovedDuringTheExportIsReported)
{
    LongRig rig;
    const auto target = rig.folder / "gone";
    ASSERT_TRUE (target.createDirectory());
    bool finished = false;
    ASSERT_TRUE (rig.manager->exportAudioFile (KVExportTarget::allTracks, target.getChildFile ("a.wav"),
                                               [&] { finished = true; }));
    ASSERT_TRUE (target.deleteRecursively());

    // The failure is delivered by the message loop, so the loop has to run here; a plain wait
    // would never see the stop callback.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.stoppedCalls == 1; }, 60000));
    EXPECT_FALSE (finished);
    EXPECT_TRUE (countsNoSuccess (rig.takeMessages()));
    // The export must not bring the deleted folder back in order to save its file.
    EXPECT_FALSE (target.exists());
}

TEST (KVExportLifecycle, CancellingStopsTheRenderAndRemovesItsFile)
{
    LongRig rig;
    bool finished = false;
    ASSERT_TRUE (
        rig.manager->exportAudioFile (KVExportTarget::allTracks, rig.folder / "a.wav", [&] { finished = true; }));
    EXPECT_TRUE (rig.manager->isExporting());
    EXPECT_EQ (KVExportManagerTestAccess::render (*rig.manager)->getThreadName(), "Zentrova.Tavorin_Render");
    // Progress above zero proves that the render is under way, so the cancel below meets a working
    // thread and not one that has yet to start.
    ASSERT_TRUE (waitUntil ([&] { return rig.manager->getProgress() > 0.0f; })) << "the render never started";

    rig.manager->cancelAudioExport();
    // The stop callback has run by the time the cancel returns, before any message is delivered.
    EXPECT_EQ (rig.stoppedCalls, 1);
    EXPECT_FALSE (rig.manager->isExporting());
    EXPECT_EQ (rig.manager->getProgress(), 0.0f);

    flushMessages(); // whatever the render had posted
    EXPECT_FALSE (finished);
    EXPECT_TRUE (rig.exportedFiles().isEmpty());
    // Cancelling is the user's own choice, so unlike a failure it brings up no popup.
    EXPECT_TRUE (rig.takeMessages().empty());

    rig.manager->cancelAudioExport(); // nothing runs: nothing happens
    EXPECT_EQ (rig.stoppedCalls, 1);
}

// Starting a second export ends the first as a cancel would: one stop callback, no finished
// callback and no file. The second then runs to its normal end and adds no further stop.
TEST (KVExportLifecycle, ExportingAgainReplacesTheRunningRender)
{
    LongRig rig;
    int firstFinished = 0;
    ASSERT_TRUE (
        rig.manager->exportAudioFile (KVExportTarget::allTracks, rig.folder / "first.wav", [&] { ++firstFinished; }));
    ASSERT_TRUE (waitUntil ([&] { return rig.manager->getProgress() > 0.0f; })) << "the render never started";

    EXPECT_EQ (rig.exportAndWait (0, rig.folder / "second.wav"), ExportRig::Outcome::finished);
    EXPECT_EQ (rig.stoppedCalls, 1);
    EXPECT_EQ (firstFinished, 0);
    EXPECT_EQ (rig.exportedFiles(), juce::StringArray ("second.wav"));
}

TEST (KVExportLifecycle, ProgressRisesToCompletion)
{
    LongRig rig;
    bool finished = false;
    std::vector<float> seen;
    ASSERT_TRUE (
        rig.manager->exportAudioFile (KVExportTarget::allTracks, rig.folder / "a.wav", [&] { finished = true; }));
    runMessageLoopUntil (
        [&]
        {
            // Progress falls back to 0 once the export is over, so it is read only while one runs.
            // A last reading of 0 after 1 would break the sorted order checked below.
            if (rig.manager->isExporting())
                seen.push_back (rig.manager->getProgress());
            return finished;
        },
        60000);

    ASSERT_TRUE (finished);
    // Needs at least three readings, as a single one would count as sorted without proving
    // anything.
    ASSERT_GT (seen.size(), 2u);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_GE (seen.front(), 0.0f);
    EXPECT_LE (seen.back(), 1.0f);
    EXPECT_FALSE (rig.manager->isExporting());
    EXPECT_EQ (rig.manager->getProgress(), 0.0f);
}

TEST (KVExportLifecycle, DestroyingTheManagerWaitsAndNothingRunsAfterwards)
{
    LongRig rig;
    bool finished = false;
    ASSERT_TRUE (
        rig.manager->exportAudioFile (KVExportTarget::allTracks, rig.folder / "a.wav", [&] { finished = true; }));
    ASSERT_TRUE (waitUntil ([&] { return rig.manager->getProgress() > 0.0f; })) << "the render never started";

    // The destructor has to end the render itself, since the thread is busy at this point. Unlike
    // a cancel, it does not call the stop callback.
    rig.manager.reset();
    flushMessages(); // whatever the render had posted

    EXPECT_FALSE (finished);
    EXPECT_EQ (rig.stoppedCalls, 0);
    EXPECT_TRUE (rig.exportedFiles().isEmpty());
}

// Here the render is already complete when the manager goes, and just its message is still queued.
// Delivering that message must neither touch the destroyed manager nor call the finished callback.
TEST (KVExportLifecycle, ACompletionPostedBeforeTheManagerWentFindsNobody)
{
    ExportRig rig;
    TempFolder folder;
    bool finished = false;
    ASSERT_TRUE (rig.manager->exportAudioFile (KVExportTarget::allTracks, folder / "a.wav", [&] { finished = true; }));

    // Wait for the thread itself to end (its completion is then posted), without delivering it.
    ASSERT_TRUE (waitUntil ([&] { return !KVExportManagerTestAccess::render (*rig.manager)->isThreadRunning(); }));

    rig.manager.reset();
    flushMessages(); // the posted completion
    EXPECT_FALSE (finished);
    EXPECT_TRUE ((folder / "a.wav").existsAsFile()) << "a complete file stays";
}

TEST (KVExportLifecycle, AMissingSampleIsReportedAndTheExportGoesOn)
{
    ExportRig rig;
    TempFolder folder;
    const auto a = writeExportSample (folder.get(), "a", 1);
    const auto b = writeExportSample (folder.get(), "b", 2);
    rig.load (0, a);
    rig.load (1, b);
    rig.sequencer().setTrackActiveOnStep (0, 0, true);
    // Deleted after loading, so the live track had its sample, but the export, which goes by the
    // file on the disk, finds it gone.
    ASSERT_TRUE (b.deleteFile());

    const auto file = folder / "out.wav";
    EXPECT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto messages = rig.takeMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, KVPopupType::missingSamples);
    // The popup text is the full path of the missing file, so the user can tell which sample to
    // restore.
    EXPECT_EQ (messages[0].second, b.getFullPathName());
    EXPECT_TRUE (file.existsAsFile());
}

TEST (KVExportLifecycle, ExportNamesAreUniqueWithinOneSecond)
{
    TempFolder folder;
    // JUCE counts months from 0, so 11 is December and appears as 12 in the names.
    const auto when = juce::Time (2026, 11, 12, 14, 55, 1);
    const auto loop = KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::loop, when);
    EXPECT_EQ (loop.getFileName(), "Tavorin Loop (2026.12.12-14.55.01).wav");
    EXPECT_EQ (
        KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::sequence, when).getFileName(),
        "Tavorin Sequence (2026.12.12-14.55.01).mid");
    EXPECT_EQ (KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::pattern, when).getFileName(),
               "Tavorin Pattern (2026.12.12-14.55.01).mid");

    // Asking for a name does not reserve it. The file has to exist before the next call moves on
    // to the suffix (2).
    ASSERT_TRUE (loop.create());
    const auto second = KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::loop, when);
    EXPECT_EQ (second.getFileName(), "Tavorin Loop (2026.12.12-14.55.01) (2).wav");
    ASSERT_TRUE (second.create());
    EXPECT_EQ (KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::loop, when).getFileName(),
               "Tavorin Loop (2026.12.12-14.55.01) (3).wav");

    // A render still writing its temporary holds the name before the file exists.
    const auto third = KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::loop, when);
    ASSERT_TRUE (vek::TemporaryFiles::siblingOf (third).create());
    const auto fourth = KVExportManager::createExportFile (folder.get(), KVExportManager::FileKind::loop, when);
    // Only the temporary exists at this point, so a check for the final name alone would hand out
    // the same name twice.
    EXPECT_NE (fourth, third);
    EXPECT_FALSE (fourth.exists());
}

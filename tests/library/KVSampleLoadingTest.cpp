// Loading samples into tracks: dropped groups, random files of a folder, stepping and dicing
// through the folder of a track's sample, also asked for from a rendering audio thread.
#include "tests/library/SampleLibraryFixture.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace KVTest;

namespace
{
/** A folder of real WAV files with the given names. */
struct SampleFolder
{
    // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
    // does not allow. A file that could not be written is still recorded as a failure.
    explicit SampleFolder (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            EXPECT_TRUE (writeWav (temp / name));
    }
    juce::File operator/ (const juce::String& name) const { return temp / name; }
    juce::File folder() const { return temp.get(); }

    TempFolder temp;
};
} // namespace

TEST (SampleLoading, DroppedGroupsSpreadOverTheTracksFromTheFirst)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav", "h.wav" };

    // Entry i goes to track (first + i) mod 6. Starting at 4, a and b take tracks 4 and 5, and c
    // wraps round to track 0.
    f.samples->loadSamples (
        { (s / "a.wav").getFullPathName(), (s / "b.wav").getFullPathName(), (s / "c.wav").getFullPathName() }, 4);
    EXPECT_TRUE (f.waitForTrack (4, s / "a.wav"));
    EXPECT_TRUE (f.waitForTrack (5, s / "b.wav"));
    EXPECT_TRUE (f.waitForTrack (0, s / "c.wav"));

    // A relative entry is skipped but keeps its track.
    f.samples->loadSamples ({ "d.wav", (s / "e.wav").getFullPathName() }, 0);
    // "d.wav" has no full path and is passed over, but e still goes to track 1 as the second
    // entry, and track 0 keeps c.
    EXPECT_TRUE (f.waitForTrack (1, s / "e.wav"));
    EXPECT_EQ (f.trackFile (0), s / "c.wav");

    // More than six: the later entries replace the earlier ones on the same tracks.
    juce::StringArray eight;
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav", "h.wav" })
        eight.add ((s / name).getFullPathName());
    // Entries 6 and 7 wrap onto tracks 0 and 1, so g replaces a and h replaces b.
    f.samples->loadSamples (eight, 0);
    // Lets the replaced loads run out first, so that an older one finishing late would be noticed.
    f.settle();
    const char* expected[] = { "g.wav", "h.wav", "c.wav", "d.wav", "e.wav", "f.wav" };
    for (int t = 0; t < 6; ++t)
        EXPECT_TRUE (f.waitForTrack (t, s / expected[t])) << "track " << t;
}

TEST (SampleLoading, LoadSampleIgnoresMissingFilesAndFolders)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "a.wav" };
    ASSERT_TRUE (f.load (0, s / "a.wav"));
    // Counted after the good load, so the four calls below must add no message of their own.
    const auto popups = f.popupTypes().size();

    f.samples->loadSample (vek::File (s / "missing.wav"), 0);
    f.samples->loadSample (vek::File (s.folder()), 0);
    f.samples->loadSample ({}, 0);
    f.samples->loadSample (vek::File (s / "a.wav"), 6); // no such track
    f.settle();
    EXPECT_EQ (f.trackFile (0), s / "a.wav");
    EXPECT_EQ (f.popupTypes().size(), popups);
}

// Unlike loadSample(), which ignores a missing file silently, a dropped full path is passed on to
// its track, and the failure is then reported with that path.
TEST (SampleLoading, MissingDroppedFileIsReportedByTheTrack)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    f.samples->loadSamples ({ (temp / "gone.wav").getFullPathName() }, 3);
    f.settle();
    const auto& open = f.model->getPopupController().getOpenMessages();
    ASSERT_FALSE (open.empty());
    EXPECT_EQ (open.back().type, KVPopupType::missingSamples);
    EXPECT_TRUE (open.back().text.contains ((temp / "gone.wav").getFullPathName()));
}

TEST (SampleLoading, FolderWithOneFile)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "only.wav" };
    // Does not match the audio wildcard, so the folder still counts as holding one sample.
    ASSERT_TRUE ((s / "notes.txt").replaceWithText ("x"));

    f.samples->loadRandomSample (s.folder(), 2);
    ASSERT_TRUE (f.waitForTrack (2, s / "only.wav"));

    // With no other file to go to, the roll and both steps must leave the track as it is, without
    // a load left running.
    f.samples->randomSiblingSample (2);
    f.samples->loadSiblingSample (2, 1);
    f.samples->loadSiblingSample (2, -1);
    f.settle();
    EXPECT_EQ (f.trackFile (2), s / "only.wav");
    EXPECT_FALSE (f.audioFile (2).isLoading());
}

TEST (SampleLoading, RandomSampleOfAnEmptyFolderDoesNothing)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "a.wav" };
    TempFolder empty;
    // A subfolder without samples and a text file: the folder is not empty on disk, but offers
    // nothing to load.
    ASSERT_TRUE ((empty / "Sub").createDirectory());
    ASSERT_TRUE ((empty / "text.txt").replaceWithText ("x"));
    ASSERT_TRUE (f.load (1, s / "a.wav"));

    // Both a folder without audio files and one that does not exist must leave the loaded sample
    // in place.
    f.samples->loadRandomSample (empty.get(), 1);
    f.samples->loadRandomSample (empty / "missing", 1);
    f.settle();
    EXPECT_EQ (f.trackFile (1), s / "a.wav");
}

TEST (SampleLoading, ArrowsWrapAroundInNaturalOrder)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    // Plain text order would put "Loop 10" before "Loop 2"; natural order gives 1, 2, 10, at
    // places 0, 1 and 2.
    SampleFolder s{ "Loop 1.wav", "Loop 2.wav", "Loop 10.wav" };

    struct Step
    {
        short step;
        const char* from;
        const char* to;
    };
    // The target is (place + step) mod 3, taken as non-negative. From place 0, 7 gives 1 (Loop 2)
    // and -4 gives 2 (Loop 10). C++'s % would give -1 for the latter, so negative steps need care.
    // A step of 3 from place 1 comes back to Loop 2.
    const Step steps[] = {
        { 1, "Loop 10.wav", "Loop 1.wav" }, { -1, "Loop 10.wav", "Loop 2.wav" }, { 1, "Loop 1.wav", "Loop 2.wav" },
        { 7, "Loop 1.wav", "Loop 2.wav" },  { -4, "Loop 1.wav", "Loop 10.wav" }, { 3, "Loop 2.wav", "Loop 2.wav" },
    };
    for (const auto& st : steps)
    {
        SCOPED_TRACE (juce::String (st.from) + " " + juce::String (st.step));
        ASSERT_TRUE (f.load (3, s / st.from));
        f.samples->loadSiblingSample (3, st.step);
        // When from and to are the same file the wait below could succeed at once, so any wrong
        // load has to land first.
        f.settle();
        EXPECT_TRUE (f.waitForTrack (3, s / st.to));
    }
}

// A current sample that its folder's listing does not hold (hidden files are not listed).
TEST (SampleLoading, UnlistedCurrentSampleStepsFromBeforeTheFirst)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ ".hidden.wav", "a 1.wav", "a 2.wav", "a 3.wav" };

    ASSERT_TRUE (f.load (0, s / ".hidden.wav"));
    // The hidden file counts as place -1, so one step on gives place 0.
    f.samples->loadSiblingSample (0, 1);
    EXPECT_TRUE (f.waitForTrack (0, s / "a 1.wav"));

    ASSERT_TRUE (f.load (0, s / ".hidden.wav"));
    // One step back gives -2, which wraps in three files to place 1, "a 2.wav", and not to the
    // last file.
    f.samples->loadSiblingSample (0, -1);
    EXPECT_TRUE (f.waitForTrack (0, s / "a 2.wav"));

    // From place -1, a move of one or two places in three files reaches place 0 or 1, so the last
    // entry is out of reach. The dice works on the folder's raw listing, hence the unsorted list
    // here.
    const auto unsorted = KVSampleNavigator::listFolder (s.folder(), f.samples->getAudioWildcard());
    // Repeated because the pick is random: a wrong pick with a one in three chance would slip
    // through twelve rounds less than once in a hundred runs. Each round starts from the hidden
    // file again.
    for (int i = 0; i < 12; ++i)
    {
        ASSERT_TRUE (f.load (0, s / ".hidden.wav"));
        f.samples->randomSiblingSample (0);
        f.settle();
        EXPECT_NE (f.trackFile (0), s / ".hidden.wav");
        EXPECT_NE (f.trackFile (0), unsorted.getLast());
    }
}

TEST (SampleLoading, DiceNeverRepeatsAndReachesEveryOtherFile)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "1.wav", "2.wav", "3.wav", "4.wav" };
    ASSERT_TRUE (f.load (5, s / "1.wav"));

    std::set<juce::String> seen;
    auto previous = f.trackFile (5);
    for (int i = 0; i < 40; ++i)
    {
        f.samples->randomSiblingSample (5);
        // A roll that repeats the current file fails here by timing out, since the track's file
        // would not change.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return f.trackFile (5) != previous && f.audioFile (5).isLoaded(); }));
        previous = f.trackFile (5);
        seen.insert (previous.getFileName());
    }
    // Four, not three: the start file is not recorded up front, but later rolls may return to it.
    // With even picks, forty rolls miss one of the files less than once in a million runs.
    EXPECT_EQ (seen.size(), 4u);
}

TEST (SampleLoading, RequestsAddUpAndADiceIsFollowedByLaterSteps)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav" };
    ASSERT_TRUE (f.load (0, s / "s1.wav"));

    // Asked for without the message thread running: the worker can hand over at most one load.
    for (int i = 0; i < 3; ++i)
        f.samples->loadSiblingSample (0, 1);
    f.settle();
    // Three steps from place 0 reach place 3, s4. If requests replaced each other instead of
    // adding up, the track would stop earlier.
    EXPECT_TRUE (f.waitForTrack (0, s / "s4.wav"));

    for (int i = 0; i < 6; ++i)
        f.samples->loadSiblingSample (0, -1);
    f.settle();
    // Six back from place 3 is -3, which wraps in five files to place 2, s3.
    EXPECT_TRUE (f.waitForTrack (0, s / "s3.wav"));
}

// The MIDI commands arrive on the audio thread with the host's MIDI: asking for navigation there
// allocates nothing and waits for nothing, while the render goes on; the loads follow.
TEST (SampleLoading, NavigationFromTheRenderingAudioThread)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "n1.wav", "n2.wav", "n3.wav", "n4.wav" };
    constexpr int block = 256;
    // The processor has to be prepared before processBlock() runs, with the same block size as the
    // buffer used below.
    f.processor->prepareToPlay (44100.0, block);
    for (int t = 0; t < 6; ++t)
        ASSERT_TRUE (f.load (t, s / "n1.wav"));
    f.model->getPlayhead().setPlaying (true);
    f.settle();

    std::size_t allocations = 0;
    int blocks = 0;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (f.processor->getTotalNumOutputChannels(), block);
            juce::MidiBuffer midi;
            // Created after the audio and MIDI buffers, so their own allocations are not counted.
            AllocationCounter counter;
            for (int i = 0; i < 400; ++i)
            {
                // Takes the callback lock for each block, as a host does, and lets go of it
                // between blocks.
                const juce::ScopedLock sl (f.processor->getCallbackLock());
                f.processor->processBlock (buffer, midi);
                // Two requests ten blocks apart, with no load able to finish in between, must add
                // up: n1 to n3.
                if (i == 10 || i == 20)
                    for (uint8_t t = 0; t < 3; ++t)
                        f.samples->loadSiblingSample (t, 1); // tracks 0-2: two places on
                // One back from the first of four files wraps to n4.
                if (i == 30)
                    f.samples->loadSiblingSample (3, -1);
                if (i == 40)
                    for (uint8_t t = 4; t < 6; ++t)
                        f.samples->randomSiblingSample (t);
                ++blocks;
            }
            // Written by the audio thread and read after join(), which orders the two, so a plain
            // variable is enough.
            allocations = counter.count();
        });
    // The message thread does not run while the audio thread asks: nothing there can be awaited.
    audio.join();
    EXPECT_EQ (blocks, 400);
    EXPECT_EQ (allocations, 0u);

    f.settle();
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (f.waitForTrack (t, s / "n3.wav")) << "track " << t;
    EXPECT_TRUE (f.waitForTrack (3, s / "n4.wav"));
    for (int t = 4; t < 6; ++t)
    {
        // The roll's result is not known in advance, so these checks ask for a loaded file from
        // the same folder that is not the starting one.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return f.audioFile (t).isLoaded(); }));
        EXPECT_NE (f.trackFile (t), s / "n1.wav");
        EXPECT_EQ (f.trackFile (t).getParentDirectory(), s.folder());
    }
}

TEST (SampleLoading, NavigationWithoutASampleDoesNothing)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "a.wav", "b.wav" };
    ASSERT_TRUE (f.load (1, s / "a.wav"));
    // The track still names a.wav, but the file is gone. b.wav is still there to step to, yet
    // navigation must stay put, unlike with a hidden file that exists but is not listed.
    ASSERT_TRUE ((s / "a.wav").deleteFile());

    f.samples->loadSiblingSample (0, 1);
    f.samples->randomSiblingSample (0);
    f.samples->loadSiblingSample (1, 1);
    // Tracks run from 0 to 5. Numbers beyond that, here 9 and 200, must be ignored.
    f.samples->randomSiblingSample (9);
    f.samples->loadSiblingSample (200, 1);
    f.settle();
    EXPECT_EQ (f.trackFile (0), juce::File());
    EXPECT_EQ (f.trackFile (1), s / "a.wav");
}

// MIDI devices call from threads of their own, several at once: every step counts exactly once.
TEST (SampleLoading, StepsFromSeveralThreadsAddUpExactly)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "m1.wav", "m2.wav", "m3.wav", "m4.wav", "m5.wav", "m6.wav", "m7.wav" };
    ASSERT_TRUE (f.load (0, s / "m1.wav"));

    std::vector<std::thread> devices;
    for (int d = 0; d < 4; ++d)
        devices.emplace_back (
            [&f, d]
            {
                for (int i = 0; i < 100; ++i)
                    f.samples->loadSiblingSample (0, d == 3 ? -1 : 1); // 300 on, 100 back
            });
    for (auto& device : devices)
        device.join();

    // Settles after all threads have joined, so every request has been made. A single lost forward
    // step would leave 199 places, 3 on in 7 files, and end at m4 instead of m5.
    f.settle();
    EXPECT_TRUE (f.waitForTrack (0, s / "m5.wav")); // 200 places on in 7 files: 4 on
}

// The render holds the sequencer's lock for whole blocks: starting a load must not wait for it.
TEST (SampleLoading, LoadsNeverWaitForTheLockTheRenderHoldsForItsBlocks)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    SampleFolder s{ "a.wav", "b.wav" };
    std::atomic<bool> held{ false }, loadsStarted{ false }, gaveUp{ false };

    // Plays the part of a render in a long block: it holds the sequencer's lock until both loads
    // have been started. The wait has a time limit, so a load that blocks on the lock fails the
    // test instead of hanging it.
    std::thread render (
        [&]
        {
            const juce::ScopedLock sl (f.model->getSequencer().getLock());
            held = true;
            gaveUp = !KVTest::waitUntil ([&] { return loadsStarted.load(); });
        });
    // Without this the loads could run before the lock is taken, and the test would prove nothing.
    while (!held)
        std::this_thread::yield();

    f.samples->loadSample (vek::File (s / "a.wav"), 0);
    f.samples->loadSamples ({ (s / "b.wav").getFullPathName() }, 1);
    // Set once both calls have returned. If either waits for the lock, the flag comes too late and
    // the other thread gives up.
    loadsStarted = true;
    render.join();

    EXPECT_FALSE (gaveUp) << "a load waited for the sequencer's lock";
    // The files are awaited after the lock is free: the rule covers starting a load, not finishing
    // one while the lock is held.
    EXPECT_TRUE (f.waitForTrack (0, s / "a.wav"));
    EXPECT_TRUE (f.waitForTrack (1, s / "b.wav"));
}

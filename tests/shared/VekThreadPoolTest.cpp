/*
 * Checks how the vek pool cancels jobs by name, then the storage folders and the file wrapper. The
 * pool tests hand TracedJob objects to the pool, which deletes them, and learn their fate through
 * a JobTrace that the test owns. A job loops until a shared event is signalled or, if it listens,
 * until it is asked to exit, so the test decides what is running when it cancels. The event is
 * manual-reset, so one signal frees all waiting jobs.
 */
#include "shared/KVStorage.h"
#include "shared/vek/File.h"
#include "shared/vek/FileUtils.h"
#include "shared/vek/ThreadPool.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace
{
// What happened to one job, readable after the pool has deleted it.
struct JobTrace
{
    // The flags are atomic because pool threads set them while the test polls. The plain
    // threadName is written before started is set, so read it only after a flag shows that the job
    // ran.
    std::atomic<bool> started{ false }, ended{ false }, deleted{ false }, sawExit{ false };
    juce::String threadName;
};

// Waits for `release` (or, when it listens, for shouldExit), then ends.
class TracedJob : public juce::ThreadPoolJob
{
public:
    TracedJob (const juce::String& name, JobTrace& t, juce::WaitableEvent& r, bool listensToExit = true)
        : juce::ThreadPoolJob (name), trace (t), release (r), listens (listensToExit)
    {
    }
    ~TracedJob() override { trace.deleted = true; }

    JobStatus runJob() override
    {
        trace.threadName = juce::Thread::getCurrentThread()->getThreadName();
        trace.started = true;

        // Waits in slices of 2 ms so that shouldExit is looked at in between. A signalled event
        // ends the loop with sawExit still false, which tells a normal end from a cancelled one.
        while (!release.wait (2))
        {
            if (listens && shouldExit())
            {
                trace.sawExit = true;
                break;
            }
        }

        trace.ended = true;
        return jobHasFinished;
    }

private:
    JobTrace& trace;
    juce::WaitableEvent& release;
    bool listens;
};

// Lets every waiting job end when a test leaves early, before its pool is destroyed.
struct ScopedRelease
{
    // Declare this after the pool: locals are destroyed in reverse order, so the signal comes
    // before the pool's destructor has to deal with its jobs.
    juce::WaitableEvent& event;
    ~ScopedRelease() { event.signal(); }
};

TEST (VekThreadPool, HasOnePoolThreadPerProcessor)
{
    JobTrace trace;
    juce::WaitableEvent release (true);
    vek::ThreadPool pool; // last: its jobs use what is declared above
    const ScopedRelease releaseAtEnd{ release };
    EXPECT_EQ (pool.getNumThreads(), juce::SystemStats::getNumCpus());

    release.signal();
    pool.addJob (new TracedJob ("any", trace, release), true);
    ASSERT_TRUE (KVTest::waitUntil ([&] { return trace.deleted.load(); }));
    EXPECT_EQ (trace.threadName, "Pool");
}

struct NameCase
{
    const char* jobName;
    bool cancelled;
};

class VekCancelByName : public ::testing::TestWithParam<NameCase>
{
};

// Cancelling "LoadFileJob3" while the pool runs one other job.
TEST_P (VekCancelByName, MatchesTheWholeNameCaseSensitively)
{
    const auto [jobName, cancelled] = GetParam();
    JobTrace trace;
    juce::WaitableEvent release (true);
    vek::ThreadPool pool; // last: its jobs use what is declared above
    const ScopedRelease releaseAtEnd{ release };

    pool.addJob (new TracedJob (jobName, trace, release), true);
    // The job has to be running first, as a queued one would be removed without setting ended or
    // sawExit.
    ASSERT_TRUE (KVTest::waitUntil ([&] { return trace.started.load(); }));

    pool.cancelJobsNamed ("LoadFileJob3");

    // No wait is needed, since cancelJobsNamed returns only after a matching job has ended. With
    // LoadFileJob30 one extra character prevents the match: both flags stay false and one job
    // remains.
    EXPECT_EQ (trace.ended.load(), cancelled);
    EXPECT_EQ (trace.sawExit.load(), cancelled);
    EXPECT_EQ (pool.getNumJobs(), cancelled ? 0 : 1);
    release.signal();
}

INSTANTIATE_TEST_SUITE_P (Names, VekCancelByName,
                          ::testing::Values (NameCase{ "LoadFileJob3", true }, NameCase{ "LoadFileJob2", false },
                                             NameCase{ "CreateWaveformJob3", false }, NameCase{ "loadfilejob3", false },
                                             NameCase{ "LoadFileJob30", false }, NameCase{ "LoadFileJob", false }));

TEST (VekThreadPool, CancellingLeavesOtherJobsOfTheSameTrackAndOtherTracks)
{
    JobTrace load2, waveform3;
    juce::WaitableEvent release (true);
    vek::ThreadPool pool; // last: its jobs use what is declared above
    const ScopedRelease releaseAtEnd{ release };
    pool.addJob (new TracedJob ("LoadFileJob2", load2, release), true);
    pool.addJob (new TracedJob ("CreateWaveformJob3", waveform3, release), true);

    pool.cancelJobsNamed ("LoadFileJob3");
    EXPECT_EQ (pool.getNumJobs(), 2);
    EXPECT_FALSE (load2.deleted.load());
    EXPECT_FALSE (waveform3.deleted.load());
    release.signal();
}

TEST (VekThreadPool, CancellingAnEmptyPoolReturnsAtOnce)
{
    vek::ThreadPool pool;
    pool.cancelJobsNamed ("LoadFileJob3");
    EXPECT_EQ (pool.getNumJobs(), 0);
}

TEST (VekThreadPool, QueuedMatchingJobIsDeletedWithoutRunning)
{
    juce::WaitableEvent release (true);
    std::vector<std::unique_ptr<JobTrace>> blockers;
    vek::ThreadPool pool; // last: its jobs use what is declared above
    const ScopedRelease releaseAtEnd{ release };

    // One blocker per pool thread keeps them all busy, so the next job can only queue. The
    // blockers ignore exit requests, and each trace is allocated on its own so that its address
    // holds when the vector grows.
    for (int i = 0; i < pool.getNumThreads(); ++i)
    {
        blockers.push_back (std::make_unique<JobTrace>());
        pool.addJob (new TracedJob ("Blocker", *blockers.back(), release, false), true);
    }
    ASSERT_TRUE (KVTest::waitUntil (
        [&] { return std::all_of (blockers.begin(), blockers.end(), [] (auto& b) { return b->started.load(); }); }));

    JobTrace queued;
    pool.addJob (new TracedJob ("LoadFileJob3", queued, release), true);
    pool.cancelJobsNamed ("LoadFileJob3");

    // Being deleted without having started shows that the job left from the queue; the jobs still
    // counted are the blockers.
    EXPECT_TRUE (queued.deleted.load());
    EXPECT_FALSE (queued.started.load());
    EXPECT_EQ (pool.getNumJobs(), pool.getNumThreads());
    release.signal();
}

TEST (VekThreadPool, RunningJobThatIgnoresExitIsWaitedForAcrossRetries)
{
    // The job does not look at shouldExit and ends by itself after more than one retry interval.
    JobTrace trace;
    juce::WaitableEvent release (true);
    vek::ThreadPool pool; // last: its jobs use what is declared above
    const ScopedRelease releaseAtEnd{ release };
    pool.addJob (new TracedJob ("vek_SamplePlayerJob", trace, release, false), true);
    ASSERT_TRUE (KVTest::waitUntil ([&] { return trace.started.load(); }));

    // The job's own late end, not a wait: the pool must wait however long the job takes.
    std::thread releaser (
        [&]
        {
            juce::Thread::sleep (1300);
            release.signal();
        });
    pool.cancelJobsNamed ("vek_SamplePlayerJob");

    // Read straight after the call, so true here means that cancelling blocked until the job
    // ended, about 1300 ms in.
    EXPECT_TRUE (trace.ended.load());
    EXPECT_FALSE (trace.sawExit.load());
    releaser.join();
}

TEST (VekStorage, FoldersFollowTheLinuxLocations)
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // The expected paths start from JUCE's special locations, so they fit any user's home. Presets
    // belong under the config folder, the library and factory samples under music.
    EXPECT_EQ (vek::FileUtils::storagePath, config.getChildFile ("Zentrova/Tavorin"));
    const auto& storage = KVStorage::getInstance();
    EXPECT_EQ (&storage, &KVStorage::getInstance());
    EXPECT_EQ (storage.getLibraryFolder(), music.getChildFile ("Zentrova/Tavorin"));
    EXPECT_EQ (storage.getFactorySamplesFolder(), music.getChildFile ("Zentrova/Tavorin/Factory Samples"));
    EXPECT_EQ (storage.getPresetsFolder(), config.getChildFile ("Zentrova/Tavorin/Presets"));
}

TEST (VekStorage, FactoryContentLivesInTheBundleResources)
{
    // The result goes up from the module to Contents, then down into Resources.
    const juce::File module ("/opt/vst3/Tavorin.vst3/Contents/x86_64-linux/Tavorin.so");
    EXPECT_EQ (vek::FileUtils::factoryContentFolderOf (module).getFullPathName(),
               "/opt/vst3/Tavorin.vst3/Contents/Resources/Factory Content");
}

TEST (VekFile, ComparesAndOrdersByExactPath)
{
    const vek::File empty;
    EXPECT_TRUE (empty.file.getFullPathName().isEmpty());
    EXPECT_TRUE (empty.url.isEmpty());

    const vek::File a (juce::File ("/tmp/a.wav")), upper (juce::File ("/tmp/A.wav")), b (juce::File ("/tmp/b.wav"));
    EXPECT_EQ (a.url, juce::URL (juce::File ("/tmp/a.wav")));
    EXPECT_EQ (a, vek::File (juce::File ("/tmp/a.wav")));
    EXPECT_FALSE (a == upper);

    // Four insertions leave three files because the repeated a is dropped. A.wav comes first, as
    // 'A' (65) sorts before 'a' (97).
    const std::set<vek::File> files{ b, a, upper, a };
    EXPECT_EQ (files.size(), 3u);
    EXPECT_EQ (files.begin()->file.getFileName(), "A.wav");
}
} // namespace

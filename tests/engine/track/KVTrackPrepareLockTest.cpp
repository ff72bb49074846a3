// A sample installed while a host plays finds the stretchers its host's prepare configured: finding
// that out must not take the track lock, which the render holds across its blocks.
#include "tests/engine/track/TrackTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace KVTrackTest;

TEST (TrackStretchPrepare, ReportsWhatAPrepareWouldFindDone)
{
    KVTrackStretch stretch;
    EXPECT_FALSE (stretch.isPreparedFor (sampleRate, 0));

    stretch.prepare (sampleRate, 1); // mono only, as an export's track
    struct Case
    {
        double rate;
        int channels;
        bool done;
    };
    for (const auto& c : { Case{ sampleRate, 1, true }, Case{ sampleRate, 2, false }, Case{ sampleRate, 0, true },
                           Case{ 48000.0, 1, false } })
        EXPECT_EQ (stretch.isPreparedFor (c.rate, c.channels), c.done) << c.rate << " Hz, " << c.channels << " ch";

    // A stereo sample on that track configures the stereo stretchers in place of the mono ones.
    stretch.prepare (sampleRate, 2);
    EXPECT_TRUE (stretch.isPreparedFor (sampleRate, 2));
    EXPECT_FALSE (stretch.isPreparedFor (sampleRate, 1));
}

TEST (TrackStretchPrepare, HoldsOnlyTheStretchersItsSamplesChannelsNeed)
{
    // Each stretcher holds megabytes resident: a stereo track's mono ones would only wait.
    KVTrackStretch stretch;
    stretch.prepare (sampleRate, 2);
    for (auto& pair : stretch.pairs)
    {
        EXPECT_EQ (pair.mono.getChannelCount(), 0);
        EXPECT_EQ (pair.stereo.getChannelCount(), 2);
    }

    // A mono sample arriving adds the mono ones beside them, once, and only at the prepared rate.
    EXPECT_FALSE (stretch.addChannels (48000.0, 1));
    EXPECT_TRUE (stretch.addChannels (sampleRate, 1));
    EXPECT_FALSE (stretch.addChannels (sampleRate, 1));
    EXPECT_TRUE (stretch.isPreparedFor (sampleRate, 1));
    EXPECT_TRUE (stretch.isPreparedFor (sampleRate, 2));
    for (auto& pair : stretch.pairs)
    {
        EXPECT_EQ (pair.mono.getChannelCount(), 1);
        EXPECT_EQ (stretch.configuredOf (pair).outputLatency(), pair.mono.outputLatency());
    }

    // The host's next prepare keeps those of the sample that plays.
    stretch.readyRate.store (0.0); // as a release does
    stretch.prepare (sampleRate, 1);
    for (auto& pair : stretch.pairs)
    {
        EXPECT_EQ (pair.mono.getChannelCount(), 1);
        EXPECT_EQ (pair.stereo.getChannelCount(), 0);
        EXPECT_EQ (stretch.configuredOf (pair).getChannelCount(), 1);
    }
}

TEST (TrackStretchPrepare, APreparedTrackPreparesForASampleWithoutTheTrackLock)
{
    Rig rig;
    KVTest::TempFolder temp;
    ASSERT_TRUE (rig.load (writeWav (temp / "loop.wav", 22050, 2,
                                     [] (int64_t i, int) { return 0.25f * (float)std::sin (0.05 * (double)i); })));

    std::atomic<bool> held{ false }, prepared{ false }, gaveUp{ false };
    std::thread render (
        [&]
        {
            const std::scoped_lock<KVRecursiveMutex> sl (rig.track.getLock());
            held = true;
            gaveUp = !KVTest::waitUntil ([&] { return prepared.load(); });
        });
    while (!held)
        std::this_thread::yield();

    // The stereo sample's stretchers stand; a mono one's are added beside them.
    rig.track.prepareStretchers();
    rig.track.prepareStretchers (1);
    prepared = true;
    render.join();
    EXPECT_FALSE (gaveUp) << "the prepare waited for the lock the render holds";
    EXPECT_TRUE (rig.track.getStretch().isPreparedFor (sampleRate, 1));
}

/*
 * Checks the transport's arithmetic and notifications by calling its setters directly, without an
 * audio device. The fixture attaches a listener that logs each callback as text, so a test can
 * compare which events came, how many and in what order. Most expected numbers follow from the
 * starting state of 120 BPM, 44100 Hz, eighth-note steps and sync to host. Many cases come in
 * pairs: when free-running the playhead moves its own positions, when synced it leaves them to the
 * host. One test adds a thread that plays the render's part, and the last two check the defaults
 * of the underlying data types.
 */
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "tests/support/PlayheadTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Flags are logged as 0 or 1. A range is logged without its values, so tests read those from the
// playhead.
struct Events : KVPlayhead::Listener
{
    void syncToHostChanged (bool v) override { log.push_back ("sync " + std::to_string (v)); }
    void performanceModeChanged (bool v) override { log.push_back ("performance " + std::to_string (v)); }
    void transportChanged (bool v) override { log.push_back ("transport " + std::to_string (v)); }
    // The tempo is cut to a whole number, so 120.9 would be logged as "tempo 120".
    void tempoChanged (double v) override { log.push_back ("tempo " + std::to_string ((int)v)); }
    void quantizationChanged (KVQuantization q) override
    {
        log.push_back ("quantization " + std::to_string (kvIndex (q)));
    }
    void rangeChanged (const juce::Range<double>&) override { log.push_back ("range"); }
    std::vector<std::string> log;
};

struct Transport : ::testing::Test
{
    Transport()
    {
        playhead.getListeners().add (&events);
        // The lengths are worked out before a test reads them. This must log nothing, as some
        // tests expect an empty log without clearing it first.
        playhead.updateLengths();
    }
    // `events` is declared after the playhead and so destroyed before it; removing it here keeps
    // the playhead from holding a dangling listener.
    ~Transport() override { playhead.getListeners().remove (&events); }

    // Declared before the playhead because the playhead's constructor takes it.
    juce::CriticalSection callbackLock;
    KVPlayhead playhead{ callbackLock };
    Events events;
};
} // namespace

TEST_F (Transport, DerivesLengthsInSamples)
{
    // At 120 BPM a bar lasts 240 / 120 = 2 seconds, or 88200 samples. A beat is a quarter of that,
    // a step an eighth, and the loop is 16 steps, or two bars.
    EXPECT_DOUBLE_EQ (playhead.getBarLength(), 88200.0);
    EXPECT_DOUBLE_EQ (playhead.getBeatLength(), 22050.0);
    EXPECT_EQ (playhead.getStepLength(), 11025);
    EXPECT_EQ (playhead.getLoopLength(), 176400);
    EXPECT_EQ (playhead.getRangeLength(), 176400);

    // A range is given in fractions of the loop: 0.25 * 176400 = 44100 and 0.75 * 176400 = 132300.
    playhead.setRange ({ 0.25, 0.75 }, true);
    EXPECT_EQ (playhead.getRangeStart(), 44100);
    EXPECT_EQ (playhead.getRangeEnd(), 132300);
    EXPECT_EQ (playhead.getRangeLength(), 88200);
}

TEST_F (Transport, LengthsFloorFractionalSamples)
{
    // The rate is written straight into the field, which by itself updates no length; the tempo
    // change that follows does.
    KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::sampleRate) = 48000.0;
    playhead.setTempo (97.0, true);
    EXPECT_EQ (playhead.getStepLength(), (int64_t)std::floor (240.0 / 97.0 * 48000.0 * 0.125));
    // The loop is floored once, from the exact length, not built from floored steps: 16 * 14845.36
    // gives 237525, while 16 * 14845 would give 237520.
    EXPECT_EQ (playhead.getLoopLength(), (int64_t)std::floor (16.0 * 240.0 / 97.0 * 48000.0 * 0.125));
}

TEST_F (Transport, SameValuesChangeNothingAndNotifyNobody)
{
    // Each value equals the one the playhead starts with, so no setter may notify, even where
    // notification is asked for.
    playhead.setTempo (120.0, true);
    playhead.setQuantization (KVQuantization::eighth);
    playhead.setRange ({ 0.0, 1.0 }, true);
    playhead.setSyncToHost (true);
    playhead.setPerformanceMode (false);
    EXPECT_TRUE (events.log.empty());
}

// A setting the render applies at its next block is heard by the message thread's listeners before
// the setter returns, as when no block renders and the caller applies it itself: an editor never
// lags its own edit (a SYNC click arms the space key before the next key can come).
TEST_F (Transport, ASettingAppliedByTheRenderIsHeardBeforeTheSetterReturns)
{
    KVBlockHandover handover (callbackLock);
    playhead.setHandover (&handover);
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    // Stands in for the audio thread: once per block it takes the callback lock and runs what the
    // setters have handed over.
    std::thread render (
        [&]
        {
            while (!stop)
            {
                {
                    // The lock has a scope of its own so that it is free during the sleep, when
                    // the message thread may need it.
                    const juce::ScopedLock sl (callbackLock);
                    handover.runPending();
                }
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); // a block's pace
            }
        });
    // Without this wait the setter could run before the handover counts as rendering, and the test
    // would not exercise the path through the render thread.
    ASSERT_TRUE (KVTest::waitUntil ([&] { return blocks.load() > 0 && handover.rendering(); }));

    playhead.setSyncToHost (false);
    EXPECT_EQ (events.log, std::vector<std::string>{ "sync 0" });

    // The order matters: the thread uses the handover and must end first, and the playhead must
    // let go of it before this local object is destroyed.
    stop = true;
    render.join();
    playhead.setHandover (nullptr);
}

TEST_F (Transport, FreeRunningTempoChangeKeepsThePlaceInTheBar)
{
    // Halving the tempo doubles every length, so the positions double too: 88200 becomes 176400
    // and 1001 becomes 2002, the same musical place.
    playhead.setSyncToHost (false);
    playhead.moveLoopTo (88200);
    playhead.setHostPosition (1001);
    playhead.setTempo (60.0, true);
    EXPECT_EQ (playhead.getLoopPosition(), 176400);
    EXPECT_EQ (playhead.getPosition(), 2002);
    EXPECT_EQ (playhead.getLoopLength(), 352800);
}

TEST_F (Transport, FreeRunningTempoRampKeepsThePlaceInTheBar)
{
    // A new tempo every block, up and back down: the loop position comes back to where it was.
    playhead.setSyncToHost (false);
    playhead.moveLoopTo (88200);
    // The tempo climbs from 120 to 150 in steps of 0.015 and returns the same way. Dropping even a
    // small part of a sample at each of the 4000 changes would add up to far more than the one
    // sample allowed below.
    for (int b = 0; b <= 4000; ++b)
        playhead.setTempo (120.0 + 30.0 * (b < 2000 ? b : 4000 - b) / 2000.0, true);
    EXPECT_EQ (playhead.getTempo(), 120.0);
    EXPECT_NEAR ((double)playhead.getLoopPosition(), 88200.0, 1.0);
}

TEST_F (Transport, SyncedTempoChangeLeavesPositionsToTheHost)
{
    playhead.moveLoopTo (88200);
    // While synced and rendering, the loop position is not scaled. The playhead only flags that a
    // resync is wanted.
    playhead.setRenderPlaying (true);
    playhead.setTempo (60.0, true);
    EXPECT_EQ (playhead.getLoopPosition(), 88200);
    EXPECT_TRUE (playhead.wantsTempoResync());
}

TEST_F (Transport, FreeRunningQuantizationChangeScalesPositions)
{
    playhead.setSyncToHost (false);
    // Odd values show the rounding when the step halves: 88201 / 2 floors to 44100, 3 / 2 to 1 and
    // 11025 / 2 to 5512.
    playhead.moveLoopTo (88201);
    KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::expectedPosition) = 3;
    playhead.setQuantization (KVQuantization::sixteenth);
    EXPECT_EQ (playhead.getLoopPosition(), 44100);
    EXPECT_EQ (playhead.getExpectedPosition(), 1);
    EXPECT_EQ (playhead.getStepLength(), 5512);
    EXPECT_FALSE (playhead.wantsQuantizationResync());
}

TEST_F (Transport, RangeResyncFollowsThePosition)
{
    playhead.setRenderPlaying (true);
    playhead.moveLoopTo (10000);
    // This range starts at sample 88200, so position 10000 lies outside it and a resync is wanted.
    // The next range, 0 to 88200, holds the position and takes the request back. The false
    // argument keeps both changes out of the log.
    playhead.setRange ({ 0.5, 1.0 }, false);
    EXPECT_TRUE (playhead.wantsRangeResync());
    playhead.setRange ({ 0.0, 0.5 }, false);
    EXPECT_FALSE (playhead.wantsRangeResync());
    EXPECT_TRUE (events.log.empty());

    playhead.setRenderPlaying (false);
    // The position is outside the range again, but with the render stopped there is nothing to
    // resync.
    playhead.setRange ({ 0.5, 1.0 }, true);
    EXPECT_FALSE (playhead.wantsRangeResync());
    EXPECT_EQ (events.log, std::vector<std::string>{ "range" });
}

TEST_F (Transport, StartingFreeRunningRestartsAtTheRangeStartEvenWhenRunning)
{
    playhead.setRange ({ 0.25, 1.0 }, false);
    playhead.setSyncToHost (false);
    playhead.setPlaying (true);
    playhead.setHostPosition (500);
    playhead.moveLoopTo (90000);
    // Starting while already playing moves the positions back, to 0 and to 0.25 * 176400 = 44100,
    // yet logs no second "transport 1".
    playhead.setPlaying (true);
    EXPECT_EQ (playhead.getPosition(), 0);
    EXPECT_EQ (playhead.getLoopPosition(), 44100);
    EXPECT_EQ (events.log, (std::vector<std::string>{ "sync 0", "transport 1" }));
}

TEST_F (Transport, StartingSyncedLeavesPositionsToTheHost)
{
    playhead.setHostPosition (500);
    playhead.setPlaying (true);
    EXPECT_EQ (playhead.getPosition(), 500);
}

TEST_F (Transport, FollowsTheHostsPositionBeatsAndPlayState)
{
    playhead.setHostPosition (1000);
    // The next block is expected at the current position plus the block's length: 1000 + 480.
    playhead.expectNextAfter (480);
    EXPECT_EQ (playhead.getExpectedPosition(), 1480);

    // A host counting in beats moves the expected position with a tempo change, rounded down.
    playhead.setTempo (90.0, true);
    // The second argument is the tempo in which the old expectation was counted. Going from 120 to
    // 90 scales it to 1480 * 120 / 90 = 1973.3, floored to 1973. The next call passes the current
    // tempo, so the factor is 1 and nothing moves.
    playhead.followHostBeats (2000, 120.0);
    EXPECT_EQ (playhead.getPosition(), 2000);
    EXPECT_EQ (playhead.getExpectedPosition(), (int64_t)std::floor (1480.0 * 120.0 / 90.0));
    playhead.followHostBeats (2100, 90.0);
    EXPECT_EQ (playhead.getExpectedPosition(), (int64_t)std::floor (1480.0 * 120.0 / 90.0));

    // The tempo change above was logged, so the log is emptied before the play state is checked.
    events.log.clear();
    playhead.followHostPlaying (true);
    // Repeating the same state must not notify again.
    playhead.followHostPlaying (true);
    EXPECT_TRUE (playhead.isPlaying());
    EXPECT_TRUE (playhead.readSettings().playing);
    EXPECT_EQ (events.log, std::vector<std::string>{ "transport 1" });
}

TEST_F (Transport, RewindsToTheRangeStart)
{
    playhead.setRange ({ 0.5, 1.0 }, false);
    playhead.setHostPosition (700);
    playhead.expectNextAfter (100);
    playhead.moveLoopTo (90000);
    playhead.rewind();
    EXPECT_EQ (playhead.getPosition(), 0);
    EXPECT_EQ (playhead.getExpectedPosition(), 0);
    EXPECT_EQ (playhead.getLoopPosition(), playhead.getRangeStart());
    // Guards the line above: if the range start were 0, a rewind that ignored the range would pass
    // too.
    EXPECT_GT (playhead.getRangeStart(), 0);
}

TEST_F (Transport, EnteringPerformanceModeStopsTheTransportFirst)
{
    playhead.setPlaying (true);
    // Drops the start event, so the log shows only what entering the mode causes: the stop has to
    // come before the mode change.
    events.log.clear();
    playhead.setPerformanceMode (true);
    EXPECT_EQ (events.log, (std::vector<std::string>{ "transport 0", "performance 1" }));
    EXPECT_FALSE (playhead.isPlaying());
}

TEST_F (Transport, SettersClampValuesFromDocumentsAndMidi)
{
    // A code past the last quantization lands on the finest one, where a step is 88200 / 32 =
    // 2756.25, floored to 2756.
    playhead.setQuantization (kvCode<KVQuantization> (200));
    EXPECT_EQ (playhead.getQuantization(), KVQuantization::thirtySecond);
    EXPECT_EQ (playhead.getStepLength(), 2756);

    // NaN, zero, negative and infinite tempos are ignored rather than clamped, so the tempo stays
    // at 120.
    playhead.setTempo (std::numeric_limits<double>::quiet_NaN(), true);
    playhead.setTempo (0.0, true);
    playhead.setTempo (-4.0, true);
    playhead.setTempo (std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ (playhead.getTempo(), 120.0);

    // A host's or an undo step's tempo beyond the tempo control's range runs at its bound, and
    // lengths stay sample counts of this world (not 1.3e306 samples).
    for (const auto& [given, taken] : { std::pair{ 1.0e-300, 10.0 }, std::pair{ 9.99, 10.0 },
                                        std::pair{ 1.0e300, 999.0 }, std::pair{ 999.5, 999.0 } })
    {
        playhead.setTempo (given, true);
        EXPECT_EQ (playhead.getTempo(), taken) << given;
        EXPECT_EQ (playhead.readSettings().tempo, taken) << given;
        // At the lower bound of 10 BPM a bar is 24 seconds and a thirty-second step 33075 samples,
        // which makes a loop of 529200.
        EXPECT_EQ (playhead.getLoopLength(), (int64_t)std::floor (16.0 * (240.0 / taken * 44100.0 * 0.03125))) << given;
    }

    playhead.setRange ({ -1.0, 3.0 }, true);
    EXPECT_EQ (playhead.getRange(), juce::Range<double> (0.0, 1.0));
    // A NaN at one end rejects the whole range; the valid end of 0.5 is not taken over either.
    playhead.setRange ({ std::nan (""), 0.5 }, true);
    EXPECT_EQ (playhead.getRange(), juce::Range<double> (0.0, 1.0));
}

TEST (KVPlayheadTrackBase, ANewMapHoldsTheDefaults)
{
    const KVPlayheadTrackBase map;
    // Pins the size of a slice, so that an added or widened field does not go unnoticed.
    EXPECT_EQ (sizeof (KVPlayheadTrackBase::Slice), 6u);
    EXPECT_EQ (map.sliceCount, 16);
    // The enum's index selects the entry of the table, so this also fails if the two fall out of
    // step.
    EXPECT_EQ (KVGlobal::sliceCounts[(size_t)kvIndex (map.slicerMode)], 16);
    EXPECT_EQ (KVGlobal::trackFactors[(size_t)kvIndex (map.trackFactor)], 0.5);
    EXPECT_EQ (map.segmentCount, 2);
    EXPECT_EQ (map.offsetRange, 16);
    EXPECT_EQ (map.volume, 90);
    EXPECT_EQ (map.pan, 0);
    EXPECT_EQ (map.pitchScale, 4);

    // All 64 slices are checked although only 16 are in use, so that a larger slice count finds
    // valid entries. By default each slice plays itself.
    for (int i = 0; i < 64; ++i)
    {
        const auto& s = map.slices[(size_t)i];
        EXPECT_EQ (s.index, i);
        EXPECT_EQ (s.target, i);
        EXPECT_FALSE (s.reverse);
        EXPECT_EQ (s.density, 0);
        EXPECT_EQ (s.volume, 90);
        EXPECT_EQ (s.pitch, 0);
    }
}

TEST (KVPlayheadBase, StartsStoppedWithSixTrackMaps)
{
    const KVPlayheadBase base;
    EXPECT_EQ (base.getMaps().size(), 6u);
    // Lengths are 0 until they are first worked out, which the fixture above does with
    // updateLengths().
    EXPECT_EQ (base.getLoopLength(), 0);
    EXPECT_TRUE (base.isSyncedToHost());
    EXPECT_FALSE (base.isPlaying());
    EXPECT_EQ (base.getQuantization(), KVQuantization::eighth);
    // 0.0625 is 1 / 16, one step of the 16-step loop.
    EXPECT_DOUBLE_EQ (base.getRangeGrid(), 0.0625);
}

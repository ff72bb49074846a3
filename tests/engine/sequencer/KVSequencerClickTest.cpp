// No clicks where nothing should click: at every transport and engine event the largest
// sample-to-sample step of every bus stays within twice the largest step of the material itself.
#include "engine/track/KVTrack.h"
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/PlayheadTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
/** A smooth stereo loop (two partials, no noise), so any discontinuity the engine adds stands out. */
juce::File writeSmoothLoop (const juce::File& folder, const juce::String& name, double hz, double seconds)
{
    const auto file = folder.getChildFile (name + ".wav");
    const auto frames = (int)(seconds * 44100.0);
    juce::AudioBuffer<float> audio (2, frames);

    // Whole periods over the loop, so the loop itself wraps without an edge.
    const auto cycles = std::round (hz * seconds);
    for (int i = 0; i < frames; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * cycles * i / frames;
        audio.setSample (0, i, (float)(0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase + 1.0)));
        audio.setSample (1, i, (float)(0.25 * std::sin (phase + 0.3) + 0.1 * std::sin (3.0 * phase)));
    }

    return KVTest::writeWav (file, audio, 44100.0, 24, frames);
}

enum class Event
{
    start,
    primedStart, // after a stop long enough to prime every track
    stop,
    loopEnd,
    sampleChange,
    tempoResync,
    tempoRamp,    // a new tempo every block, as a host's automation
    syncedRamp,   // the same while following the host's position
    positionJump, // free-running: the loop position carries on
    hostJump,     // following the host: the loop position jumps with it
    cycleJump,    // following a host that reports its loop cycle and jumps back at its end
    hostStop,     // following a host that returns to its start as it stops
    effectsSwitch
};

struct ClickCase
{
    const char* label;
    Event event;
    double fileSeconds; // 4 s plays at ratio 1 at 120 bpm, 2 s at ratio 2
    int block;
};

class SequencerClickTest : public SequencerRenderTest, public ::testing::WithParamInterface<ClickCase>
{
};
} // namespace

TEST_P (SequencerClickTest, NoStepBeyondTwiceTheMaterialsOwn)
{
    const auto c = GetParam();
    auto h = makeHarness ({});
    const auto loopFile = writeSmoothLoop (temp.get(), "smooth", 110.0, c.fileSeconds);
    const auto otherFile = writeSmoothLoop (temp.get(), "other", 165.0, c.fileSeconds);

    for (int t : { 0, 3 })
    {
        ASSERT_TRUE (h->loadSample (t, loopFile));
        h->track (t).setTrackFactor (KVTrackFactor::x2); // the whole file is the loop
        h->track (t).setVolume (100);
    }
    h->getSequencer().setPolyMode (true, false);
    for (auto& row : KVSequencerModelTestAccess::pattern (h->getSequencer()))
        (*row)[0] = (*row)[3] = true;

    // The material's own largest step at the bus, measured while nothing happens.
    h->setPlaying (true);
    Recording warm;
    record (*h, warm, 44100, c.block);
    const auto own = largestStep (warm.bus (0), 22050, 44100);
    ASSERT_GT (own, 0.001f);

    Recording rec;
    size_t at = 0; // where the event happens in `rec`

    switch (c.event)
    {
        case Event::start:
            h->setPlaying (false);
            record (*h, rec, 2 * c.block, c.block);
            at = rec.main[0].size();
            h->setPlaying (true);
            break;
        case Event::primedStart:
            h->setPlaying (false);
            record (*h, rec, 17920, c.block);
            at = rec.main[0].size();
            h->setPlaying (true);
            break;
        case Event::stop:
            at = 0;
            h->setPlaying (false);
            break;
        case Event::loopEnd:
        {
            const auto toEnd = (int)(h->getPlayhead().getRangeEnd() - h->getPlayhead().getLoopPosition());
            record (*h, rec, toEnd - toEnd % c.block, c.block);
            at = (size_t)toEnd;
            break;
        }
        case Event::sampleChange:
            h->track (0).getAudioFile().loadFromFile (vek::File (otherFile), false);
            KVTest::runMessageLoopUntil ([&] { return !h->track (0).getAudioFile().isLoading(); });
            break;
        case Event::tempoResync:
            h->getPlayhead().setTempo (127.0, true);
            break;
        case Event::tempoRamp:
            break;
        case Event::syncedRamp:
            KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
            break;
        case Event::positionJump:
            h->getPlayhead().advancePosition (30000);
            break;
        case Event::hostJump:
            KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
            h->getPlayhead().advancePosition (30000);
            break;
        case Event::cycleJump:
            KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
            h->getPlayhead().setHostCycle (h->getPlayhead().getPosition() - 30000,
                                           h->getPlayhead().getPosition() + 8000);
            at = 8000;
            break;
        case Event::hostStop:
            KVPlayheadTestAccess::field (h->getPlayhead(), &KVPlayheadTestAccess::syncToHost) = true;
            h->setPlaying (false);
            h->getPlayhead().setHostPosition (h->getPlayhead().getPosition() - 30000);
            break;
        case Event::effectsSwitch:
            h->getSequencer().setApplyEffectsInCueMode (false);
            h->getSequencer().setCueFlag (1, true);
            break;
    }

    if (c.event == Event::tempoRamp || c.event == Event::syncedRamp)
        for (int b = 0; b < 16384 / c.block; ++b)
        {
            h->getPlayhead().setTempo (120.0 + 0.01 * b * c.block / 64, true);
            record (*h, rec, c.block, c.block);
        }
    else if (c.event == Event::cycleJump)
        for (int done = 0; done < 16384; done += c.block)
        {
            auto& ph = h->getPlayhead();
            if (ph.getPosition() >= ph.getHostCycleEnd()) // the host jumps at its next block
                ph.setHostPosition (ph.getHostCycleStart() + (ph.getPosition() - ph.getHostCycleEnd()));
            record (*h, rec, c.block, c.block);
        }
    else
        record (*h, rec, 16384, c.block);

    // The stop fades over its block and a start fades in over 16 samples: the allowed edges.
    const auto starts = c.event == Event::start || c.event == Event::primedStart;
    const auto from = starts ? at + 16 : (at > 256 ? at - 256 : 0);

    for (int t : { 0, 3 })
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& bus = rec.bus (t, (int)ch);
            EXPECT_LE (largestStep (bus, from, at + 8192), 2.0f * own)
                << c.label << ": track " << t + 1 << " channel " << ch;
        }

    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_LE (largestStep (rec.main[ch], from, at + 8192), 4.0f * own) << c.label << ": main";
}

INSTANTIATE_TEST_SUITE_P (Events, SequencerClickTest,
                          ::testing::Values (ClickCase{ "start", Event::start, 4.0, 512 },
                                             ClickCase{ "primedStart", Event::primedStart, 4.0, 512 },
                                             ClickCase{ "stop", Event::stop, 4.0, 512 },
                                             ClickCase{ "hostStop", Event::hostStop, 4.0, 512 },
                                             ClickCase{ "cycleJump", Event::cycleJump, 4.0, 64 },
                                             ClickCase{ "cycleJumpRatio2", Event::cycleJump, 2.0, 512 },
                                             ClickCase{ "loopEnd", Event::loopEnd, 4.0, 512 },
                                             ClickCase{ "loopEndRatio2", Event::loopEnd, 2.0, 64 },
                                             ClickCase{ "sampleChange", Event::sampleChange, 4.0, 512 },
                                             ClickCase{ "tempoResync", Event::tempoResync, 4.0, 256 },
                                             ClickCase{ "tempoRamp", Event::tempoRamp, 4.0, 64 },
                                             ClickCase{ "syncedTempoRamp", Event::syncedRamp, 4.0, 64 },
                                             ClickCase{ "positionJump", Event::positionJump, 4.0, 512 },
                                             ClickCase{ "positionJumpRatio2", Event::positionJump, 2.0, 512 },
                                             ClickCase{ "effectsSwitch", Event::effectsSwitch, 4.0, 128 }),
                          [] (const auto& info) { return std::string (info.param.label); });

// Re-seating a stretched track in the middle of its file: the stretcher continues the material
// before the play position instead of starting after silence, which would read as a hit.
INSTANTIATE_TEST_SUITE_P (MidFileReseats, SequencerClickTest,
                          ::testing::Values (ClickCase{ "hostJumpRatio2", Event::hostJump, 2.0, 512 },
                                             ClickCase{ "tempoResyncRatio2", Event::tempoResync, 2.0, 512 },
                                             ClickCase{ "tempoRampRatio2", Event::tempoRamp, 2.0, 256 },
                                             ClickCase{ "syncedTempoRampRatio2", Event::syncedRamp, 2.0, 256 },
                                             ClickCase{ "sampleChangeRatio2", Event::sampleChange, 2.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

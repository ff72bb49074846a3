// A hit just after the track seats its stretcher sounds on time and at its level: playback that
// starts just before it, and a new sample whose hit follows the handover closely.
#include "engine/track/KVTrack.h"
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int frameSize = 4096; // of the track's stretcher at 44.1 kHz

/** Frame i of a 110 Hz sine under, from `hitAt` on, a kick (a sine sweeping down to
    48 Hz that rises over half a millisecond) far louder than it. */
float material (int i, int64_t hitAt)
{
    const auto t = (double)(i - hitAt) / rate;
    const auto hit = i >= hitAt ? 0.8 * juce::jmin (1.0, t / 0.0005) * std::exp (-t / 0.12)
                                      * std::sin (2.0 * pi * (48.0 * t + 110.0 * 0.025 * (1.0 - std::exp (-t / 0.025))))
                                : 0.0;
    return (float)(0.1 * std::sin (2.0 * pi * 110.0 * i / rate) + hit);
}

juce::File writeMaterial (const juce::File& folder, const juce::String& name, double seconds, int64_t hitAt)
{
    const auto file = folder.getChildFile (name + ".wav");
    const auto frames = (int)std::round (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, material (i, hitAt));
    return KVTest::writeWav (file, audio, rate, 32, frames);
}

struct SeatCase
{
    const char* label;
    double fileSeconds; // of the 4 s loop at 120 bpm: 4 s is ratio 1, 2 s ratio 2, 8 s ratio 0.5
};

class SequencerSeatHit : public SequencerRenderTest, public ::testing::WithParamInterface<SeatCase>
{
protected:
    /** A harness whose track 0 plays `file` as its whole loop, every step on. */
    std::unique_ptr<KVRenderHarness> playing (const juce::File& file)
    {
        auto h = makeHarness ({});
        EXPECT_TRUE (h->loadSample (0, file));
        playWholeFile (*h, 0);
        h->setPlaying (true);
        return h;
    }

    /** The track's own gain at `ratio`, measured on the sine alone (the hits' figures leave it out). */
    double trackGain (double ratio)
    {
        const auto file = writeMaterial (temp.get(), "sine", 4.0 / ratio, std::numeric_limits<int>::max());
        auto h = playing (file);
        Recording rec;
        record (*h, rec, (int)(0.5 * rate), 512);
        return KVStretchTest::sineAmplitude (rec.bus (0, 0), (int)(0.2 * rate), (int)(0.25 * rate), 110.0) / 0.1;
    }

    /** As the stretcher's own tests measure a hit: its onset (where the level climbs half way to
        its peak) within 2 ms of where the transport plays it, its first 15 ms no more than 3 dB
        below the file's, its peak no more than 1 dB above, with the track's gain `g` taken out. */
    static void expectHit (const std::vector<float>& out, int64_t hitFrame, double ratio, double g,
                           const std::string& what)
    {
        std::vector<float> file ((size_t)hitFrame + (size_t)rate);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = material ((int)i, hitFrame);
        const auto expected = (int)std::lround ((double)hitFrame * ratio);
        const auto in = KVStretchTest::measureHit (file, (int)hitFrame);
        auto o = KVStretchTest::measureHit (out, expected);
        o.energy /= g * g;
        o.peak /= g;
        const auto late = (o.onset - expected - (in.onset - (double)hitFrame) * ratio) / rate;
        EXPECT_LE (std::abs (late), 0.002) << what << ": onset off by " << 1000.0 * late << " ms";
        EXPECT_GE (10.0 * std::log10 (o.energy / in.energy), -3.0) << what;
        EXPECT_LE (20.0 * std::log10 (o.peak / in.peak), 1.0) << what;
    }
};
} // namespace

TEST_P (SequencerSeatHit, PlaybackStartingJustBeforeAHitPlaysItOnTime)
{
    const auto c = GetParam();
    const auto ratio = 4.0 / c.fileSeconds;
    const auto gain = trackGain (ratio);
    for (int eighths : { 0, 1, 2, 4, 6 })
    {
        const auto hitFrame = (int64_t)(eighths * frameSize / 8);
        const auto file = writeMaterial (temp.get(), "start" + juce::String (eighths), c.fileSeconds, hitFrame);
        auto h = playing (file);
        Recording rec;
        record (*h, rec, (int)((double)(hitFrame + frameSize) * ratio), 512);
        expectHit (rec.bus (0, 0), hitFrame, ratio, gain, std::string (c.label) + ", hit " + std::to_string (hitFrame));
    }
}

TEST_P (SequencerSeatHit, NewSampleWithAHitJustAfterTheHandoverPlaysItOnTime)
{
    const auto c = GetParam();
    const auto ratio = 4.0 / c.fileSeconds;
    const auto gain = trackGain (ratio);
    const int changeAt = 17 * 512 * 3;
    // The staged change seats the new take a hop less a crossfade after it: the old take plays
    // up to there, and the new one fades in over the crossfade from there.
    const int handover = changeAt + frameSize / 4 - KVTrack::crossfadeLength;
    const auto old = writeMaterial (temp.get(), "old", c.fileSeconds, std::numeric_limits<int>::max());
    for (int eighths : { 0, 1, 2, 4, 6 })
    {
        const auto hitFrame = (int64_t)std::ceil (handover / ratio) + eighths * frameSize / 8;
        const auto file = writeMaterial (temp.get(), "new" + juce::String (eighths), c.fileSeconds, hitFrame);
        auto h = playing (old);
        Recording rec;
        record (*h, rec, changeAt, 512);
        auto& track = h->track (0);
        track.getAudioFile().loadFromFile (vek::File (file), false);
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !track.getAudioFile().isLoading(); }));
        record (*h, rec, (int)((double)(hitFrame + frameSize) * ratio) - changeAt, 512);
        expectHit (rec.bus (0, 0), hitFrame, ratio, gain, std::string (c.label) + ", hit " + std::to_string (hitFrame));
    }
}

INSTANTIATE_TEST_SUITE_P (Ratios, SequencerSeatHit,
                          ::testing::Values (SeatCase{ "ratio1", 4.0 }, SeatCase{ "ratio2", 2.0 },
                                             SeatCase{ "ratio05", 8.0 }),
                          [] (const auto& info) { return std::string (info.param.label); });

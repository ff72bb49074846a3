// A sample installed while the transport plays: the new material enters on the transport's time,
// the handover does not click or drop out, every host block size renders the same samples, and the
// render allocates nothing.
#include "engine/track/KVTrack.h"
#include "tests/engine/loading/AudioFileTestAccess.h"
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HighPass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
constexpr double fileRate = 44100.0;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int commonBlock = 17 * 512; // a block edge for hosts at 17, 64 and 512 samples

/** Channel c of frame i of a smooth sine of whole periods over the file, with, from frame `hitAt` on
    (if any), a decaying 1 kHz burst far louder than the sine. */
float material (int i, int c, double hz, double seconds, int64_t hitAt)
{
    const auto cycles = std::round (hz * seconds);
    const auto phase = 2.0 * pi * cycles * i / std::round (seconds * fileRate);
    auto hit = 0.0;
    if (hitAt >= 0 && i >= hitAt)
    {
        const auto t = (double)(i - hitAt) / fileRate;
        hit = 0.9 * std::sin (2.0 * pi * 1000.0 * t) * std::exp (-t / 0.02);
    }
    return (float)(c == 0 ? 0.25 * std::sin (phase) + hit : 0.2 * std::sin (phase + 0.4) + hit);
}

juce::File writeMaterial (const juce::File& folder, const juce::String& name, double hz, double seconds,
                          int64_t hitAt = -1)
{
    const auto file = folder.getChildFile (name + ".wav");
    const auto frames = (int)std::round (seconds * fileRate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, material (i, c, hz, seconds, hitAt));

    return KVTest::writeWav (file, audio, fileRate, 32, frames);
}

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double)v[i] * v[i];
    return std::sqrt (sum / (double)juce::jmax ((size_t)1, to - from));
}

/** Amplitude of a sine of `hz` within [from, from + length), Hann-windowed. */
double sineAmplitude (const std::vector<float>& v, size_t from, int length, double hz, double rate)
{
    std::complex<double> sum;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        sum += w * (double)v[from + (size_t)i] * std::polar (1.0, -2.0 * pi * hz * (double)(from + (size_t)i) / rate);
    }
    return 4.0 * std::abs (sum) / length;
}

int64_t firstAbove (const std::vector<float>& v, size_t from, float threshold)
{
    for (auto i = from; i < v.size(); ++i)
        if (std::abs (v[i]) > threshold)
            return (int64_t)i;
    return -1;
}

struct ChangeCase
{
    const char* label;
    double hostRate;
    double fileSeconds; // 4 s fills the 4 s loop at 120 bpm: ratio 1 at 44.1 kHz; 2 s: ratio 2
};

class SequencerSampleChange : public SequencerRenderTest, public ::testing::WithParamInterface<ChangeCase>
{
};
} // namespace

TEST_P (SequencerSampleChange, NewMaterialEntersOnTimeWithoutAClickAtAnyBlockSize)
{
    const auto c = GetParam();
    const auto ratio = 4.0 * c.hostRate / (c.fileSeconds * fileRate); // host samples per file frame
    const auto changeAt = (size_t)(commonBlock * (int)std::ceil (0.5 * c.hostRate / commonBlock));
    // The new take's hit comes 200 ms of transport after the change, beyond the input a seat looks
    // ahead through.
    const auto hitFrame = (int64_t)std::ceil (((double)changeAt + 0.2 * c.hostRate) / ratio);
    const auto oldFile = writeMaterial (temp.get(), "old", 110.0, c.fileSeconds);
    const auto newFile = writeMaterial (temp.get(), "new", 165.0, c.fileSeconds, hitFrame);
    const auto total = (int)changeAt + (int)(0.3 * c.hostRate);

    std::vector<Recording> renders;
    for (int block : { 512, 64, 17 })
    {
        KVRenderHarness::Format format;
        format.sampleRate = c.hostRate;
        auto h = makeHarness ({}, format);
        ASSERT_TRUE (h->loadSample (0, oldFile));
        auto& track = h->track (0);
        playWholeFile (*h, 0);

        h->setPlaying (true);
        Recording rec;
        record (*h, rec, (int)changeAt, block);
        ASSERT_EQ (h->getPlayhead().getLoopPosition(), (int64_t)changeAt) << "the transport starts at the loop start";

        track.getAudioFile().loadFromFile (vek::File (newFile), false);
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !track.getAudioFile().isLoading(); }));

        // The recording's own storage is made before counting.
        for (auto& channel : rec.main)
            channel.reserve ((size_t)total);
        for (auto& bus : rec.tracks)
            for (auto& channel : bus)
                channel.reserve ((size_t)total);
        rec.meters.reserve ((size_t)(total / block + 2));

        {
            KVTest::AllocationCounter counter;
            record (*h, rec, total - (int)changeAt, block);
            EXPECT_EQ (counter.count(), 0u) << c.label << ", blocks of " << block;
        }
        EXPECT_DOUBLE_EQ (track.getStretchRatio(), ratio);
        renders.push_back (std::move (rec));
    }

    // The new take played from the start: where the stretcher itself puts its hit.
    int64_t reference = -1;
    {
        KVRenderHarness::Format format;
        format.sampleRate = c.hostRate;
        auto h = makeHarness ({}, format);
        ASSERT_TRUE (h->loadSample (0, newFile));
        playWholeFile (*h, 0);
        h->setPlaying (true);
        Recording rec;
        record (*h, rec, total, 512);
        reference = firstAbove (rec.bus (0, 0), changeAt, 0.5f);
    }

    const auto& out = renders[0].bus (0, 0);
    ASSERT_EQ (out.size(), (size_t)total);

    // Any cut of the host blocks renders the same samples, the handover included.
    for (size_t r = 1; r < renders.size(); ++r)
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE (renders[r].bus (0, t) == renders[0].bus (0, t))
                << c.label << ": render " << r << " channel " << t;

    // Timing: the hit sounds where the transport plays its file frame. The level is crossed within
    // the burst's first period, which keeps its pitch: that offset is the file's in seconds. The
    // handover adds nothing to where the stretcher itself places the hit (within 1 ms of the take
    // played from the start); that lies within the stretcher's own hit timing of the ideal.
    auto crossing = hitFrame;
    while (std::abs (material ((int)crossing, 0, 165.0, c.fileSeconds, hitFrame)) <= 0.5f)
        ++crossing;
    const auto expected = (double)hitFrame * ratio + (double)(crossing - hitFrame) / fileRate * c.hostRate;
    const auto onset = firstAbove (out, changeAt, 0.5f);
    ASSERT_GE (onset, 0) << c.label;
    ASSERT_GE (reference, 0) << c.label;
    EXPECT_LE (std::abs (onset - reference), (int64_t)(0.001 * c.hostRate))
        << c.label << ": onset " << onset << ", from the start " << reference << ", expected " << expected;
    EXPECT_LT (std::abs ((double)onset - expected), 0.005 * c.hostRate) << c.label << ": onset " << onset;

    // Level and pitch: the old take plays on up to the handover (no gap), the new one after it.
    const auto handoverBy = changeAt + (size_t)(0.025 * c.hostRate); // a hop at most
    const auto window = (int)(0.04 * c.hostRate);
    const auto beforeHit = (size_t)expected - (size_t)(0.005 * c.hostRate);
    const auto oldLevel = rms (out, changeAt - (size_t)window, changeAt);
    EXPECT_NEAR (20.0 * std::log10 (rms (out, changeAt, handoverBy) / oldLevel), 0.0, 1.0) << c.label;
    EXPECT_NEAR (20.0 * std::log10 (rms (out, handoverBy, beforeHit) / oldLevel), 0.0, 1.0) << c.label;
    const auto after = beforeHit - (size_t)window;
    ASSERT_GT (after, handoverBy);
    EXPECT_GT (sineAmplitude (out, after, window, 165.0, c.hostRate), 0.2) << c.label;
    EXPECT_LT (sineAmplitude (out, after, window, 110.0, c.hostRate), 0.02) << c.label;
    EXPECT_GT (sineAmplitude (out, changeAt - (size_t)window, window, 110.0, c.hostRate), 0.2) << c.label;

    // No click: around the change and the handover no step exceeds twice the materials' own.
    const auto own =
        juce::jmax (largestStep (out, changeAt - (size_t)window, changeAt), largestStep (out, handoverBy, beforeHit));
    ASSERT_GT (own, 0.001f);
    EXPECT_LE (largestStep (out, changeAt - 256, handoverBy), 2.0f * own) << c.label;
}

INSTANTIATE_TEST_SUITE_P (RatesAndRatios, SequencerSampleChange,
                          ::testing::Values (ChangeCase{ "ratio1", 44100.0, 4.0 }, ChangeCase{ "ratio2", 44100.0, 2.0 },
                                             ChangeCase{ "at96kHz", 96000.0, 4.0 }),
                          [] (const auto& info) { return std::string (info.param.label); });

/** Track 0 plays an old take (110 Hz material) as its whole loop; `newFile` is the next take (165 Hz). */
class SampleChangeTakes : public SequencerRenderTest
{
protected:
    std::unique_ptr<KVRenderHarness> playingOldTake()
    {
        const auto oldFile = writeMaterial (temp.get(), "old", 110.0, 4.0);
        newFile = writeMaterial (temp.get(), "new", 165.0, 4.0);
        auto h = makeHarness ({});
        if (!h->loadSample (0, oldFile))
            return nullptr;
        playWholeFile (*h, 0);
        return h;
    }

    juce::File newFile;
};

TEST_F (SampleChangeTakes, UnderATempoRampTheNewTakePrimesOnceWithoutAClick)
{
    // A host's tempo automation (a new tempo every block) while the new take primes: the priming pair
    // is retimed like a running one, never re-seated at once.
    auto h = playingOldTake();
    ASSERT_TRUE (h != nullptr);
    auto& track = h->track (0);

    constexpr int block = 64;
    int b = 0;
    const auto ramp = [&] (Recording& rec, int blocks)
    {
        for (int i = 0; i < blocks; ++i, ++b)
        {
            h->getPlayhead().setTempo (120.0 + 0.002 * b, true);
            record (*h, rec, block, block);
        }
    };

    h->setPlaying (true);
    Recording rec;
    ramp (rec, 22050 / block);
    const auto changeAt = rec.bus (0, 0).size();
    const auto resets = track.getStretcherResets();
    track.getAudioFile().loadFromFile (vek::File (newFile), false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !track.getAudioFile().isLoading(); }));
    ramp (rec, 13230 / block);

    EXPECT_EQ (track.getStretcherResets(), resets + 1) << "one staged seat, no re-seat at once";
    const auto& out = rec.bus (0, 0);
    const auto handoverBy = changeAt + 1024;
    EXPECT_GT (sineAmplitude (out, handoverBy + 2048, 4096, 165.0, 44100.0), 0.2);
    EXPECT_LT (sineAmplitude (out, handoverBy + 2048, 4096, 110.0, 44100.0), 0.02);
    const auto own =
        juce::jmax (largestStep (out, changeAt - 4096, changeAt), largestStep (out, handoverBy, out.size()));
    EXPECT_LE (largestStep (out, changeAt - 256, handoverBy + 256), 2.0f * own);
}

TEST_F (SampleChangeTakes, ABlockDuringAnInstallMeetsTheSampleWithTheFactorItBrings)
{
    // A load chooses the track's factor for the new take right after installing it. An audio block
    // landing in between must not start the take on the old factor: the factor would then re-seat
    // the priming track at once, a whole priming in one block.
    auto h = playingOldTake();
    ASSERT_TRUE (h != nullptr);
    auto& track = h->track (0);
    track.setTrackFactor (KVTrackFactor::x1); // the new take chooses the whole file again

    h->setPlaying (true);
    Recording rec;
    record (*h, rec, 22050, 64);
    const auto resets = track.getStretcherResets();

    // The audio thread asks for a block just before the factor is chosen, and is given 200 ms. The
    // block waits for the install, so this only orders the two: a machine that holds the audio
    // thread off longer makes the block come after the factor, a weaker case, never a failure.
    const auto chooseFactor = KVAudioFileTestAccess::onJobLoaded (track.getAudioFile());
    std::thread audio;
    std::atomic<bool> rendered{ false };
    track.getAudioFile().setOnJobLoaded (
        [&]
        {
            audio = std::thread (
                [&]
                {
                    h->renderBlock (64);
                    rendered = true;
                });
            for (int i = 0; i < 200 && !rendered; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            chooseFactor();
        });
    track.getAudioFile().loadFromFile (vek::File (newFile), true);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !track.getAudioFile().isLoading(); }));
    audio.join();
    track.getAudioFile().setOnJobLoaded (chooseFactor);
    record (*h, rec, 13230, 64);

    EXPECT_EQ (track.getMap().trackFactor, KVTrackFactor::x2);
    EXPECT_EQ (track.getStretcherResets(), resets + 1) << "one staged seat, no re-seat at once";
}

TEST_F (SampleChangeTakes, ASecondChangeWhileTheFirstPairIsClearedRendersAlikeAtAnyBlockSize)
{
    // The pair a handover leaves is cleared a share per block after its fade. A change 512 samples
    // after that fade at 96 kHz finds it half cleared at every block size: the seat clears it whole,
    // and every cut of the blocks renders the same samples, the third take's sine after it.
    const auto oldFile = writeMaterial (temp.get(), "old", 110.0, 4.0);
    const auto secondFile = writeMaterial (temp.get(), "second", 165.0, 4.0);
    const auto thirdFile = writeMaterial (temp.get(), "third", 220.0, 4.0);
    constexpr double rate = 96000.0;
    constexpr int firstAt = 48128;                 // a 512-sample edge near 0.5 s
    constexpr int secondAt = firstAt + 2048 + 512; // the first handover's fade ends 2048 after it
    constexpr int total = secondAt + 28800;

    std::vector<Recording> renders;
    for (int block : { 512, 64, 16 })
    {
        KVRenderHarness::Format format;
        format.sampleRate = rate;
        auto h = makeHarness ({}, format);
        ASSERT_TRUE (h->loadSample (0, oldFile));
        playWholeFile (*h, 0);
        auto& track = h->track (0);
        h->setPlaying (true);
        Recording rec;
        record (*h, rec, firstAt, block);
        for (const auto& [file, until] : { std::pair (secondFile, secondAt), std::pair (thirdFile, total) })
        {
            const auto resets = track.getStretcherResets();
            track.getAudioFile().loadFromFile (vek::File (file), false);
            ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !track.getAudioFile().isLoading(); }));
            record (*h, rec, until - (int)rec.bus (0, 0).size(), block);
            EXPECT_EQ (track.getStretcherResets(), resets + 1) << "blocks of " << block << ": one staged seat";
        }
        renders.push_back (std::move (rec));
    }

    for (size_t r = 1; r < renders.size(); ++r)
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE (renders[r].bus (0, t) == renders[0].bus (0, t)) << "render " << r << " channel " << t;

    const auto& out = renders[0].bus (0, 0);
    const auto window = 3840;
    EXPECT_GT (sineAmplitude (out, total - window, window, 220.0, rate), 0.2);
    EXPECT_LT (sineAmplitude (out, total - window, window, 165.0, rate), 0.02);
    const auto own =
        juce::jmax (largestStep (out, firstAt - window, firstAt), largestStep (out, total - window, total));
    ASSERT_GT (own, 0.001f);
    EXPECT_LE (largestStep (out, firstAt, total), 2.0f * own);
}

// Tracks an install emptied while the transport plays (a preset change) and that then adopt their
// new samples: the old sample's sound never comes back, and six tracks whose loads end together
// begin their staged seats in separate slots, allocating nothing.
class SequencerEmptiedTracks : public SequencerRenderTest
{
protected:
    /** Six tracks play their 110 Hz takes as whole loops; then, as an install does, each renders its
        tail and lets go of its sample, and the 165 Hz takes are loaded in their place. */
    std::unique_ptr<KVRenderHarness> emptiedWhilePlaying (Recording& rec, size_t& emptiedAt, int block,
                                                          double rate = fileRate)
    {
        KVRenderHarness::Format format;
        format.sampleRate = rate;
        auto h = makeHarness ({}, format);
        for (int t = 0; t < 6; ++t)
        {
            if (!h->loadSample (t, writeMaterial (temp.get(), "old" + juce::String (t), 110.0, 4.0)))
                return nullptr;
            playWholeFile (*h, t);
            newTakes[(size_t)t] = writeMaterial (temp.get(), "new" + juce::String (t), 165.0, 4.0);
        }

        h->setPlaying (true);
        record (*h, rec, 22016, block);
        emptiedAt = rec.bus (0, 0).size();
        for (int t = 0; t < 6; ++t)
        {
            h->track (t).renderCrossfadeTail();
            h->track (t).getAudioFile().detach();
        }
        record (*h, rec, 2048, block); // silent while the loads run
        for (int t = 0; t < 6; ++t)
            h->track (t).getAudioFile().loadFromFile (vek::File (newTakes[(size_t)t]), false);
        const auto loaded = [&]
        {
            for (int t = 0; t < 6; ++t)
                if (h->track (t).getAudioFile().isLoading())
                    return false;
            return true;
        };
        if (!KVTest::runMessageLoopUntil (loaded))
            return nullptr;
        return h;
    }

    std::array<juce::File, 6> newTakes;
};

TEST_F (SequencerEmptiedTracks, TheOldSampleNeverSoundsAgainAndTheNewOneFadesIn)
{
    Recording rec;
    size_t emptiedAt = 0;
    auto h = emptiedWhilePlaying (rec, emptiedAt, 64);
    ASSERT_TRUE (h != nullptr);
    record (*h, rec, 22050, 64);

    for (int t = 0; t < 6; ++t)
    {
        SCOPED_TRACE (t);
        const auto& out = rec.bus (t, 0);
        const auto tailEnd = emptiedAt + (size_t)KVTrack::crossfadeLength;
        EXPECT_LT (peak (out, tailEnd, tailEnd + 2048), 1.0e-6f) << "silent after the install's tail";

        // The first sound after the tail is the new take, faded in from silence.
        const auto first = firstAbove (out, tailEnd, 1.0e-6f);
        ASSERT_GT (first, 0);
        const auto from = (size_t)first;
        // Drained after the silence, the old pair would play about a priming span of the old take
        // here (0.07 at this window); 2048 samples keep the new take's leakage at 110 Hz below 0.01.
        EXPECT_LT (sineAmplitude (out, from, 2048, 110.0, fileRate), 0.02) << "no sound of the old take";
        EXPECT_LT (largestStep (out, from - 1, from + (size_t)KVTrack::crossfadeLength), 0.02f);
        EXPECT_GT (sineAmplitude (out, from + 2048, 4096, 165.0, fileRate), 0.2);
    }
}

TEST_F (SequencerEmptiedTracks, TheNewTakeRisesWithoutATick)
{
    // A sine carries nothing above 8 kHz: whatever the stems hold up there over the first 30 ms of
    // the new take (5-ms windows) is its entry's, and stays under -100 dBFS, as steady play a
    // second later does (a rise over 64 samples put -91 to -73 dBFS there). Every rate, small and
    // large blocks.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 16, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz / " + juce::String (block));
            Recording rec;
            size_t emptiedAt = 0;
            auto h = emptiedWhilePlaying (rec, emptiedAt, block, rate);
            ASSERT_TRUE (h != nullptr);
            record (*h, rec, (int)(1.5 * rate), block);

            const KVTest::HighPass filter (8000.0, rate);
            const auto window = (size_t)std::lround (0.005 * rate);
            const auto tailEnd = emptiedAt + (size_t)KVTrack::crossfadeLength + 1;
            for (int t = 0; t < 6; ++t)
            {
                // The windows begin a little before the first sample heard, where the rise begins.
                const auto heard = firstAbove (rec.bus (t, 0), tailEnd, 1.0e-6f);
                ASSERT_GT (heard, 0) << "track " << t + 1 << " never came in";
                const auto first = juce::jmax ((int64_t)tailEnd, heard - 16);
                for (int c = 0; c < 2; ++c)
                {
                    const auto& out = rec.bus (t, c);
                    // From after the tail: the install's fade-out to silence is not this entry's.
                    const auto high = filter.run (out.data() + tailEnd, (int)(out.size() - tailEnd));
                    for (const auto from : { (size_t)first - tailEnd, (size_t)first - tailEnd + (size_t)rate })
                        for (size_t w = 0; w < 6; ++w)
                        {
                            double energy = 0.0;
                            for (auto i = from + w * window; i < from + (w + 1) * window; ++i)
                                energy += high[i] * high[i];
                            EXPECT_LE (10.0 * std::log10 (energy / (double)window + 1.0e-30), -100.0)
                                << "track " << t + 1 << ", channel " << c << ", " << 5 * w << " ms from "
                                << (from + tailEnd);
                        }
                }
            }
        }
}

TEST_F (SequencerEmptiedTracks, SixLoadsEndingTogetherBeginTheirSeatsInSlotsOfTheirOwn)
{
    // A preset's six loads end together; adopted in one block, six seats would read their input
    // in the same blocks. Each waits for its own slot of half a priming span instead.
    constexpr int block = 32; // the slots (480 samples at 44.1 kHz) fall on block edges
    Recording rec;
    size_t emptiedAt = 0;
    auto h = emptiedWhilePlaying (rec, emptiedAt, block);
    ASSERT_TRUE (h != nullptr);

    std::array<uint32_t, 6> resets{};
    for (int t = 0; t < 6; ++t)
        resets[(size_t)t] = h->track (t).getStretcherResets();

    const auto slot = (h->track (0).loopEndLead()) / 2;
    ASSERT_GT (slot, 0);
    std::array<int64_t, 6> seatedIn{ -1, -1, -1, -1, -1, -1 };
    std::array<int, 6> stageSpans{}; // where each seat turns from its input to its frames
    KVTest::AllocationCounter allocations;
    for (int b = 0; b < 8 * slot / block; ++b)
    {
        const auto at = h->getPlayhead().getLoopPosition();
        h->renderBlock (block);
        for (int t = 0; t < 6; ++t)
            if (seatedIn[(size_t)t] < 0 && h->track (t).getStretcherResets() > resets[(size_t)t])
            {
                seatedIn[(size_t)t] = at / slot;
                stageSpans[(size_t)t] = h->track (t).getStretch().seat.stageSpan;
            }
    }
    EXPECT_EQ (allocations.count(), 0u);

    std::set<int64_t> slots;
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_GE (seatedIn[(size_t)t], 0) << "track " << t << " took over within a round";
        EXPECT_EQ (h->track (t).getStretcherResets(), resets[(size_t)t] + 1) << "one staged seat, no seat at once";
        slots.insert (seatedIn[(size_t)t]);
    }
    EXPECT_EQ (slots.size(), 6u) << "no two seats begin in one slot";

    // Seats in slots of their own read their input over the same window, the longest a track of
    // six staged together gets, whatever their track.
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (stageSpans[(size_t)t], stageSpans[0]) << "track " << t + 1;
        EXPECT_LT (stageSpans[(size_t)t], 2 * slot * 3 / 4) << "track " << t + 1 << " turns after a quarter";
    }
}

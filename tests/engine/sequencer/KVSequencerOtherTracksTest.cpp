// A sample dropped on one track while a real-time host plays, onto a track that plays another
// sample or onto one that plays nothing, leaves every other track's output as it would have been
// without the drop, sample for sample, at every host block size.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <sstream>

using namespace KVTest;

namespace
{
struct DropCase
{
    const char* label;
    double rate;
    int block;
};

class SequencerOtherTracks : public SequencerRenderTest, public ::testing::WithParamInterface<DropCase>
{
protected:
    /** Drums over vowels, each track's and each take's hits a little apart from the others'. */
    juce::File drums (int t, int take)
    {
        const auto length = (int)(2.0 * KVStretchTest::sampleRate);
        const auto material = KVStretchTest::stereoMaterial (length);
        juce::AudioBuffer<float> audio (2, length);
        const auto shift = (t + 7 * take) * length / 23;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, material[(size_t)c][(size_t)((i + shift) % length)]);
        return writeWav (temp.get().getChildFile ("drums" + juce::String (t) + "-" + juce::String (take) + ".wav"),
                         audio, KVStretchTest::sampleRate);
    }

    /** The tracks in `loaded` play their first takes, transposed slice by slice, from a start;
        at `changeAt`, when `dropOn` is a track, its second take is dropped on it. */
    Recording render (const std::array<bool, 6>& loaded, int dropOn, int changeAt, int total)
    {
        const auto c = GetParam();
        KVRenderHarness::Format format;
        format.sampleRate = c.rate;
        format.blockSize = c.block;
        auto h = makeHarness ({}, format);
        h->getSequencer().setRealTime (true);
        for (int t = 0; t < 6; ++t)
        {
            playWholeFile (*h, t);
            h->track (t).setVolume (90);
            if (!loaded[(size_t)t])
                continue;
            EXPECT_TRUE (h->loadSample (t, drums (t, 0)));
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        }

        h->setPlaying (true);
        Recording rec;
        record (*h, rec, changeAt, c.block);
        if (dropOn >= 0)
        {
            auto& file = h->track (dropOn).getAudioFile();
            file.loadFromFile (vek::File (drums (dropOn, 1)), false);
            EXPECT_TRUE (runMessageLoopUntil ([&] { return !file.isLoading() && file.isLoaded(); }));
        }
        record (*h, rec, total - changeAt, c.block);
        return rec;
    }

    /** Empty when track `t`'s buses are alike in both; else where and how much they first differ. */
    static std::string difference (const Recording& a, const Recording& b, int t)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto &x = a.bus (t, ch), &y = b.bus (t, ch);
            if (x.size() != y.size())
                return "lengths differ";
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] != y[i])
                {
                    float most = 0.0f;
                    for (auto j = i; j < x.size(); ++j)
                        most = juce::jmax (most, std::abs (x[j] - y[j]));
                    std::ostringstream s;
                    s << "channel " << ch << " differs from sample " << i << ", by up to " << most;
                    return s.str();
                }
        }
        return {};
    }

    int changeAt() const { return (int)(0.75 * GetParam().rate) / 2048 * 2048; }
    // Past the late entries and a loop end (every 4 s at 120 bpm).
    int total() const { return (int)(4.5 * GetParam().rate); }
};
} // namespace

TEST_P (SequencerOtherTracks, ADropOnATrackThatPlaysLeavesTheOthersAsTheyWere)
{
    const std::array<bool, 6> all{ true, true, true, true, true, true };
    const auto without = render (all, -1, changeAt(), total());
    for (int dropped = 0; dropped < 6; ++dropped)
    {
        const auto with = render (all, dropped, changeAt(), total());
        EXPECT_FALSE (difference (with, without, dropped).empty()) << "track " << dropped + 1 << " took its drop";
        for (int t = 0; t < 6; ++t)
            if (t != dropped)
                EXPECT_EQ (difference (with, without, t), "")
                    << "a drop on track " << dropped + 1 << " changed track " << t + 1;
    }
}

TEST_P (SequencerOtherTracks, ALandingOnAnEmptyTrackLeavesTheOthersAsTheyWere)
{
    for (int landed = 0; landed < 6; ++landed)
    {
        std::array<bool, 6> loaded{ true, true, true, true, true, true };
        loaded[(size_t)landed] = false;
        const auto without = render (loaded, -1, changeAt(), total());
        const auto with = render (loaded, landed, changeAt(), total());
        EXPECT_GT (peak (with.bus (landed, 0), (size_t)changeAt(), (size_t)total()), 0.01f)
            << "track " << landed + 1 << " came in";
        for (int t = 0; t < 6; ++t)
            if (t != landed)
                EXPECT_EQ (difference (with, without, t), "")
                    << "a landing on track " << landed + 1 << " changed track " << t + 1;
    }
}

TEST_P (SequencerOtherTracks, ALoneLandingSoundsItsWindowAfterItLands)
{
    // Nothing else lands: the landing waits for no booking and begins reading in the block it
    // lands in; its reads and frames' stages share a window of 332 samples at 96 kHz, 74 at
    // 44.1 kHz (3.5 and 1.7 ms). Counted from the block it lands in, whatever the block size.
    std::array<bool, 6> loaded{ false, true, true, true, true, true };
    const auto with = render (loaded, 0, changeAt(), changeAt() + (int)(0.2 * GetParam().rate));
    KVRenderHarness probe ({ GetParam().rate, 1024 });
    probe.prepare();
    const auto span = probe.track (0).loopEndLead();
    ASSERT_GT (span, 0);
    const auto& out = with.bus (0, 0);
    auto first = (size_t)changeAt();
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    ASSERT_LT (first, out.size()) << "never sounded";
    const auto waited = (int64_t)(first - (size_t)changeAt());
    const int64_t entry = GetParam().rate == 96000.0 ? 332 : 74;
    EXPECT_LE (waited, entry + 1) << "a priming span is " << span;
    EXPECT_GE (waited, entry) << "its seat is spread over its window, not made in the block it lands in";
}

INSTANTIATE_TEST_SUITE_P (Hosts, SequencerOtherTracks,
                          ::testing::Values (DropCase{ "rate96k32", 96000.0, 32 },
                                             DropCase{ "rate44k512", 44100.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

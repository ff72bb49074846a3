// A sample dropped on one track while a real-time host plays, onto a track that plays another
// sample or onto one that plays nothing, leaves every other track's output as it would have been
// without the drop, sample for sample, at every host block size.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/engine/stretch/StretchTestSupport.h"
#include "tests/support/TrackTestAccess.h"

#include <functional>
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

    /** A real-time render at the case's rate and block size, every track playing its whole file. */
    std::unique_ptr<KVRenderHarness> realTimeHarness()
    {
        KVRenderHarness::Format format;
        format.sampleRate = GetParam().rate;
        format.blockSize = GetParam().block;
        auto h = makeHarness ({}, format);
        h->getSequencer().setRealTime (true);
        for (int t = 0; t < 6; ++t)
            playWholeFile (*h, t);
        return h;
    }

    /** What a render does between a drop's load and the next block (the landing's adoption). */
    using BeforeAdoption = std::function<void (KVRenderHarness&)>;

    /** The tracks in `loaded` play their first takes, transposed slice by slice, from a start;
        at `changeAt`, when `dropOn` is a track, its take `take` is dropped on it, and
        `beforeAdoption` runs once it is in. A landing's seat made off the audio thread is for
        `seatAsideLead` samples after its install's block when positive, as the track times it
        when 0; when negative no track makes one. */
    Recording render (const std::array<bool, 6>& loaded, int dropOn, int changeAt, int total, int take = 1,
                      int64_t seatAsideLead = 0, const BeforeAdoption& beforeAdoption = {})
    {
        const auto c = GetParam();
        auto h = realTimeHarness();
        for (int t = 0; t < 6; ++t)
        {
            h->track (t).setVolume (90);
            if (!loaded[(size_t)t])
                continue;
            EXPECT_TRUE (h->loadSample (t, drums (t, 0)));
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 13 - 6));
        }

        for (int t = 0; t < 6; ++t)
        {
            if (seatAsideLead < 0)
                KVTrackTestAccess::withoutSeatAside (h->track (t));
            KVTrackTestAccess::seatAsideLead (h->track (t), seatAsideLead);
        }
        h->setPlaying (true);
        Recording rec;
        record (*h, rec, changeAt, c.block);
        if (dropOn >= 0)
        {
            auto& file = h->track (dropOn).getAudioFile();
            file.loadFromFile (vek::File (drums (dropOn, take)), false);
            EXPECT_TRUE (runMessageLoopUntil ([&] { return !file.isLoading() && file.isLoaded(); }));
            if (beforeAdoption)
                beforeAdoption (*h);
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

/** Where track `t`'s first bus first sounds from `from` on, less `from`; -1 if never. */
static int64_t firstSound (const Recording& rec, int t, size_t from)
{
    const auto& out = rec.bus (t, 0);
    for (auto i = from; i < out.size(); ++i)
        if (out[i] != 0.0f)
            return (int64_t)(i - from);
    return -1;
}

TEST_P (SequencerOtherTracks, ALoneLandingSeatedOffTheAudioThreadSoundsItsLeadAfterItLands)
{
    // Nothing else lands: the message thread seats the spare pair between the install and the
    // adoption, for the position seatAsideLeadSeconds after the install's block (144 samples at
    // 96 kHz, 66 at 44.1 kHz), and the render only hands over there, along the entry fade (whose
    // first sample is silent). Counted from the block it lands in, whatever the block size.
    const std::array<bool, 6> loaded{ false, true, true, true, true, true };
    const auto lead = (int64_t)juce::roundToInt (KVTrack::seatAsideLeadSeconds * GetParam().rate);
    const auto with = render (loaded, 0, changeAt(), changeAt() + (int)(0.2 * GetParam().rate));
    const auto waited = firstSound (with, 0, (size_t)changeAt());
    ASSERT_GE (waited, 0) << "never sounded";
    EXPECT_LE (waited, lead + 1);
    EXPECT_GE (waited, lead) << "it sounds where its seat was made for";
    EXPECT_LT (waited, 332 / 2) << "well before a lone entry's window";
}

TEST_P (SequencerOtherTracks, ASeatMadeOffTheAudioThreadSoundsAsTheRendersOwnForTheSamePosition)
{
    // Made for the position a lone entry's window after the install (332 samples at 96 kHz, 74
    // at 44.1 kHz), the seat made off the audio thread through the private chain sounds sample for
    // sample as the render's own seat for that position: the same input, the same stretcher state,
    // the level ramp its reads leave.
    const std::array<bool, 6> loaded{ false, true, true, true, true, true };
    const auto total = changeAt() + (int)(0.3 * GetParam().rate);
    const int64_t entry = GetParam().rate == 96000.0 ? 332 : 74;
    const auto aside = render (loaded, 0, changeAt(), total, 1, entry);
    const auto own = render (loaded, 0, changeAt(), total, 1, -1);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (difference (aside, own, t), "") << "track " << t + 1;
    EXPECT_GT (peak (aside.bus (0, 0), (size_t)changeAt(), (size_t)total), 0.01f);
}

TEST_P (SequencerOtherTracks, ALoneLandingOffTheAudioThreadRunsNoneOfItsSeatInTheRender)
{
    // The render's blocks between the landing and the block it sounds in run none of its seat's
    // stages: they ran on the message thread.
    const auto c = GetParam();
    auto h = realTimeHarness();
    for (int t = 1; t < 6; ++t)
        EXPECT_TRUE (h->loadSample (t, drums (t, 0)));
    h->setPlaying (true);
    Recording rec;
    record (*h, rec, changeAt(), c.block);
    auto& file = h->track (0).getAudioFile();
    file.loadFromFile (vek::File (drums (0, 1)), false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !file.isLoading() && file.isLoaded(); }));
    // Block by block up to the one it first sounds in: none of them before it ran stage work.
    const auto before = h->track (0).stageWork();
    auto atSoundingBlock = before;
    for (int done = 0; done < (int)(0.05 * c.rate) && firstSound (rec, 0, (size_t)changeAt()) < 0; done += c.block)
    {
        atSoundingBlock = h->track (0).stageWork();
        record (*h, rec, c.block, c.block);
    }
    ASSERT_GE (firstSound (rec, 0, (size_t)changeAt()), 0) << "never sounded";
    EXPECT_EQ (atSoundingBlock, before) << "the blocks before it sounds ran stage work";
}

TEST_P (SequencerOtherTracks, ALoneLandingWhoseSettingsChangeBeforeItsAdoptionComesInAsWithoutItsSeat)
{
    // A slice's pitch changes after the seat was made off the audio thread and before the render
    // adopts the sample: that seat read the old map, so the landing comes in as a lone landing
    // without one, over its window of 332 samples at 96 kHz, 74 at 44.1 kHz (3.5 and 1.7 ms),
    // sample for sample as on a track that makes no such seat.
    const std::array<bool, 6> loaded{ false, true, true, true, true, true };
    const auto total = changeAt() + (int)(0.2 * GetParam().rate);
    const BeforeAdoption change = [] (KVRenderHarness& h) { h.track (0).getPitchUnit().setSlice (0, (uint8_t)5); };
    const auto with = render (loaded, 0, changeAt(), total, 1, 0, change);
    const auto without = render (loaded, 0, changeAt(), total, 1, -1, change);
    KVRenderHarness probe ({ GetParam().rate, 1024 });
    probe.prepare();
    const auto span = probe.track (0).loopEndLead();
    ASSERT_GT (span, 0);
    const auto waited = firstSound (with, 0, (size_t)changeAt());
    ASSERT_GE (waited, 0) << "never sounded";
    const int64_t entry = GetParam().rate == 96000.0 ? 332 : 74;
    EXPECT_LE (waited, entry + 1) << "a priming span is " << span;
    EXPECT_GE (waited, entry) << "its seat is spread over its window, not made in the block it lands in";
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (difference (with, without, t), "") << "track " << t + 1;
}

TEST_P (SequencerOtherTracks, ALoadReplacingALandingBeforeItsAdoptionTakesNoneOfItsSeat)
{
    // Take 1 lands and its seat is made; before the render adopts it, take 2 replaces it (its own
    // install asks for its own seat), or the track is cleared. Take 1's seat never plays: the track
    // sounds as if take 2 had landed alone, or stays silent.
    const std::array<bool, 6> loaded{ false, true, true, true, true, true };
    const auto total = changeAt() + (int)(0.2 * GetParam().rate);
    const BeforeAdoption replace = [this] (KVRenderHarness& h)
    {
        auto& file = h.track (0).getAudioFile();
        file.loadFromFile (vek::File (drums (0, 2)), false);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return !file.isLoading() && file.isLoaded(); }));
    };
    const auto replaced = render (loaded, 0, changeAt(), total, 1, 0, replace);
    const auto alone = render (loaded, 0, changeAt(), total, 2);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (difference (replaced, alone, t), "") << "track " << t + 1;
    EXPECT_GT (peak (replaced.bus (0, 0), (size_t)changeAt(), (size_t)total), 0.01f);

    const BeforeAdoption clear = [] (KVRenderHarness& h) { h.track (0).clear(); };
    const auto cleared = render (loaded, 0, changeAt(), total, 1, 0, clear);
    EXPECT_EQ (firstSound (cleared, 0, (size_t)changeAt()), -1);
}

INSTANTIATE_TEST_SUITE_P (Hosts, SequencerOtherTracks,
                          ::testing::Values (DropCase{ "rate96k32", 96000.0, 32 },
                                             DropCase{ "rate44k512", 44100.0, 512 }),
                          [] (const auto& info) { return std::string (info.param.label); });

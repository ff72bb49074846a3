#include "tests/control/export/ExportTestRig.h"

#include "engine/sequencer/KVSequencer.h"

using namespace KVTest;

namespace
{
constexpr float lsb = 1.0f / 8388608.0f; // one step of a 24-bit sample

/** The largest difference between two runs of samples over [from, to). */
float maxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float worst = 0.0f;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

float peak (const std::vector<float>& a)
{
    float p = 0.0f;
    for (auto v : a)
        p = std::max (p, std::abs (v));
    return p;
}

/** A rig with three tracks of their own character: factors, pan, volume, slice pitch, reverse,
    and a pattern with smooth ramps. Track `monoTrack` (if any) plays a mono sample. */
struct BusyRig : ExportRig
{
    TempFolder folder;

    explicit BusyRig (int monoTrack = -1)
    {
        for (int t = 0; t < 3; ++t)
            load (t, writeExportSample (folder.get(), "loop" + juce::String (t), t + 1, 1.0, t == monoTrack ? 1 : 2));

        track (0).setTrackFactor (KVTrackFactor::x2);
        track (1).setTrackFactor (KVTrackFactor::x1); // two segments: the export plays two loops
        track (1).setPan (-30);
        track (1).setVolume (70);
        track (2).setTrackFactor (KVTrackFactor::x2);
        track (2).setPitchSemitones (3, false);
        playhead().getMap (2).slices[5].pitch = 7;
        playhead().getMap (0).slices[3].reverse = true;
        sequencer().setPolyMode (true, false);
        sequencer().setSmooth (35);

        for (uint8_t s = 0; s < 16; ++s)
        {
            sequencer().setTrackActiveOnStep (0, s, s % 4 != 3);
            sequencer().setTrackActiveOnStep (1, s, s % 3 == 0);
            sequencer().setTrackActiveOnStep (2, s, s >= 6 && s < 13);
        }
        sequencer().setMasterVolume (80);
    }
};
} // namespace

//==============================================================================
TEST (KVExportAudio, WritesStereo24BitBroadcastWaveAtTheTransportRate)
{
    BusyRig rig;
    const auto file = rig.folder / "export.wav";
    const auto before = juce::Time::getCurrentTime();

    ASSERT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file, false);
    ASSERT_TRUE (wav.ok);

    EXPECT_EQ (wav.info["riff"].toString(), "RIFFWAVE");
    EXPECT_EQ ((int)wav.info["channels"], 2);
    EXPECT_EQ ((int)wav.info["sample_width"], 3);
    EXPECT_EQ ((int)wav.info["rate"], 44100);
    EXPECT_EQ (wav.info["description"].toString(), "Sample created with Zentrova Tavorin");
    EXPECT_EQ (wav.info["originator"].toString(), "");
    EXPECT_EQ (wav.info["date"].toString(), before.formatted ("%Y-%m-%d"));
    EXPECT_TRUE (wav.info["time"].toString().matchesWildcard ("??:??:??", false));
    EXPECT_EQ (wav.frames(), 2 * rig.playhead().getRangeLength());

    // Only the finished file is left: no temporary file beside it.
    EXPECT_EQ (rig.folder.get().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               4);
    EXPECT_EQ (rig.folder.get().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    EXPECT_TRUE (rig.takeMessages().empty());
}

//==============================================================================
struct LengthCase
{
    KVTrackFactor factor;
    bool trim;
    int loops;
};

class KVExportLength : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P (KVExportLength, IsTheRangeTimesTheLoopsOfTheSlowestUntrimmedTrack)
{
    const auto c = GetParam();
    ExportRig rig;
    TempFolder folder;
    rig.load (0, writeExportSample (folder.get(), "a", 1, 0.5));
    rig.load (3, writeExportSample (folder.get(), "b", 2, 0.5));
    rig.track (0).setTrackFactor (c.factor);
    rig.track (0).setTrimmed (c.trim);
    rig.track (3).setTrackFactor (KVTrackFactor::x2); // one loop
    rig.playhead().setRange ({ 0.25, 0.75 }, true);

    const auto file = folder / "length.wav";
    ASSERT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file, false);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (rig.playhead().getRangeLength(), 22050);
    EXPECT_EQ (wav.frames(), c.loops * rig.playhead().getRangeLength());
}

INSTANTIATE_TEST_SUITE_P (
    Factors, KVExportLength,
    ::testing::Values (LengthCase{ KVTrackFactor::xQuarter, false, 8 }, LengthCase{ KVTrackFactor::xHalf, false, 4 },
                       LengthCase{ KVTrackFactor::x1, false, 2 }, LengthCase{ KVTrackFactor::x2, false, 1 },
                       LengthCase{ KVTrackFactor::x4, false, 1 }, LengthCase{ KVTrackFactor::xQuarter, true, 1 },
                       LengthCase{ KVTrackFactor::x1, true, 1 }));

TEST (KVExportAudio, WithoutTracksWritesTheLoopsLengthOfSilence)
{
    ExportRig rig;
    TempFolder folder;
    const auto file = folder / "empty.wav";
    ASSERT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.frames(), rig.playhead().getRangeLength());
    EXPECT_EQ (peak (wav.samples[0]) + peak (wav.samples[1]), 0.0f);
}

TEST (KVExportAudio, MasterVolumeZeroExportsSilence)
{
    BusyRig rig;
    rig.sequencer().setMasterVolume (0);
    const auto file = rig.folder / "silent.wav";
    ASSERT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.frames(), 2 * rig.playhead().getRangeLength());
    EXPECT_EQ (peak (wav.samples[0]) + peak (wav.samples[1]), 0.0f);
}

//==============================================================================
// The export against the live engine, for the same state, played from a stop in blocks of the
// export's size: equal to the 24-bit step except for the live start fade (16 samples) and the
// export's end fade, where the export is the live audio times 1, 31/32, ... 1/32.

struct LiveCase
{
    const char* name;
    uint8_t which;
    std::array<bool, 6> mute;
    std::array<bool, 6> solo;
    int liveBus;        // 0 the main bus, t + 1 track bus t
    int loops;          // two while the track at half its factor takes part
    int monoTrack = -1; // plays a mono sample: its slice pitch meets the stretcher's latency
};

class KVExportEqualsLive : public ::testing::TestWithParam<LiveCase>
{
};

TEST_P (KVExportEqualsLive, SampleForSampleWithinTheFades)
{
    const auto c = GetParam();
    BusyRig rig (c.monoTrack);

    for (int t = 0; t < 3; ++t)
    {
        rig.track (t).setMute (c.mute[(size_t)t]);
        rig.track (t).setSolo (c.solo[(size_t)t]);
    }

    const auto file = rig.folder / "live.wav";
    ASSERT_EQ (rig.exportAndWait (c.which, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.ok);
    const auto total = (size_t)wav.frames();
    EXPECT_EQ (total, (size_t)c.loops * (size_t)rig.playhead().getRangeLength());

    // A single track plays even when muted or when others are soloed: its live bus is heard so.
    if (c.which != 0)
    {
        rig.track (c.which - 1).setMute (false);
        for (int t = 0; t < 6; ++t)
            rig.track (t).setSolo (false);
    }

    const auto live = rig.renderLive ((int64_t)total);
    const auto& bus = live[(size_t)c.liveBus];
    EXPECT_GT (peak (bus[0]), 0.05f);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_LE (maxDifference (wav.samples[ch], bus[ch], 16, total - 32), lsb) << "channel " << ch;

        for (size_t j = 0; j < 32; ++j)
        {
            const auto i = total - 32 + j;
            const auto expected = juce::jlimit (-1.0f, 1.0f, bus[ch][i]) * (1.0f - (float)j / 32.0f);
            EXPECT_NEAR (wav.samples[ch][i], expected, lsb) << "fade sample " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    States, KVExportEqualsLive,
    ::testing::Values (LiveCase{ "all", 0, {}, {}, 0, 2 }, LiveCase{ "muted", 0, { false, true, false }, {}, 0, 1 },
                       LiveCase{ "soloed", 0, {}, { false, true, true }, 0, 2 }, LiveCase{ "one", 2, {}, {}, 2, 2 },
                       LiveCase{ "oneMuted", 1, { true, false, false }, {}, 1, 1 },
                       LiveCase{ "oneAmongSoloed", 1, {}, { false, true, false }, 1, 1 },
                       LiveCase{ "mono", 0, {}, {}, 0, 2, 2 }, LiveCase{ "oneMono", 3, {}, {}, 3, 1, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KVExportAudio, OtherLiveBlockSizesComeClose)
{
    // The stretcher's output still depends a little on how the host cuts its blocks: this records
    // by how much a live render in 512-sample blocks differs from the export.
    BusyRig rig;
    const auto file = rig.folder / "blocks.wav";
    ASSERT_EQ (rig.exportAndWait (0, file), ExportRig::Outcome::finished);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.ok);
    const auto total = (size_t)wav.frames();

    const auto live = rig.renderLive ((int64_t)total, 512);
    const auto difference = std::max (maxDifference (wav.samples[0], live[0][0], 16, total - 32),
                                      maxDifference (wav.samples[1], live[0][1], 16, total - 32));
    RecordProperty ("maxDifference512", juce::String (difference, 8).toStdString());
    std::cout << "export against live at 512-sample blocks: max difference " << difference << " (peak "
              << peak (live[0][0]) << ")\n";
    EXPECT_LT (difference, 0.5f);
}

#include "tests/control/export/ExportTestRig.h"

#include "engine/sequencer/KVSequencer.h"

using namespace KVTest;

namespace
{
/** Writes the loop of track t (seed t + 1, or `seed`) over whatever the folder held under its name. */
juce::File writeLoop (const juce::File& folder, int t, int seed = 0)
{
    const auto name = "loop" + juce::String (t);
    folder.getChildFile (name + ".wav").deleteFile(); // the writer would append to it
    return writeExportSample (folder, name, seed != 0 ? seed : t + 1, 2.0);
}

/** Six tracks on the loops in `folder`, every step on, a two-second loop. */
struct LoopRig : ExportRig
{
    explicit LoopRig (const juce::File& folder) : ExportRig (KVQuantization::sixteenth)
    {
        sequencer().setPolyMode (true, false); // first: in mono mode a hit clears the step's others
        for (int t = 0; t < 6; ++t)
        {
            load (t, folder.getChildFile ("loop" + juce::String (t) + ".wav"));
            for (uint8_t s = 0; s < 16; ++s)
                sequencer().setTrackActiveOnStep ((uint8_t)t, s, true);
        }
    }
};

/** What changes on the live engine, or on the disk, around the second of two exports. */
enum class Change
{
    sampleReplacedWhileExporting, ///< track 1 loads another file as soon as the export starts
    stateReplacedWhileExporting,  ///< other samples, cleared tracks, another pattern and volume
    fileRewrittenBefore,          ///< track 1's file rewritten on the disk before the export starts
};

struct SharedCase
{
    Change change;
    const char* label;
};

class KVExportSharedSample : public ::testing::TestWithParam<SharedCase>
{
protected:
    void SetUp() override
    {
        for (int t = 0; t < 6; ++t)
            ASSERT_TRUE (writeLoop (folder.get(), t).existsAsFile());
    }

    /** Runs the message loop until `finished` turns true. */
    static bool waitFor (const bool& finished)
    {
        return runMessageLoopUntil ([&] { return finished; }, 60000);
    }

    TempFolder folder;
};

void replaceState (LoopRig& rig, const juce::File& other)
{
    rig.load (0, other);
    rig.load (1, other);
    for (int t = 2; t < 6; ++t)
        rig.track (t).getAudioFile().clearFile();
    for (uint8_t s = 0; s < 16; ++s)
        rig.sequencer().setTrackActiveOnStep (0, s, s % 2 == 0);
    rig.sequencer().setMasterVolume (40);
}
} // namespace

TEST_P (KVExportSharedSample, AnExportPlaysTheSamplesOfTheStateItStartedFrom)
{
    const auto change = GetParam().change;
    LoopRig rig (folder.get());
    const auto first = folder / "first.wav";
    ASSERT_EQ (rig.exportAndWait (0, first), ExportRig::Outcome::finished);

    // The export of the rewritten file as a fresh engine would make it.
    juce::File expected = first;
    if (change == Change::fileRewrittenBefore)
    {
        ASSERT_TRUE (writeLoop (folder.get(), 1, 9).existsAsFile());
        LoopRig fresh (folder.get());
        expected = folder / "fresh.wav";
        ASSERT_EQ (fresh.exportAndWait (0, expected), ExportRig::Outcome::finished);
    }

    const auto other = writeExportSample (folder.get(), "other", 7, 1.0);
    const auto second = folder / "second.wav";
    bool finished = false;
    ASSERT_TRUE (rig.manager->exportAudioFile (KVExportTarget::allTracks, second, [&finished] { finished = true; }));

    if (change == Change::sampleReplacedWhileExporting)
        rig.load (1, other);
    if (change == Change::stateReplacedWhileExporting)
        replaceState (rig, other);
    if (change != Change::fileRewrittenBefore)
        EXPECT_FALSE (finished) << "the change landed after the export";
    ASSERT_TRUE (waitFor (finished));

    const auto a = readWav (expected);
    const auto b = readWav (second);
    ASSERT_TRUE (a.ok && b.ok);
    ASSERT_GT (a.frames(), 0);
    EXPECT_EQ (a.samples, b.samples);
    if (change == Change::fileRewrittenBefore)
        EXPECT_NE (readWav (first).samples, b.samples);
}

INSTANTIATE_TEST_SUITE_P (
    Changes, KVExportSharedSample,
    ::testing::Values (SharedCase{ Change::sampleReplacedWhileExporting, "sampleReplacedWhileExporting" },
                       SharedCase{ Change::stateReplacedWhileExporting, "stateReplacedWhileExporting" },
                       SharedCase{ Change::fileRewrittenBefore, "fileRewrittenBefore" }),
    [] (const auto& info) { return std::string (info.param.label); });

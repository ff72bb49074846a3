// A session's first export takes the memory of its tracks' stretchers from what the warm-up made
// and gave back, instead of faulting in fresh pages.
#include "control/export/KVExportWarmUp.h"
#include "engine/base/KVResidentMemory.h"
#include "engine/track/KVTrack.h"
#include "tests/control/export/ExportTestRig.h"

#include <gtest/gtest.h>

namespace
{
// A rate no other test of this process prepares at: the warm-up runs once per process and rate.
constexpr double rate = 44099.0;
} // namespace

TEST (KVExportWarmUp, LeavesTheTracksMemoryKeptOnceForTheExportsStretchers)
{
    const auto before = KVResidentMemory::keptBytes();
    {
        KVExportWarmUp warmUp;
        warmUp.start (rate, { 2, 2, 1, 0, 2, 2 });
        warmUp.waitUntilDone();
    }
    const auto readied = KVResidentMemory::keptBytes();
    EXPECT_GT (readied, before);

    {
        KVTrackStretch exportTrack; // as an export's private track configures it
        exportTrack.onePair = true;
        exportTrack.prepare (rate, 2);
        EXPECT_LT (KVResidentMemory::keptBytes(), readied) << "taken from what the warm-up kept";
    }
    EXPECT_EQ (KVResidentMemory::keptBytes(), readied) << "and given back for the next export";

    KVExportWarmUp again; // another instance's editor at the same rate
    again.start (rate, { 2, 2, 2, 2, 2, 2 });
    again.waitUntilDone();
    EXPECT_EQ (KVResidentMemory::keptBytes(), readied) << "once per process and rate";
}

TEST (KVExportWarmUp, AnExportsTrackConfiguresOnlyThePairThatPlays)
{
    // A private track never hands over to its spare pair: configuring that one too was half of
    // what an export paid before its first block.
    for (const auto channels : { 1, 2 })
    {
        KVTrackStretch exportTrack;
        exportTrack.onePair = true;
        exportTrack.prepare (rate + 1.0, channels);
        SCOPED_TRACE (channels);
        EXPECT_EQ (exportTrack.active().forChannels (channels).getChannelCount(), channels);
        EXPECT_EQ (exportTrack.spare().mono.getChannelCount(), 0);
        EXPECT_EQ (exportTrack.spare().stereo.getChannelCount(), 0);

        KVTrackStretch liveTrack; // a live track primes re-seats on its spare pair
        liveTrack.prepare (rate + 1.0, channels);
        EXPECT_EQ (liveTrack.spare().forChannels (channels).getChannelCount(), channels);
    }
}

TEST (KVExportWarmUp, ThePageReadiesTheFirstExportAndItsClosingGivesTheMemoryBack)
{
    // A playing instance holds no export's memory: it is readied when the page opens, kept for
    // the next export while the page shows, and given back when it closes.
    KVTest::TempFolder folder;
    KVTest::ExportRig rig;
    rig.load (0, KVTest::writeExportSample (folder.get(), "loop", 1));
    rig.manager->getWarmUp().giveBack(); // nothing an earlier test of this process readied
    EXPECT_EQ (KVResidentMemory::keptBytes(), 0u);

    EXPECT_EQ (rig.exportAndWait (0, folder / "closed.wav"), KVTest::ExportRig::Outcome::finished);
    EXPECT_EQ (KVResidentMemory::keptBytes(), 0u) << "an export with the page closed keeps nothing";

    rig.manager->setPageOpen (true);
    rig.manager->getWarmUp().waitUntilDone();
    const auto readied = KVResidentMemory::keptBytes();
    EXPECT_GT (readied, 0u);
    EXPECT_EQ (rig.exportAndWait (0, folder / "open.wav"), KVTest::ExportRig::Outcome::finished);
    EXPECT_GT (KVResidentMemory::keptBytes(), 0u) << "kept for the next export while the page shows";

    rig.manager->setPageOpen (false);
    EXPECT_EQ (KVResidentMemory::keptBytes(), 0u);
}

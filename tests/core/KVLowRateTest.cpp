// A host rate below the lowest the plug-in plays at leaves every output silent: the user is told
// once, with the rate, and the message goes when the host prepares at a rate it plays at.
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
int rateMessages (KVProcessor& p, juce::String* text = nullptr)
{
    int n = 0;
    for (const auto& m : p.getManager().getPopupController().getOpenMessages())
        if (m.type == KVPopupType::sampleRateUnsupported)
        {
            ++n;
            if (text != nullptr)
                *text = m.text;
        }
    return n;
}

TEST (KVLowRate, APrepareBelowTheLowestRateSaysSoOnceAndAPlayableRateWithdrawsIt)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    KVProcessor p;

    for (const auto rate : { 44100.0, 11025.0 })
    {
        p.prepareToPlay (rate, 512);
        KVTest::flushMessages();
        EXPECT_EQ (rateMessages (p), 0) << rate;
    }

    p.prepareToPlay (8000.0, 512);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return rateMessages (p) > 0; })) << "nothing said at 8000 Hz";
    juce::String text;
    EXPECT_EQ (rateMessages (p, &text), 1);
    EXPECT_EQ (text, "8000 Hz");
    const auto shown = KVPopupContent::of (KVPopupType::sampleRateUnsupported);
    EXPECT_EQ (shown.title, "Warning");
    EXPECT_TRUE (shown.messageWith (text).contains ("11025 Hz")) << shown.messageWith (text);

    // Prepared again at a rate as low: still the one message.
    p.releaseResources();
    p.prepareToPlay (11024.5, 512);
    KVTest::flushMessages();
    EXPECT_EQ (rateMessages (p), 1);

    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return rateMessages (p) == 0; })) << "still shown at 48 kHz";

    // Withdrawn, then a low rate again: said again.
    p.prepareToPlay (8000.0, 512);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return rateMessages (p) == 1; }));
    p.releaseResources();
}
} // namespace

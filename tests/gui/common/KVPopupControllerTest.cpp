#include "gui/common/KVPopupController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST (KVPopupController, TypesCarryTheirValuesTextsAndTitles)
{
    struct Case
    {
        KVPopupType type;
        int value;
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        { KVPopupType::presetSystemFailed, 0,
          "Failed to create preset system on your drive.\r\nPlease contact support if the problem persists.", "Error" },
        { KVPopupType::newerVersion, 9, "Preset or plugin state was saved with the newer version of ", "Error" },
        { KVPopupType::missingSamples, 11, "The following audio samples are missing or invalid:", "Error" },
        { KVPopupType::presetOverwrite, 17, "Preset with the following name already exists:\r\n", "Warning" },
        { KVPopupType::libraryTransferProgress, 26, "Transfering library content to new location", "Processing" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ ((int)c.type, c.value);
        EXPECT_EQ (KVPopupController::getMessageText (c.type), juce::String (c.text));
        EXPECT_EQ (KVPopupController::getTitle (c.type), juce::String (c.title));
    }
}

TEST (KVPopupController, MissingSamplesMergeIntoOneListWithoutRepeats)
{
    KVPopupController popups;
    int answered = 0;
    popups.addPopupMessage (
        KVPopupType::missingSamples, "/a/kick.wav", [&] (int) { ++answered; }, nullptr);
    popups.addPopupMessage (KVPopupType::presetSystemFailed, {}, nullptr, nullptr);
    popups.addPopupMessage (
        KVPopupType::missingSamples, "/a/snare.wav", [&] (int) { answered += 10; }, nullptr);
    popups.addPopupMessage (KVPopupType::missingSamples, "/a/kick.wav", nullptr, nullptr);
    popups.addPopupMessage (KVPopupType::missingSamples, "kick", nullptr, nullptr); // part of a listed path

    const auto& open = popups.getOpenMessages();
    ASSERT_EQ (open.size(), 2u);
    EXPECT_EQ (open[0].type, KVPopupType::missingSamples);
    EXPECT_EQ (open[0].text, "/a/kick.wav\r\n/a/snare.wav");
    EXPECT_EQ (open[1].type, KVPopupType::presetSystemFailed);

    popups.answerTopMessage (0);
    popups.answerTopMessage (0);
    EXPECT_TRUE (popups.getOpenMessages().empty());
    EXPECT_EQ (answered, 1); // the merged request's callback is dropped
}

TEST (KVPopupController, RequestsFromOtherThreadsArriveOnTheMessageThreadInOrder)
{
    KVPopupController popups;
    std::thread worker (
        [&]
        {
            for (int i = 0; i < 20; ++i)
                popups.addPopupMessage (KVPopupType::newerVersion, juce::String (i), nullptr, nullptr);
        });
    worker.join();
    EXPECT_TRUE (popups.getOpenMessages().empty()); // not yet delivered
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return popups.getOpenMessages().size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (popups.getOpenMessages()[(size_t)i].text, juce::String (i));
}

TEST (KVPopupController, RequestsPostedToADestroyedControllerAreDropped)
{
    {
        KVPopupController popups;
        std::thread worker ([&] { popups.addPopupMessage (KVPopupType::missingSamples, "x", nullptr, nullptr); });
        worker.join();
    }
    KVTest::runMessageLoopUntil ([] { return false; }, 100); // must not touch the destroyed controller
    SUCCEED();
}

TEST (KVPopupController, ACallbackMayRaiseANewMessage)
{
    KVPopupController popups;
    popups.addPopupMessage (
        KVPopupType::presetDelete, "p",
        [&] (int answer)
        {
            EXPECT_EQ (answer, 1);
            popups.addPopupMessage (KVPopupType::presetSaveFailed, "p", nullptr, nullptr);
        },
        nullptr);
    popups.answerTopMessage (1);
    ASSERT_EQ (popups.getOpenMessages().size(), 1u);
    EXPECT_EQ (popups.getOpenMessages()[0].type, KVPopupType::presetSaveFailed);
}
} // namespace

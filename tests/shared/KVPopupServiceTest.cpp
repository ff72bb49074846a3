/*
 * Tests the popup service from the fixed content of its message types to the delivery of requests
 * raised on several threads. A request made on the message thread opens its message at once, while
 * one from a worker is queued and opens when the message loop or a pending wake-up is run.
 * Missing-sample reports join one open list, and answering a message runs its callback, then
 * removes it and tells the views. KVPopupOwner ties requests to an object's lifetime, so its open
 * or queued popups are withdrawn when it goes. Join each worker before looking at the service, as
 * the lambdas capture the test's locals by reference.
 */
#include "shared/KVPopupService.h"
#include "shared/vek/WakeUp.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Role = KVPopupButton;

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// ---- Content of every type ----------------------------------------------------------------------

TEST (KVPopupContent, EveryTypeHasItsTitleMessageAndButtons)
{
    // One expected row for each popup type. An empty optional means that the key or click has no
    // button assigned to it.
    struct Case
    {
        int value;
        const char* title;
        const char* message; // with the inserted text "X"
        const char* buttons; // label:answer:corners, "|" between buttons
        std::optional<Role> returnKey, escapeKey, overlay;
    };
    // The two corner letters are bottom left, then bottom right: r for round, s for square. A lone
    // button is rr, and in a pair the left one is rs and the right one sr, so only the outer
    // corners are round.
    const auto ok = "OK:0:rr";
    const auto yesNo = "YES:1:rs|NO:0:sr";
    const Case cases[] = {
        { 0,
          "Error",
          "Failed to create preset system on your drive.\r\nPlease contact support if the problem persists.",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 1, "Error", "Failed to load image file.", ok, {}, Role::ok, Role::ok },
        { 2, "Error", "Failed to import pack.\r\nThe file may be damaged.", ok, {}, Role::ok, Role::ok },
        { 3, "Error", "Failed to export pack.", ok, {}, Role::ok, Role::ok },
        { 4, "Error", "Pack with the following name already exists:\r\nX", ok, {}, Role::ok, Role::ok },
        { 5, "Error", "Failed to assign pack image:\r\nX", ok, {}, Role::ok, Role::ok },
        { 6, "Error", "Failed to load preset with name:\r\nX", ok, {}, Role::ok, Role::ok },
        { 7, "Error", "Failed to save preset with name:\r\nX", ok, {}, Role::ok, Role::ok },
        { 8, "Error", "Preset with the following name already exists:\r\nX", ok, {}, Role::ok, Role::ok },
        { 9,
          "Error",
          "Preset or plugin state was saved with the newer version of Tavorin",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 10,
          "Error",
          "Failed to set new sample library location.\r\n\r\nDirectory is either invalid or not accessible",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 11, "Error", "The following audio samples are missing or invalid:", ok, {}, Role::ok, Role::ok },
        { 12, "Error", "Failed to import new user sample", ok, {}, Role::ok, Role::ok },
        { 13, "Error", "Failed to export audio/midi file", ok, {}, Role::ok, Role::ok },
        { 14,
          "Error",
          "Unable to add selected custom folder.\r\nOnly local directories are allowed.",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 15,
          "Error",
          "Failed to download and install factory content.\r\nPlease, check your internet connection or try again "
          "later",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 16,
          "Error",
          "Plugin state could not be read.\r\nThe data is damaged or incomplete; nothing was changed.",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 17, "Warning", "Preset with the following name already exists:\r\nX\r\nWould you like to overwrite it?",
          yesNo, Role::yes, Role::no, Role::no },
        { 18, "Warning", "Are you sure you want to delete this preset:\r\nX", yesNo, Role::yes, Role::no, Role::no },
        { 19,
          "Warning",
          "The following pack will be removed from the library:\r\nX\r\nDelete imported samples and user presets "
          "added to this pack?",
          "DELETE IMPORTED SAMPLES + USER PRESETS:0:ss|REMOVE ONLY PACK:1:ss|CANCEL:-1:rr",
          {},
          Role::cancel,
          Role::cancel },
        { 20, "Warning", "Are you sure you want to remove this folder from the list:\r\nX", yesNo, Role::yes, Role::no,
          Role::no },
        { 21, "Warning",
          "Are you sure you want to delete all exported loops?\r\nThis action will clear the exported loops folder "
          "on the local storage",
          yesNo, Role::yes, Role::no, Role::no },
        { 22, "Warning",
          "Would you like to transfer content of the library folder to new location?\r\nThis action is recommended",
          "YES:1:rs|NO:0:ss|CANCEL:-1:sr", Role::yes, Role::cancel, Role::cancel },
        { 23,
          "Warning",
          "A library file could not be read and was set aside as:\r\nX\r\nA new one was started in its place.",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 24,
          "Warning",
          "These factory files could not be installed, as something else is in their place:",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 25,
          "Warning",
          "The library file could not be saved:\r\nX\r\nThe disk may be full or the folder read-only. The previous "
          "file is kept.",
          ok,
          {},
          Role::ok,
          Role::ok },
        { 26, "Processing", "Transfering library content to new location", "CANCEL:-1:sr", {}, Role::cancel, {} },
    };

    // The number is cast straight to KVPopupType, so inserting or reordering enumerators breaks
    // the match with this table.
    for (const auto& c : cases)
    {
        // Adds the type's number to each failure reported inside this iteration, as the checks
        // themselves do not name the type.
        SCOPED_TRACE (c.value);
        const auto content = KVPopupContent::of ((KVPopupType)c.value);
        EXPECT_EQ (content.title, c.title);
        // The same X is passed for each type, so a row without an X also shows that this type's
        // message leaves the inserted text out.
        EXPECT_EQ (content.messageWith ("X"), c.message);

        juce::StringArray buttons;
        // Buttons are flattened into one string so that a single comparison covers their number,
        // order, label, answer and corners. A YES with answer 1 and only the bottom left corner
        // round becomes "YES:1:rs".
        for (const auto& b : content.buttons)
            buttons.add (b.label + ":" + juce::String (b.answer) + ":" + (b.roundBottomLeft ? "r" : "s")
                         + (b.roundBottomRight ? "r" : "s"));
        EXPECT_EQ (buttons.joinIntoString ("|"), c.buttons);
        EXPECT_EQ (content.returnKey, c.returnKey);
        EXPECT_EQ (content.escapeKey, c.escapeKey);
        EXPECT_EQ (content.overlayClick, c.overlay);
        // Type 26 is the only one with a progress bar, and also the only one whose overlay click
        // is expected to be empty.
        EXPECT_EQ (content.progressBar, c.value == 26);
        // Both sides are booleans, so this fails as well when a type outside 11, 22 and 24 uses
        // the file list.
        EXPECT_EQ (content.insert == KVPopupContent::Insert::fileList, c.value == 11 || c.value == 22 || c.value == 24);
    }
}

// ---- Merging of missing-sample reports ------------------------------------------------------------

struct MergeCase
{
    // Also used as the test's name suffix, so it must be unique and made of letters, digits or
    // underscores only.
    const char* name;
    std::vector<const char*> requests;
    const char* list;
};

void PrintTo (const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class KVPopupMerge : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P (KVPopupMerge, MissingSamplesJoinOneListOfWholeEntries)
{
    // Each case raises its texts in order on one service, so the expected list shows both which
    // entries were added and that the first one keeps its place.
    KVPopupService popups;
    int answers = 0;
    for (const auto* path : GetParam().requests)
        popups.addPopupMessage (KVPopupType::missingSamples, path, [&] (int) { ++answers; });

    // However many requests were raised, one message may be open, and the check has to pass before
    // element 0 is read.
    ASSERT_EQ (popups.getOpenMessages().size(), 1u);
    EXPECT_EQ (popups.getOpenMessages()[0].text, GetParam().list);
    popups.answerTopMessage (0);
    EXPECT_EQ (answers, 1); // merged requests' callbacks are dropped
}

// Entries are compared as whole lines with letter case, not searched for as substrings.
// "/s/kick.wav" is added although "/s/kick.wav2" contains it. When "/b", "/c" and "/a" arrive in
// one text after "/a" and "/b", only "/c" is new.
INSTANTIATE_TEST_SUITE_P (
    Cases, KVPopupMerge,
    ::testing::Values (
        MergeCase{ "RepeatAdded", { "/a/kick.wav", "/a/snare.wav", "/a/kick.wav" }, "/a/kick.wav\r\n/a/snare.wav" },
        MergeCase{ "PrefixOfAListedPath", { "/s/kick.wav2", "/s/kick.wav" }, "/s/kick.wav2\r\n/s/kick.wav" },
        MergeCase{ "SuffixOfAListedPath", { "/x/s/a.wav", "/s/a.wav" }, "/x/s/a.wav\r\n/s/a.wav" },
        MergeCase{ "PartOfAPath", { "/a/kick.wav", "kick" }, "/a/kick.wav\r\nkick" },
        MergeCase{ "LetterCaseCounts", { "/s/A.wav", "/s/a.wav" }, "/s/A.wav\r\n/s/a.wav" },
        MergeCase{ "SeveralLinesAtOnce", { "/a\r\n/b", "/b\r\n/c\r\n/a" }, "/a\r\n/b\r\n/c" },
        MergeCase{ "EmptyTextAddsNothing", { "/a", "" }, "/a" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KVPopupService, MissingSamplesMergeIntoTheFirstOpenListAcrossOtherMessages)
{
    // Other messages are placed before and after the list, so the merge has to search the open
    // messages and cannot look only at the newest.
    KVPopupService popups;
    popups.addPopupMessage (KVPopupType::presetSystemFailed, {}, nullptr);
    popups.addPopupMessage (KVPopupType::missingSamples, "/a", nullptr);
    popups.addPopupMessage (KVPopupType::newerVersion, {}, nullptr);
    popups.addPopupMessage (KVPopupType::missingSamples, "/b", nullptr);

    // This refers to the service's own list, so the later checks see the changes made after this
    // line.
    const auto& open = popups.getOpenMessages();
    ASSERT_EQ (open.size(), 3u);
    EXPECT_EQ (open[1].text, "/a\r\n/b");

    popups.answer (open[1].id, 0); // once answered, the next report opens a fresh list
    popups.addPopupMessage (KVPopupType::missingSamples, "/a", nullptr);
    // Answering removed the middle message and left two, so the new report lands at index 2. Its
    // text is "/a" alone, which shows that nothing is carried over from the answered list.
    ASSERT_EQ (open.size(), 3u);
    EXPECT_EQ (open[2].text, "/a");
}

// ---- Threads and delivery -----------------------------------------------------------------------

TEST (KVPopupService, RequestsFromAWorkerArriveOnTheMessageThreadInOrder)
{
    // The type used here is not merged, so 20 requests must give 20 messages. Their texts are the
    // loop numbers, which makes a change of order visible.
    KVPopupService popups;
    std::vector<bool> answeredOnMessageThread;
    std::thread worker (
        [&]
        {
            for (int i = 0; i < 20; ++i)
                popups.addPopupMessage (KVPopupType::newerVersion, juce::String (i),
                                        [&] (int) { answeredOnMessageThread.push_back (onMessageThread()); });
        });
    // After the join all 20 requests have been made, so an empty list below means that they are
    // waiting, not that the worker has yet to run.
    worker.join();
    EXPECT_TRUE (popups.getOpenMessages().empty()); // not yet delivered
    // Runs the loop until the condition holds; the assertion guards the indexing that follows.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return popups.getOpenMessages().size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (popups.getOpenMessages()[(size_t)i].text, juce::String (i));

    while (!popups.getOpenMessages().empty())
        popups.answerTopMessage (0);
    // Compares the length as well as the values, so a callback that was lost or run twice fails
    // too.
    EXPECT_EQ (answeredOnMessageThread, std::vector<bool> (20, true));
}

TEST (KVPopupService, TheAudioThreadRaisesWithoutAllocating)
{
    KVPopupService popups;
    // juce::String shares its text through a reference count, so handing this path on needs no new
    // character buffer.
    const juce::String path ("/samples/missing.wav"); // made before the render, as a track holds its path
    int answered = 0;
    // Starts at a value other than 0, so the check below cannot pass unless the thread has stored
    // its count.
    size_t allocations = 99;

    std::thread audio (
        [&]
        {
            // The first request posts the queue's wake-up message; the rest share it.
            popups.addPopupMessage (KVPopupType::missingSamples, path, nullptr);

            // Counting starts after the first request, which leaves the cost of posting the
            // wake-up outside the measured part.
            KVTest::AllocationCounter counter;
            for (int i = 0; i < 50; ++i)
            {
                popups.addPopupMessage (KVPopupType::missingSamples, path, nullptr);
                popups.addPopupMessage (KVPopupType::fileExportFailed, path, [&answered] (int a) { answered += a; });
            }
            allocations = counter.count();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    // All 51 missing-sample requests carry the same path and become one message; the 50 export
    // failures stay separate, giving 51 in total.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return popups.getOpenMessages().size() == 51; }));
    EXPECT_EQ (popups.getOpenMessages()[0].text, path);
    // The top message is the last export failure, so its callback adds 1. The missing-sample list
    // at index 0 has no callback.
    popups.answerTopMessage (1);
    EXPECT_EQ (answered, 1);
}

TEST (KVPopupService, RequestsQueuedForADestroyedServiceAreDropped)
{
    // Declared outside the block so that it outlives the service and can still be read after the
    // delivery below.
    bool called = false;
    {
        KVPopupService popups;
        std::thread worker (
            [&] { popups.addPopupMessage (KVPopupType::missingSamples, "x", [&] (int) { called = true; }); });
        worker.join();
    }
    vek::WakeUp::deliverPending(); // must not touch the destroyed service
    EXPECT_FALSE (called);
}

TEST (KVPopupService, ACallbackThatRaisesStacksTheNewMessageBeforeTheAnsweredOneGoes)
{
    // The answered message is still open while its callback runs: the two that were open plus the
    // new one make 3. The service therefore has to remove the answered message itself and not
    // whatever is on top by then.
    KVPopupService popups;
    std::vector<size_t> sizesSeen;
    popups.addPopupMessage (KVPopupType::presetSystemFailed, {}, nullptr);
    popups.addPopupMessage (KVPopupType::presetDelete, "p",
                            [&] (int answer)
                            {
                                EXPECT_EQ (answer, 1);
                                popups.addPopupMessage (KVPopupType::presetSaveFailed, "p", nullptr);
                                sizesSeen.push_back (popups.getOpenMessages().size());
                            });
    popups.answerTopMessage (1);
    EXPECT_EQ (sizesSeen, std::vector<size_t>{ 3 });
    ASSERT_EQ (popups.getOpenMessages().size(), 2u);
    EXPECT_EQ (popups.getOpenMessages()[0].type, KVPopupType::presetSystemFailed);
    EXPECT_EQ (popups.getOpenMessages()[1].type, KVPopupType::presetSaveFailed);
}

TEST (KVPopupService, AnEmptyCallbackStillClosesAndUnknownIdsDoNothing)
{
    // Closing a message must not depend on having a callback, and an id that matches no open
    // message must leave the list as it is.
    KVPopupService popups;
    popups.addPopupMessage (KVPopupType::presetDelete, "p", nullptr);
    popups.answer (12345, 1);
    EXPECT_EQ (popups.getOpenMessages().size(), 1u);
    popups.answerTopMessage (1);
    EXPECT_TRUE (popups.getOpenMessages().empty());
    popups.answerTopMessage (1); // nothing open: nothing happens
}

// ---- Views --------------------------------------------------------------------------------------

struct LogView : KVPopupService::View
{
    // Entries are kept in call order, so a joined log checks the order of the notifications as
    // well as their content.
    juce::StringArray log;
    void popupAdded (const KVPopupService::Message& m) override { log.add ("add " + juce::String ((int)m.type)); }
    void popupListChanged (const KVPopupService::Message& m) override { log.add ("list " + m.text); }
    void popupRemoved (uint32_t id) override { log.add ("remove " + juce::String (id)); }
};

TEST (KVPopupService, AViewHearsEveryAdditionListChangeAndRemoval)
{
    // The repeated "/a" must not notify, while "/b" reports the whole merged text and not just the
    // added line. The last message is raised after removeView and so leaves no entry. The first
    // message of a new service has id 1.
    KVPopupService popups;
    LogView view;
    popups.addView (&view);
    popups.addPopupMessage (KVPopupType::missingSamples, "/a", nullptr);
    popups.addPopupMessage (KVPopupType::missingSamples, "/a", nullptr); // nothing new: no change
    popups.addPopupMessage (KVPopupType::missingSamples, "/b", nullptr);
    popups.answerTopMessage (0);
    popups.removeView (&view);
    popups.addPopupMessage (KVPopupType::newerVersion, {}, nullptr);
    EXPECT_EQ (view.log.joinIntoString (";"), "add 11;list /a\r\n/b;remove 1");
}

// ---- Owners that go before their popups are answered --------------------------------------------

TEST (KVPopupOwner, ADestroyedOwnersPopupsAreWithdrawnAndTheirCallbacksNeverRun)
{
    KVPopupService popups;
    LogView view;
    popups.addView (&view);
    bool called = false;
    popups.addPopupMessage (KVPopupType::presetSystemFailed, {}, nullptr);
    {
        // The inner scope ends the owner while its popup is still open. Only the owner's message
        // may go; the one raised directly on the service stays.
        KVPopupOwner row (popups);
        row.addPopupMessage (KVPopupType::presetDelete, "p", [&] (int) { called = true; });
        EXPECT_EQ (popups.getOpenMessages().size(), 2u);
    }
    ASSERT_EQ (popups.getOpenMessages().size(), 1u);
    EXPECT_EQ (popups.getOpenMessages()[0].type, KVPopupType::presetSystemFailed);
    // The owner's popup was the second one raised, hence id 2. A withdrawal must reach the views
    // just as an answer does, or they would keep showing it.
    EXPECT_TRUE (view.log.contains ("remove 2"));
    EXPECT_FALSE (called);
    // The view is destroyed before the service, being declared after it, so it is unregistered
    // first and no pointer to it is left behind.
    popups.removeView (&view);
}

TEST (KVPopupOwner, AQueuedRequestOfAnOwnerThatWentNeverAppears)
{
    // The owner is destroyed between queueing and delivery. The request is already in the queue by
    // then, so delivery itself has to drop it.
    KVPopupService popups;
    bool called = false;
    {
        KVPopupOwner job (popups);
        std::thread worker ([&]
                            { job.addPopupMessage (KVPopupType::presetDelete, "p", [&] (int) { called = true; }); });
        worker.join();
    }
    vek::WakeUp::deliverPending();
    EXPECT_TRUE (popups.getOpenMessages().empty());
    EXPECT_FALSE (called);
}

TEST (KVPopupOwner, AnOwnerDestroyedOnAWorkerIsWithdrawnOnTheMessageThread)
{
    KVPopupService popups;
    bool called = false;
    // Held by pointer so that the test can choose the thread on which the owner is destroyed.
    auto job = std::make_unique<KVPopupOwner> (popups);
    job->addPopupMessage (KVPopupType::presetDelete, "p", [&] (int) { called = true; });
    ASSERT_EQ (popups.getOpenMessages().size(), 1u);

    // Destroying the owner elsewhere cannot change the open list directly, as that belongs to the
    // message thread. The callback must be cut off at once, though, since the user may answer
    // before the withdrawal is delivered.
    std::thread worker ([&] { job.reset(); });
    worker.join();
    popups.answerTopMessage (1); // answered before the withdrawal arrives: the callback still never runs
    EXPECT_FALSE (called);
    EXPECT_TRUE (popups.getOpenMessages().empty());
    vek::WakeUp::deliverPending(); // the withdrawal finds nothing
    EXPECT_FALSE (called);
}
} // namespace

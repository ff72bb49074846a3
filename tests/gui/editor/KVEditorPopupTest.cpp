/*
 * Checks that popup messages belong to the processor and outlast any editor window, which only
 * displays and answers them. Messages are raised from a worker thread, an audio thread and the
 * message thread, with and without an editor open. Their callbacks record the answers, so the
 * tests can tell what was answered and, for some, on which thread. A last test checks the look and
 * feel and the opening height.
 */
#include "gui/common/KVPopup.h"
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Answers = KVTest::PopupAnswers;

using KVTest::openEditor;

// Gives the centre of `c` in the coordinates of `root`, so a click can be aimed at the whole
// window and the test can check which component it lands on.
juce::Point<int> centreIn (juce::Component& root, juce::Component& c)
{
    return root.getLocalPoint (&c, c.getLocalBounds().getCentre());
}

TEST (KVEditorPopups, RaisedFromAWorkerAndTheAudioThreadWithoutAnEditorTheyShowWhenItOpens)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    processor.getManager().getPresetManager().loadFirstStartPreset(); // in use, as the editor's opening has it
    KVTest::settle (processor.getManager());                          // whatever start-up reported
    auto& service = processor.getManager().getPopupController();
    // Start-up may leave messages open, so the later counts and indexes are relative to this one.
    const auto before = service.getOpenMessages().size();

    Answers answers;
    const juce::String path ("/samples/gone.wav");
    // Starts non-zero, so the check for 0 passes only if the audio thread stored its count.
    size_t audioAllocations = 99;
    std::thread worker ([&]
                        { service.addPopupMessage (KVPopupType::presetLoadFailed, "Worker Beat", answers.record()); });
    // Joined before the next thread starts, which fixes the order of the messages that the checks
    // below rely on.
    worker.join();
    std::thread audio (
        [&]
        {
            // Sent before the counter exists, so its allocations are not counted. Only the second
            // message is measured, including the making of its callback; `path` was built earlier
            // for the same reason.
            service.addPopupMessage (KVPopupType::missingSamples, path, nullptr); // posts the wake-up
            KVTest::AllocationCounter counter;
            service.addPopupMessage (KVPopupType::fileExportFailed, path,
                                     [&answers] (int a) { answers.values.push_back (a); });
            audioAllocations = counter.count();
        });
    audio.join();
    EXPECT_EQ (audioAllocations, 0u);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return service.getOpenMessages().size() == before + 3; }));

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& layer = editor->getPopupController();
    EXPECT_TRUE (layer.isVisible());
    EXPECT_EQ (layer.getBounds(), editor->getLocalBounds());
    for (auto* child : editor->getChildren()) // over every panel; only the resize corner stays on top
        if (!child->isAlwaysOnTop())
            EXPECT_LE (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (&layer));
    ASSERT_EQ (layer.getPopups().size(), before + 3);
    EXPECT_EQ (layer.getPopups().back()->type, KVPopupType::fileExportFailed); // the newest on top
    KVTest::snapshotAndSave (*editor, "editor-waiting-popups");

    // A click on the top popup's OK answers it; then the worker's popup, two below.
    auto& top = *layer.getPopups().back();
    EXPECT_EQ (KVTest::Mouse::clickAt (*editor, centreIn (*editor, *top.ok)), top.ok.get());
    ASSERT_EQ (layer.getPopups().size(), before + 2);
    // The worker's message was the first one added after the start-up ones, so it sits at index
    // `before`. With `before` at 0, it is popup 0 and the missing samples are popup 1.
    auto& workers = *layer.getPopups()[before];
    EXPECT_EQ (workers.type, KVPopupType::presetLoadFailed);
    KVTest::Mouse::centreClick (*workers.ok);
    EXPECT_EQ (answers.values, (std::vector<int>{ 0, 0 }));
    // Both callbacks store an answer, but the audio thread's lambda notes no thread, hence one
    // entry here against two values.
    EXPECT_EQ (answers.onMessageThread, std::vector<bool>{ true }); // the worker's callback
}

TEST (KVEditorPopups, OpenPopupsOutliveTheEditorAndReappearWithTheNext)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    KVTest::settle (processor.getManager());
    auto& service = processor.getManager().getPopupController();
    Answers answers;
    {
        auto editor = openEditor (processor);
        service.addPopupMessage (KVPopupType::presetDelete, "My Beat", answers.record());
        EXPECT_TRUE (editor->getPopupController().isVisible());
        // The click is only posted, and the editor is destroyed at the end of this block before it
        // can arrive.
        editor->getPopupController().getPopups().back()->yes->triggerClick(); // the editor closes first
    }
    // Runs the message loop so that a leftover click would show itself; the question must still be
    // unanswered.
    KVTest::settle (processor.getManager());
    EXPECT_TRUE (answers.values.empty());

    auto editor = openEditor (processor);
    auto& layer = editor->getPopupController();
    ASSERT_FALSE (layer.getPopups().empty());
    auto& question = *layer.getPopups().back();
    EXPECT_EQ (question.type, KVPopupType::presetDelete);
    KVTest::Mouse::centreClick (*question.yes);
    // Yes answers 1, where OK in the test above gives 0.
    EXPECT_EQ (answers.values, std::vector<int>{ 1 });
    EXPECT_EQ (answers.onMessageThread, std::vector<bool>{ true });
}

TEST (KVEditorPopups, TheEditorDrawsWithTheProgramsLookAndFeel)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    auto editor = openEditor (processor);
    EXPECT_NE (dynamic_cast<KVDefaultLAF*> (&editor->getLookAndFeel()), nullptr);
    // Nothing here sets a height, so with fresh storage this is the default.
    EXPECT_EQ (editor->getHeight(), 800);
}
} // namespace

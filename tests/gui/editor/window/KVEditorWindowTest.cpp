/*
 * Raises popups through the processor's popup service while its editor is open in a desktop
 * window, then answers them with keys and clicks sent through that window. Each answer comes back
 * as a number through a callback that appends it to a vector. Answers are awaited by running the
 * message loop, so a test waits for the vector to grow before comparing it.
 */
#include "gui/common/KVPopup.h"
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The editor in a real window on the virtual display, as a host shows it.
class KVEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Start-up messages (a first start's preset included) are answered first, so each test
        // sees only its own.
        KVTest::answerStartupMessages (processor);
        editor = KVTest::openEditor (processor);
        // The popup bounds checked in the last test follow from this 1066 x 800 size.
        window = std::make_unique<KVTest::DesktopWindow> (*editor, juce::Rectangle<int> (50, 50, 1066, 800));
        ASSERT_TRUE (window->waitUntilShowing());
    }
    void TearDown() override
    {
        // The window holds a reference to the editor, and the editor was opened on the processor,
        // so they go in that order while the processor member still lives.
        window.reset();
        editor.reset();
    }

    // The newest popup is last in the list. Call this only while one is up, since back() on an
    // empty list is undefined.
    KVPopupController::Popup& top() { return *editor->getPopupController().getPopups().back(); }
    juce::Point<int> centreOf (juce::Component& c)
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }
    bool waitFor (const std::function<bool()>& condition) { return KVTest::runMessageLoopUntil (condition); }

    // Declared before the processor, so it is built first and destroyed last.
    FreshStorage storage; // the test home's folders, held for the processor

    KVProcessor processor;
    KVPopupService& service = processor.getManager().getPopupController();
    std::unique_ptr<KVEditor> editor;
    std::unique_ptr<KVTest::DesktopWindow> window;
    std::vector<int> answers;
    std::function<void (int)> record = [this] (int a) { answers.push_back (a); };
};

TEST_F (KVEditorWindow, TheTopPopupTakesTheKeyboardAndEscapeAnswersOnlyIt)
{
    // Left unanswered to the end: Escape must not reach it, and it is the one popup still counted.
    service.addPopupMessage (KVPopupType::presetOverwrite, "Under",
                             [] (int) { FAIL() << "the hidden popup answered"; });
    service.addPopupMessage (KVPopupType::presetDelete, "My Beat", record);
    EXPECT_TRUE (top().hasKeyboardFocus (false));
    KVTest::saveSnapshot (KVTest::snapshot (*editor), "window-editor-question");

    EXPECT_TRUE (window->pressKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitFor ([&] { return !answers.empty(); }));
    EXPECT_EQ (answers, std::vector<int>{ 0 });
    EXPECT_EQ (editor->getPopupController().getPopups().size(), 1u);
}

TEST_F (KVEditorWindow, ReturnPressesYes)
{
    service.addPopupMessage (KVPopupType::folderRemove, "/Users/me/Loops", record);
    EXPECT_TRUE (window->pressKey (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (waitFor ([&] { return !answers.empty(); }));
    EXPECT_EQ (answers, std::vector<int>{ 1 });
    EXPECT_FALSE (editor->getPopupController().isVisible());
}

TEST_F (KVEditorWindow, RealClicksAnswerThroughTheWindow)
{
    service.addPopupMessage (KVPopupType::packRemove, "Deep House", record);
    window->clickThroughPeer (centreOf (*top().rows[1])); // "REMOVE ONLY PACK"
    ASSERT_TRUE (waitFor ([&] { return answers.size() == 1; }));
    EXPECT_EQ (answers, std::vector<int>{ 1 });

    service.addPopupMessage (KVPopupType::presetDelete, "My Beat", record);
    // The vector keeps the first answer, so this one is awaited as a second entry, 0 after 1.
    window->clickThroughPeer ({ 20, 20 }); // on the dim overlay: NO
    ASSERT_TRUE (waitFor ([&] { return answers.size() == 2; }));
    EXPECT_EQ (answers, (std::vector<int>{ 1, 0 }));
    EXPECT_FALSE (editor->getPopupController().isVisible());
}

TEST_F (KVEditorWindow, APopupRaisedFromAWorkerWhileOpenShowsAtOnceWithFocus)
{
    std::thread worker ([&] { service.addPopupMessage (KVPopupType::missingSamples, "/s/a.wav", record); });
    // The message thread blocks here, so raising a popup must not wait for the message loop.
    worker.join();
    ASSERT_TRUE (waitFor ([&] { return editor->getPopupController().isVisible(); }));
    EXPECT_TRUE (top().hasKeyboardFocus (false));
    // Centred in the editor: (1066 - 533) / 2 = 266.5, cut to 266, and (800 - 240) / 2 = 280.
    EXPECT_EQ (top().getBounds(), juce::Rectangle<int> (266, 280, 533, 240));
}
} // namespace

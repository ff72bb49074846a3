// Painting under a clip region that leaves out opaque children, as random input found it: a click,
// then a drag across the editor. The repaints the drag asked for cut the control panel's ellipses
// with JUCE's edge table, whose copy of a full last row overlapped (AddressSanitizer stopped there;
// the build now compiles a patched edge table). The sanitizer build runs this with the checks on.
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/editor/window/XInput.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (KVEditorClipPaint, AClickThenADragAcrossTheEditorPaintsEveryRepaint)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    KVTest::answerStartupMessages (processor);
    auto editor = KVTest::openEditor (processor);
    KVTest::DesktopWindow window (*editor, juce::Rectangle<int> (50, 50, 1066, 800));
    ASSERT_TRUE (window.waitUntilShowing());
    KVTest::XInput input;
    ASSERT_TRUE (input.isOpen());

    const auto screen = [&] (int x, int y) { return editor->localPointToGlobal (juce::Point<int> (x, y)); };
    const auto paintNow = [&]
    {
        KVTest::flushMessages();
        if (auto* peer = window.peer())
            peer->performAnyPendingRepaintsNow();
    };

    input.click (screen (432, 62));
    paintNow();
    input.moveTo (screen (410, 78));
    input.press (1);
    for (const auto& at : { screen (731, 391), screen (1053, 705) })
    {
        input.moveTo (at);
        paintNow();
    }
    input.release (1);
    paintNow();

    // Still whole: the window shows the editor, which draws its panels.
    ASSERT_NE (window.peer(), nullptr);
    EXPECT_TRUE (editor->isShowing());
    const auto image = KVTest::snapshot (*editor);
    EXPECT_EQ (image.getBounds(), editor->getLocalBounds());
}
} // namespace

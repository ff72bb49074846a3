#include "gui/editor/KVEditor.h"
#include "tests/gui/editor/OpenEditor.h"

#include <gtest/gtest.h>

namespace
{
// Two plug-in instances in one host process share the 20 ms clock. Closing one editor ends the
// tasks of its own panels only; the other editor keeps animating, and a new editor joins the clock.
TEST (KVEditorAnimator, ClosingOneEditorLeavesTheOtherInstancesTasksRunning)
{
    KVProcessor first, second;
    auto a = KVTest::openEditor (first);
    auto b = KVTest::openEditor (second);
    ASSERT_TRUE (a != nullptr && b != nullptr);
    auto& clock = b->getAnimator();
    EXPECT_EQ (&a->getAnimator(), &clock);
    const auto panelTasks = clock.numTasks() / 2; // each editor's own polling panels (grid, meters)

    int aPanel = 0, aEditor = 0, bPanel = 0, bEditor = 0;
    clock.addTask (&a->getPopupController(), [&] { return ++aPanel > 0; });
    clock.addTask (a.get(), [&] { return ++aEditor > 0; });
    clock.addTask (&b->getPopupController(), [&] { return ++bPanel > 0; });
    clock.addTask (b.get(), [&] { return ++bEditor > 0; });
    clock.tick();

    a.reset();
    EXPECT_EQ (clock.numTasks(), panelTasks + 2u) << "the closed editor's tasks are gone, the other's stay";
    clock.tick();
    clock.tick();
    EXPECT_EQ (aPanel, 1);
    EXPECT_EQ (aEditor, 1);
    EXPECT_EQ (bPanel, 3);
    EXPECT_EQ (bEditor, 3);

    // Reopening the first instance's editor shares the same, still running clock.
    a = KVTest::openEditor (first);
    EXPECT_EQ (&a->getAnimator(), &clock);
    clock.tick();
    EXPECT_EQ (bPanel, 4);
    EXPECT_EQ (clock.numTasks(), 2 * panelTasks + 2u);
}
} // namespace

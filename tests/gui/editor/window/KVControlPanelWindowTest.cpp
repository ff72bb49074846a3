// The control panel's animations on screen, with the 20 ms clock ticked by hand: the global dice's
// blink cascade and the unit switch's cross-fade.
#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/editor/KVControlPanel.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Shows a control panel on a real processor in a desktop window. The animator is a shared
// resource, so the ticks a test makes here drive the panel's own animations.
struct ShownPanel : ::testing::Test
{
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        processor = std::make_unique<KVProcessor>();
        panel = std::make_unique<KVControlPanel> (processor->getEditorModel());
        panel->setLookAndFeel (&lookAndFeel);
        window = std::make_unique<KVTest::DesktopWindow> (*panel, juce::Rectangle<int> (40, 40, 1064, 203));
        ASSERT_TRUE (window->waitUntilShowing());
    }
    // Also runs after a skipped set-up or a test that already closed the panel, hence the null
    // check. The window goes before the panel it shows, and the panel lets go of the look-and-feel
    // and is destroyed before the processor whose model it uses.
    void TearDown() override
    {
        window.reset();
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
        panel.reset();
        processor.reset();
    }

    // Index 0 is the sequencer; unit u of the tests sits at index u + 1.
    bool blinking (int index) const { return panel->unitControllers[(size_t)index]->blinkImage.isVisible(); }

    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor;
    KVDefaultLAF lookAndFeel;
    std::unique_ptr<KVControlPanel> panel;
    std::unique_ptr<KVTest::DesktopWindow> window;
    juce::SharedResourcePointer<vek::Animator> clock;
};

TEST_F (ShownPanel, TheGlobalDiceBlinksEachDicedUnitInTurn)
{
    auto& dice = processor->getManager().getDice();
    for (int t = 0; t < 6; ++t)
        dice.track (t).setActive (KVUnitType::density, false); // Density off everywhere
    // One active track is enough for a unit to take part in the cascade.
    dice.track (1).setActive (KVUnitType::reverse, true);
    dice.track (4).setActive (KVUnitType::volume, true);
    dice.track (5).setActive (KVUnitType::pitch, true);
    clock->clearTasks (panel.get());

    KVTest::Mouse::press (*panel->diceButton, { 40.0f, 40.0f });
    KVTest::Mouse::release (*panel->diceButton, { 40.0f, 40.0f });
    EXPECT_TRUE (blinking (0)) << "SEQUENCER at once";
    EXPECT_EQ (processor->getEditorModel().canUndo(), true);

    // Tick t ends at t x 20 ms: which controllers have started by then.
    const std::pair<int, std::array<bool, 5>> expected[] = {
        { 1, { false, false, false, false, false } }, { 2, { true, false, false, false, false } },
        { 3, { true, false, false, false, false } },  { 4, { true, true, false, false, false } },
        { 7, { true, true, false, false, false } },   { 8, { true, true, false, true, false } },
        { 9, { true, true, false, true, false } },    { 10, { true, true, false, true, true } },
    };
    int ticks = 0;
    for (const auto& [at, started] : expected)
    {
        while (ticks < at)
        {
            clock->tick();
            ++ticks;
        }
        // Unit u starts at tick 2 x (u + 1), so unit 3 starts at tick 8, or 160 ms. Unit 2 never
        // blinks, yet it keeps its slot: unit 3 does not move up to tick 6.
        for (int u = 0; u < 5; ++u)
            EXPECT_EQ (blinking (u + 1), started[(size_t)u]) << "unit " << u << " after " << at * 20 << " ms";
    }

    // Each fades out over 450 ms; Pitch started at 200 ms, so by 680 ms all are gone.
    while (ticks < 34)
    {
        // The last fade ends at 200 + 450 = 650 ms, within tick 33; tick 34 leaves one to spare.
        clock->tick();
        ++ticks;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (blinking (i)) << i;

    // Closing mid-blink: the pending tasks go with their components.
    KVTest::Mouse::press (*panel->diceButton, { 40.0f, 40.0f });
    window.reset();
    panel->setLookAndFeel (nullptr);
    panel.reset();
    // Two ticks reach the 40 ms at which the first unit would start, so a task that outlived its
    // component would run here.
    clock->tick();
    clock->tick();
}

TEST_F (ShownPanel, TheUnitSwitchCrossFadesInNineTicks)
{
    auto& unitSwitch = *panel->unitSwitch;
    clock->clearTasks (panel.get());
    processor->getEditorModel().setActiveUnit (KVUnitType::pitch);
    EXPECT_EQ (processor->getEditorModel().getEditorState().activeUnit, KVUnitType::pitch) << "at once in the model";
    EXPECT_EQ (unitSwitch.getCurrent(), 5);
    EXPECT_EQ (unitSwitch.getPrevious(), 0);
    // The model switches immediately, while the fade stays at zero until the first tick.
    EXPECT_FLOAT_EQ (unitSwitch.getProgress(), 0.0f);

    for (int t = 1; t <= 8; ++t)
    {
        clock->tick();
        // Each tick adds 0.12, which makes 0.96 after eight; the tolerance absorbs float rounding.
        EXPECT_NEAR (unitSwitch.getProgress(), 0.12f * (float)t, 1e-4f);
    }
    clock->tick();
    // A ninth full step would give 1.08, so the progress is held at exactly 1. The fade then ends:
    // the previous unit becomes the current one and the task leaves the clock.
    EXPECT_FLOAT_EQ (unitSwitch.getProgress(), 1.0f);
    EXPECT_EQ (unitSwitch.getPrevious(), 5);
    EXPECT_FALSE (clock->hasTask (&unitSwitch));
    KVTest::snapshotAndSave (*panel, "control-panel-pitch-selected");
}
} // namespace

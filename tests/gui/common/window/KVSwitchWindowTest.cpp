#include "gui/common/KVSwitch.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Slides run only while the switch is on screen; the clock is ticked by hand (the test never runs
// the message loop while a slide is under way, so the real timer cannot step in).
struct SlideTest : ::testing::Test
{
    SlideTest()
    {
        content.addAndMakeVisible (sw);
        sw.setBounds (10, 10, 300, 30); // inset 2.4 px, options 98.4 px, 10.5 px per tick
    }

    bool showing() { return window.waitUntilShowing(); }

    /** Ticks until the slide ends; returns the positions after each tick. */
    std::vector<float> run (int maxTicks = 100)
    {
        std::vector<float> positions;
        while (clock->hasTask (&sw) && maxTicks-- > 0)
        {
            clock->tick();
            positions.push_back (sw.getHighlightPosition());
        }
        return positions;
    }

    juce::SharedResourcePointer<vek::Animator> clock;
    juce::Component content;
    KVSwitch sw{ { "SUBTLE", "NORMAL", "COMPLEX" }, {} };
    KVTest::DesktopWindow window{ content, { 100, 100, 400, 100 } };
};

TEST_F (SlideTest, TheHighlightSlidesByItsSpeedAndStopsExactlyOnTheOption)
{
    ASSERT_TRUE (showing());
    std::vector<int> changes;
    sw.onChange = [&] (uint8_t v) { changes.push_back (v); };
    sw.setSelectedOption (1, true);
    EXPECT_EQ (changes, std::vector<int>{ 1 }); // at once, not at the end of the slide
    EXPECT_FLOAT_EQ (sw.getHighlightPosition(), 2.4f);

    const auto positions = run();
    ASSERT_EQ (positions.size(), 10u); // 98.4 px at 10.5 px per tick
    EXPECT_FLOAT_EQ (positions[0], 2.4f + 10.5f);
    EXPECT_FLOAT_EQ (positions.back(), 2.4f + 98.4f);
    KVTest::snapshotAndSave (sw, "switch-slid", 2.0f);
}

TEST_F (SlideTest, ANewSelectionDuringASlideTurnsIt)
{
    ASSERT_TRUE (showing());
    sw.setSelectedOption (2, false);
    clock->tick();
    clock->tick(); // 21 px on the way to option 2
    sw.setSelectedOption (0, false);
    KVTest::snapshotAndSave (sw, "switch-sliding", 2.0f);
    const auto positions = run();
    ASSERT_EQ (positions.size(), 2u);
    EXPECT_FLOAT_EQ (positions[0], 2.4f + 10.5f);
    EXPECT_FLOAT_EQ (positions[1], 2.4f);
    EXPECT_EQ (sw.getSelectedOption(), 0);
}

TEST_F (SlideTest, AResizeStopsTheSlideOnTheSelectedOption)
{
    ASSERT_TRUE (showing());
    sw.setSelectedOption (2, false);
    clock->tick();
    sw.setSize (600, 30);
    EXPECT_FALSE (clock->hasTask (&sw));
    EXPECT_FLOAT_EQ (sw.getHighlightPosition(), 2.4f + 2 * (600 - 4.8f) / 3);
}

TEST_F (SlideTest, WithoutSlideTheHighlightJumps)
{
    ASSERT_TRUE (showing());
    sw.setStyle ({ .slide = false });
    sw.setSelectedOption (2, false);
    EXPECT_FALSE (clock->hasTask (&sw));
    EXPECT_FLOAT_EQ (sw.getHighlightPosition(), 2.4f + 2 * 98.4f);
}

TEST_F (SlideTest, ADeletedSwitchsSlideIsDroppedAtTheNextTick)
{
    ASSERT_TRUE (showing());
    auto other = std::make_unique<KVSwitch> (juce::StringArray{ "A", "B" }, std::vector<KVSwitch::ImagePair>{});
    content.addAndMakeVisible (*other);
    other->setBounds (10, 50, 100, 30);
    other->setSelectedOption (1, false);
    ASSERT_TRUE (clock->hasTask (other.get()));
    other.reset();
    clock->tick();
    EXPECT_EQ (clock->numTasks(), 0u);
}
} // namespace

// The header's keys typed on the virtual display's keyboard: buttons answer shortcuts by the keys
// the window system reports held, which synthetic key events do not change.
#include "tests/core/SettleModel.h"
#include "tests/gui/editor/HeaderFixture.h"
#include "tests/gui/editor/window/XInput.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <X11/keysym.h>

namespace
{
class KVHeaderKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        ASSERT_TRUE (keyboard.isOpen());
        f = std::make_unique<HeaderFixture>();
        window = std::make_unique<KVTest::DesktopWindow> (f->header, juce::Rectangle<int> (50, 50, 1064, 41));
        ASSERT_TRUE (window->waitUntilShowing());
    }
    void TearDown() override
    {
        window.reset();
        f.reset();
    }
    bool waitFor (const std::function<bool()>& condition) { return KVTest::runMessageLoopUntil (condition); }

    KVTest::XInput keyboard;
    std::unique_ptr<HeaderFixture> f;
    std::unique_ptr<KVTest::DesktopWindow> window;
};

TEST_F (KVHeaderKeys, ControlZUndoesAndControlShiftZRedoes)
{
    f->model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 33);
    f->model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 66);
    const auto smooth = [&] { return (int)f->model.getSequencerSettings().smooth; };

    keyboard.type ({ XK_Control_L, XK_z });
    EXPECT_TRUE (waitFor ([&] { return smooth() == 33; }));
    keyboard.type ({ XK_Control_L, XK_Shift_L, XK_z });
    EXPECT_TRUE (waitFor ([&] { return smooth() == 66; }));
    keyboard.type ({ XK_z }); // no modifier: no shortcut; the key has been handled on return
    KVTest::settle (f->processor.getManager());
    EXPECT_EQ (smooth(), 66);
}

TEST_F (KVHeaderKeys, SpacePlaysAndStopsOnlyWhileNotSynchronised)
{
    const auto playing = [&] { return f->model.getTransport().playing; };
    keyboard.type ({ XK_space });
    EXPECT_TRUE (waitFor (playing));
    keyboard.type ({ XK_space });
    EXPECT_TRUE (waitFor ([&] { return !playing(); }));

    f->model.setSyncToHost (true);
    keyboard.type ({ XK_space }); // handled on return
    KVTest::settle (f->processor.getManager());
    EXPECT_FALSE (playing());
}
} // namespace

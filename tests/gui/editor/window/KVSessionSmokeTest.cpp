// The session fixture's own checks: the real pointer reaches the hosted editor, where it aims.
#include "tests/gui/editor/window/EditorLayoutTwin.h"
#include "tests/gui/editor/window/SessionFixture.h"

#include <X11/keysym.h>

namespace
{
class KVSessionSmoke : public SessionFixture
{
protected:
    // The twin holds the runner's storage, so it is built before the fixture moves HOME.
    static void SetUpTestSuite() { layout = std::make_unique<KVTest::EditorLayoutTwin>(); }
    static void TearDownTestSuite() { layout.reset(); }

    inline static std::unique_ptr<KVTest::EditorLayoutTwin> layout;
};

TEST_F (KVSessionSmoke, AFirstStartOpensAWindowThatCoversItsEditorAndTakesItsFirstClick)
{
    ASSERT_TRUE (openEditor());
    input.moveTo (at (editor->getWidth() / 2, editor->getHeight() / 2));
    const auto image = grab ("session-smoke-first-start");
    EXPECT_EQ (image.getWidth(), editor->getWidth());
    EXPECT_GT (audio->blocks.load(), 0);

    // A window manager frames a new window a title bar lower than the toolkit first believes: a
    // click aimed by the toolkit's position landed above EXPORT and went unanswered.
    layout->setSize ({ editor->getWidth(), editor->getHeight() });
    const auto p = layout->centreOf (*layout->get().getControlPanel().exportButton);
    input.click (at (p.x, p.y));
    const auto grid = layout->boundsOf (layout->get().getGridPanel());
    EXPECT_TRUE (waitFor ([&] { return KVTest::changedShare (image, grab ("session-smoke-export"), grid) > 0.2; }))
        << "the export page did not open";
}
} // namespace

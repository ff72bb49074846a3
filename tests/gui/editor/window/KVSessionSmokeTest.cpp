// The session fixture's own check: the real pointer reaches the hosted editor.
#include "tests/gui/editor/window/SessionFixture.h"

#include <X11/keysym.h>

namespace
{
using KVSessionSmoke = SessionFixture;

TEST_F (KVSessionSmoke, AFirstStartOpensAWindowThatCoversItsEditor)
{
    ASSERT_TRUE (openEditor());
    input.moveTo (at (editor->getWidth() / 2, editor->getHeight() / 2));
    const auto image = grab ("session-smoke-first-start");
    EXPECT_EQ (image.getWidth(), editor->getWidth());
    EXPECT_GT (audio->blocks.load(), 0);
}
} // namespace

// Window events that an earlier reply already read off the display connection: nothing wakes the
// toolkit for them, so the editor's pump must hand them over.
// GoogleTest comes before the display's headers, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/editor/KVWindowEventPump.h"
#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>

namespace
{
/** A window that counts the presses it is given, and its paints. */
struct PressCounter : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }
    int paints = 0, presses = 0, releases = 0;
};

/** Whether the display connection has bytes to read. */
bool hasBytes (Display* display)
{
    pollfd readable{ XConnectionNumber (display), POLLIN, 0 };
    return poll (&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0;
}

/** A press and release of the left button at `at` in `window`, sent by the server as any event. */
void sendClick (Display* display, Window window, juce::Point<int> at)
{
    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = window;
        e.xbutton.root = DefaultRootWindow (display);
        e.xbutton.x = at.x;
        e.xbutton.y = at.y;
        e.xbutton.button = Button1;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        XSendEvent (display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
}

TEST (KVWindowEventPump, AClickAlreadyReadOffTheConnectionStillReachesTheWindow)
{
    PressCounter window;
    window.setBounds (100, 100, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.isShowing(); }));
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    // Mapped, exposed and drawn, and nothing more from the server waiting on the connection.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.paints > 0 && !hasBytes (display); }));
    const auto handle = (Window)(juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
    int queued = 0;
    pollfd readable{ XConnectionNumber (display), POLLIN, 0 };
    {
        // The round trip reads the click off the connection with its reply: the click now waits
        // in the queue while the connection has nothing more to read.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        sendClick (display, handle, { 20, 30 });
        XSync (display, False);
        queued = XEventsQueued (display, QueuedAlready);
        readable.revents = 0;
        poll (&readable, 1, 0);
    }
    ASSERT_GE (queued, 2);
    ASSERT_EQ (readable.revents & POLLIN, 0) << "the connection has bytes: the case needs none";

    KVWindowEventPump pump;
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.releases == 1; }));
    EXPECT_EQ (window.presses, 1);
}
} // namespace

/*
 * Turns calls into fake pointer and key events on a separate X connection. `moveTo`, `press`,
 * `release` and `key` each send one event and then call `settle`, which waits for the server and
 * lets the windows handle the result; clicks, drags and typed text are built from these.
 * `doubleClick` alone sends several events before it settles. The methods need an open display, so
 * `isOpen` has to be checked first.
 */
#include "tests/gui/editor/window/XInput.h"

#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace KVTest
{
namespace
{
    Display* asDisplay (void* d)
    {
        return static_cast<Display*> (d);
    }
} // namespace

XInput::XInput()
{
    auto* d = XOpenDisplay (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // A display without the test extension is closed again and counts as not open.
    if (d != nullptr && !XTestQueryExtension (d, &event, &error, &major, &minor))
    {
        XCloseDisplay (d);
        d = nullptr;
    }
    display = d;
}

XInput::~XInput()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool XInput::isOpen() const
{
    return display != nullptr;
}

void XInput::settle()
{
    // The round trip returns once the server has turned the fake events into real ones for the
    // windows; then they are handed over and handled, whatever the machine's load.
    XSync (asDisplay (display), False);
    EXPECT_TRUE (deliverDisplayEvents()) << "the windows' events never stopped arriving";
}

void XInput::moveTo (juce::Point<int> screen)
{
    // Screen -1 stands for the one the pointer is on.
    XTestFakeMotionEvent (asDisplay (display), -1, screen.x, screen.y, CurrentTime);
    settle();
}

void XInput::press (int button)
{
    XTestFakeButtonEvent (asDisplay (display), (unsigned)button, True, CurrentTime);
    settle();
}

void XInput::release (int button)
{
    XTestFakeButtonEvent (asDisplay (display), (unsigned)button, False, CurrentTime);
    settle();
}

void XInput::click (juce::Point<int> screen, int button)
{
    moveTo (screen);
    press (button);
    release (button);
}

void XInput::doubleClick (juce::Point<int> screen)
{
    moveTo (screen);
    // Press, release, press, release, with no `settle` between them that could stretch the time
    // between the clicks.
    for (int i = 0; i < 2; ++i)
        for (const auto down : { True, False })
            XTestFakeButtonEvent (asDisplay (display), 1, down, CurrentTime);
    settle();
}

void XInput::drag (juce::Point<int> from, juce::Point<int> to, int steps, int button)
{
    moveTo (from);
    press (button);
    // Multiplying before the integer division keeps the steps even: 10 pixels in 4 steps give 2,
    // 5, 7 and 10, and the last step lands exactly on `to`.
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);
    release (button);
}

void XInput::key (unsigned long keySym, bool down)
{
    // Only the key is looked up, not the modifiers its symbol needs, so callers press shift
    // themselves.
    XTestFakeKeyEvent (asDisplay (display), XKeysymToKeycode (asDisplay (display), (KeySym)keySym), down ? True : False,
                       CurrentTime);
    settle();
}

void XInput::type (std::initializer_list<unsigned long> keySyms)
{
    for (auto k : keySyms)
        key (k, true);
    // Reverse order keeps a modifier held until the key it modifies is up.
    for (auto it = std::rbegin (keySyms); it != std::rend (keySyms); ++it)
        key (*it, false);
}

void XInput::typeText (const juce::String& text)
{
    for (auto c : text)
    {
        // Characters that match no case below are skipped without an error.
        unsigned long sym = 0;
        if (c == ' ')
            sym = XK_space;
        else if (c == '.')
            sym = XK_period;
        else if (c == '-')
            sym = XK_minus;
        else if (c == '_')
        {
            type ({ XK_Shift_L, XK_underscore });
            continue;
        }
        else if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            sym = (unsigned long)juce::CharacterFunctions::toLowerCase (c);
        else
            continue;

        // A capital was lowered above, so 'B' becomes shift down, b down, b up, shift up. The
        // symbols of ASCII letters and digits equal their character codes.
        if (juce::CharacterFunctions::isUpperCase (c))
            type ({ XK_Shift_L, sym });
        else
            type ({ sym });
    }
}
} // namespace KVTest

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace KVTest
{
/** A person's pointer and keyboard on the virtual display, through the X server's test extension:
    the events reach whichever window is under the pointer or has the focus, a plug-in's embedded
    editor included, as a person's do. Screen coordinates. Message thread: every call returns once
    the windows have handled each event it sent (and what those handlers posted), in order. */
class XInput
{
public:
    XInput();
    ~XInput();
    XInput (const XInput&) = delete;
    XInput& operator= (const XInput&) = delete;

    /** False when the display cannot be opened or lacks the test extension. */
    bool isOpen() const;

    void moveTo (juce::Point<int> screen);
    /** Button 1 is the left button, 3 the right one, 4 and 5 the wheel. */
    void press (int button);
    void release (int button);
    void click (juce::Point<int> screen, int button = 1);
    /** Two clicks sent together and handed over once: the server stamps them, so a slow message
        thread (a sanitizer build, a loaded machine) cannot spread them past the double-click time. */
    void doubleClick (juce::Point<int> screen);
    /** Presses at `from`, moves to `to` in `steps` even steps, releases there. */
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8, int button = 1);

    /** Presses the X key symbols (XK_... from <X11/keysym.h>) in order and releases them in
        reverse: a chord such as { XK_Control_L, XK_z }. */
    void type (std::initializer_list<unsigned long> keySyms);
    /** Types text made of letters, digits, space and . - _ one key at a time (shift for capitals). */
    void typeText (const juce::String& text);

private:
    void key (unsigned long keySym, bool down);
    void settle();

    void* display = nullptr;
};
} // namespace KVTest

#pragma once

#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    Helpers for tests of components, shared by every user-interface test:
    - snapshots of a component rendered in process (no display needed), saved as PNG files under
      the build folder ("gui-snapshots") for a person to look at;
    - pixel checks on such snapshots;
    - synthetic mouse gestures delivered to a component, or to whatever a parent shows at a point;
    - a desktop window for tests that need a real one (run them through with-display.sh);
    - a recorder of the answers popups give.
    Message thread only.
*/
namespace KVTest
{
/** Renders `component` and its children at the given scale. */
juce::Image snapshot (juce::Component& component, float scale = 1.0f);
/** Writes `image` as "<name>.png" into the snapshot folder and returns the file. */
juce::File saveSnapshot (const juce::Image& image, const juce::String& name);
/** snapshot() then saveSnapshot(); returns the image. */
juce::Image snapshotAndSave (juce::Component& component, const juce::String& name, float scale = 1.0f);
/** The build folder's "gui-snapshots". */
juce::File snapshotFolder();

/** True when every channel of `a` is within `tolerance` of `b`'s. */
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 3);
/** The smallest rectangle holding every pixel of `image` near `colour` (empty when none is). */
juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance = 3);
/** How many pixels of `area` are near `colour`. */
int countColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 3);

/** Mouse gestures made of synthetic events, delivered straight to a component. Positions are in
    the component's own coordinates. */
struct Mouse
{
    static void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {});
    static void release (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});
    static void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});
    /** Two clicks, then the double-click event, as a person's double-click arrives. */
    static void doubleClick (juce::Component& c, juce::Point<float> at);
    /** Clicks whatever `root` shows at `at` (its deepest child that takes clicks there); returns it. */
    static juce::Component* clickAt (juce::Component& root, juce::Point<int> at);
    static void centreClick (juce::Component& c) { click (c, c.getLocalBounds().toFloat().getCentre()); }
};

/** Puts a component on the desktop in a window of its own for the scope (needs a display with a
    window manager: run the test executable through with-display.sh). */
class DesktopWindow
{
public:
    DesktopWindow (juce::Component& content, juce::Rectangle<int> bounds);
    ~DesktopWindow();

    juce::ComponentPeer* peer() const { return content.getPeer(); }
    /** Waits until the window is showing and the window system gives it the keyboard; false when it
        never does. */
    bool waitUntilShowing (int timeoutMs = generousTimeoutMs);
    /** A key press as the window system delivers it: to the focused component, then its parents. */
    bool pressKey (const juce::KeyPress& key);
    /** A real click through the window's peer at a point of the content. */
    void clickThroughPeer (juce::Point<int> at);

private:
    juce::Component& content;
};

/** Records the answers a popup gives, and whether each arrived on the message thread. */
struct PopupAnswers
{
    std::vector<int> values;
    std::vector<bool> onMessageThread;

    /** A callback that records into this; it must not outlive this. */
    std::function<void (int)> record()
    {
        return [this] (int a)
        {
            values.push_back (a);
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        };
    }
};
} // namespace KVTest

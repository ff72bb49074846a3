/*
 * Gives interface tests a way to render components, judge the pixels and play user input into
 * them. An image from snapshot() can be saved for a person and passed to the colour searches,
 * which share isNear() as their test of a match. Mouse gestures call a component's handlers
 * directly and need no window, whereas DesktopWindow sends keys and clicks through the peer of a
 * real one. The time and place of the last press sit in two variables common to every gesture, so
 * gestures must not be interleaved.
 */
#include "tests/gui/support/GuiTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace KVTest
{
juce::File snapshotFolder()
{
    return juce::File (TAVORIN_GUI_SNAPSHOTS);
}

juce::Image snapshot (juce::Component& component, float scale)
{
    // The image is in scaled pixels: a 100 x 50 component at scale 2 gives 200 x 100, and areas or
    // positions used in pixel checks must be scaled to match.
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::File saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so without this a second run would add its
    // PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // A failed write marks the test as failed but lets it go on, and the path is returned either
    // way.
    if (!out.openedOk() || !png.writeImageToStream (image, out))
        ADD_FAILURE_AT (__FILE__, __LINE__); // a snapshot nobody can look at hides what the test saw
    return file;
}

juce::Image snapshotAndSave (juce::Component& component, const juce::String& name, float scale)
{
    auto image = snapshot (component, scale);
    saveSnapshot (image, name);
    return image;
}

bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // With tolerance 3, 250 matches 253 but not 254. Alpha counts too, so a transparent pixel does
    // not match an opaque one of the same colour.
    return std::abs ((int)a.getRed() - (int)b.getRed()) <= tolerance
           && std::abs ((int)a.getGreen() - (int)b.getGreen()) <= tolerance
           && std::abs ((int)a.getBlue() - (int)b.getBlue()) <= tolerance
           && std::abs ((int)a.getAlpha() - (int)b.getAlpha()) <= tolerance;
}

juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isNear (image.getPixelAt (x, y), colour, tolerance))
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    // The right and bottom edges are exclusive, hence the + 1: a single match at (3, 5) gives a 1
    // x 1 rectangle there. x1 stays -1 when nothing matched.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1 + 1, y1 + 1);
}

int countColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance)
{
    int n = 0;
    // Pixels outside an image read as transparent black and would be counted when looking for that
    // colour.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isNear (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}

//==============================================================================
namespace
{
    // Set by press() and used as both event time and press time, so handlers see a press of zero
    // length.
    juce::Time clickTime = juce::Time::getCurrentTime();
    juce::Point<float> downPosition;

    juce::MouseEvent makeEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks,
                                bool dragged)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, clickTime, downPosition, clickTime, clicks, dragged);
    }
} // namespace

void Mouse::press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    clickTime = juce::Time::getCurrentTime();
    downPosition = at;
    c.mouseDown (makeEvent (c, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1, false));
}

void Mouse::drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    // Setting the start here lets a drag be sent without a press before it; keep `from` the same
    // through one gesture so that offsets add up.
    downPosition = from;
    c.mouseDrag (makeEvent (c, to, mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1, true));
}

void Mouse::release (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    c.mouseUp (makeEvent (c, at, mods, 1, false));
}

void Mouse::click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    // A mouseDown handler may delete its component, a closing popup for instance, so the release
    // is sent only if it still exists.
    juce::Component::SafePointer<juce::Component> alive (&c);
    press (c, at, mods);
    if (alive != nullptr)
        release (c, at, mods);
}

void Mouse::doubleClick (juce::Component& c, juce::Point<float> at)
{
    juce::Component::SafePointer<juce::Component> alive (&c);
    click (c, at);
    if (alive != nullptr)
        click (c, at);
    if (alive != nullptr)
        c.mouseDoubleClick (makeEvent (c, at, {}, 2, false));
}

juce::Component* Mouse::clickAt (juce::Component& root, juce::Point<int> at)
{
    // The root itself need not be visible (an editor that is not on the desktop is not).
    juce::Component* target = nullptr;
    // Later children are drawn in front, so the search runs backwards and stops at the first hit.
    for (int i = root.getNumChildComponents(); --i >= 0 && target == nullptr;)
    {
        auto* child = root.getChildComponent (i);
        target = child->getComponentAt (child->getLocalPoint (&root, at));
    }
    bool rootTakesClicks = true, childrenTakeClicks = true;
    // The root is only a fallback, and only if it accepts clicks itself.
    root.getInterceptsMouseClicks (rootTakesClicks, childrenTakeClicks);
    if (target == nullptr && rootTakesClicks && root.getLocalBounds().contains (at))
        target = &root;
    if (target == nullptr)
        return nullptr;
    click (*target, target->getLocalPoint (&root, at).toFloat());
    return target;
}

//==============================================================================
DesktopWindow::DesktopWindow (juce::Component& c, juce::Rectangle<int> bounds) : content (c)
{
    content.setBounds (bounds);
    content.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    content.setVisible (true);
    content.toFront (true);
}

DesktopWindow::~DesktopWindow()
{
    // The content is held by reference, so it has to outlive this object.
    content.removeFromDesktop();
}

bool DesktopWindow::waitUntilShowing (int timeoutMs)
{
    return runMessageLoopUntil (
        [&]
        {
            auto* p = peer();
            if (p == nullptr || !content.isShowing())
                return false;
            // Focus arrives through messages, so it is requested again on each pass until the peer
            // reports it.
            if (!p->isFocused())
                p->grabFocus();
            return p->isFocused();
        },
        timeoutMs);
}

bool DesktopWindow::pressKey (const juce::KeyPress& key)
{
    auto* p = peer();
    return p != nullptr && p->handleKeyPress (key);
}

void DesktopWindow::clickThroughPeer (juce::Point<int> at)
{
    auto* p = peer();
    if (p == nullptr)
        return;
    const auto pos = at.toFloat();
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto now = juce::Time::currentTimeMillis();
    const auto pressure = juce::MouseInputSource::defaultPressure;
    // The peer derives press and release from the change in button flags: left button down first,
    // then none, stamped 50 ms later.
    p->handleMouseEvent (source, pos, juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier), pressure,
                         juce::MouseInputSource::defaultOrientation, now);
    p->handleMouseEvent (source, pos, juce::ModifierKeys(), pressure, juce::MouseInputSource::defaultOrientation,
                         now + 50);
}
} // namespace KVTest

/*
 * Asks the X server directly about a window: its pixels, its place on the screen and whether a
 * window manager holds it. Each function opens a connection of its own and closes it before
 * returning, so nothing is shared between calls. Requests still buffered on the toolkit's
 * connection are not seen here; a caller that wants the latest drawing must have them sent first.
 */
#include "tests/gui/editor/window/WindowGrab.h"

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace KVTest
{
juce::Image grabWindow (void* nativeWindowHandle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto window = (Window)(juce::pointer_sized_uint)nativeWindowHandle;
    juce::Image result;
    XWindowAttributes attributes{};
    XSync (display, False);

    // XGetImage on an unmapped window raises an X error, which by default ends the process, so the
    // map state is checked first.
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                     AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            // Scales one colour field to 0..255, whatever the visual's depth. Mask 0xF800 gives
            // shift 11 and max 31, so a field of 16 becomes 16 * 255 / 31 = 131; an 8-bit field
            // passes unchanged.
            const auto channel = [] (unsigned long pixel, unsigned long mask)
            {
                // A zero mask would leave the bit count undefined and divide by zero.
                if (mask == 0)
                    return (juce::uint8)0;
                const auto shift = __builtin_ctzl (mask);
                const auto max = mask >> shift;
                return (juce::uint8) (((pixel & mask) >> shift) * 255 / max);
            };

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto p = XGetPixel (image, x, y);
                    result.setPixelAt (x, y,
                                       juce::Colour (channel (p, image->red_mask), channel (p, image->green_mask),
                                                     channel (p, image->blue_mask)));
                }

            XDestroyImage (image);
        }
    }

    XCloseDisplay (display);
    return result;
}

std::optional<juce::Point<int>> windowOrigin (void* nativeWindowHandle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    XSync (display, False);
    // Translating the window's own (0, 0) to the root adds up the offsets of all its parents, a
    // frame's included.
    const auto found = XTranslateCoordinates (display, (Window)(juce::pointer_sized_uint)nativeWindowHandle,
                                              DefaultRootWindow (display), 0, 0, &x, &y, &child);
    XCloseDisplay (display);
    return found ? std::optional<juce::Point<int>> ({ x, y }) : std::nullopt;
}

bool isFramed (void* nativeWindowHandle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto window = (Window)(juce::pointer_sized_uint)nativeWindowHandle;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // The child list is not used, but Xlib allocates it and it must be freed.
    const auto reparented = XQueryTree (display, window, &root, &parent, &children, &count) != 0 && parent != root;
    if (children != nullptr)
        XFree (children);

    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // With True the atom is not created: 0 means no client has named WM_STATE yet, so no window
    // can carry it.
    const auto wmState = XInternAtom (display, "WM_STATE", True);
    // The call returns Success for an absent property as well, with type 0, so the type and item
    // count decide.
    const auto managed = wmState != 0
                         && XGetWindowProperty (display, window, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                                                &items, &after, &data)
                                == Success
                         && type != 0 && items > 0;
    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return reparented && managed;
}
} // namespace KVTest

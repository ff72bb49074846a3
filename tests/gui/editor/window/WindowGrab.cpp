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

    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                     AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            const auto channel = [] (unsigned long pixel, unsigned long mask)
            {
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
    const auto found = XTranslateCoordinates (display, (Window)(juce::pointer_sized_uint)nativeWindowHandle,
                                              DefaultRootWindow (display), 0, 0, &x, &y, &child);
    XCloseDisplay (display);
    return found ? std::optional<juce::Point<int>> ({ x, y }) : std::nullopt;
}
} // namespace KVTest

#include "tests/gui/editor/window/XDragSource.h"

#include "tests/support/TestSupport.h"

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace KVTest
{
namespace
{
    Display* asDisplay (void* d)
    {
        return static_cast<Display*> (d);
    }

    Atom atom (void* d, const char* name)
    {
        return XInternAtom (asDisplay (d), name, False);
    }

    constexpr long xdndVersion = 5;
} // namespace

XDragSource::XDragSource()
{
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;

    // Out of the way in the screen's corner: the window only owns the selection and takes the answers.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window = XCreateWindow (d, DefaultRootWindow (d), 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    XMapWindow (d, window);
    XFlush (d);
}

XDragSource::~XDragSource()
{
    if (display == nullptr)
        return;
    XDestroyWindow (asDisplay (display), window);
    XCloseDisplay (asDisplay (display));
}

bool XDragSource::isOpen() const
{
    return display != nullptr;
}

unsigned long XDragSource::targetAt (juce::Point<int> screen) const
{
    // The deepest window under the point that declares itself drop-aware: an embedded editor's own
    // window lies inside its host's.
    auto* d = asDisplay (display);
    const auto aware = atom (display, "XdndAware");
    Window found = 0, from = DefaultRootWindow (d), child = 0;
    int x = 0, y = 0;

    while (XTranslateCoordinates (d, DefaultRootWindow (d), from, screen.x, screen.y, &x, &y, &child) && child != 0)
    {
        int count = 0;
        if (auto* properties = XListProperties (d, child, &count))
        {
            for (int i = 0; i < count; ++i)
                if (properties[i] == aware)
                    found = child;
            XFree (properties);
        }
        from = child;
    }
    return found;
}

void XDragSource::serve()
{
    auto* d = asDisplay (display);

    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);

        if (event.type == SelectionRequest)
        {
            // The target asks for the files: they go into the property it names on its window.
            const auto& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = 0;

            if (request.target == atom (display, "text/uri-list") && request.property != 0)
            {
                XChangeProperty (d, request.requestor, request.property, request.target, 8, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (uriList.toRawUTF8()),
                                 (int)uriList.getNumBytesAsUTF8());
                reply.xselection.property = request.property;
            }
            XSendEvent (d, request.requestor, False, 0, &reply);
            XFlush (d);
        }
        else if (event.type == ClientMessage)
        {
            lastMessage = event.xclient.message_type;
            lastFlags = event.xclient.data.l[1];
        }
    }
}

bool XDragSource::waitForMessage (unsigned long type, int timeoutMs)
{
    lastMessage = 0;
    return runMessageLoopUntil (
        [&]
        {
            serve();
            return lastMessage == type;
        },
        timeoutMs);
}

bool XDragSource::drop (const juce::StringArray& files, juce::Point<int> screen, int timeoutMs)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const auto target = targetAt (screen);
    if (target == 0)
        return false;

    uriList.clear();
    for (const auto& f : files)
        uriList << juce::URL (juce::File (f)).toString (false) << "\r\n";
    XSetSelectionOwner (d, atom (display, "XdndSelection"), window, CurrentTime);

    const auto send = [&] (const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = target;
        message.xclient.message_type = atom (display, type);
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long)window;
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        XSendEvent (d, target, False, NoEventMask, &message);
        XFlush (d);
    };

    // The protocol version both sides speak: the lower of ours and the one the target declares.
    long version = xdndVersion;
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (d, target, atom (display, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format,
                                &items, &left, &data)
                == Success
            && data != nullptr)
        {
            if (items == 1 && format == 32)
                version = std::min (version, *reinterpret_cast<long*> (data));
            XFree (data);
        }
    }

    send ("XdndEnter", version << 24, (long)atom (display, "text/uri-list"), 0, 0);
    send ("XdndPosition", 0, ((long)screen.x << 16) | (long)screen.y, CurrentTime,
          (long)atom (display, "XdndActionCopy"));
    if (!waitForMessage (atom (display, "XdndStatus"), timeoutMs) || (lastFlags & 1) == 0)
    {
        send ("XdndLeave", 0, 0, 0, 0);
        return false;
    }

    // A second position once the target holds the file list, as a moving pointer would send.
    send ("XdndPosition", 0, (((long)screen.x + 1) << 16) | (long)screen.y, CurrentTime,
          (long)atom (display, "XdndActionCopy"));
    waitForMessage (atom (display, "XdndStatus"), timeoutMs);
    send ("XdndDrop", 0, CurrentTime, 0, 0);
    return waitForMessage (atom (display, "XdndFinished"), timeoutMs);
}
} // namespace KVTest

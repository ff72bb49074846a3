/*
 * Acts as the source of an XDND drag, on a display connection of its own, so that a window under a
 * screen point receives files as from another program. dropUris finds the target, takes the
 * selection and sends enter, position and drop messages, waiting for the target's answers between
 * them. Each wait runs the message loop, so a target in this same process can answer, and calls
 * serve, which hands out uriList on request and notes the last client message in lastMessage and
 * lastFlags.
 */
#include "tests/gui/editor/window/XDragSource.h"

#include "tests/support/TestSupport.h"

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <algorithm>
#include <vector>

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
    // The window manager leaves such a window unframed, so it stays a direct child of the root,
    // where targetAt can skip it by its id.
    attributes.override_redirect = True;
    window = XCreateWindow (d, DefaultRootWindow (d), 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    XMapWindow (d, window);
    // Nothing here waits for a reply, so without the flush the requests could stay in Xlib's
    // buffer.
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

// Needs an open display, which dropUris checks before it calls.
XDragSource::Target XDragSource::targetAt (juce::Point<int> screen) const
{
    // As GTK and Qt look for a target: the top-most top-level window under the point, the client
    // window inside the window manager's frame, and its XdndProxy when that names a window which
    // names itself. Windows inside the top-level are never asked: an embedded editor is reached
    // only through its host's top-level.
    auto* d = asDisplay (display);
    const auto root = DefaultRootWindow (d);
    Window topLevel = 0;
    {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (d, root, &rootReturn, &parent, &children, &count) != 0)
        {
            // Stacking order, bottom first: the last match is on top.
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a{};
                // The border lies outside width and height: at x = 100, a width of 200 with a
                // border of 2 covers 100 to 303.
                if (children[i] != window && XGetWindowAttributes (d, children[i], &a) != 0 && a.map_state == IsViewable
                    && a.c_class == InputOutput
                    && juce::Rectangle<int> (a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width)
                           .contains (screen))
                    topLevel = children[i];
            }
            if (children != nullptr)
                XFree (children);
        }
    }
    if (topLevel == 0)
        return {};

    const auto client = clientOf (topLevel);
    const auto proxy = windowProperty (client, "XdndProxy");
    const auto recipient = proxy != 0 && windowProperty (proxy, "XdndProxy") == proxy ? proxy : client;
    if (!hasProperty (recipient, "XdndAware"))
        return {};
    // The two differ only with a proxy: messages are sent to the recipient but still name the
    // client as their window.
    return { client, recipient };
}

// Searches level by level, so the marked window nearest the top wins. Without any WM_STATE, as for
// a window no manager has framed, the top-level itself is the answer.
unsigned long XDragSource::clientOf (unsigned long topLevel) const
{
    // The window the window manager framed carries WM_STATE; breadth first, as Xmu searches.
    auto* d = asDisplay (display);
    std::vector<Window> level{ topLevel };
    while (!level.empty())
    {
        std::vector<Window> next;
        for (auto w : level)
        {
            if (hasProperty (w, "WM_STATE"))
                return w;
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (d, w, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
            {
                next.insert (next.end(), children, children + count);
                XFree (children);
            }
        }
        level = std::move (next);
    }
    return topLevel;
}

// Tests presence only, whatever the property's type or value; a window without properties gives a
// null list and false.
bool XDragSource::hasProperty (unsigned long w, const char* name) const
{
    int count = 0;
    bool found = false;
    if (auto* properties = XListProperties (asDisplay (display), w, &count))
    {
        for (int i = 0; i < count; ++i)
            found = found || properties[i] == atom (display, name);
        XFree (properties);
    }
    return found;
}

// Returns 0 when the property is absent, of another type or not exactly one window id, so callers
// can treat 0 as no window.
unsigned long XDragSource::windowProperty (unsigned long w, const char* name) const
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0, value = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (asDisplay (display), w, atom (display, name), 0, 1, False, XA_WINDOW, &type, &format,
                            &items, &left, &data)
            == Success
        && data != nullptr)
    {
        // Xlib hands format 32 items over as longs, even where a long has 64 bits, so the value is
        // read as one.
        if (type == XA_WINDOW && format == 32 && items == 1)
            value = (unsigned long)*reinterpret_cast<long*> (data);
        XFree (data);
    }
    return value;
}

// Handles what has arrived and returns without blocking: XNextEvent would wait on an empty queue,
// so XPending guards each call.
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
            // A zero property tells the requestor that the conversion was refused. It stays so for
            // any target but the file list, and the reply is sent either way so that the requestor
            // is not left waiting.
            reply.xselection.property = 0;

            if (request.target == atom (display, "text/uri-list") && request.property != 0)
            {
                // Written before the reply goes out, since the reply tells the requestor to read
                // it. The length leaves out the terminating null.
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
            // In an XdndStatus, bit 0 of this field says whether the target accepts the drop;
            // dropUris reads it after its first wait.
            lastFlags = event.xclient.data.l[1];
        }
    }
}

bool XDragSource::waitForMessage (unsigned long type, int timeoutMs)
{
    // Cleared first, so that the answer to the first position cannot satisfy the wait for the
    // second.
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
    juce::StringArray uris;
    for (const auto& f : files)
        uris.add (juce::URL (juce::File (f)).toString (false));
    return dropUris (uris, screen, timeoutMs);
}

// True means the target reported the drop finished, not that it used the files. False covers a
// closed display, no willing target under the point, a refusal and a timeout.
bool XDragSource::dropUris (const juce::StringArray& uris, juce::Point<int> screen, int timeoutMs)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const auto target = targetAt (screen);
    if (target.recipient == 0)
        return false;

    uriList.clear();
    // Every entry ends in CR LF, the last one too, as the text/uri-list format has it.
    for (const auto& u : uris)
        uriList << u << "\r\n";
    // The list is filled and the selection owned before the first message, because the target may
    // ask for the data as soon as it hears of the drag.
    XSetSelectionOwner (d, atom (display, "XdndSelection"), window, CurrentTime);

    const auto send = [&] (const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = target.window;
        message.xclient.message_type = atom (display, type);
        message.xclient.format = 32;
        // The target sends its answers to this window, which is how they reach serve.
        message.xclient.data.l[0] = (long)window;
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        // With an empty event mask the server delivers to the client that created the recipient
        // window, whatever events it selected.
        XSendEvent (d, target.recipient, False, NoEventMask, &message);
        XFlush (d);
    };

    // The protocol version both sides speak: the lower of ours and the one the target declares.
    long version = xdndVersion;
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (d, target.recipient, atom (display, "XdndAware"), 0, 1, False, AnyPropertyType, &type,
                                &format, &items, &left, &data)
                == Success
            && data != nullptr)
        {
            // A target that declares 3 gives min (5, 3) = 3; an unreadable declaration leaves
            // ours.
            if (items == 1 && format == 32)
                version = std::min (version, *reinterpret_cast<long*> (data));
            XFree (data);
        }
    }

    // The version sits in the top byte: 5 << 24 is 0x05000000. Bit 0 stays clear, which says that
    // the types, three at most, are all in the message itself; here there is one.
    send ("XdndEnter", version << 24, (long)atom (display, "text/uri-list"), 0, 0);
    // The root position is packed with x in the high 16 bits: (300, 20) becomes 0x012C0014.
    send ("XdndPosition", 0, ((long)screen.x << 16) | (long)screen.y, CurrentTime,
          (long)atom (display, "XdndActionCopy"));
    if (!waitForMessage (atom (display, "XdndStatus"), timeoutMs) || (lastFlags & 1) == 0)
    {
        // The target has seen the drag enter, so it is told to forget it, whether it refused or
        // did not answer in time.
        send ("XdndLeave", 0, 0, 0, 0);
        return false;
    }

    // A second position once the target holds the file list, as a moving pointer would send.
    send ("XdndPosition", 0, (((long)screen.x + 1) << 16) | (long)screen.y, CurrentTime,
          (long)atom (display, "XdndActionCopy"));
    waitForMessage (atom (display, "XdndStatus"), timeoutMs);
    send ("XdndDrop", 0, CurrentTime, 0, 0);
    // The target can fetch the list as late as this, between drop and finish; the wait keeps
    // serving it.
    return waitForMessage (atom (display, "XdndFinished"), timeoutMs);
}
} // namespace KVTest

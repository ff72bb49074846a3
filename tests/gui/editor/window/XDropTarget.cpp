/*
 * Waits as the receiving end of a drag on a connection of its own. The constructor creates and
 * maps a drop-aware window and only then starts the thread, whose loop hands each X event to
 * `handle`. There the protocol moves on step by step: enter stores the source window, position is
 * answered with a status, drop requests the selection, and its arrival stores the list and reports
 * the drop finished. Atomic flags carry the results to other threads, and the destructor joins the
 * thread before it closes the connection.
 */
#include "tests/gui/editor/window/XDropTarget.h"

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

namespace KVTest
{
namespace
{
    Display* asDisplay (void* d)
    {
        return static_cast<Display*> (d);
    }

    Atom atom (Display* d, const char* name)
    {
        // False creates an atom that does not exist yet, so a name no other program has used still
        // gets one.
        return XInternAtom (d, name, False);
    }

    /** A protocol message from this window to `to`. */
    void send (Display* d, Window to, Window from, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = d;
        e.xclient.window = to;
        e.xclient.message_type = atom (d, type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)from;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        // With an empty event mask the server delivers the event to the client that created `to`,
        // whatever events that client selected.
        XSendEvent (d, to, False, NoEventMask, &e);
        XFlush (d);
    }
} // namespace

XDropTarget::XDropTarget (juce::Rectangle<int> screenArea) : area (screenArea)
{
    auto* d = XOpenDisplay (nullptr);
    // `display` stays null and no thread starts, which the destructor checks for.
    if (d == nullptr)
        return;

    display = d;
    const auto screen = DefaultScreen (d);
    window = XCreateSimpleWindow (d, RootWindow (d, screen), area.getX(), area.getY(), (unsigned)area.getWidth(),
                                  (unsigned)area.getHeight(), 0, BlackPixel (d, screen), 0x404850);
    XSelectInput (d, window, StructureNotifyMask | PropertyChangeMask);

    // Where the window manager should put it, and the protocol version it speaks.
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = area.getX();
    hints.y = area.getY();
    XSetWMNormalHints (d, window, &hints);
    XStoreName (d, window, "drop target");
    // Xlib takes format 32 data as an array of long, even where a long has 64 bits, hence the
    // type.
    const long version = 5;
    XChangeProperty (d, window, atom (d, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&version), 1);
    XMapRaised (d, window);
    XFlush (d);
    // Started last, since from here on the thread uses the connection without a lock.
    thread = std::thread ([this] { run(); });
}

XDropTarget::~XDropTarget()
{
    running = false;
    if (thread.joinable())
        thread.join();
    if (display != nullptr)
    {
        XDestroyWindow (asDisplay (display), window);
        XCloseDisplay (asDisplay (display));
    }
}

juce::Array<juce::File> XDropTarget::droppedFiles() const
{
    juce::Array<juce::File> files;
    // `uriList` may be read only after this flag is seen set; until then the result is empty.
    if (!dropped.load())
        return files;
    for (const auto& line : juce::StringArray::fromLines (uriList))
        if (line.trim().startsWith ("file://"))
            files.add (juce::URL (line.trim()).getLocalFile());
    return files;
}

void XDropTarget::run()
{
    auto* d = asDisplay (display);
    pollfd fd{ ConnectionNumber (d), POLLIN, 0 };
    while (running.load())
    {
        // Events Xlib has already queued would not wake `poll`, so the queue is checked before
        // sleeping.
        if (XPending (d) == 0)
        {
            // The 20 ms limit lets the loop notice a cleared `running` even when no event comes.
            poll (&fd, 1, 20);
            continue;
        }
        XEvent e;
        XNextEvent (d, &e);
        handle (&e);
    }
}

void XDropTarget::handle (void* event)
{
    auto* d = asDisplay (display);
    const auto& e = *static_cast<XEvent*> (event);

    if (e.type == MapNotify)
        mapped = true;

    // A property of 0 means the source could not deliver the list: nothing is stored and `dropped`
    // stays false.
    if (e.type == SelectionNotify && e.xselection.property != 0)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 units of four bytes (256 KiB); True deletes the property once it is
        // read to its end.
        XGetWindowProperty (d, window, e.xselection.property, 0, 65536, True, AnyPropertyType, &type, &format, &items,
                            &after, &data);
        if (data != nullptr)
        {
            uriList = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)items);
            XFree (data);
        }
        send (d, (Window)source, window, "XdndFinished", 1, (long)atom (d, "XdndActionCopy"), 0, 0);
        dropped = true;
        return;
    }

    if (e.type != ClientMessage)
        return;

    const auto type = e.xclient.message_type;
    // Enter has to come first: the status and finished messages go to the `source` it names.
    if (type == atom (d, "XdndEnter"))
        source = (unsigned long)e.xclient.data.l[0];
    else if (type == atom (d, "XdndPosition"))
    {
        // Bit 1 accepts the drop; bit 2 asks for position messages to go on while the pointer
        // moves.
        send (d, (Window)source, window, "XdndStatus", 1 | 2, 0, 0, (long)atom (d, "XdndActionCopy"));
        draggedOver = true;
    }
    else if (type == atom (d, "XdndDrop"))
        XConvertSelection (d, atom (d, "XdndSelection"), atom (d, "text/uri-list"), atom (d, "XDropTargetData"), window,
                           (Time)e.xclient.data.l[2]);
}
} // namespace KVTest

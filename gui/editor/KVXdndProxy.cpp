// The display's own declarations are an opt-in of the toolkit; they must come before its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/editor/KVXdndProxy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <optional>
#include <utility>

#if JUCE_LINUX || JUCE_BSD

struct KVXdndProxy::Connection
{
    Connection (unsigned long window, Client& c) : editorWindow ((::Window)window), client (c)
    {
        display = x->xOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        topLevel = findTopLevel();
        // A window of our own on top needs no proxy (JUCE takes its drops), and a host that named a
        // proxy itself keeps it.
        if (topLevel == 0 || topLevel == editorWindow || windowProperty (topLevel, "XdndProxy") != 0)
            return;

        own = x->xCreateWindow (display, x->xDefaultRootWindow (display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                nullptr, 0, nullptr);
        const long version = 5;
        x->xChangeProperty (display, own, atom ("XdndAware"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&version), 1);
        setWindowProperty (own, "XdndProxy", own);
        setWindowProperty (topLevel, "XdndProxy", own);
        x->xFlush (display);
        installed = true;

        juce::LinuxEventLoop::registerFdCallback (x->xConnectionNumber (display), [this] (int) { readEvents(); });
        readEvents();
    }

    ~Connection()
    {
        if (display == nullptr)
            return;
        if (installed)
        {
            juce::LinuxEventLoop::unregisterFdCallback (x->xConnectionNumber (display));
            if (windowProperty (topLevel, "XdndProxy") == own)
                x->xDeleteProperty (display, topLevel, atom ("XdndProxy"));
            x->xDestroyWindow (display, own);
            x->xSync (display, False);
        }
        x->xCloseDisplay (display);
    }

    /** The host's top-level window: the ancestor the window manager framed (it carries WM_STATE),
        or the one right below the root while nothing is framed yet. */
    ::Window findTopLevel()
    {
        ::Window w = editorWindow, framed = 0;
        for (int depth = 0; depth < 64; ++depth)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                x->xFree (children);
            if (framed == 0 && hasProperty (w, "WM_STATE"))
                framed = w; // the editor's own window when it is a top-level itself
            if (parent == root || parent == 0)
                return framed != 0 ? framed : w;
            w = parent;
        }
        return 0;
    }

    Atom atom (const char* name) const { return x->xInternAtom (display, name, False); }

    bool hasProperty (::Window w, const char* name) const
    {
        int count = 0;
        bool found = false;
        if (auto* properties = x->xListProperties (display, w, &count))
        {
            for (int i = 0; i < count; ++i)
                found = found || properties[i] == atom (name);
            x->xFree (properties);
        }
        return found;
    }

    ::Window windowProperty (::Window w, const char* name) const
    {
        juce::XWindowSystemUtilities::GetXProperty p (display, w, atom (name), 0, 1, false, XA_WINDOW);
        if (!p.success || p.actualType != XA_WINDOW || p.actualFormat != 32 || p.numItems != 1)
            return 0;
        ::Window value = 0;
        std::memcpy (&value, p.data, sizeof (value));
        return value;
    }

    void setWindowProperty (::Window w, const char* name, ::Window value)
    {
        x->xChangeProperty (display, w, atom (name), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&value), 1);
    }

    void readEvents()
    {
        // Every reply read on this connection may queue events behind it: drain until none waits.
        while (display != nullptr && x->xPending (display) > 0)
        {
            XEvent e;
            x->xNextEvent (display, &e);
            if (e.type == ClientMessage && e.xclient.format == 32)
                handleMessage (e.xclient);
            else if (e.type == SelectionNotify && e.xselection.requestor == own)
                handleList (e.xselection);
        }
    }

    void handleMessage (const XClientMessageEvent& m)
    {
        const auto type = m.message_type;
        if (type == atom ("XdndEnter"))
        {
            endDrag();
            offersFiles = offers ("text/uri-list", m);
            forward (m);
        }
        else if (type == atom ("XdndPosition"))
        {
            const auto root = juce::Point<int> ((int)((unsigned long)m.data.l[2] >> 16), (int)(m.data.l[2] & 0xffff));
            ::Window child = 0;
            int wx = 0, wy = 0;
            ::Window rootWindow = 0;
            int gx = 0, gy = 0;
            unsigned int width = 0, height = 0, border = 0, depth = 0;
            const auto known =
                x->xTranslateCoordinates (display, x->xDefaultRootWindow (display), editorWindow, root.x, root.y, &wx,
                                          &wy, &child)
                && x->xGetGeometry (display, editorWindow, &rootWindow, &gx, &gy, &width, &height, &border, &depth);
            point = { (float)wx / (float)juce::jmax (1u, width), (float)wy / (float)juce::jmax (1u, height) };
            const auto inside = known && wx >= 0 && wy >= 0 && wx < (int)width && wy < (int)height;
            if (!inside)
            {
                leaveEditor();
                forward (m);
                return;
            }
            overEditor = true;
            if (!offersFiles)
                return status (m, false);
            if (!listKnown)
            {
                // The list is read once per drag; this position is answered when it arrives.
                if (!listAsked)
                    x->xConvertSelection (display, atom ("XdndSelection"), atom ("text/uri-list"), atom ("KVXdndList"),
                                          own, (::Time)m.data.l[3]);
                listAsked = true;
                pending = m;
                return;
            }
            answer (m);
        }
        else if (type == atom ("XdndLeave"))
        {
            forward (m); // the host saw the drag enter
            endDrag();
        }
        else if (type == atom ("XdndDrop"))
        {
            if (!overEditor)
            {
                forward (m);
                endDrag();
            }
            else if (listKnown)
                drop (m);
            else
                pendingDrop = m;
        }
    }

    /** Whether the drag offers `mime`: in the message's three types or the source's full list. */
    bool offers (const char* mime, const XClientMessageEvent& m) const
    {
        const auto wanted = (long)atom (mime);
        if ((m.data.l[1] & 1) == 0)
            return m.data.l[2] == wanted || m.data.l[3] == wanted || m.data.l[4] == wanted;
        juce::XWindowSystemUtilities::GetXProperty p (display, (::Window)m.data.l[0], atom ("XdndTypeList"), 0, 1024,
                                                      false, XA_ATOM);
        if (!p.success || p.actualFormat != 32)
            return false;
        for (unsigned long i = 0; i < p.numItems; ++i)
        {
            long type = 0;
            std::memcpy (&type, p.data + i * sizeof (long), sizeof (long));
            if (type == wanted)
                return true;
        }
        return false;
    }

    void handleList (const XSelectionEvent& s)
    {
        if (s.property != 0)
        {
            juce::XWindowSystemUtilities::GetXProperty p (display, own, s.property, 0, 1 << 20, true, AnyPropertyType);
            if (p.success && p.actualFormat == 8)
                uris = listLines (juce::String::fromUTF8 (reinterpret_cast<const char*> (p.data), (int)p.numItems));
        }
        listKnown = true;
        if (auto m = std::exchange (pending, std::nullopt))
            answer (*m);
        if (auto m = std::exchange (pendingDrop, std::nullopt))
            drop (*m);
    }

    /** The URIs of a "text/uri-list": lines ending in CRLF (or LF), "#" comments left out. */
    static juce::StringArray listLines (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text);
        lines.trim();
        lines.removeEmptyStrings();
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWithChar ('#'))
                lines.remove (i);
        return lines;
    }

    void answer (const XClientMessageEvent& m)
    {
        accepted = client.dragMoved (point, uris);
        status (m, accepted);
    }

    void drop (const XClientMessageEvent& m)
    {
        // The host saw the drag enter: it leaves the host as the drop ends here.
        auto leave = m;
        leave.message_type = atom ("XdndLeave");
        leave.data.l[1] = leave.data.l[2] = leave.data.l[3] = leave.data.l[4] = 0;
        forward (leave);

        const auto taken = accepted && !uris.isEmpty();
        overEditor = false;
        if (taken)
            client.dropped (point, uris);
        else
            client.dragExited();
        reply (m, "XdndFinished", taken ? 1 : 0, taken ? (long)atom ("XdndActionCopy") : 0, 0, 0);
        endDrag();
    }

    void leaveEditor()
    {
        if (std::exchange (overEditor, false))
            client.dragExited();
        accepted = false;
        pending.reset();
    }

    void endDrag()
    {
        leaveEditor();
        offersFiles = listAsked = listKnown = false;
        uris.clear();
        pendingDrop.reset();
    }

    /** The answer to a position: whether a drop here is welcome; positions keep coming either way. */
    void status (const XClientMessageEvent& m, bool accept)
    {
        reply (m, "XdndStatus", (accept ? 1 : 0) | 2, 0, 0, accept ? (long)atom ("XdndActionCopy") : 0);
    }

    /** A message to the drag's source, in the name of the window it sent to. */
    void reply (const XClientMessageEvent& m, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = (::Window)m.data.l[0];
        e.xclient.message_type = atom (type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)m.window;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        x->xSendEvent (display, (::Window)m.data.l[0], False, NoEventMask, &e);
        x->xFlush (display);
    }

    /** The message, unchanged, to the host's window: it answers the source itself. */
    void forward (const XClientMessageEvent& m)
    {
        XEvent e{};
        e.xclient = m;
        e.xclient.window = topLevel;
        x->xSendEvent (display, topLevel, False, NoEventMask, &e);
        x->xFlush (display);
    }

    juce::X11Symbols* x = juce::X11Symbols::getInstance();
    ::Display* display = nullptr;
    const ::Window editorWindow;
    ::Window topLevel = 0, own = 0;
    Client& client;
    bool installed = false;

    // The drag in progress.
    bool offersFiles = false, listAsked = false, listKnown = false, overEditor = false, accepted = false;
    juce::StringArray uris;
    juce::Point<float> point; // the last position over the editor, a fraction of its window
    std::optional<XClientMessageEvent> pending, pendingDrop;
};

#else

struct KVXdndProxy::Connection
{
    Connection (unsigned long, Client&) {}
};

#endif

KVXdndProxy::KVXdndProxy (unsigned long editorWindow, Client& client)
    : connection (std::make_unique<Connection> (editorWindow, client))
{
}

KVXdndProxy::~KVXdndProxy() = default;

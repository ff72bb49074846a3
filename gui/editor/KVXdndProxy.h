#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

/**
    Makes an embedded editor's window reachable by drags from other programs. GTK and Qt offer a
    drag only to the top-level window under the pointer (or to the window its XdndProxy property
    names), never to a window inside it, and a host's top-level window is its own drop target. So
    while the editor is embedded, the host's top-level names a window of ours as its proxy: the
    drag's messages come here, those over the editor are answered here, and every other one is
    passed on to the host's window unchanged, which then answers the source itself, so the host's
    own drops keep working. A proxy the host set itself is left alone. JUCE's own drags look for
    the first drop-aware window and never read the property.

    Uses a display connection of its own, read when it has bytes. Linux only; elsewhere nothing is
    installed. Message thread.
*/
class KVXdndProxy
{
public:
    /** What the editor makes of a drag over it. Message thread. */
    struct Client
    {
        virtual ~Client() = default;
        /** The drag of `uris` is over the editor's window at `where` (a fraction of its width and
            height); true when the editor takes a drop there. */
        virtual bool dragMoved (juce::Point<float> where, const juce::StringArray& uris) = 0;
        /** The drag left the editor or was given up. */
        virtual void dragExited() = 0;
        /** The drag was dropped on the editor at the last place it took. */
        virtual void dropped (juce::Point<float> where, const juce::StringArray& uris) = 0;
    };

    /** Message thread. Installs the proxy for the host's top-level window above `editorWindow`
        (the editor's own X window), unless the editor's window is the top-level itself. */
    KVXdndProxy (unsigned long editorWindow, Client& client);
    /** Message thread. Takes the proxy off the host's window again. */
    ~KVXdndProxy();
    KVXdndProxy (const KVXdndProxy&) = delete;
    KVXdndProxy& operator= (const KVXdndProxy&) = delete;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

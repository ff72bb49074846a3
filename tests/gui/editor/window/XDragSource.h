#pragma once

#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace KVTest
{
/** A file manager's side of a drag and drop on the virtual display: a small window of its own that
    offers files as a "text/uri-list" selection and speaks the XDND messages (enter, position,
    drop) to the top-level window under a screen point, or to the window its XdndProxy names, as
    GTK's and Qt's drags do.
    Message thread: it runs the message loop while it waits for the target's answers. */
class XDragSource
{
public:
    XDragSource();
    ~XDragSource();
    XDragSource (const XDragSource&) = delete;
    XDragSource& operator= (const XDragSource&) = delete;

    /** False when the display cannot be opened. */
    bool isOpen() const;

    /** Drags `files` to `screen` and drops them there. True when a drop-aware window accepted the
        position and reported the drop finished. */
    bool drop (const juce::StringArray& files, juce::Point<int> screen, int timeoutMs = generousTimeoutMs);
    /** The same with the list's lines as given: URIs of any kind, well formed or not. */
    bool dropUris (const juce::StringArray& uris, juce::Point<int> screen, int timeoutMs = generousTimeoutMs);

private:
    struct Target
    {
        unsigned long window = 0;    ///< the top-level client window the messages name
        unsigned long recipient = 0; ///< where they are sent: the window or its proxy
    };
    Target targetAt (juce::Point<int> screen) const;
    unsigned long clientOf (unsigned long topLevel) const;
    bool hasProperty (unsigned long window, const char* name) const;
    unsigned long windowProperty (unsigned long window, const char* name) const;
    bool waitForMessage (unsigned long type, int timeoutMs);
    void serve();

    void* display = nullptr;
    unsigned long window = 0;
    juce::String uriList;
    unsigned long lastMessage = 0;
    long lastFlags = 0;
};
} // namespace KVTest

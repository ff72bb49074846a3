#include "tests/gui/editor/window/DisplayEvents.h"

#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// Xlib's macros (None, Bool, Status) collide with JUCE's and GoogleTest's names: they stay in here.
#include <X11/Xlib.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

namespace KVTest
{
namespace
{
    bool isSocket (int fd)
    {
        struct stat info
        {
        };
        return ::fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode);
    }

    int unreadBytes (int fd)
    {
        int bytes = 0;
        return ::ioctl (fd, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    /** A connection of our own: once it has made two round trips, the server has finished what it
        did before the first, and written out all it sent to every client then (it flushes every
        client before it reads the next request). */
    struct Probe
    {
        Probe() : display (XOpenDisplay (nullptr)) {}
        ~Probe()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }
        void roundTrips() const
        {
            if (display != nullptr)
                for (int i = 0; i < 2; ++i)
                    XSync (display, False);
        }
        Display* display;
    };

    /** Runs the handler of every socket the loop watches (window connections drain their queue
        whether or not bytes wait; message queues run what is posted); true when bytes were
        waiting. */
    bool deliverRound()
    {
        bool waited = false;
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (isSocket (fd))
            {
                waited = waited || unreadBytes (fd) > 0;
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
            }
        return waited;
    }
} // namespace

bool deliverDisplayEvents()
{
    static const Probe probe;
    // A round whose sockets held nothing still ran the handlers, which drain what an earlier reply
    // pulled into a connection's own queue; the round trips before it let any requests those
    // handlers sent take effect first.
    return waitUntil (
        []
        {
            probe.roundTrips();
            return !deliverRound();
        });
}
} // namespace KVTest

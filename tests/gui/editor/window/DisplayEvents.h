#pragma once

namespace KVTest
{
/** Message thread. Hands every window of this process, a hosted plug-in's own connection and
    message queue included, what the display and the other threads have already sent them, and
    runs it, round after round until a round finds nothing new: whatever the server had sent before
    the call has been handled when it returns, and so have the events those handlers' own requests
    caused. False (with the rest left to the loop) only when the traffic never stops within the
    generous time-out. */
bool deliverDisplayEvents();
} // namespace KVTest

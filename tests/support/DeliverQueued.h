#pragma once

#include "shared/vek/WakeUp.h"
#include "tests/support/TestSupport.h"

namespace KVTest
{
/** Message thread. Delivers everything already on its way to the message thread: what other threads
    queued through a wake-up (listener calls, popups, flashes), then the posted messages. A check that
    something did not arrive holds afterwards, as long as nothing still runs that could send more. */
inline void deliverQueued()
{
    vek::WakeUp::deliverPending();
    flushMessages();
}
} // namespace KVTest

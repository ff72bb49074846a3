#pragma once

#include "core/KVProcessor.h"
#include "tests/support/TestSupport.h"

#include <vector>

/** Message thread. The messages of `type` the plug-in shows now, once every posted one has come. */
inline std::vector<KVPopupService::Message> messagesOf (KVProcessor& p, KVPopupType type)
{
    KVTest::flushMessages();
    std::vector<KVPopupService::Message> found;
    for (const auto& m : p.getManager().getPopupController().getOpenMessages())
        if (m.type == type)
            found.push_back (m);
    return found;
}

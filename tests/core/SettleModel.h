#pragma once

#include "core/KVManager.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace KVTest
{
/** Message thread. Lets every background job of `model` finish and what they (and the audio side)
    announced reach the message thread; a result may start another job, so until none is left.
    Afterwards nothing of the model is on its way: a check that something did not happen holds. */
inline void settle (KVManager& model)
{
    do
    {
        EXPECT_TRUE (runMessageLoopUntil ([&] { return model.getPool().getNumJobs() == 0; }));
        deliverQueued();
    } while (model.getPool().getNumJobs() != 0);
}
} // namespace KVTest

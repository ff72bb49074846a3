#pragma once

#include "engine/playhead/KVPlayhead.h"

/**
    Puts a transport into a state no call makes on its own: a request without its cause, a range
    of no length, a rate or tempo set without its lengths. The fields are the transport's
    protected ones, named through this class:

        KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::tempoResync) = true;
*/
struct KVPlayheadTestAccess : KVPlayheadBase
{
    using KVPlayheadBase::expectedPosition;
    using KVPlayheadBase::quantization;
    using KVPlayheadBase::range;
    using KVPlayheadBase::rangeEnd;
    using KVPlayheadBase::rangeLength;
    using KVPlayheadBase::sampleRate;
    using KVPlayheadBase::syncToHost;
    using KVPlayheadBase::tempo;
    using KVPlayheadBase::tempoResync;
    using KVPlayheadBase::trackChannels;

    /** Any thread the test renders on. The field `f` of `p`. */
    template<typename T>
    static T& field (KVPlayheadBase& p, T KVPlayheadBase::*f) noexcept
    {
        return p.*f;
    }
};

#pragma once

#include "shared/vek/WakeUp.h"

namespace vek
{
/**
    Hands the wake-up clock's polls to another message-thread clock (an open editor's), so that the
    process wakes for one clock, not two. While a driver exists, the wake-up clock's own timer is
    off and its owner calls `deliver` at every one of its ticks, at least every 100 ms; the owner's
    clock is expected to tick faster for a while after a delivery, as the wake-up clock would.

    Message thread: build, call and destroy there.
*/
class WakeUpDriver
{
public:
    WakeUpDriver();
    ~WakeUpDriver();

    /** Message thread. Runs every triggered handler (`WakeUp::deliverPending`); true when any ran. */
    bool deliver();

    WakeUpDriver (const WakeUpDriver&) = delete;
    WakeUpDriver& operator= (const WakeUpDriver&) = delete;

private:
    juce::SharedResourcePointer<WakeUp::Clock> clock;
};
} // namespace vek

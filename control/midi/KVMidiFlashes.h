#pragma once

#include "shared/KVMidiFlashTarget.h"
#include "shared/vek/WakeUp.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

/**
    Button flashes on their way from the thread that ran a command to the message thread.

    A request is a small record in a fixed ring (no allocation, no lock, no JUCE message posted by
    the posting thread); the message thread is woken through a vek::WakeUp, an atomic flag. A record names the button,
   never holds it: delivery asks the target installed at that moment, so a closed (or closed and reopened) editor is
   never reached through a stale pointer. A flash shows the button down, then normal `flashMs` later; a momentary state
   stays as posted.
*/
class KVMidiFlashes : private juce::Timer
{
public:
    static constexpr int capacity = 64;
    static constexpr int flashMs = 200;

    /** Message thread. */
    KVMidiFlashes() = default;
    /** Message thread. Pending requests are dropped. */
    ~KVMidiFlashes() override;

    /** One producer at a time (callers hold the mapping lock); lock-free, allocates nothing. A
        full ring drops the request: a missed flash is harmless. */
    void postFlash (KVMidiButton button, uint8_t index) noexcept { post (button, index, flashRequest); }
    /** As postFlash; shows the momentary dice button down or normal until the next state. */
    void postMomentary (bool down) noexcept { post (KVMidiButton::momentaryDice, 0, down ? 1 : 0); }

    /** Message thread. The target flashes are shown on, or null; set by the mapping. */
    void setTarget (KVMidiFlashTarget* newTarget) noexcept { target = newTarget; }

    /** Message thread. Delivers what is queued now (tests; the wake-up does it otherwise). */
    void deliverNow();
    /** Message thread. Whether a flashed button is still to go back to normal. */
    bool isFlashing() const noexcept { return isTimerRunning(); }

private:
    static constexpr uint8_t flashRequest = 2; // otherwise the momentary state, 0 or 1
    static constexpr int numButtons = (int)KVMidiButton::mixerReset + 1;

    /** One queued flash or momentary state of a button. */
    struct Request
    {
        KVMidiButton button;
        uint8_t index;
        uint8_t action;
    };

    void post (KVMidiButton button, uint8_t index, uint8_t action) noexcept;
    void deliver();
    void timerCallback() override;

    KVMidiFlashTarget* target = nullptr; // message thread
    vek::WakeUp wakeUp{ [this] { deliver(); } };
    std::array<Request, capacity> ring{};
    std::atomic<uint32_t> head{ 0 }, tail{ 0 };

    // Message thread: when each flashed button goes back to normal (0 = not pending).
    std::array<std::array<juce::uint32, 8>, numButtons> releaseAt{};
};

#pragma once

#include "shared/vek/WakeUpDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>

namespace vek
{
/**
    The editor's one clock for periodic work: slides, fades and blinks that end by themselves
    (tasks), and the polling of values other threads write or the system changes (polls: playhead,
    meters, the window's events, its monitor).

    It ticks at the display rate (every `periodMs`) while anything moves: while a task runs, and
    for `settleMs` after a poll last reported a change. Otherwise nothing moves on screen and it
    ticks every `idlePeriodMs`, which is also how soon a poll sees the transport start. Each tick
    first delivers the pending `vek::WakeUp`s (their own clock sleeps meanwhile), and a delivery
    counts as motion: a still editor wakes for this clock alone.

    Each component has at most one task or poll. A task runs once per tick until it returns false,
    its component is deleted, or it is removed; a poll runs until its component is deleted or it is
    removed. Hold the clock through
    `juce::SharedResourcePointer<vek::Animator>`: it exists while any holder does, and it is shared
    by every plug-in instance in the process, so an editor that closes clears only the tasks of
    its own components (`clearTasks (editor)`), never another instance's.

    Message thread only. A task must not add or remove tasks while it runs.
*/
class Animator : private juce::Timer
{
public:
    /** One component's work: `tick` returns true to be called again at the next tick. */
    struct Task
    {
        juce::WeakReference<juce::Component> component;
        std::function<bool()> tick;
        bool poll = false; // runs for as long as its component lives; true means "moved"
    };

    static constexpr int periodMs = 20;
    static constexpr int idlePeriodMs = 100;
    static constexpr int settleMs = 500;

    /** Message thread; only through juce::SharedResourcePointer. Starts the timer, idle. */
    Animator();
    /** Message thread. Drops every pending task without calling it. */
    ~Animator() override;

    /** Message thread. Sets the task of `component`, replacing (without calling) one it already has.
        The first call comes at the next tick, never from here. A null component is accepted; its
        task is dropped at the next tick without being called. */
    void addTask (juce::Component* component, std::function<bool()> tick);
    /** Message thread. Sets the poll of `component`, replacing (without calling) a task or poll it
        already has. `poll` runs at every tick from the next one and returns true when what the
        component shows changed: the clock then keeps the display rate for `settleMs`. */
    void addPoll (juce::Component* component, std::function<bool()> poll);
    /** Message thread. Removes the task of `component`, if any, without calling it. */
    void removeTask (juce::Component* component);
    /** Message thread. Removes, without calling them, the tasks of `root` and of every component
        inside it, and the tasks whose component is gone; other components' tasks keep running.
        An editor calls it with itself when it closes. */
    void clearTasks (juce::Component* root);
    /** Message thread. One tick: delivers the pending wake-ups, calls every task and poll once,
        drops the tasks that ended, paints the windows at once when anything moved and chooses the
        rate of the next ticks. The timer calls it; tests call it by hand. */
    void tick();

    /** Message thread. Whether `component` has a pending task. */
    bool hasTask (juce::Component* component) const { return tasks.count (component) != 0; }
    /** Message thread. The number of pending tasks. */
    size_t numTasks() const noexcept { return tasks.size(); }

private:
    void timerCallback() override { tick(); }
    void setPeriod (int ms);

    std::unordered_map<juce::Component*, Task> tasks;
    WakeUpDriver wakeUps;
    int currentPeriod = 0;
    juce::uint32 lastMotion = 0; // ms counter
    bool moving = false;

    JUCE_DECLARE_NON_COPYABLE (Animator)
};
} // namespace vek

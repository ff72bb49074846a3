#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>

namespace vek
{
/**
    The editor's one 20 ms clock for per-frame work: slides, fades and blinks that end by
    themselves, and the polling of values other threads write (playhead, meters, progress).

    Each component has at most one task. A task runs once per tick until it returns false, its
    component is deleted, or it is removed. Hold the clock through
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
    };

    static constexpr int periodMs = 20;

    /** Message thread; only through juce::SharedResourcePointer. Starts the 20 ms timer. */
    Animator();
    /** Message thread. Drops every pending task without calling it. */
    ~Animator() override;

    /** Message thread. Sets the task of `component`, replacing (without calling) one it already has.
        The first call comes at the next tick, never from here. A null component is accepted; its
        task is dropped at the next tick without being called. */
    void addTask (juce::Component* component, std::function<bool()> tick);
    /** Message thread. Removes the task of `component`, if any, without calling it. */
    void removeTask (juce::Component* component);
    /** Message thread. Removes, without calling them, the tasks of `root` and of every component
        inside it, and the tasks whose component is gone; other components' tasks keep running.
        An editor calls it with itself when it closes. */
    void clearTasks (juce::Component* root);
    /** Message thread. One tick: calls every task once and drops those that ended. The timer calls
        it every 20 ms; tests call it by hand. */
    void tick();

    /** Message thread. Whether `component` has a pending task. */
    bool hasTask (juce::Component* component) const { return tasks.count (component) != 0; }
    /** Message thread. The number of pending tasks. */
    size_t numTasks() const noexcept { return tasks.size(); }

private:
    void timerCallback() override { tick(); }

    std::unordered_map<juce::Component*, Task> tasks;

    JUCE_DECLARE_NON_COPYABLE (Animator)
};
} // namespace vek

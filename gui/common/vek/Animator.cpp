#include "gui/common/vek/Animator.h"

namespace vek
{
Animator::Animator()
{
    setPeriod (idlePeriodMs);
}

void Animator::setPeriod (int ms)
{
    if (ms == currentPeriod)
        return;
    currentPeriod = ms;
    startTimer (ms);
}

Animator::~Animator()
{
    stopTimer();
}

void Animator::addTask (juce::Component* component, std::function<bool()> tick)
{
    auto& task = tasks[component];
    task.component = component;
    task.tick = std::move (tick);
    task.poll = false;
    setPeriod (periodMs);
}

void Animator::addPoll (juce::Component* component, std::function<bool()> poll)
{
    auto& task = tasks[component];
    task.component = component;
    task.tick = std::move (poll);
    task.poll = true;
}

void Animator::removeTask (juce::Component* component)
{
    tasks.erase (component);
}

void Animator::clearTasks (juce::Component* root)
{
    for (auto it = tasks.begin(); it != tasks.end();)
    {
        auto* c = it->second.component.get();
        const bool inside = c != nullptr && root != nullptr && (c == root || root->isParentOf (c));
        it = (c == nullptr || inside) ? tasks.erase (it) : std::next (it);
    }
}

void Animator::tick()
{
    // Notices first, so that this tick's polls and paints see what they announced; one that came
    // is motion too, as more tend to follow. One may close the last editor, the clock's last
    // holder: keep it to the end of the tick.
    const juce::SharedResourcePointer<Animator> keepAlive;
    auto animating = false, moved = wakeUps.deliver();

    for (auto it = tasks.begin(); it != tasks.end();)
    {
        auto& task = it->second;
        // A deleted component's task is never called: its captures may point into the component.
        if (task.component == nullptr || !task.tick)
        {
            it = tasks.erase (it);
            continue;
        }

        const auto result = task.tick();
        if (task.poll)
        {
            moved = moved || result;
            ++it;
        }
        else if (result)
        {
            animating = true;
            ++it;
        }
        else
        {
            it = tasks.erase (it);
        }
    }

    // The clock is the windows' frame: what this tick moved is painted in the same wake-up, not
    // at the window's own repaint timer, which would wake the thread a second time each frame.
    if (animating || moved)
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();

    const auto now = juce::Time::getMillisecondCounter();
    if (moved)
        lastMotion = now;
    moving = moved || (moving && now - lastMotion < (juce::uint32)settleMs);
    setPeriod (animating || moving ? periodMs : idlePeriodMs);
}
} // namespace vek

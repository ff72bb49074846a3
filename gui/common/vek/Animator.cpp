#include "gui/common/vek/Animator.h"

namespace vek
{
Animator::Animator()
{
    startTimer (periodMs);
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
    for (auto it = tasks.begin(); it != tasks.end();)
    {
        auto& task = it->second;
        // A deleted component's task is never called: its captures may point into the component.
        const bool keep = task.component != nullptr && task.tick && task.tick();
        it = keep ? std::next (it) : tasks.erase (it);
    }
}
} // namespace vek

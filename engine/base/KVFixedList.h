#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

/**
    An ordered list with a fixed capacity that lives inside its owner: the dice working lists of
    the loop end run on the audio thread, so they must never touch the heap. Removing an entry
    keeps the order of the others; appending to a full list is ignored.
*/
template<typename T, std::size_t Capacity>
class KVFixedList
{
public:
    // Any thread.
    void add (const T& value) noexcept
    {
        jassert (count < Capacity);

        if (count < Capacity)
            items[count++] = value;
    }

    // Any thread. Index must be below size().
    void remove (int index) noexcept
    {
        jassert (juce::isPositiveAndBelow (index, (int)count));

        if (!juce::isPositiveAndBelow (index, (int)count))
            return;

        for (auto i = (std::size_t)index + 1; i < count; ++i)
            items[i - 1] = items[i];

        --count;
    }

    // Any thread. Removes the first entry equal to `value`, if any.
    void removeValue (const T& value) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            if (items[i] == value)
                return remove ((int)i);
    }

    // Any thread.
    bool contains (const T& value) const noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            if (items[i] == value)
                return true;

        return false;
    }

    int size() const noexcept { return (int)count; }
    bool isEmpty() const noexcept { return count == 0; }
    void clear() noexcept { count = 0; }

    const T& operator[] (int index) const noexcept { return items[(std::size_t)index]; }
    const T* begin() const noexcept { return items.data(); }
    const T* end() const noexcept { return items.data() + count; }

private:
    std::array<T, Capacity> items{};
    std::size_t count = 0;
};

#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

/**
    The door's tables of settings fields and the model setters behind them. Each row names its
    field, so a setter is chosen by the field itself, never by its type: a field without a row
    sets nothing. `kvListsEveryField` lets a table prove, in a static_assert, that every field of
    its structure has a row or is named as set by another call; a field added to the structure
    then stops the build until someone says which setter it takes.
*/
template<typename Struct, typename Target, typename Value>
struct KVFieldRow
{
    Value Struct::*field;
    void (*set) (Target&, Value);
};

/** The setter's own thread. Calls the setter of `field`'s row in `rows` (a tuple of KVFieldRow);
    false when no row names it. */
template<typename Rows, typename Target, typename Struct, typename Value>
bool kvSetField (const Rows& rows, Target& target, Value Struct::*field, Value value)
{
    return std::apply (
        [&] (const auto&... row)
        {
            const auto one = [&] (const auto& r)
            {
                if constexpr (std::is_same_v<decltype (r.field), Value Struct::*>)
                    if (r.field == field)
                        return r.set (target, value), true;
                return false;
            };
            return (one (row) || ...);
        },
        rows);
}

/** Any thread. Whether `field` has a row in `rows`. */
template<typename Rows, typename Struct, typename Value>
constexpr bool kvHasRow (const Rows& rows, Value Struct::*field)
{
    return std::apply (
        [&] (const auto&... row)
        {
            const auto one = [&] (const auto& r)
            {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype (r.field)>, Value Struct::*>)
                    return r.field == field;
                return false;
            };
            return (one (row) || ...);
        },
        rows);
}

namespace kvfields
{
/** Converts to any field's type: counts the initialisers an aggregate takes. */
struct Any
{
    template<typename T>
    constexpr operator T() const noexcept;
};

template<typename Struct, typename... Taken>
consteval std::size_t count()
{
    if constexpr (requires { Struct{ Taken{}..., Any{} }; })
        return count<Struct, Taken..., Any>();
    else
        return sizeof...(Taken);
}

/** A member pointer, or a row's field. */
template<typename Item>
constexpr auto fieldOf (const Item& item)
{
    if constexpr (requires { item.field; })
        return item.field;
    else
        return item;
}

template<typename A, typename B>
constexpr bool same (const A& a, const B& b)
{
    if constexpr (std::is_same_v<A, B>)
        return a == b;
    return false;
}
} // namespace kvfields

/** The number of fields of an aggregate of plain fields (no arrays or nested aggregates). */
template<typename Struct>
inline constexpr std::size_t kvFieldCount = kvfields::count<Struct>();

/** Compile time. Whether `items` (a tuple of KVFieldRows and of member pointers of fields set by
    other calls) names every field of `Struct` exactly once. */
template<typename Struct, typename Items>
constexpr bool kvListsEveryField (const Items& items)
{
    const auto distinct = std::apply (
        [] (const auto&... a)
        {
            const auto countOf = [&] (const auto& x)
            { return (0 + ... + (kvfields::same (kvfields::fieldOf (x), kvfields::fieldOf (a)) ? 1 : 0)); };
            return ((countOf (a) == 1) && ...);
        },
        items);
    return distinct && std::tuple_size_v<Items> == kvFieldCount<Struct>;
}

#pragma once

#include <KVImageKeys.h>

#include <string_view>

/**
    The key of one of the editor's images, checked while compiling against the image folder (the
    generated KVImageKeys::all): a key with no SVG of its name fails the build instead of drawing
    nothing. Keys are written as literals where they are used, or stored in constant tables.
*/
class KVImageKey
{
public:
    /** The image named `key` ("dice_on"). */
    consteval KVImageKey (const char* key) : KVImageKey (key, "") {}

    /** The image named `stem` followed by `suffix` ("dice" and "_on"). */
    consteval KVImageKey (std::string_view stem, std::string_view suffix) : index (indexOf (stem, suffix)) {}

    /** The key as the image folder names it. Any thread. */
    constexpr std::string_view name() const noexcept { return KVImageKeys::all[index]; }

    /** Row in KVImageKeys::all. */
    int index;

private:
    static consteval int indexOf (std::string_view stem, std::string_view suffix)
    {
        for (size_t i = 0; i < KVImageKeys::all.size(); ++i)
        {
            const auto key = KVImageKeys::all[i];

            if (key.size() == stem.size() + suffix.size() && key.starts_with (stem) && key.ends_with (suffix))
                return (int)i;
        }

        throw "no image of the editor has this key";
    }
};

/** The two images of a switchable button: `stem` + "_off" and `stem` + "_on", both checked. */
struct KVImageToggle
{
    consteval KVImageToggle (const char* stem) : off (stem, "_off"), on (stem, "_on") {}

    KVImageKey off, on;
};

#pragma once

#include "gui/common/KVImageKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

/**
    The editor's named vector images, parsed once from the embedded SVG resources.

    Every resource whose name ends in "_svg" becomes one drawable under its name less that suffix
    ("logo_svg" is found as "logo"). The registry is built by the first lookup and lives until the
    process ends; nothing is added, removed or changed after that, so the pointers it hands out stay
    valid and may be shared by every panel. Callers draw the drawables or copy them; they never
    change them.
*/
class KVImages
{
public:
    /** The image of a key checked while compiling; nullptr only if its SVG does not parse. The
        pointer is owned by the registry. Message thread; the first call builds the registry. */
    static juce::Drawable* get (KVImageKey key);

    /** The image of a key known only at run time (walks over every image), or nullptr for a key
        that is not registered. Message thread; the first call builds the registry. */
    static juce::Drawable* find (const juce::String& key);

    /** The one registry, built on first use. Any thread: a concurrent first call waits. */
    static KVImages& images();

    /** Every image by key; the registry owns them. */
    std::unordered_map<juce::String, std::unique_ptr<juce::Drawable>> map;

private:
    KVImages();
    JUCE_DECLARE_NON_COPYABLE (KVImages)
};

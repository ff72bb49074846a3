#include "gui/common/KVImages.h"

// Stand-in until the image set joins: the registry is empty, so every image draws nothing.
juce::Drawable* KVImages::get (const juce::String& key)
{
    auto& map = images().map;
    const auto found = map.find (key);
    return found != map.end() ? found->second.get() : nullptr;
}

KVImages& KVImages::images()
{
    static KVImages registry;
    return registry;
}

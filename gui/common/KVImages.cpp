#include "gui/common/KVImages.h"

#include <KVBinaryData.h>

KVImages::KVImages()
{
    for (int i = 0; i < KVBinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (KVBinaryData::namedResourceList[i]);
        if (!name.endsWithIgnoreCase ("_svg"))
            continue;

        int size = 0;
        const char* data = KVBinaryData::getNamedResource (name.toRawUTF8(), size);
        // A resource that does not parse leaves its key with no drawable; the image test catches it.
        map[name.dropLastCharacters (4)] =
            data != nullptr ? juce::Drawable::createFromImageData (data, (size_t)size) : nullptr;
    }
}

KVImages& KVImages::images()
{
    static KVImages instance;
    return instance;
}

juce::Drawable* KVImages::get (KVImageKey key)
{
    // By name, not by row: tests may put their own image under a key for a while.
    const auto name = key.name();
    return find (juce::String (name.data(), name.size()));
}

juce::Drawable* KVImages::find (const juce::String& key)
{
    auto& map = images().map;
    const auto found = map.find (key);
    return found == map.end() ? nullptr : found->second.get();
}

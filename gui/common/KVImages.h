#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

/** The named vector images of the editor, each built once and found again by its key. */
class KVImages
{
public:
    /** Message thread. The drawable for `key`, owned by the registry; null for an unknown key. */
    static juce::Drawable* get (const juce::String& key);
    /** Any thread; built on first use. */
    static KVImages& images();

    std::unordered_map<juce::String, std::unique_ptr<juce::Drawable>> map;
};

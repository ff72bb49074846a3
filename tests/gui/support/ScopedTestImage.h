#pragma once

#include "gui/common/KVImages.h"

/** Puts a solid square image under `key` for the scope, so a test can find where it is drawn
    whatever the real image set holds; the previous image (or none) comes back afterwards. */
class ScopedTestImage
{
public:
    ScopedTestImage (const juce::String& key, juce::Colour colour, float aspect = 1.0f) : name (key)
    {
        KVImages::find (key); // builds the registry first
        auto& map = KVImages::images().map;
        if (auto found = map.find (key); found != map.end())
            previous = std::move (found->second);
        auto square = std::make_unique<juce::DrawableRectangle>();
        square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f * aspect)));
        square->setFill (colour);
        square->setStrokeThickness (0.0f);
        map[key] = std::move (square);
    }

    ~ScopedTestImage()
    {
        auto& map = KVImages::images().map;
        if (previous != nullptr)
            map[name] = std::move (previous);
        else
            map.erase (name);
    }

    juce::Drawable* get() const { return KVImages::find (name); }

private:
    juce::String name;
    std::unique_ptr<juce::Drawable> previous;
};

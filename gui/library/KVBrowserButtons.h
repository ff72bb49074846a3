#pragma once

#include "gui/library/KVLibraryPanel.h"

#include <functional>

/**
    The header bar of one section of the library's concertina ("Presets & Packs" or "Samples").
    Its toggle state, set by the page, marks the view shown. Fires on release; a double-click runs
    `onDoubleClick`. Message thread only.
*/
class KVLibraryPanel::BrowserHeader : public juce::Button
{
public:
    /** Message thread. */
    explicit BrowserHeader (ContentType content);

    std::function<void()> onDoubleClick;
    const ContentType contentType;

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** The page's "Randomize All" button: its text and a dice box. Fires on release. Message thread only. */
class KVLibraryPanel::RandomizeButton : public juce::Button
{
public:
    /** Message thread. */
    RandomizeButton() : juce::Button ({}) {}

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    /** The dice box in a button of the given size. */
    static juce::Rectangle<float> diceBox (float width, float height);
};

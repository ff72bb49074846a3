#pragma once

#include "gui/library/KVPresetList.h"

/**
    One row of the preset list for one preset identifier: its flags, and its height, which moves
    in steps of 5 % of the list's row unit every 20 ms between closed (7 %) and open (47 %). While
    the row is visible the tree gives it a `PresetComponent` with the row's controls; opening the
    row reads the preset's samples and tags for it and closes every other row. Message thread only.
*/
class KVPresetList::PresetItem : public juce::TreeViewItem, private juce::Timer
{
public:
    class PresetComponent;

    /** Message thread. */
    PresetItem (KVPresetList& list, const juce::String& id, bool loaded, bool previewed, bool favourite);
    ~PresetItem() override;

    /** Message thread. The identifier and the name shown after a rename. */
    void setIdentifier (const juce::String& newId);
    /** Message thread. Opens the row at full height at once, without the animation. */
    void openAtOnce();

    KVPresetList& list;
    juce::String id;          ///< "F", "U" or "I" and the name ("I" + pack + "/" + name)
    juce::String displayName; ///< the name without origin (and pack)
    bool isFactory = false, isLoaded = false, isPreviewed = false, isFavourite = false;
    std::function<void (bool)> onOpennessChanged; ///< set by the row component while it exists; gets the new openness

    static constexpr int closedHeight = 7; ///< percent of the list's row unit
    static constexpr int openHeight = 47;
    static constexpr int heightStep = 5; ///< percent per 20 ms tick
    int currentHeight = closedHeight;
    int targetHeight = closedHeight;

    /** Message thread. The closed height in pixels. */
    int closedPixels() const noexcept;

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return id; }
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemWidth() const override { return list.getWidth(); }
    int getItemHeight() const override;
    bool canBeSelected() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void itemDoubleClicked (const juce::MouseEvent&) override {}

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};

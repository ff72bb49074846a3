#pragma once

#include <memory>

#include "gui/common/KVButtonMouse.h"
#include "gui/common/KVImageKey.h"

/** A push button with an image (and an optional label beside it), painted with the program's
    shape. Fires on mouse-down unless the owner switches that off. Message thread only. */
class KVDrawableButton : public KVButtonMouse<juce::DrawableButton>
{
public:
    explicit KVDrawableButton (const juce::Colour& background);
    ~KVDrawableButton() override;

    /** Message thread. A button showing image `key` + "_off" at rest and `key` + "_on" while
        pressed (one-shot) or toggled on (`toggles`). */
    static std::unique_ptr<KVDrawableButton> withImages (KVImageToggle images, bool toggles,
                                                         juce::Colour background = juce::Colours::transparentBlack);

    /** Where the image sits. Owners name a style once and set it whole. */
    struct ImageStyle
    {
        int margin = 30; ///< margin around the image, percent of the button's height
        int offsetX = 0; ///< horizontal shift of the image, percent of the button's width
        int offsetY = 0; ///< vertical shift of the image, percent of the button's height
        juce::Justification placement = juce::Justification::centred; ///< centred or left
    };

    /** Message thread. */
    const ImageStyle& getImageStyle() const noexcept { return imageStyle; }
    /** Message thread. Replaces the whole image style; the owner lays the button out again. */
    void setImageStyle (const ImageStyle& newStyle) { imageStyle = newStyle; }
    /** Message thread. An optional text right of the image; empty shows none. */
    void setLabel (const juce::String& text) { label = text; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    /** The square the current image is fitted into, keeping its proportions. */
    juce::Rectangle<float> getImageBounds() const override;

private:
    ImageStyle imageStyle;
    juce::String label;
};

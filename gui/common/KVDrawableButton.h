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

    int imageMargin = 30; ///< margin around the image, percent of the button's height
    int imageOffsetX = 0; ///< horizontal shift of the image, percent of the button's width
    int imageOffsetY = 0; ///< vertical shift of the image, percent of the button's height
    juce::Justification imagePlacement = juce::Justification::centred; ///< centred or left
    juce::String label;                                                ///< optional text right of the image

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    /** The square the current image is fitted into, keeping its proportions. */
    juce::Rectangle<float> getImageBounds() const override;
};

#pragma once

#include "gui/common/vek/Animator.h"
#include "shared/KVColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/**
    The program's segmented option switch: a row of options shown as labels or images, exactly one
    selected; a rounded highlight marks it and slides to a newly selected option on the shared
    animation clock. Measures are percentages of the switch's height (see Style). Message thread
    only.
*/
class KVSwitch : public juce::Component
{
public:
    using ImagePair = std::pair<juce::Drawable*, juce::Drawable*>;

    /** Message thread. One option per label (at least one); `images` gives per option the normal
        and the selected look (not owned; may be shorter than `labels` or hold nulls, and an option
        without an image shows its label). Option 0 starts selected. */
    KVSwitch (const juce::StringArray& labels, std::vector<ImagePair> images);
    ~KVSwitch() override;

    /** Message thread. Selects `index` (below the number of options); nothing at all happens for
        the selected or a disabled option. Slides while showing with `slide` on, else jumps; calls
        `onChange` at once when `notify` is set. Owners pass false to show a model value. */
    virtual void setSelectedOption (uint8_t index, bool notify);

    /** Message thread. */
    uint8_t getSelectedOption() const noexcept { return selected; }
    /** Message thread. Lets option `index` be selected or not; a disabled option is drawn dimmed. */
    void setOptionEnabled (int index, bool isEnabled);
    /** Message thread. The highlight's left edge now, in pixels. */
    float getHighlightPosition() const noexcept { return position; }
    /** Message thread. The width of one option after layout, in pixels. */
    float getOptionWidth() const noexcept { return optionWidth; }

    /** How the switch looks and moves. Owners name a style once and set it whole. */
    struct Style
    {
        juce::Colour backgroundColour = KVColours::panelBackground; ///< fills the whole component
        juce::Colour bodyColour = KVColours::controlMid;            ///< the rounded body behind the options
        juce::Colour highlightColour = KVColours::controlOn;        ///< the highlight of the selected option
        int inset = 8;                    ///< option row inset from every edge, percent of the height
        int slideSpeed = 35;              ///< highlight travel per clock tick, percent of the height
        int imageMargin = 30;             ///< option image inset inside the component, percent of the height
        float cornerSize = 16.0f;         ///< body corner radius, percent of the height
        float highlightCornerSize = 8.0f; ///< highlight corner radius, percent of the height
        int labelSize = 32;               ///< label font height, percent of the height
        bool slide = true;                ///< animate, and draw the selected look clipped to the highlight
        bool drawBody = true;
        bool drawHighlight = true;
        bool roundTopLeft = true, roundTopRight = true, roundBottomLeft = true, roundBottomRight = true;
    };

    /** Message thread. */
    const Style& getStyle() const noexcept { return style; }
    /** Message thread. Replaces the whole style, lays the options out again and repaints. */
    void setStyle (const Style& newStyle);

    std::function<void (uint8_t)> onChange; ///< the user's choice (or a notified selection)

    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    /** Draws `image` fitted into option rectangle `r`, reduced by the image margin less the pad. */
    void drawOptionImage (juce::Graphics& g, juce::Drawable& image, juce::Rectangle<float> r, float opacity) const;

    Style style;
    juce::SharedResourcePointer<vek::Animator> animator;
    juce::StringArray labels;
    std::vector<ImagePair> images;
    std::vector<bool> enabled;
    uint8_t selected = 0;
    float optionWidth = 0.0f, padX = 0.0f, padY = 0.0f, step = 0.0f;
    float position = 0.0f, target = 0.0f, velocity = 0.0f;

private:
    juce::Drawable* imageOf (int option, bool selectedLook) const;
    void drawLabel (juce::Graphics& g, int option, juce::Rectangle<float> r, juce::Colour colour) const;
    void paintSelectedLook (juce::Graphics& g, juce::Rectangle<float> highlight);
    bool slideStep();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSwitch)
};

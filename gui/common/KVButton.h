#pragma once

#include "shared/KVColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The painted shape and mouse callbacks shared by the program's buttons: a rounded rectangle whose
    margins and indicator inset are percentages of the button's height, and whose corner radii and
    outline thickness are percentages of the shape's own height (see ShapeStyle). Message thread only.
*/
class KVButton
{
public:
    explicit KVButton (juce::Colour background);

    /** Paints the background and the shape for `button` (the button this belongs to); `pressed` is
        true while it is held down and its clicking does not toggle it. */
    void paintShape (juce::Button* button, juce::Graphics& g, bool pressed);

    /** How the shape looks. Owners name a style once and set it whole; a change shows at the next
        repaint. */
    struct ShapeStyle
    {
        bool shape = false;            ///< paint the shape at all
        bool square = false;           ///< make the shape a square, centred in its area
        bool outline = false;          ///< draw an outline inside the shape
        float marginX = 0.0f;          ///< left and right margin, percent of the button's height
        float marginY = 0.0f;          ///< top and bottom margin, percent of the button's height
        float innerSize = 0.0f;        ///< inset of the toggled-on indicator, percent of the height; 0 = none
        float cornerSize = 16.0f;      ///< corner radius, percent of the shape's (or outline's) own height
        float innerCornerSize = 10.0f; ///< corner radius of the indicator, percent of its own height
        float outlineSize = 3.0f;      ///< outline thickness, percent of the outline rectangle's height
        int trimTop = 0, trimLeft = 0, trimRight = 0, trimBottom = 0; ///< pixels off the shape area
        bool roundTopLeft = true, roundTopRight = true, roundBottomLeft = true, roundBottomRight = true;
        juce::Colour shapeColour = KVColours::controlMid;      ///< shape in the normal state, and under the indicator
        juce::Colour onColour = KVColours::controlOn;          ///< shape (or indicator) when toggled on
        juce::Colour disabledColour;                           ///< shape when disabled; used only when fully opaque
        juce::Colour pressedColour;                            ///< shape while pressed; used only when fully opaque
        juce::Colour outlineColour = KVColours::controlActive; ///< outline
    };

    /** Message thread. */
    const ShapeStyle& getShapeStyle() const noexcept { return style; }
    /** Message thread. Replaces the whole style; the owner repaints if the button shows. */
    void setShapeStyle (const ShapeStyle& newStyle) { style = newStyle; }
    /** Message thread. The colour filling the whole button when fully opaque, fixed at construction
        because it decides whether the button is opaque. */
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }

    std::function<void()> onMouseDown;                         ///< after each press
    std::function<void (const juce::MouseEvent&)> onMouseDrag; ///< after each drag event
    std::function<void()> onMouseUp;                           ///< after each release
    std::function<void()> onMouseDoubleClick;                  ///< on a double-click

    /** The shape's area in a button of the given size, after margins, trims and squaring. */
    juce::Rectangle<float> getShapeArea (int width, int height) const;

protected:
    // Sets up a JUCE button as the program's buttons start: opaque with an opaque background,
    // firing on mouse-down.
    void initialise (juce::Button& button) const;

    // KVButtonMouse's overrides: the JUCE button's handling first, then the callback, unless the
    // click deleted the button. `base` runs the JUCE button's own handler.
    static void afterMouse (juce::Component& button, const std::function<void()>& base,
                            const std::function<void()>& callback);

private:
    const juce::Colour backgroundColour;
    ShapeStyle style;
};

#pragma once

#include "gui/common/KVDrawableButton.h"
#include "shared/KVColours.h"
#include "shared/KVUndoSteps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

/**
    The program's integer value control: a rounded field showing one whole number of a closed range,
    changed by arrow buttons (auto-repeating), by dragging across the field (twice the width sweeps
    the whole range) or by typing after a double-click. When undoable, every change the user makes
    is one undo step: an arrow click, each auto-repeat, a typed value, or a whole drag.

    Measures are percentages of the height (see Style). Message thread only.
*/
class KVStepper : public juce::Component
{
public:
    /** Message thread. `history` brackets the undo steps (used only when `undoable`). With
        `textEntry`, a double-click opens an inline editor taking at most `maxCharacters`
        characters, all from `allowedCharacters` (empty: any). The value starts at the range start. */
    KVStepper (KVUndoSteps& history, const juce::Range<int>& range, bool horizontalDrag, bool textEntry, bool arrows,
               bool undoable, int maxCharacters, juce::String allowedCharacters);
    ~KVStepper() override;

    /** Message thread. Shows `newValue` as it is: no range check, no callback, no undo step. Owners
        call it when the model reports a change. */
    void setValue (int newValue);
    /** Message thread. */
    int getValue() const noexcept { return value; }
    /** Message thread. */
    juce::Range<int> getRange() const noexcept { return range; }
    /** Message thread. Replaces the limits; the value shown stays as it is (owners clamp it). */
    void setRange (juce::Range<int> newRange) noexcept { range = newRange; }

    std::function<void (int)> onValueChange;                ///< after every change the user makes
    std::function<juce::String (int)> textFromValue;        ///< shown text; the decimal number when empty
    std::function<int (const juce::String&)> valueFromText; ///< typed text; its leading integer when empty

    /** How the field looks. Owners name a style once and set it whole. */
    struct Style
    {
        juce::Colour backgroundColour = KVColours::panelBackground; ///< fills the whole component
        juce::Colour shapeColour = KVColours::controlMid;           ///< fills the shape
        bool fillShape = true;                                      ///< draw the rounded background shape
        float shapeMarginX = 0.0f, shapeMarginY = 0.0f;             ///< shape inset per side, percent of the height
        float fontHeight = 39.0f;                                   ///< text height, percent of the height
        float cornerSize = 16.0f;                                   ///< shape corner radius, percent of the height
        std::array<bool, 4> roundedCorners{ true, true, true,
                                            true }; ///< top-left, top-right, bottom-left, bottom-right
        bool rolling = true;                        ///< slide neighbouring values in while dragging
    };

    /** Message thread. */
    const Style& getStyle() const noexcept { return style; }
    /** Message thread. Replaces the whole style and repaints. */
    void setStyle (const Style& newStyle);

    /** Message thread. The pixels a drag sweeps the whole range across: twice the width from each
        layout, unless the owner sets another span after it. */
    float getDragSpan() const noexcept { return dragSpan; }
    void setDragSpan (float pixels) noexcept { dragSpan = pixels; }

    /** The arrows and the inline editor, or null when not asked for (for owners and tests). */
    KVDrawableButton* getLeftArrow() const noexcept { return leftArrow.get(); }
    KVDrawableButton* getRightArrow() const noexcept { return rightArrow.get(); }
    juce::TextEditor* getTextEditor() const noexcept { return textEditor.get(); }
    /** Whether a drag that started in the field is under way. */
    bool isDragging() const noexcept { return dragging; }

    /** The value typed text stands for before clamping, or nothing for text that names no number
        (empty, or no leading integer when there is no `valueFromText`). */
    std::optional<int> parseText (const juce::String& text) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    /** The text of value `v`, through `textFromValue` when set. */
    juce::String textOf (int v) const;
    /** Where the value text is drawn: between the arrows, full height. */
    juce::Rectangle<float> textArea() const;
    /** While dragging: the drag start value plus the fractional offset, held in the range. */
    float getDragPosition() const noexcept;

private:
    /** A change the user made; `closeStep` ends the undo step at once (arrows, typing). */
    void userChange (int newValue, bool closeStep);
    void commitText();
    void hideEditor();
    bool isOwnEvent (const juce::MouseEvent& e) const;
    void paintRolling (juce::Graphics& g, juce::Rectangle<float> area);

    Style style;
    KVUndoSteps& history;
    juce::Range<int> range;
    const bool horizontalDrag;
    int value;
    std::unique_ptr<KVDrawableButton> leftArrow, rightArrow;
    std::unique_ptr<juce::TextEditor> textEditor;
    bool dragging = false;
    float dragSpan = 0.0f;
    int dragStartValue = 0;
    float dragOffset = 0.0f;
    const bool undoable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVStepper)
};

/*
 * Implements the tempo number: a bar slider without a visible bar, whose value is dragged or
 * typed. Typed text passes through getValueFromText, which falls back to the current value when
 * parseNumber refuses it, and then through snapValue, which rounds only while dragging. The look
 * supplies the font, suppresses the bar's drawing and creates the text box. That box in turn
 * adjusts the editor it opens for typing.
 */
#include "gui/common/KVFonts.h"
#include "gui/editor/KVTransportController.h"
#include "shared/KVColours.h"

#include <optional>

namespace
{
/** A plain decimal number, spaces around it allowed: "95.5", "-3", ".5"; nothing else. */
std::optional<double> parseNumber (const juce::String& typed)
{
    const auto t = typed.trim();
    // Only one sign is taken off, so "--3" leaves "-3" and fails the digit test below.
    const auto body = t.startsWithChar ('+') || t.startsWithChar ('-') ? t.substring (1) : t;
    const auto point = body.indexOfChar ('.');

    // A lone "." fails for want of a digit, "1e3" and "9 5" for their other characters, and
    // "1.2.3" because its first and last points differ.
    if (!body.containsAnyOf ("0123456789") || !body.containsOnly ("0123456789.")
        || (point >= 0 && body.lastIndexOfChar ('.') != point))
        return std::nullopt;

    // The sign is still in t. Range is not checked here: "-3" parses as -3, and the slider then
    // limits it to its minimum of 10.
    return t.getDoubleValue();
}
} // namespace

KVTransportController::TempoSlider::TempoSlider() : juce::Slider (LinearBarVertical, TextBoxLeft)
{
    setRange (10.0, 999.0, 0.01);
    setNumDecimalPlacesToDisplay (2);
    // The range of 989 over 3000 pixels is about 0.33 per pixel, so one whole beat per minute
    // takes about three pixels of drag.
    setMouseDragSensitivity (3000); // the whole range over 3000 pixels, upwards increases
    // A press leaves the value alone; only the distance dragged from there changes it.
    setSliderSnapsToMousePosition (false);
    setScrollWheelEnabled (false);
    setTextBoxIsEditable (true);
}

// A drag to 120.6 gives 121, while a typed 120.55 passes unchanged.
double KVTransportController::TempoSlider::snapValue (double value, juce::Slider::DragMode mode)
{
    // A drag moves in whole beats per minute; a typed value keeps its hundredths.
    return mode == notDragging ? value : (double)juce::roundToInt (value);
}

double KVTransportController::TempoSlider::getValueFromText (const juce::String& text)
{
    // The slider changes nothing when it gets its current value back: no edit, no undo step.
    return parseNumber (text).value_or (getValue());
}

//==============================================================================
juce::Font KVTransportController::TempoSliderLAF::getLabelFont (juce::Label& label)
{
    return KVFonts::bold ((float)label.getHeight() * fontHeightPercent / 100.0f, 0.1f);
}

void KVTransportController::TempoSliderLAF::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                                              juce::Slider::SliderStyle, juce::Slider&)
{
    // Only the number is visible.
}

juce::Label* KVTransportController::TempoSliderLAF::createSliderTextBox (juce::Slider&)
{
    auto* box = new SliderTextBox();
    const juce::Colour transparent (0x00000000);
    box->setJustificationType (juce::Justification::centred);
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    box->setColour (juce::Label::textColourId, KVColours::textWhite);
    box->setColour (juce::Label::backgroundColourId, transparent);
    box->setColour (juce::Label::outlineColourId, transparent);
    box->setColour (juce::Label::backgroundWhenEditingColourId, transparent);
    box->setColour (juce::Label::outlineWhenEditingColourId, transparent);
    box->setColour (juce::Label::textWhenEditingColourId, KVColours::textWhite);
    // The editor's colours are set on the label because a JUCE label copies its explicit colours
    // to the editor it creates.
    box->setColour (juce::TextEditor::textColourId, KVColours::textWhite);
    box->setColour (juce::TextEditor::backgroundColourId, transparent);
    box->setColour (juce::TextEditor::outlineColourId, transparent);
    box->setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    box->setColour (juce::TextEditor::highlightColourId, KVColours::controlRed);
    box->setColour (juce::TextEditor::highlightedTextColourId, KVColours::textWhite);
    return box;
}

//==============================================================================
void KVTransportController::TempoSliderLAF::SliderTextBox::resized()
{
    // The base class places the editor first, so the bounds set below must come after it or they
    // would be overwritten.
    juce::Label::resized();

    if (auto* editor = getCurrentTextEditor())
    {
        // At a height of 100, d is 3 and the editor spans -3 to 103, still centred on the label.
        // Below 34 pixels d truncates to 0.
        const auto d = (int)((float)getHeight() * 3.0f / 100.0f);
        editor->setBounds (0, -d, juce::jmax (getWidth(), 0), juce::jmax (getHeight() + 2 * d, 0));
    }
}

juce::TextEditor* KVTransportController::TempoSliderLAF::SliderTextBox::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setJustification (juce::Justification::centred);
    // Only the top indent changes; the left one is passed back as it was.
    editor->setIndents (editor->getLeftIndent(), 0);
    editor->setColour (juce::CaretComponent::caretColourId, KVColours::textWhite);
    return editor;
}

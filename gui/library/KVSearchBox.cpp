/*
 * Reports what is typed into a see-through text field lying on a frame that the box draws itself.
 * An edit passes the file-name filter and reaches the editor's change callback, which compares it
 * with `reported`, calls onSearch and shows or hides the clear button. The placeholder is painted
 * by the box, not the field, so the field's focus changes must repaint its parent.
 */
#include "gui/library/KVSearchBox.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/library/KVFileNameFilter.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

// The box's proportions, in percent of its height.
namespace Share
{
    constexpr float icon = 40.0f;    // the magnifier's width
    constexpr float textTop = 36.0f; // the text's top indent
} // namespace Share

/** The field repaints the box on focus changes: the placeholder behind it comes and goes. */
struct SearchField : juce::TextEditor
{
    void focusGained (FocusChangeType cause) override
    {
        juce::TextEditor::focusGained (cause);
        if (auto* box = getParentComponent())
            box->repaint();
    }
    void focusLost (FocusChangeType cause) override
    {
        juce::TextEditor::focusLost (cause);
        if (auto* box = getParentComponent())
            box->repaint();
    }
};
} // namespace

KVSearchBox::KVSearchBox()
{
    editor = std::make_unique<SearchField>();
    editor->setJustification (juce::Justification::topLeft);
    editor->setBorder ({ 0, 0, 0, 0 });
    // A colour of 0 is fully transparent, which lets the box's outline and placeholder show
    // through the field.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        editor->setColour (id, juce::Colour (0u));
    editor->setInputFilter (new KVFileNameFilter (" -_()"), true);
    editor->onTextChange = [this]
    {
        // A keystroke the filter dropped still reports a change: only a new text is a search.
        const auto text = editor->getText();
        if (text == reported)
            return;
        // Stored before the call, so a change notice raised from inside onSearch with the same
        // text stops at the test above.
        reported = text;
        if (onSearch)
            onSearch (text);
        clearButton->setVisible (text.isNotEmpty());
    };
    addAndMakeVisible (*editor);

    clearButton = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    clearButton->setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    clearButton->setImageStyle ({ .margin = 40 });
    // The true sends the change notice, so clearing takes the same path as typing: onSearch gets
    // an empty text and the button hides itself.
    clearButton->onClick = [this] { editor->setText ({}, true); };
    // Added hidden, since the field starts empty.
    addChildComponent (*clearButton);
}

KVSearchBox::~KVSearchBox()
{
    clearButton.reset();
    editor.reset();
    onSearch = nullptr;
}

void KVSearchBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto a = percent (h, Share::icon);
    const auto r = std::max (0, w - a);
    // The button's square stays reserved even while it is hidden, so the text does not shift. At
    // 300 by 50 the field runs from 20 to 250 and the button takes the last 50.
    const auto c = std::min (r, h);
    clearButton->setBounds (a + r - c, 0, c, h);
    editor->setBounds (a, 0, r - c, h);
    editor->setIndents (0, percent (h, Share::textTop));
    editor->applyFontToAllText (KVFonts::bold ((float)h * 0.28f, 0.1f));
}

void KVSearchBox::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setColour (KVColours::controlGrey);
    // The inset of 0.006 is half the line's thickness, which keeps the stroke inside the box. The
    // frame is 0.56 of the height, so a radius of 0.28 makes fully round ends.
    g.drawRoundedRectangle (h * 0.006f, h * 0.22f, std::max (0.0f, w - h * 0.012f), std::max (0.0f, h - h * 0.44f),
                            h * 0.28f, h * 0.012f);

    if (!editor->hasKeyboardFocus (true) && editor->isEmpty())
    {
        g.setFont (KVFonts::bold (h * 0.25f, 0.1f));
        // The same 40 percent as Share::icon, so the placeholder starts at the field's left edge.
        const auto x = (int)(h * 0.4f);
        g.drawText ("Search..", x, 0, std::max (0, getWidth() - x), getHeight(), juce::Justification::centredLeft,
                    true);
    }
}

/*
 * Builds one popup from a service message and lays it out. The constructor creates the buttons and
 * the optional list or bar that the type's content asks for; resized() then cuts the height into
 * bands from the bottom up and leaves titleBarHeight, messageArea and message for paint(). Band
 * heights and fonts follow the controller's height, button widths the popup's own, so the
 * controller needs its bounds before a popup is laid out. Mouse, Return, Escape and overlay clicks
 * all end in a button's onClick, which passes the popup and its answer number to the controller.
 */
#include "gui/common/KVPopup.h"

#include "gui/common/KVElidedText.h"
#include "gui/common/KVFonts.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

// A popup's proportions, in percent of the editor's height (H) or the popup's width (W).
namespace Share
{
    // KVPopupController::resized() adds the same 4.8 % for extra row buttons, so the two numbers
    // have to change together; otherwise the message area grows or shrinks with the number of
    // rows.
    constexpr float titleBar = 4.8f;      // H: the title bar, and each button row
    constexpr float threeButtons = 33.3f; // W: yes and cancel each, no between them
    constexpr float twoButtons = 50.0f;   // W: yes
    constexpr float list = 12.9f;         // H: the progress bar's or the file list's band
    constexpr float listMargin = 12.0f;   // W
    constexpr float progressBar = 0.9f;   // H
    constexpr float listBottom = 1.8f;    // H: below the file list
} // namespace Share
} // namespace

KVPopupController::Popup::Popup (KVPopupController* owner, const KVPopupService::Message& m)
    : id (m.id), type (m.type), content (KVPopupContent::of (m.type)), controller (owner)
{
    using Insert = KVPopupContent::Insert;
    // A type has one kind of insert, so with a file list inserted stays empty and the message's
    // text goes to listText instead.
    if (content.insert == Insert::inMessage)
        inserted = m.text;
    else if (content.insert == Insert::productName)
        inserted = "Tavorin";

    for (const auto& b : content.buttons)
    {
        // Every arm is an lvalue of one type, so slot refers to the member itself and is filled in
        // place. Any other role appends an empty element to rows; that reference holds only until
        // the next emplace_back, which may move the storage.
        auto& slot = b.role == KVPopupButton::ok       ? ok
                     : b.role == KVPopupButton::yes    ? yes
                     : b.role == KVPopupButton::no     ? no
                     : b.role == KVPopupButton::cancel ? cancel
                                                       : rows.emplace_back();
        // The answer travels as a signed char, so a type's answer numbers must lie between -128
        // and 127 to arrive unchanged.
        initTextButton (slot, b.label, b.roundBottomLeft, b.roundBottomRight, (signed char)b.answer);
    }

    if (content.insert == Insert::fileList)
    {
        fileList = std::make_unique<juce::TextEditor> (juce::String());
        fileList->setLookAndFeel (&controller->fileListLAF);
        fileList->setWantsKeyboardFocus (false);
        fileList->setMultiLine (true, true);
        fileList->setReadOnly (true);
        fileList->setColour (juce::TextEditor::backgroundColourId, KVColours::controlDark);
        listText = m.text; // shown once its width is known
        addAndMakeVisible (*fileList);
    }

    if (content.progressBar)
    {
        // The bar keeps a reference to progress and reads it again as it runs, so the member must
        // live as long as the bar. Its negative value selects the moving pattern instead of a
        // filled share.
        progressBar = std::make_unique<juce::ProgressBar> (progress);
        progressBar->setColour (juce::ProgressBar::backgroundColourId, KVColours::controlDark);
        progressBar->setColour (juce::ProgressBar::foregroundColourId, KVColours::controlRed);
        progressBar->setPercentageDisplay (false);
        addAndMakeVisible (*progressBar);
    }

    setWantsKeyboardFocus (true);
}

KVPopupController::Popup::~Popup()
{
    // The look belongs to the controller and is shared by the lists of its popups, so the editor
    // lets go of it before it is destroyed.
    if (fileList != nullptr)
        fileList->setLookAndFeel (nullptr);
}

void KVPopupController::Popup::initTextButton (std::unique_ptr<KVTextButton>& slot, const juce::String& label,
                                               bool roundBottomLeft, bool roundBottomRight, signed char answer)
{
    slot = std::make_unique<KVTextButton> (juce::Colour (0x00000000));
    auto& b = *slot;
    b.setTriggeredOnMouseDown (false);
    b.setWantsKeyboardFocus (false); // keys stay with the popup, which presses its own buttons
    b.setButtonText (label);
    // The answer buttons sit along the popup's bottom edge; only the outer ones round their corners.
    b.setShapeStyle ({ .shape = true,
                       .roundTopLeft = false,
                       .roundTopRight = false,
                       .roundBottomLeft = roundBottomLeft,
                       .roundBottomRight = roundBottomRight,
                       .shapeColour = KVColours::controlActive,
                       .pressedColour = KVColours::controlMid });
    b.setTextStyle ({ .textColour = KVColours::textWhite, .textOnColour = KVColours::textWhite });
    // The raw this holds because the popup owns the button. The answer may close the popup during
    // this call, but the controller then only parks it, so the button's click handling still
    // returns into a live object.
    b.onClick = [this, answer] { controller->answer (*this, answer); };
    addAndMakeVisible (b);
}

KVTextButton* KVPopupController::Popup::getButton (KVPopupButton role) const
{
    switch (role)
    {
        case KVPopupButton::ok:
            return ok.get();
        case KVPopupButton::yes:
            return yes.get();
        case KVPopupButton::no:
            return no.get();
        case KVPopupButton::cancel:
            return cancel.get();
        case KVPopupButton::row:
            break;
    }
    return nullptr;
}

bool KVPopupController::Popup::trigger (KVPopupButton role)
{
    auto* button = getButton (role);
    if (button == nullptr)
        return false;
    // The click is only posted, so true means that the button exists, not that the answer has been
    // delivered.
    button->triggerClick();
    return true;
}

void KVPopupController::Popup::setListText (const juce::String& text)
{
    // The full text is kept, not the elided one, so each resize can cut the paths anew from their
    // whole length.
    listText = text;
    showListText();
}

void KVPopupController::Popup::showListText()
{
    if (fileList == nullptr)
        return;

    // One path a line, elided to the list's width: a path of any length costs the list's layout
    // no more than one that fits.
    const auto width = fileList->getWidth() - 2 * fileList->getLeftIndent()
                       - fileList->getLookAndFeel().getDefaultScrollbarWidth()
                       - 8; // slack for the editor's own wrapping
    // Before the first layout the width comes out negative and is raised to 0; resized() fills the
    // list again once it has bounds.
    fileList->setText (KVElidedText::linesToWidth (listText, fileList->getFont(), (float)juce::jmax (0, width)), true);
}

void KVPopupController::Popup::layOutMessage (const juce::Font& font, float width)
{
    // The inserted name or path on one line, elided to fit; further lines of the inserted text
    // say why, in the message's own colour and wrapped like it, a few lines at most (a hostile
    // path may hold line breaks too).
    constexpr int reasonChars = 160;
    // "kit.wav\r\nNo access" splits into the name "kit.wav" and the reason "No access". Without a
    // line break the whole text is the name and the second part is empty.
    const auto name = inserted.upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd ("\r");
    const auto why = KVElidedText::toLength (inserted.fromFirstOccurrenceOf ("\n", false, false), reasonChars);

    // This runs at every resize and append() adds to what is there, so without clearing the text
    // would repeat.
    message.clear();
    message.setJustification (juce::Justification::centred);
    message.setWordWrap (juce::AttributedString::byWord);
    message.append (content.lead, font, KVColours::textWhite);
    if (content.insert == KVPopupContent::Insert::inMessage || content.insert == KVPopupContent::Insert::productName)
        message.append (KVElidedText::toWidth (name, font, width), font, KVColours::textActive);
    if (why.isNotEmpty())
        message.append ("\r\n" + why, font, KVColours::textWhite);
    message.append (content.tail, font, KVColours::textWhite);
}

bool KVPopupController::Popup::keyPressed (const juce::KeyPress& key)
{
    // Return and Escape count as handled even when the type gives them no button, so they do not
    // travel on to the parent components. Other keys do.
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (content.returnKey.has_value())
            trigger (*content.returnKey);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (content.escapeKey.has_value())
            trigger (*content.escapeKey);
        return true;
    }
    return false;
}

void KVPopupController::Popup::resized()
{
    // The popup's own height grows with its rows, so the bands are measured on the controller. At
    // an editor height of 1000 a band is 48: a 300 high popup with one button row keeps 300 - 48 -
    // 48 = 204 for the message.
    const auto ch = (float)controller->getHeight();
    const auto W = getWidth(), H = getHeight();
    const auto r = percent (ch, Share::titleBar);
    titleBarHeight = r;
    auto rest = juce::jmax (H - r, 0);

    if (!rows.empty())
    {
        if (cancel != nullptr)
        {
            // Taking no more than what is left keeps rest at 0 or above. In a popup too short for
            // its bands the upper rows shrink first, because the walk starts at the bottom.
            const auto c = juce::jmin (rest, r);
            rest -= c;
            cancel->setBounds (0, r + rest + 2, W, juce::jmax (c - 2, 0));
        }
        // Walking backwards puts the last row lowest, so the rows read from top to bottom in the
        // order of content.buttons. Each gives up 2 pixels at its top as a gap.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        {
            const auto m = juce::jmin (rest, r);
            rest -= m;
            (*it)->setBounds (0, r + rest + 2, W, juce::jmax (m - 2, 0));
        }
    }
    else
    {
        // The band is taken even if the type has no button, so the strip then stays empty.
        const auto c = juce::jmin (rest, r);
        rest -= c;
        const auto y = r + rest;

        if (ok != nullptr)
        {
            ok->setBounds (0, y, W, c);
        }
        else if (yes != nullptr && no != nullptr && cancel != nullptr)
        {
            // The middle button takes the rounding remainder. At W = 600 both shares truncate to
            // 199: yes covers 0 to 197, no starts at 199 and is 202 wide, cancel starts at 402 and
            // ends at the edge, with one pixel between neighbours.
            const auto t = percent ((float)W, Share::threeButtons);
            const auto a = juce::jmin (W, t);
            const auto b = juce::jmin (W - a, t);
            yes->setBounds (0, y, a < 2 ? 0 : a - 1, c);
            no->setBounds (a, y, W - a - b, c);
            cancel->setBounds (W - b + 1, y, juce::jmax (b - 1, 0), c);
        }
        else if (yes != nullptr && no != nullptr)
        {
            const auto a = juce::jmin (W, percent ((float)W, Share::twoButtons));
            yes->setBounds (0, y, a, c);
            no->setBounds (a + 1, y, juce::jmax (W - a - 1, 0), c);
        }
        else if (cancel != nullptr)
        {
            cancel->setBounds (0, y, W, c);
        }
    }

    if (progressBar != nullptr || fileList != nullptr)
    {
        // The band lies directly above the buttons. With 204 left at an editor height of 1000 it
        // takes 129 and leaves 75: a list starts at 48 + 75 = 123 and is 129 - 18 = 111 high,
        // while a bar sits one title bar's height further down, at 171.
        const auto s = juce::jmin (rest, percent (ch, Share::list));
        rest -= s;
        const auto mx = percent ((float)W, Share::listMargin);

        if (progressBar != nullptr)
        {
            progressBar->setBounds (mx, r + r + rest, juce::jmax (W - 2 * mx, 0),
                                    juce::jmax (percent (ch, Share::progressBar), 0));
        }
        else
        {
            fileList->setBounds (mx, r + rest, juce::jmax (W - 2 * mx, 0),
                                 juce::jmax (s - percent (ch, Share::listBottom), 0));
            // Bounds and font come first, since showListText() measures the lines with both.
            fileList->applyFontToAllText (KVFonts::regular (ch * 1.5f / 100.0f), true);
            showListText();
        }
    }

    messageArea = juce::Rectangle<int> (0, r, W, rest).toFloat();
    // The centred text keeps a margin of one title bar's height on either side.
    layOutMessage (KVFonts::bold (ch * 1.8f / 100.0f, 0.1f), (float)juce::jmax (0, W - 2 * r));
    message.setLineSpacing (ch * 1.2f / 100.0f);
}

void KVPopupController::Popup::paint (juce::Graphics& g)
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    // Body and title bar share this radius, so their top corners coincide; the title bar's lower
    // corners stay square to meet the body in a straight edge.
    const auto k = (float)titleBarHeight * 0.16f;

    g.setColour (KVColours::controlHeader);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, k);

    juce::Path titleBar;
    titleBar.addRoundedRectangle (0.0f, 0.0f, W, (float)titleBarHeight, k, k, true, true, false, false);
    g.setColour (KVColours::controlActive);
    g.fillPath (titleBar);

    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::bold ((float)controller->getHeight() * 1.8f / 100.0f, 0.1f));
    g.drawText (content.title, juce::Rectangle<float> (0.0f, 0.0f, W, (float)titleBarHeight),
                juce::Justification::centred, true);

    message.draw (g, messageArea);
}

/*
 * Lets the user change an integer within a range by arrow, by drag or by typing into an editor
 * opened with a double click. These routes meet in userChange(), which opens the undo step, stores
 * the value and calls onValueChange; setValue() stores and repaints without either. Arrows and
 * typed text close their step at once, while a drag leaves it open until mouseUp(). dragStartValue
 * and dragOffset carry the drag from the mouse handlers to the rolling numbers that paint() draws.
 */
#include "gui/common/KVStepper.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
// The largest span whose neighbouring values roll in while dragging (20 values).
constexpr int maxRollingSpan = 19;

std::unique_ptr<KVDrawableButton> makeArrow (KVImageKey off, KVImageKey on)
{
    auto arrow = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    arrow->setImages (KVImages::get (off), nullptr, KVImages::get (on));
    arrow->setImageStyle ({ .margin = 38 });
    arrow->setRepeatSpeed (300, 80); // first repeat after 300 ms, then every 80 ms, no acceleration
    return arrow;
}

juce::Colour withOpacity (juce::Colour c, float opacity)
{
    // Replaces the colour's own alpha, so 0.2 gives 51 whatever it was. The ends are handled first
    // because a value above 1 would wrap in the 8-bit cast.
    if (opacity <= 0.0f)
        return c.withAlpha ((juce::uint8)0);
    if (opacity >= 1.0f)
        return c.withAlpha ((juce::uint8)255);
    return c.withAlpha ((juce::uint8)juce::roundToInt (opacity * 255.0f));
}
} // namespace

KVStepper::KVStepper (KVUndoSteps& h, const juce::Range<int>& r, bool horizontal, bool textEntry, bool arrows,
                      bool isUndoable, int maxCharacters, juce::String allowedCharacters)
    : history (h), range (r), horizontalDrag (horizontal), value (r.getStart()), undoable (isUndoable)
{
    // An opaque component promises to cover all its pixels; paint() keeps that through its
    // fillAll() as long as the style's background colour is opaque.
    setOpaque (true);

    if (arrows)
    {
        leftArrow = makeArrow ("pointer_left_off", "pointer_left_on");
        rightArrow = makeArrow ("pointer_right_off", "pointer_right_on");
        // Stops at the end of the range instead of wrapping. While the arrow is held, each repeat
        // closes its own undo step.
        leftArrow->onClick = [this]
        {
            if (value > range.getStart())
                userChange (value - 1, true);
        };
        rightArrow->onClick = [this]
        {
            // The end of the range is itself a permitted value, so a range of 0 to 10 holds eleven
            // values although its length is 10.
            if (value < range.getEnd())
                userChange (value + 1, true);
        };
        for (auto* arrow : { leftArrow.get(), rightArrow.get() })
        {
            arrow->addMouseListener (this, false); // a press on an arrow applies typed text
            addAndMakeVisible (arrow);
        }
    }

    if (textEntry)
    {
        textEditor = std::make_unique<juce::TextEditor>();
        textEditor->setJustification (juce::Justification::centred);
        textEditor->setInputRestrictions (maxCharacters, allowedCharacters);
        textEditor->onReturnKey = [this] { commitText(); };
        // Escape and lost focus close the editor without reading it, so the typed text is dropped;
        // only commitText() applies it.
        textEditor->onEscapeKey = [this] { hideEditor(); };
        textEditor->onFocusLost = [this] { hideEditor(); };
        addChildComponent (*textEditor);
    }
}

KVStepper::~KVStepper()
{
    // The stepper may go while its editor is open, and the desktop would keep a dangling pointer.
    // Removing a listener that is not registered does nothing.
    if (textEditor != nullptr)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void KVStepper::setStyle (const Style& newStyle)
{
    style = newStyle;
    repaint();
}

void KVStepper::setValue (int newValue)
{
    value = newValue;
    repaint();
}

// Does not check the range, so callers pass a value already inside it. The callback runs between
// startAction() and endAction(), with value already updated.
void KVStepper::userChange (int newValue, bool closeStep)
{
    if (undoable)
        history.startAction(); // a drag's later changes fall into the step its first one opened
    value = newValue;
    if (closeStep)
        repaint();
    if (onValueChange)
        onValueChange (newValue);
    if (!closeStep)
        repaint();
    if (closeStep && undoable)
        history.endAction();
}

// The stepper also listens to its arrows and, while the editor shows, to the desktop, so its
// handlers receive other components' events. Positions in those are relative to the other
// component and must not be read as its own.
bool KVStepper::isOwnEvent (const juce::MouseEvent& e) const
{
    return isEnabled() && isVisible() && e.eventComponent == this;
}

void KVStepper::mouseDown (const juce::MouseEvent& e)
{
    if (isOwnEvent (e) && getLocalBounds().contains (e.getPosition()))
    {
        const auto x = e.getPosition().x;
        // With arrows a drag starts only between them: at a width of 200, from x = 60 to 139. The
        // 0.3 is the arrows' share in resized() and has to match it.
        const int c = leftArrow != nullptr ? (int)(0.3f * (float)getWidth()) : 0;
        if (x >= c && x < getWidth() - c)
        {
            dragging = true;
            dragStartValue = value;
            dragOffset = 0.0f;
        }
        return;
    }

    // Presses inside the editor place the caret; any other press applies the typed text.
    const bool inEditor = textEditor != nullptr && e.eventComponent != nullptr
                          && (e.eventComponent == textEditor.get() || textEditor->isParentOf (e.eventComponent));
    if (textEditor != nullptr && textEditor->isVisible() && !inEditor)
        commitText();
}

void KVStepper::mouseDrag (const juce::MouseEvent& e)
{
    if (!isOwnEvent (e) || !dragging || (textEditor != nullptr && textEditor->isVisible()))
        return;

    // Screen y grows downwards, so the sign is turned to make dragging up raise the value.
    const auto d = horizontalDrag ? e.getDistanceFromDragStartX() : -e.getDistanceFromDragStartY();
    // Twice the stepper's width sweeps the whole range: at a width of 100 and a range of 0 to 10,
    // 44 pixels give 44 * 10 / 200 = 2.2, so the value moves by 2. Measuring from the start of the
    // drag keeps rounding from adding up.
    dragOffset = (float)d * (float)range.getLength() / dragSpan;
    const auto v = range.clipValue (dragStartValue + juce::roundToInt (dragOffset));
    if (v != value)
        userChange (v, false);
    else if (range.getLength() <= maxRollingSpan && style.rolling)
        repaint(); // the neighbours follow the fractional offset
}

void KVStepper::mouseUp (const juce::MouseEvent& e)
{
    if (!isOwnEvent (e) || (textEditor != nullptr && textEditor->isVisible()))
        return;
    dragging = false;
    // Runs after a press that changed nothing too, so endAction() is also called when this stepper
    // has opened no step.
    if (undoable)
        history.endAction();
    repaint();
}

void KVStepper::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!isOwnEvent (e) || !getLocalBounds().contains (e.getPosition()) || textEditor == nullptr
        || textEditor->isVisible())
        return;

    dragging = false;
    // A press anywhere else on the desktop applies the typed text. Listening only while the editor
    // shows: a global listener has the desktop ask the display server for the pointer ten times a
    // second.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    textEditor->setVisible (true);
    textEditor->setText (textOf (value), true);
    textEditor->selectAll();
    if (isShowing())
        textEditor->grabKeyboardFocus();
    repaint();
}

std::optional<int> KVStepper::parseText (const juce::String& text) const
{
    if (text.trim().isEmpty())
        return std::nullopt;
    // The owner's parser replaces the built-in one entirely; its result is still clipped by
    // commitText().
    if (valueFromText)
        return valueFromText (text);

    // Reads a leading number and ignores what follows: " -12 st" gives -12, while "st 12" gives
    // nothing.
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    if (!p.isDigit())
        return std::nullopt;

    // Saturates: a long run of digits stands for a value beyond either end of any range.
    juce::int64 n = 0;
    // The cap is one above the largest int so that its negation is exactly the smallest int; the
    // positive case is brought down by the limit below. Capping at each digit keeps n * 10 far
    // inside 64 bits.
    for (; p.isDigit(); ++p)
        n = juce::jmin ((juce::int64)std::numeric_limits<int>::max() + 1, n * 10 + (*p - '0'));
    return (int)juce::jlimit ((juce::int64)std::numeric_limits<int>::min(),
                              (juce::int64)std::numeric_limits<int>::max(), negative ? -n : n);
}

void KVStepper::commitText()
{
    // One press on an arrow can arrive twice, through the arrow's listener and the desktop's; the
    // second call finds the editor hidden and ends here.
    if (textEditor == nullptr || !textEditor->isVisible())
        return;
    // Text that names no number changes nothing rather than jumping to some value.
    if (const auto parsed = parseText (textEditor->getText()))
    {
        // Typing 500 into a range of 0 to 100 gives 100. If that is already the value, no undo
        // step is opened and no callback runs.
        const auto v = range.clipValue (*parsed);
        if (v != value)
            userChange (v, true);
    }
    hideEditor();
}

void KVStepper::hideEditor()
{
    // Hiding the editor takes its focus away, which can lead back here through onFocusLost; the
    // visibility test makes the repeat do nothing.
    if (textEditor != nullptr && textEditor->isVisible())
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        textEditor->setVisible (false);
        repaint();
    }
}

void KVStepper::enablementChanged()
{
    repaint();
}

void KVStepper::resized()
{
    const int w = getWidth(), h = getHeight();
    int left = 0, right = 0;
    if (leftArrow != nullptr)
    {
        left = juce::jmin (w, (int)(0.3f * (float)w));
        right = juce::jmin (w - left, (int)(0.3f * (float)w));
        leftArrow->setBounds (0, 0, left, h);
        rightArrow->setBounds (w - right, 0, right, h);
    }
    if (textEditor != nullptr)
    {
        const int y = (int)(0.05f * (float)h);
        textEditor->setBounds (left, y, juce::jmax (0, w - left - right), juce::jmax (0, h - 2 * y));
        textEditor->applyFontToAllText (KVFonts::bold ((float)h * 43.0f / 100.0f, 0.1f));
    }
    dragSpan = 2.0f * (float)w;
}

juce::String KVStepper::textOf (int v) const
{
    // The editor opens with this text, so an owner whose textFromValue does not begin with the
    // number also needs a valueFromText that reads it back.
    return textFromValue ? textFromValue (v) : juce::String (v);
}

juce::Rectangle<float> KVStepper::textArea() const
{
    const auto left = leftArrow != nullptr ? (float)leftArrow->getWidth() : 0.0f;
    return { left, 0.0f, juce::jmax (0.0f, (float)getWidth() - 2.0f * left), (float)getHeight() };
}

void KVStepper::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (style.backgroundColour);

    if (style.fillShape)
    {
        // Horizontal margins are shares of the height as well, so the shape's border and corners
        // keep their look when only the width changes.
        const auto mx = style.shapeMarginX / 100.0f * h, my = style.shapeMarginY / 100.0f * h;
        const auto r = style.cornerSize / 100.0f * h;
        juce::Path shape;
        shape.addRoundedRectangle (mx, my, juce::jmax (0.0f, w - 2.0f * mx), juce::jmax (0.0f, h - 2.0f * my), r, r,
                                   style.roundedCorners[0], style.roundedCorners[1], style.roundedCorners[2],
                                   style.roundedCorners[3]);
        g.setColour (style.shapeColour);
        g.fillPath (shape);
    }

    const auto area = textArea();
    // Longer ranges show just the current value while dragging, as does a style without rolling.
    if (dragging && style.rolling && range.getLength() <= maxRollingSpan)
    {
        paintRolling (g, area);
    }
    else
    {
        g.setFont (KVFonts::bold (h * style.fontHeight / 100.0f, 0.1f));
        g.setColour (isEnabled() ? KVColours::textWhite : KVColours::textDark);
        g.drawFittedText (textOf (value), area.toNearestInt(), juce::Justification::centred, 1);
    }

    if (!horizontalDrag)
        if (auto* hint = KVImages::get ("pointer_updown"))
        {
            const auto boxWidth = juce::jmin (area.getWidth(), w * 33.0f / 100.0f);
            const auto box = area.withLeft (area.getRight() - boxWidth).reduced (h * 31.0f / 100.0f);
            hint->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f); // reduced() keeps sizes >= 0
        }
}

float KVStepper::getDragPosition() const noexcept
{
    // dragOffset itself is not limited, so the clip makes the numbers stand still at the ends
    // while the pointer moves on.
    return juce::jlimit ((float)range.getStart(), (float)range.getEnd(), (float)dragStartValue + dragOffset);
}

void KVStepper::paintRolling (juce::Graphics& g, juce::Rectangle<float> area)
{
    // At a position of 4.25 and a width of 100, s is 24: 4 is drawn 6 pixels to the left at
    // opacity 0.75 and 5 is drawn 18 to the right at 0.25. Only the number equal to value keeps
    // its full share; the other is dimmed to 0.3 of it, here 0.075. At a whole position the second
    // number has opacity 0.
    const auto h = (float)getHeight();
    const auto p = getDragPosition();
    const auto lower = (int)p;
    const auto upper = (int)std::ceil (p);
    const auto f = p - (float)lower;
    const auto s = (float)getWidth() * 24.0f / 100.0f;

    g.setFont (KVFonts::bold (h * 1.05f * style.fontHeight / 100.0f, 0.1f));
    const auto draw = [&] (int v, float opacity, float shift)
    {
        g.setColour (withOpacity (KVColours::textWhite, opacity * (v == value ? 1.0f : 0.3f)));
        g.drawFittedText (textOf (v), area.translated (shift, 0.0f).toNearestInt(), juce::Justification::centred, 1);
    };
    draw (lower, 1.0f - std::abs (f), -s * f);
    draw (upper, std::abs (f), s * (1.0f - f));
}

/*
 * Checks the number stepper through the ways its value can change: arrow clicks, drags and typed
 * text. Each change has to stay within the range, reach onValueChange and be bracketed as one undo
 * step, while an action that changes nothing makes no step. The fixture builds steppers that
 * report to a shared History and a list of changes, so one stepper's effects can be read after
 * each gesture. The inline editor works through the message loop, which has to run after it is
 * opened or closed.
 */
#include "gui/common/KVStepper.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/support/ScopedTestImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Records the brackets the stepper makes; a step is a start while none is open. */
struct History : KVUndoSteps
{
    // A start inside an open bracket is not counted, so a whole drag with many value changes gives
    // one step.
    void startAction() override
    {
        if (!open)
            ++steps;
        open = true;
    }
    void endAction() override { open = false; }

    int steps = 0;
    bool open = false;
};

/** Presses Return or Escape in the inline editor; the editor answers through the message loop. */
void finishTyping (juce::TextEditor& editor, const juce::KeyPress& key)
{
    editor.keyPressed (key);
    KVTest::runMessageLoopUntil ([&] { return !editor.isVisible(); });
}

struct StepperTest : ::testing::Test
{
    // Each stepper refers to the fixture's history and changes, so it must not outlive the test.
    // The size of 100 by 30 fixes the numbers used below: arrows 30 wide on each side and a drag
    // span of 200 pixels.
    std::unique_ptr<KVStepper> make (juce::Range<int> range, bool horizontal = true, bool text = true,
                                     bool arrows = true, int maxCharacters = 3)
    {
        auto s =
            std::make_unique<KVStepper> (history, range, horizontal, text, arrows, true, maxCharacters, "-0123456789");
        s->onValueChange = [this] (int v) { changes.push_back (v); };
        s->setSize (100, 30);
        s->setVisible (true); // a hidden stepper takes no presses
        return s;
    }

    // Each move is reported together with the point of the press, so distances count from there
    // and not from the previous move.
    void drag (KVStepper& s, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        KVTest::Mouse::press (s, from);
        juce::Point<float> last = from;
        for (auto p : path)
        {
            KVTest::Mouse::drag (s, from, p);
            last = p;
        }
        KVTest::Mouse::release (s, last);
    }

    // An invalid key as the end leaves the editor open with the text typed but not applied. The
    // assertion inside leaves only this helper, not the test that called it.
    void type (KVStepper& s, const juce::String& text, const juce::KeyPress& end)
    {
        KVTest::Mouse::doubleClick (s, { 50, 15 });
        KVTest::flushMessages();
        auto& editor = *s.getTextEditor();
        ASSERT_TRUE (editor.isVisible());
        for (auto c : text)
            editor.keyPressed (juce::KeyPress (c, 0, c)); // replaces the selected text, then appends
        if (end.isValid())
            finishTyping (editor, end);
    }

    History history;
    std::vector<int> changes;
};

TEST_F (StepperTest, LayoutSplitsArrowsEditorAndDragSpan)
{
    auto s = make ({ 0, 100 });
    // Each arrow takes 30% of the width, 60 of 200, and the editor gets the 80 between them with 2
    // pixels free above and below. The drag span is twice the width.
    s->setSize (200, 40);
    EXPECT_EQ (s->getLeftArrow()->getBounds(), juce::Rectangle<int> (0, 0, 60, 40));
    EXPECT_EQ (s->getRightArrow()->getBounds(), juce::Rectangle<int> (140, 0, 60, 40));
    EXPECT_EQ (s->getTextEditor()->getBounds(), juce::Rectangle<int> (60, 2, 80, 36));
    EXPECT_FALSE (s->getTextEditor()->isVisible());
    EXPECT_FLOAT_EQ (s->getDragSpan(), 400.0f);
    EXPECT_EQ (s->getValue(), 0);
    EXPECT_EQ (s->getLeftArrow()->getImageStyle().margin, 38);
    EXPECT_TRUE (s->isOpaque());
}

TEST_F (StepperTest, ArrowsStepWithinTheRangeEachClickOneUndoStep)
{
    // The end of the range is itself a value, so 0 to 6 holds seven values and six clicks lead
    // from the first to the last.
    auto s = make ({ 0, 6 });
    auto& left = *s->getLeftArrow();
    auto& right = *s->getRightArrow();
    KVTest::Mouse::centreClick (left); // at the start: nothing, no step
    EXPECT_EQ (history.steps, 0);
    for (int i = 0; i < 7; ++i)
        KVTest::Mouse::centreClick (right); // the seventh click is at the end
    EXPECT_EQ (s->getValue(), 6);
    EXPECT_EQ (history.steps, 6);
    EXPECT_FALSE (history.open);
    KVTest::Mouse::centreClick (left);
    // The clicks at either end are missing here: a value that stays the same is not reported.
    EXPECT_EQ (changes, (std::vector<int>{ 1, 2, 3, 4, 5, 6, 5 }));
    EXPECT_EQ (history.steps, 7);
}

TEST_F (StepperTest, ADragAcrossTwiceTheWidthSweepsTheRangeAsOneStep)
{
    auto s = make ({ 0, 100 });
    s->setValue (40);
    // 200 pixels sweep 100 values, so a value takes 2 pixels. From 40, the move to 70 adds 20 / 2
    // = 10, the move to 100 adds 50 / 2 = 25, and the way back to the start restores 40.
    drag (*s, { 50, 15 }, { { 70, 15 }, { 100, 15 }, { 50, 15 } });
    EXPECT_EQ (changes, (std::vector<int>{ 50, 65, 40 }));
    EXPECT_EQ (s->getValue(), 40);
    EXPECT_EQ (history.steps, 1);
    EXPECT_FALSE (history.open);
    EXPECT_FALSE (s->isDragging());

    // 450 pixels would add 225, far past the end.
    drag (*s, { 50, 15 }, { { 500, 15 } }); // clamped to the end
    EXPECT_EQ (s->getValue(), 100);
    drag (*s, { 50, 15 }, { { 50, 5 } }); // a horizontal stepper ignores vertical moves
    EXPECT_EQ (s->getValue(), 100);
    // The vertical drag changed nothing and therefore made no step.
    EXPECT_EQ (history.steps, 2);
}

TEST_F (StepperTest, PressesStartADragOnlyBetweenTheArrows)
{
    struct Case
    {
        bool arrows;
        float x;
        bool drags;
    };
    // At a width of 100 the arrows cover 0 to 29 and 70 to 99, so 30 and 69 are the outermost
    // points that drag. Without arrows the whole width does.
    const Case cases[] = { { true, 29, false }, { true, 30, true }, { true, 69, true },
                           { true, 70, false }, { false, 0, true }, { false, 99, true } };
    for (const auto& c : cases)
    {
        auto s = make ({ 0, 100 }, true, false, c.arrows);
        KVTest::Mouse::press (*s, { c.x, 15 });
        EXPECT_EQ (s->isDragging(), c.drags) << c.arrows << " " << c.x;
        KVTest::Mouse::drag (*s, { c.x, 15 }, { c.x + 20, 15 });
        EXPECT_EQ (s->getValue(), c.drags ? 10 : 0);
        KVTest::Mouse::release (*s, { c.x + 20, 15 });
    }
}

TEST_F (StepperTest, AVerticalStepperRisesUpwardsAndShowsItsHint)
{
    const juce::Colour hint (0xff00ff00);
    // Puts a plain coloured picture in place of the hint, so that its position can be found by
    // colour.
    ScopedTestImage image ("pointer_updown", hint);
    auto vertical = make ({ 0, 100 }, false, false, false);
    // The span comes from the width of 100 here too, not from the height of 30: 10 / 200 of 100
    // values is 5. Upwards means a smaller y but a larger value.
    drag (*vertical, { 50, 15 }, { { 50, 5 } }); // 10 px up of a 200 px span
    EXPECT_EQ (vertical->getValue(), 5);
    auto shot = KVTest::snapshotAndSave (*vertical, "stepper-vertical", 1.0f);
    const auto box = KVTest::boundsOfColour (shot, hint);
    EXPECT_NEAR (box.getCentreX(), 100 - 33 / 2.0, 1); // centred in the right-most third
    EXPECT_NEAR (box.getCentreY(), 15, 1);

    auto horizontal = make ({ 0, 100 }, true, false, false);
    shot = KVTest::snapshot (*horizontal);
    EXPECT_TRUE (KVTest::boundsOfColour (shot, hint).isEmpty());
}

TEST_F (StepperTest, TypedTextIsClampedAndAppliedOnReturnAsOneStep)
{
    struct Case
    {
        const char* typed;
        int value; // the value after Return; the stepper starts at 40
        int steps;
    };
    // The editor takes three characters, so "1500" arrives as "150" and is clamped to 100. Typing
    // the current value again makes no step.
    const Case cases[] = {
        { "150", 100, 1 }, { "1500", 100, 1 }, { "-7", 0, 1 },
        { "64", 64, 1 },   { "40", 40, 0 },    { "", 40, 0 }, // empty text changes nothing
        { "-", 40, 0 },                                       // nor does text naming no number
    };
    for (const auto& c : cases)
    {
        History fresh;
        auto s =
            std::make_unique<KVStepper> (fresh, juce::Range<int> (0, 100), true, true, true, true, 3, "-0123456789");
        s->setSize (100, 30);
        s->setVisible (true);
        s->setValue (40);
        KVTest::Mouse::doubleClick (*s, { 50, 15 });
        KVTest::flushMessages();
        auto& editor = *s->getTextEditor();
        ASSERT_TRUE (editor.isVisible());
        EXPECT_EQ (editor.getText(), "40");
        EXPECT_EQ (editor.getHighlightedText(), "40");
        // Removes the selected "40" first, so that the case with no characters really leaves the
        // editor empty.
        editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        for (auto ch : juce::String (c.typed))
            editor.keyPressed (juce::KeyPress (ch, 0, ch));
        // What the editor accepted, read before it closes, for the message of a failed check.
        const auto typed = editor.getText();
        finishTyping (editor, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (s->getValue(), c.value) << c.typed << " -> " << typed;
        EXPECT_EQ (fresh.steps, c.steps) << c.typed;
        EXPECT_FALSE (fresh.open);
        EXPECT_FALSE (editor.isVisible());
    }
}

TEST_F (StepperTest, EscapeAppliesNothingAndAPressElsewhereAppliesTheText)
{
    auto s = make ({ 0, 100 });
    type (*s, "77", juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (s->getTextEditor()->isVisible());
    EXPECT_EQ (s->getValue(), 0);
    EXPECT_EQ (history.steps, 0);

    // The invalid key leaves the editor open for the two presses that follow.
    type (*s, "77", juce::KeyPress());
    // A press inside the editor places the caret and keeps editing.
    s->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                    s->getTextEditor(), s->getTextEditor(), {}, {}, {}, 1, false));
    EXPECT_TRUE (s->getTextEditor()->isVisible());
    // The desktop hands the stepper every press; one on another component applies the text.
    juce::Component elsewhere;
    s->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                    &elsewhere, &elsewhere, {}, {}, {}, 1, false));
    EXPECT_FALSE (s->getTextEditor()->isVisible());
    EXPECT_EQ (s->getValue(), 77);
    EXPECT_EQ (history.steps, 1);
}

TEST_F (StepperTest, WhileEditingDragsAreIgnored)
{
    auto s = make ({ 0, 100 });
    KVTest::Mouse::doubleClick (*s, { 50, 15 });
    // The press is at the top edge, above the inline editor, so it is the stepper that has to
    // refuse the drag.
    drag (*s, { 50, 1 }, { { 90, 1 } });
    EXPECT_EQ (s->getValue(), 0);
    EXPECT_TRUE (changes.empty());
}

TEST_F (StepperTest, ADisabledStepperIgnoresTheMouseAndDrawsItsValueDark)
{
    auto s = make ({ 0, 100 });
    s->setSize (120, 40);
    // Away from both ends, so a drag or a click on the right arrow that got through would change
    // it.
    s->setValue (88);
    s->setEnabled (false);
    drag (*s, { 60, 20 }, { { 100, 20 } });
    KVTest::Mouse::doubleClick (*s, { 60, 20 });
    KVTest::Mouse::centreClick (*s->getRightArrow());
    EXPECT_EQ (s->getValue(), 88);
    EXPECT_FALSE (s->getTextEditor()->isVisible());
    EXPECT_EQ (history.steps, 0);
    const auto shot = KVTest::snapshotAndSave (*s, "stepper-disabled", 2.0f);
    // The count only asks for enough dark pixels to make up digits; the exact number depends on
    // how the font is drawn.
    EXPECT_GT (KVTest::countColour (shot, KVColours::textDark, shot.getBounds(), 8), 20);
    EXPECT_EQ (KVTest::countColour (shot, KVColours::textWhite, shot.getBounds(), 8), 0);
}

// Up to 20 values the neighbours roll in while dragging; a wider range shows the plain value.
TEST_F (StepperTest, RollingDisplayOnlyForSmallRanges)
{
    struct Case
    {
        juce::Range<int> range;
        bool rolls;
    };
    // 0 to 16 holds 17 values and -12 to 12 holds 25, one on each side of the limit.
    const Case cases[] = { { { 0, 16 }, true }, { { -12, 12 }, false } };
    for (const auto& c : cases)
    {
        auto s = make (c.range, true, false, false);
        s->setSize (200, 40);
        s->setValue (c.range.getStart() + 4);
        const auto idle = KVTest::snapshot (*s, 2.0f);
        KVTest::Mouse::press (*s, { 100, 20 });
        // The span is 400 pixels, so 6 pixels move 16 * 6 / 400 = 0.24 of a value in the first
        // case and 24 * 6 / 400 = 0.36 in the second. The value stays the same, and a difference
        // in the picture can only come from the display.
        KVTest::Mouse::drag (*s, { 100, 20 }, { 106, 20 }); // less than half a value
        const auto name = juce::String ("stepper-rolling-") + (c.rolls ? "17" : "25");
        const auto dragging = KVTest::snapshotAndSave (*s, name, 2.0f);
        EXPECT_EQ (s->getValue(), c.range.getStart() + 4);
        int differing = 0;
        for (int y = 0; y < idle.getHeight(); ++y)
            for (int x = 0; x < idle.getWidth(); ++x)
                differing += KVTest::isNear (idle.getPixelAt (x, y), dragging.getPixelAt (x, y), 40) ? 0 : 1;
        // Up to 30 differing pixels are tolerated as noise; neighbours rolling in change more than
        // that.
        EXPECT_EQ (differing > 30, c.rolls) << differing;
        KVTest::Mouse::release (*s, { 106, 20 });
    }
}

TEST_F (StepperTest, SnapshotsOfTheLooks)
{
    auto s = make ({ 0, 127 });
    s->setSize (120, 32);
    s->setValue (64);
    const auto shot = KVTest::snapshotAndSave (*s, "stepper-arrows", 2.0f);
    EXPECT_GT (KVTest::countColour (shot, KVColours::textWhite, shot.getBounds(), 8), 20);
    // At scale 2 this pixel is the point (60, 2), at the top of the middle part and above the
    // digits.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (120, 4), KVColours::controlMid, 0)); // the shape
    // Replaces the text only; the value stays 64. 64 % 12 is 4, which gives "E", and 64 / 12 - 2
    // is 3, so "E3" is drawn. The range starts at 0, so the remainder is a valid index.
    s->textFromValue = [] (int v)
    {
        static const juce::StringArray names{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return names[v % 12] + juce::String (v / 12 - 2);
    };
    KVTest::snapshotAndSave (*s, "stepper-note-name", 2.0f);
}
} // namespace

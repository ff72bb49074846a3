/*
 * Drives the popup layer through a real service and a small editor, and checks where popups are
 * placed, what they show and what each way of answering sends back. A message is added to
 * KVPopupService, the KVPopupController inside Editor shows it as a Popup, and a press, key or
 * overlay click brings a number to the callback: 1 for Yes, 0 for No or OK, -1 for Cancel. The
 * service keeps the open messages, so they may be raised before an editor exists and outlive one
 * that closes. Some answers are queued, and those tests must run the message loop before they look
 * at the result.
 */
#include "gui/common/KVPopup.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Popup = KVPopupController::Popup;

// An editor stand-in 800 pixels high with the popup layer over it, as the editor hosts it.
struct Editor : juce::Component
{
    // The layer is added hidden and becomes visible only when it has a popup to show. Its bounds
    // are set before showWaitingPopups, so that messages already waiting in the service are laid
    // out against the real editor size and not an empty one.
    explicit Editor (KVPopupService& service, int width = 1066, int height = 800) : layer (service)
    {
        setSize (width, height);
        addChildComponent (layer);
        layer.setBounds (getLocalBounds());
        layer.showWaitingPopups();
    }
    void paint (juce::Graphics& g) override { g.fillAll (KVColours::editorBackground); }

    // The newest popup, which is the last in the layer's list. At least one popup must be open,
    // since back() on an empty vector is undefined. The reference is to the popup itself, so fetch
    // it again after an answer.
    Popup& top() { return *layer.getPopups().back(); }
    // Converts from the component's own coordinates to the editor's, so that a click sent to the
    // editor at this point has to find its target by hit testing.
    juce::Point<int> centreOf (juce::Component& c) { return getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    KVPopupController layer;
};

using Answers = KVTest::PopupAnswers;

// ---- Layout at an editor height of 800 ------------------------------------------------------------

struct LayoutCase
{
    const char* name;
    KVPopupType type;
    // In the layer's coordinates, which are also the editor's because the layer starts at its
    // origin. The other rectangles are relative to the popup.
    juce::Rectangle<int> popup;
    juce::Rectangle<float> message;
    std::vector<std::pair<KVPopupButton, juce::Rectangle<int>>> buttons;
    std::vector<juce::Rectangle<int>> rows;
    // Left empty for a type without that part; the test reads a missing component as an empty
    // rectangle, so leaving these out also checks that the part is absent.
    juce::Rectangle<int> list, progress;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class KVPopupLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (KVPopupLayout, FollowsTheEditorHeight)
{
    const auto& c = GetParam();
    KVPopupService service;
    Editor editor (service);
    // The same path is passed for each type, so the expected rectangles depend on the type and the
    // editor size alone.
    service.addPopupMessage (c.type, "/samples/Drums/kick.wav", nullptr);
    auto& popup = editor.top();

    EXPECT_EQ (popup.getBounds(), c.popup);
    EXPECT_EQ (popup.titleBarHeight, 38);
    EXPECT_EQ (popup.messageArea, c.message);
    for (const auto& [role, bounds] : c.buttons)
        EXPECT_EQ (popup.getButton (role)->getBounds(), bounds) << (int)role;
    // An assertion that stops the test, because the loop below indexes popup.rows by the expected
    // count.
    ASSERT_EQ (popup.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ (popup.rows[i]->getBounds(), c.rows[i]);
    // A null pointer is turned into an empty rectangle, so one comparison covers both the position
    // of the list and its absence.
    EXPECT_EQ (popup.fileList != nullptr ? popup.fileList->getBounds() : juce::Rectangle<int>(), c.list);
    EXPECT_EQ (popup.progressBar != nullptr ? popup.progressBar->getBounds() : juce::Rectangle<int>(), c.progress);

    // Fonts: message and title 14.4 px with line spacing 9.6, the file list 12 px.
    EXPECT_FLOAT_EQ (popup.message.getAttribute (0).font.getHeight(), 14.4f);
    EXPECT_FLOAT_EQ (popup.message.getLineSpacing(), 9.6f);
    if (popup.fileList != nullptr)
        EXPECT_FLOAT_EQ (popup.fileList->getFont().getHeight(), 12.0f);

    // The popup's bounds are used as pixel positions in this image, so it has to be taken at one
    // pixel per unit. The point (5, 5) is far outside the popup, whose left edge is at 266.
    const auto shot = KVTest::snapshotAndSave (editor, juce::String ("popup-") + c.name);
    // Dimmed editor around the popup, title bar and body in their colours.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (5, 5),
                                 KVColours::editorBackground.interpolatedWith (juce::Colours::black, 0x4c / 255.0f)));
    // 19 is half the title bar's 38 pixels, and 10 from the left keeps clear of the title text.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (c.popup.getX() + 10, c.popup.getY() + 19), KVColours::controlActive));
    // 60 is 22 pixels below the title bar, and 3 from the left keeps clear of the message text, so
    // the plain body colour is read.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (c.popup.getX() + 3, c.popup.getY() + 60), KVColours::controlHeader));
}

// Half the editor's width of 1066. The popup is centred: (1066 - 533) / 2 is 266.5, cut to 266.
const auto W = 533;
// The numbers add up within each case. A plain popup is 38 + 164 + 38 = 240 high and starts at
// (800 - 240) / 2 = 280. Two buttons fill 266 + 1 + 266 = 533, and three fill 176 + 1 + 179 + 1 +
// 176, the middle one taking the remainder. A list or progress bar shortens the message to 61, and
// 63 + 407 + 63 = 533 centres it. In the pack removal the rows and the button are 36 high with
// gaps of 2, which ends at 280 + 36 = 316.
INSTANTIATE_TEST_SUITE_P (Types, KVPopupLayout,
                          ::testing::Values (LayoutCase{ "ok",
                                                         KVPopupType::presetLoadFailed,
                                                         { 266, 280, W, 240 },
                                                         { 0, 38, W, 164 },
                                                         { { KVPopupButton::ok, { 0, 202, W, 38 } } } },
                                             LayoutCase{ "yes-no",
                                                         KVPopupType::presetDelete,
                                                         { 266, 280, W, 240 },
                                                         { 0, 38, W, 164 },
                                                         { { KVPopupButton::yes, { 0, 202, 266, 38 } },
                                                           { KVPopupButton::no, { 267, 202, 266, 38 } } } },
                                             LayoutCase{ "yes-no-cancel-list",
                                                         KVPopupType::libraryTransfer,
                                                         { 266, 280, W, 240 },
                                                         { 0, 38, W, 61 },
                                                         { { KVPopupButton::yes, { 0, 202, 176, 38 } },
                                                           { KVPopupButton::no, { 177, 202, 179, 38 } },
                                                           { KVPopupButton::cancel, { 357, 202, 176, 38 } } },
                                                         {},
                                                         { 63, 99, 407, 89 } },
                                             LayoutCase{ "missing-samples",
                                                         KVPopupType::missingSamples,
                                                         { 266, 280, W, 240 },
                                                         { 0, 38, W, 61 },
                                                         { { KVPopupButton::ok, { 0, 202, W, 38 } } },
                                                         {},
                                                         { 63, 99, 407, 89 } },
                                             LayoutCase{ "pack-removal",
                                                         KVPopupType::packRemove,
                                                         { 266, 242, W, 316 },
                                                         { 0, 38, W, 164 },
                                                         { { KVPopupButton::cancel, { 0, 280, W, 36 } } },
                                                         { { 0, 204, W, 36 }, { 0, 242, W, 36 } } },
                                             LayoutCase{ "progress",
                                                         KVPopupType::libraryTransferProgress,
                                                         { 266, 280, W, 240 },
                                                         { 0, 38, W, 61 },
                                                         { { KVPopupButton::cancel, { 0, 202, W, 38 } } },
                                                         {},
                                                         {},
                                                         { 63, 137, 407, 7 } }),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in the
                              // name of a parameterised test, so the hyphens are replaced here.
                              // The snapshots keep them.
                              auto name = juce::String (info.param.name).replaceCharacter ('-', '_');
                              return name.toStdString();
                          });

TEST (KVPopupController, APopupTooLowForItsPartsNeverGetsANegativeSize)
{
    KVPopupService service;
    Editor editor (service, 120, 90);
    // A type with three buttons and a file list, so that many parts compete for the little room
    // there is.
    service.addPopupMessage (KVPopupType::libraryTransfer, "/a", nullptr);
    auto& popup = editor.top();
    // setSize lays the popup out again at once. With 3 pixels of height, taking off a title bar of
    // 38 leaves less than nothing unless the result is limited.
    popup.setSize (60, 3); // shorter than its own title bar
    for (auto* child : popup.getChildren())
        EXPECT_GE (child->getHeight(), 0);
    EXPECT_GE (popup.messageArea.getHeight(), 0.0f);
    // The middle of the three buttons gets the width the outer two and the gaps leave over, so it
    // is the one that could fall below zero.
    EXPECT_GE (popup.getButton (KVPopupButton::no)->getWidth(), 0);
}

// ---- Waiting, showing, answering ------------------------------------------------------------------

TEST (KVPopupController, MessagesRaisedBeforeTheLayerExistsAppearWhenItOpensNewestOnTop)
{
    KVPopupService service;
    // No layer is listening yet. The message waits in the service until the constructor of Editor
    // calls showWaitingPopups.
    service.addPopupMessage (KVPopupType::presetLoadFailed, "Old", nullptr);
    service.addPopupMessage (KVPopupType::presetDelete, "Newest", nullptr);

    // A second controller on the same service, with no parent and never told to show what is
    // waiting. It lives to the end of the test, so it also shows that it takes no messages away
    // from the editor's layer.
    KVPopupController detached (service);
    EXPECT_FALSE (detached.isVisible()); // no editor: nothing shows

    Editor editor (service);
    EXPECT_TRUE (editor.layer.isVisible());
    ASSERT_EQ (editor.layer.getPopups().size(), 2u);
    EXPECT_EQ (editor.top().type, KVPopupType::presetDelete);
    // JUCE paints children in order, so the last child is the one on top. The order of the
    // children has to match the order of getPopups.
    EXPECT_EQ (editor.layer.getChildren().getLast(), &editor.top()); // drawn over the older one
    // An OK popup and a Yes/No popup have the same size, so the newer one covers the older one
    // exactly.
    EXPECT_EQ (editor.top().getBounds(), editor.layer.getPopups()[0]->getBounds());
    KVTest::snapshotAndSave (editor, "popup-waiting-stack");
}

TEST (KVPopupController, ASimulatedClickAnswersOnTheMessageThreadAndHidesTheLayer)
{
    KVPopupService service;
    Editor editor (service);
    Answers answers;
    service.addPopupMessage (KVPopupType::presetLoadFailed, "Older", answers.record());
    service.addPopupMessage (KVPopupType::presetOverwrite, "My Beat", answers.record());
    // A copy, taken while both popups are open, to compare with after the upper one has gone.
    const auto olderBounds = editor.layer.getPopups()[0]->getBounds();

    // Pressing only: the popup buttons fire on release.
    KVTest::Mouse::press (*editor.top().yes, { 10, 10 });
    EXPECT_TRUE (answers.values.empty());
    // This goes to the button directly and answers before the call returns, so no flush is needed
    // before the checks.
    KVTest::Mouse::release (*editor.top().yes, { 10, 10 });
    EXPECT_EQ (answers.values, std::vector<int>{ 1 });
    ASSERT_EQ (editor.layer.getPopups().size(), 1u); // the other one stays where it was
    // top() now names the older popup, as the answered one has already left the list.
    EXPECT_EQ (editor.top().getBounds(), olderBounds);
    EXPECT_TRUE (editor.layer.isVisible());

    // Unlike the press above, this click goes to the editor, so it also shows that the layer lets
    // a click through to a button of the remaining popup.
    KVTest::Mouse::clickAt (editor, editor.centreOf (*editor.top().ok));
    EXPECT_EQ (answers.values, (std::vector<int>{ 1, 0 }));
    EXPECT_EQ (answers.onMessageThread, (std::vector<bool>{ true, true }));
    EXPECT_TRUE (editor.layer.getPopups().empty());
    EXPECT_FALSE (editor.layer.isVisible());
    // The service has to forget an answered message too, or the next editor to open would show it
    // again.
    EXPECT_TRUE (service.getOpenMessages().empty());
    KVTest::flushMessages(); // retired popups go
}

struct OverlayCase
{
    KVPopupType type;
    // The values the callback should receive, in order. An empty list means that the click must
    // not answer at all and the message stays open.
    std::vector<int> answers;
};

TEST (KVPopupController, AClickOnTheOverlayPressesOkElseCancelElseNo)
{
    // The first row has only OK, the second Yes and No, the third all of Yes, No and Cancel. The
    // progress popup is the exception: it has a Cancel button, but a click beside it must not stop
    // a running transfer.
    const OverlayCase cases[] = {
        { KVPopupType::presetLoadFailed, { 0 } },     { KVPopupType::presetDelete, { 0 } },
        { KVPopupType::libraryTransfer, { -1 } },     { KVPopupType::packRemove, { -1 } },
        { KVPopupType::libraryTransferProgress, {} }, { KVPopupType::libraryWriteFailed, { 0 } },
    };
    for (const auto& c : cases)
    {
        KVPopupService service;
        Editor editor (service);
        Answers answers;
        service.addPopupMessage (c.type, "x", answers.record());
        // clickAt returns the component it hit. Here that has to be the layer itself, which shows
        // that the overlay catches clicks meant for the editor beneath it.
        EXPECT_EQ (KVTest::Mouse::clickAt (editor, { 5, 5 }), &editor.layer);
        // top() is still valid here because the overlay's press is only queued and the popup stays
        // open until the flush. In a popup 240 high, 60 above the centre is y = 60, inside the
        // message and above a list that starts at 99. In the pack removal it is y = 98, above the
        // rows at 204.
        KVTest::Mouse::clickAt (editor, editor.centreOf (editor.top()).translated (0, -60)); // inside, no button
        KVTest::flushMessages(); // an answer, where the case gives one
        EXPECT_EQ (answers.values, c.answers) << (int)c.type;
        EXPECT_EQ (service.getOpenMessages().size(), c.answers.empty() ? 1u : 0u);
    }
}

TEST (KVPopupController, ReturnAndEscapePressTheTopPopupsButtonsOnly)
{
    // Like OverlayCase, with the key to press. An empty list of answers means that the key is
    // swallowed without effect.
    struct KeyCase
    {
        KVPopupType type;
        int key;
        std::vector<int> answers;
    };
    // Return presses Yes and nothing else, so a popup with only OK or Cancel stays open. Escape
    // chooses as the overlay does, except that it also cancels a progress popup.
    const KeyCase cases[] = {
        { KVPopupType::presetDelete, juce::KeyPress::returnKey, { 1 } },
        { KVPopupType::presetDelete, juce::KeyPress::escapeKey, { 0 } },
        { KVPopupType::libraryTransfer, juce::KeyPress::escapeKey, { -1 } },
        { KVPopupType::presetLoadFailed, juce::KeyPress::returnKey, {} },
        { KVPopupType::presetLoadFailed, juce::KeyPress::escapeKey, { 0 } },
        { KVPopupType::packRemove, juce::KeyPress::returnKey, {} },
        { KVPopupType::libraryTransferProgress, juce::KeyPress::escapeKey, { -1 } },
    };
    for (const auto& c : cases)
    {
        KVPopupService service;
        Editor editor (service);
        Answers below, answers;
        // A Yes/No popup underneath, which would answer either key if the key got past the popup
        // on top.
        service.addPopupMessage (KVPopupType::presetOverwrite, "under", below.record());
        service.addPopupMessage (c.type, "x", answers.record());
        // The key counts as used even when no button matches it, so it does not travel on to the
        // editor or the host.
        EXPECT_TRUE (editor.top().keyPressed (juce::KeyPress (c.key)));
        KVTest::flushMessages(); // an answer, where the case gives one
        EXPECT_EQ (answers.values, c.answers) << (int)c.type;
        EXPECT_TRUE (below.values.empty());
        // After an answer top() is the popup underneath, otherwise still the one under test. Both
        // must leave other keys to whoever comes next.
        EXPECT_FALSE (editor.top().keyPressed (juce::KeyPress ('a')));
    }
}

TEST (KVPopupController, ACallbackThatRaisesKeepsTheOverlayWithTheNewPopupOnTop)
{
    KVPopupService service;
    Editor editor (service);
    // The callback adds a message while the answer to the first is still being handled. If the
    // layer hid itself after the callback without looking at its list again, the new popup would
    // be open but not visible.
    service.addPopupMessage (KVPopupType::presetDelete, "My Beat",
                             [&] (int)
                             { service.addPopupMessage (KVPopupType::presetSaveFailed, "My Beat", nullptr); });
    KVTest::Mouse::centreClick (*editor.top().yes);
    ASSERT_EQ (editor.layer.getPopups().size(), 1u);
    EXPECT_EQ (editor.top().type, KVPopupType::presetSaveFailed);
    EXPECT_TRUE (editor.layer.isVisible());
    // The new popup also has to be laid out, although it was created in the middle of a click.
    EXPECT_FALSE (editor.top().getBounds().isEmpty());
}

TEST (KVPopupController, TheMissingSamplesListGrowsWhileOpen)
{
    KVPopupService service;
    Editor editor (service);
    // The first path contains the whole of the second. A check for duplicates that searched the
    // list's text for "/s/kick.wav" would find it here and drop the second path.
    service.addPopupMessage (KVPopupType::missingSamples, "/s/kick.wav2", nullptr);
    service.addPopupMessage (KVPopupType::missingSamples, "/s/kick.wav", nullptr);
    // The second message joins the popup that is already open instead of stacking another on it.
    ASSERT_EQ (editor.layer.getPopups().size(), 1u);
    EXPECT_EQ (juce::StringArray::fromLines (editor.top().fileList->getText()),
               juce::StringArray ("/s/kick.wav2", "/s/kick.wav"));
    EXPECT_TRUE (editor.top().fileList->isReadOnly());
    // JUCE offers a key to the focused component first, so a list with the focus would come before
    // the popup for Return and Escape.
    EXPECT_FALSE (editor.top().fileList->getWantsKeyboardFocus());
}

TEST (KVPopupController, TypesShowTheirTextAndTheProductName)
{
    KVPopupService service;
    Editor editor (service);
    // This type has a fixed text, so the text passed in must not appear.
    service.addPopupMessage (KVPopupType::newerVersion, "ignored", nullptr);
    EXPECT_EQ (editor.top().message.getText(), "Preset or plugin state was saved with the newer version of Tavorin");
    // Attributes are the coloured runs of the message in order: 0 is the text before the inserted
    // name and 1 the name itself.
    EXPECT_EQ (editor.top().message.getAttribute (1).colour, KVColours::textActive);
    service.addPopupMessage (KVPopupType::presetOverwrite, "My Beat", nullptr);
    // Three runs: the text before the preset's name, the name in the accent colour, and the text
    // after it in white again.
    EXPECT_EQ (editor.top().message.getNumAttributes(), 3);
    EXPECT_EQ (editor.top().message.getAttribute (1).colour, KVColours::textActive);
    EXPECT_EQ (editor.top().message.getAttribute (2).colour, KVColours::textWhite);
    service.addPopupMessage (KVPopupType::exportedLoopsDelete, "ignored", nullptr);
    EXPECT_FALSE (editor.top().message.getText().contains ("ignored"));
}

// A host rate too low to play at: a warning with the rate in the accent colour, inside the box.
TEST (KVPopupController, ARateTooLowIsAWarningThatNamesTheRate)
{
    KVPopupService service;
    Editor editor (service);
    service.addPopupMessage (KVPopupType::sampleRateUnsupported, "8000 Hz", nullptr);
    auto& popup = editor.top();
    EXPECT_EQ (popup.content.title, "Warning");
    // The message has to give both numbers, the host's 8000 Hz and the limit of 11025 Hz it falls
    // short of.
    EXPECT_TRUE (popup.message.getText().startsWith ("The host runs at 8000 Hz, below")) << popup.message.getText();
    EXPECT_TRUE (popup.message.getText().contains ("11025 Hz")) << popup.message.getText();
    EXPECT_EQ (popup.message.getAttribute (1).colour, KVColours::textActive);
    EXPECT_EQ (popup.getButton (KVPopupButton::ok)->getButtonText(), "OK");

    juce::TextLayout layout;
    // Wraps the text at the width of the message area, as drawing does, so the height shows
    // whether a line would be cut off.
    layout.createLayout (popup.message, popup.messageArea.getWidth());
    EXPECT_LE (layout.getHeight(), popup.messageArea.getHeight());
    KVTest::snapshotAndSave (editor, "popup-sample-rate");
}

TEST (KVPopupController, AClosedEditorsPopupsStayWithTheServiceAndNoCallbackReachesIt)
{
    KVPopupService service;
    // Declared outside the block because the service keeps the callback after the editor has gone,
    // and the callback writes here.
    Answers answers;
    {
        Editor editor (service);
        service.addPopupMessage (KVPopupType::presetDelete, "p", answers.record());
        // triggerClick only posts a message. The button is destroyed at the end of the block, so
        // when the loop runs there is nothing left to click and the question stays unanswered.
        editor.top().yes->triggerClick(); // queued, then the editor closes before it runs
    }
    KVTest::flushMessages();
    EXPECT_TRUE (answers.values.empty());
    ASSERT_EQ (service.getOpenMessages().size(), 1u);

    // The constructor finds the open message in the service and shows it again with its first
    // callback, which is why the No below still reaches the same answers.
    Editor reopened (service);
    EXPECT_TRUE (reopened.layer.isVisible());
    KVTest::Mouse::centreClick (*reopened.top().no);
    EXPECT_EQ (answers.values, std::vector<int>{ 0 });
}

TEST (KVPopupController, APanelsQuestionGoesWithThePanel)
{
    KVPopupService service;
    Editor editor (service);
    bool answered = false;
    {
        // The owner withdraws its messages when it is destroyed. This differs from a closing
        // editor, whose messages stay open in the service.
        KVPopupOwner row (service);
        row.addPopupMessage (KVPopupType::presetDelete, "p", [&] (int) { answered = true; });
        EXPECT_TRUE (editor.layer.isVisible());
    }
    EXPECT_TRUE (editor.layer.getPopups().empty());
    EXPECT_FALSE (editor.layer.isVisible());
    // Withdrawing is not an answer: the callback must not run, because what it refers to may be
    // gone along with the panel.
    EXPECT_FALSE (answered);
}
} // namespace

// ---- Names and paths of any length -----------------------------------------------------------------

namespace
{
/** A path of `length` characters without a space: a start, a run of one letter, a file name. */
juce::String longPath (int length, juce::juce_wchar fill, const juce::String& fileName)
{
    // The start has 19 characters. For a length of 10000 and "kick.wav" the run in the middle is
    // 10000 - 19 - 8 = 9973 letters. The length must be at least that of the start and the file
    // name together.
    const juce::String start ("/home/user/samples/");
    return start
           + juce::String::repeatedString (juce::String::charToString (fill),
                                           length - start.length() - fileName.length())
           + fileName;
}

/** The lines of a message laid out in its area: each within the area's width, all within its height. */
void expectFitsInside (const juce::AttributedString& message, juce::Rectangle<float> area)
{
    juce::TextLayout layout;
    layout.createLayout (message, area.getWidth());
    EXPECT_LE (layout.getHeight(), area.getHeight());
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        // Both ends are checked because a centred line that is too wide runs out on the left as
        // well as on the right.
        const auto range = layout.getLine (i).getLineBoundsX();
        EXPECT_GE (range.getStart(), 0.0f) << "line " << i;
        EXPECT_LE (range.getEnd(), area.getWidth()) << "line " << i;
    }
}
} // namespace

// Six paths of 10,000 characters (a hostile state's missing samples) reach the list elided to its
// width: the list lays out a few hundred characters, not 60,000, and each line still shows where
// its path starts and the file it names.
TEST (KVPopupController, AMissingSamplesListShowsLongPathsElidedToItsWidth)
{
    KVPopupService service;
    Editor editor (service);
    juce::StringArray paths;
    // Each path has its own letter and file name, so a line that shows the wrong path is noticed.
    for (int t = 0; t < 6; ++t)
        paths.add (longPath (10000, (juce::juce_wchar) ('a' + t), "loop" + juce::String (t) + ".wav"));
    // One message may carry several paths, one on each line.
    service.addPopupMessage (KVPopupType::missingSamples, paths.joinIntoString ("\r\n"), nullptr);

    // The reference is used again after the next message is added, so the list has to be the same
    // component that grows, not a new one.
    auto& list = *editor.top().fileList;
    const auto shown = juce::StringArray::fromLines (list.getText());
    ASSERT_EQ (shown.size(), 6);
    EXPECT_LT (list.getText().length(), 6 * 200);
    // The scroll bar takes its width from the list, so a line that fits the whole list could still
    // run under the bar.
    const auto width = (float)(list.getWidth() - list.getLookAndFeel().getDefaultScrollbarWidth());
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_TRUE (shown[t].startsWith ("/home/user/")) << shown[t];
        EXPECT_TRUE (shown[t].endsWith ("loop" + juce::String (t) + ".wav")) << shown[t];
        EXPECT_LE (list.getFont().getStringWidthFloat (shown[t]), width) << shown[t];
    }

    // A short path is shown whole, and the list keeps growing.
    service.addPopupMessage (KVPopupType::missingSamples, "/s/kick.wav", nullptr);
    // Index 6 is the seventh line, after the six long paths.
    EXPECT_EQ (juce::StringArray::fromLines (list.getText())[6], "/s/kick.wav");
    KVTest::snapshotAndSave (editor, "popup-long-paths");
}

// A name or path inserted in a message is elided to one line inside the box, whatever its length
// or script; a reason after it wraps inside the box too.
TEST (KVPopupController, AnInsertedNameOfAnyLengthStaysInsideTheBox)
{
    const juce::String reasons[] = { {}, "\r\nThe name is longer than the file system allows." };
    // A long path, a name of wide letters and one of characters that take two bytes each in UTF-8.
    // Eliding by a fixed number of characters or by bytes would go wrong on the last two.
    for (const auto& name : { longPath (10000, 'x', "kick.wav"), juce::String::repeatedString ("W", 300),
                              juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 300) })
        for (const auto& reason : reasons)
        {
            KVPopupService service;
            Editor editor (service);
            service.addPopupMessage (KVPopupType::presetSaveFailed, name + reason, nullptr);
            auto& popup = editor.top();

            // The opening words have 32 characters, so even a name of 300 left whole would make at
            // least 332 and fail here.
            EXPECT_LT (popup.message.getText().length(), 300);
            EXPECT_TRUE (popup.message.getText().startsWith ("Failed to save preset with name:"));
            // The reason has to survive whole after the elided name. Its leading line break is
            // left out of the comparison.
            EXPECT_TRUE (popup.message.getText().endsWith (reason.trimStart()));
            expectFitsInside (popup.message, popup.messageArea);
        }
}

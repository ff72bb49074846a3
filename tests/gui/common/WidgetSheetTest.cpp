/*
 * Lays out a combo box, text buttons and image buttons on one panel, gives them different states
 * through their setters, and saves a snapshot at double scale. The only check is the picture's
 * width, 640 * 2 = 1280, so a changed look does not fail the test.
 */
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVTextButton.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Sheet : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (KVColours::editorBackground); }
};

// One picture of the widgets in their states, drawn with whatever images are embedded, for a person
// to look at ("gui-snapshots/widget-sheet.png"). Missing images simply draw nothing.
TEST (WidgetSheet, DrawsEveryWidgetStateIntoOnePicture)
{
    KVDefaultLAF laf;
    Sheet sheet;
    sheet.setLookAndFeel (&laf);
    sheet.setSize (640, 120);
    std::vector<std::unique_ptr<juce::Component>> widgets;

    // Takes ownership as a plain component, so settings of the concrete type are made through the
    // caller's own pointer. The owning list is declared after the panel and is destroyed before
    // it.
    const auto place = [&] (juce::Component* c, juce::Rectangle<int> bounds)
    {
        widgets.emplace_back (c);
        sheet.addAndMakeVisible (c);
        c->setBounds (bounds);
    };

    auto* combo = new juce::ComboBox();
    combo->addItem ("1/8", 1);
    combo->setSelectedId (1);
    place (combo, { 10, 10, 150, 30 });

    const char* states[] = { "OFF", "ON", "DISABLED", "OUTLINE" };
    for (int i = 0; i < 4; ++i)
    {
        auto* b = new KVTextButton (KVColours::editorBackground);
        b->setButtonText (states[i]);
        // The index picks the one special state of each button: 1 is toggled on, 2 is disabled and
        // 3 has the outline, matching the texts above.
        b->setShapeStyle ({ .shape = true, .outline = i == 3 });
        b->setToggleState (i == 1, juce::dontSendNotification);
        b->setEnabled (i != 2);
        place (b, { 170 + i * 115, 10, 105, 30 });
    }

    const KVImageKey images[][2] = { { "dice_off", "dice_on" },     { "lock_off", "lock_on" },
                                     { "magnet_off", "magnet_on" }, { "undo_off", "undo_on" },
                                     { "love_off", "love_on" },     { "library_play_off", "library_play_on" } };
    for (int i = 0; i < 6; ++i)
    {
        auto* b = new KVDrawableButton (KVColours::editorBackground);
        b->setShapeStyle ({ .shape = true });
        b->setClickingTogglesState (true);
        b->setImages (KVImages::get (images[i][0]), nullptr, nullptr, nullptr, KVImages::get (images[i][1]));
        // Odd indices are on: lock, undo and library play show their on image, while dice, magnet
        // and love show the off image.
        b->setToggleState (i % 2 == 1, juce::dontSendNotification);
        place (b, { 10 + i * 60, 60, 50, 50 });
    }

    auto* labelled = new KVDrawableButton (KVColours::editorBackground);
    labelled->setImages (KVImages::get ("sample"));
    labelled->setLabel ("SAMPLE");
    labelled->setShapeStyle ({ .shape = true });
    place (labelled, { 380, 60, 200, 50 });

    const auto shot = KVTest::snapshotAndSave (sheet, "widget-sheet", 2.0f);
    EXPECT_EQ (shot.getWidth(), 1280);
    // The panel lets go of the look-and-feel before that object is destroyed, as JUCE requires.
    sheet.setLookAndFeel (nullptr);
}
} // namespace

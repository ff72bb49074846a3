/*
 * Builds one panel of live widgets, puts each into a chosen state through its setters or simulated
 * mouse events, and renders the panel to a PNG next to the test program. The checks cover only
 * that the file can be written and read back as an image; the looks themselves are left to the
 * viewer. States that need a mouse gesture are started before the snapshot and still open while it
 * is taken. The widgets are owned by a list declared after the panel, the undo stub and the
 * look-and-feel, so they are destroyed first.
 */
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVDiceModeSwitch.h"
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVShadow.h"
#include "gui/common/KVStepper.h"
#include "gui/common/KVSwitch.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <gtest/gtest.h>

// Writes the switches, shadows and steppers in their states into "widgets-contact-sheet.png" beside
// the images' contact sheet, drawn with the embedded images and fonts, for a person to look at.
namespace
{
// Steppers take an undo history by reference; this one ignores the calls, as no undo is checked
// here.
struct NoHistory : KVUndoSteps
{
    void startAction() override {}
    void endAction() override {}
};

// A plain body to lay over a shadow. At a height of 40 its corner radius is 0.16 * 40 = 6.4 px,
// the same as the shadow path's, so the two outlines match.
struct Raised : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (KVColours::controlLight);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.16f * (float)getHeight());
    }
};

// Captions are painted by the panel itself, beneath its children, so a widget that overlaps a
// caption's 220 x 14 box hides that part of it.
struct Sheet : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (KVColours::panelBackground);
        g.setFont (KVFonts::regular (11));
        g.setColour (KVColours::textGrey);
        for (auto& [text, at] : captions)
            g.drawText (text, at.x, at.y, 220, 14, juce::Justification::left);
    }
    std::vector<std::pair<juce::String, juce::Point<int>>> captions;
};

juce::File sheetFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("snapshots");
}

TEST (KVWidgetContactSheet, WritesEverySwitchShadowAndStepperLook)
{
    KVDefaultLAF laf;
    NoHistory history;
    Sheet sheet;
    sheet.setLookAndFeel (&laf);
    sheet.setSize (760, 300);
    std::vector<std::unique_ptr<juce::Component>> parts;
    // Takes ownership of a raw pointer and returns it with its concrete type, so that the caller
    // can go on to set the widget's state. Later calls lie on top of earlier ones. A caption goes
    // 16 px above the bounds, and an empty one is skipped.
    const auto place = [&] (auto* c, juce::Rectangle<int> bounds, const juce::String& caption)
    {
        parts.emplace_back (c);
        sheet.addAndMakeVisible (c);
        c->setBounds (bounds);
        if (caption.isNotEmpty())
            sheet.captions.push_back ({ caption, { bounds.getX(), bounds.getY() - 16 } });
        return c;
    };

    // Row 1: label switches.
    auto* mono = place (new KVSwitch ({ "MONO", "POLY" }, {}), { 20, 30, 120, 26 }, "mono / poly");
    mono->setSelectedOption (1, false);
    place (new KVSwitch ({ "SHIFT", "S + F", "FORMANT" }, {}), { 160, 30, 200, 26 }, "pitch mode");
    auto* factor = place (new KVSwitch ({ "X.25", "X.5", "X1", "X2", "X4" }, {}), { 380, 30, 220, 26 },
                          "track factor, no slide, X4 disabled");
    factor->setStyle ({ .slide = false });
    factor->setSelectedOption (2, false);
    factor->setOptionEnabled (4, false);
    auto* off = place (new KVSwitch ({ "SUBTLE", "NORMAL", "COMPLEX" }, {}), { 620, 30, 120, 26 }, "disabled");
    off->setSelectedOption (1, false);
    off->setEnabled (false);

    // Row 2: image switches, the dice mode switch and shadows.
    const auto image = [] (KVImageKey key) { return KVImages::get (key); };
    auto* mode = place (new KVSwitch ({ "PLAYBACK", "PERFORMANCE" },
                                      { { image ("mode_playback_off"), image ("mode_playback_on") },
                                        { image ("mode_performance_off"), image ("mode_performance_on") } }),
                        { 20, 100, 100, 40 }, "playback / performance");
    mode->setSelectedOption (1, false);
    // One switch for each selectable mode, at x = 160 and x = 280, so both selected faces appear;
    // the caption stands over the first only.
    for (int option = 0; option < 2; ++option)
    {
        auto* dice = place (
            new KVDiceModeSwitch ({ "N", "R" }, { { image ("dice_mode_normal_off"), image ("dice_mode_normal_on") },
                                                  { image ("dice_mode_remix_off"), image ("dice_mode_remix_on") } }),
            { 160 + option * 120, 100, 100, 40 }, option == 0 ? "dice mode N / R" : "");
        dice->setOpaque (false);
        dice->setStyle ({ .slide = false });
        dice->setSelectedOption ((uint8_t)option, false);
    }
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<int> area (420 + i * 160, 100, 120, 40);
        // The component is 20 px larger than the body on each side, which leaves room for the
        // blur. The path therefore starts at 20, 20 inside it and falls exactly on the body's
        // area. The shadow is placed first so that the body covers its middle.
        auto* shadow = place (new KVShadow(), area.expanded (20), "");
        shadow->path.addRoundedRectangle (20.0f, 20.0f, 120.0f, 40.0f, 6.4f);
        if (i == 1)
            shadow->shadow.radius = 6;
        place (new Raised(), area, i == 0 ? "shadow (radius 15, and 6)" : "");
    }

    // Row 3: steppers.
    auto* arrows = place (new KVStepper (history, { 0, 127 }, true, true, true, false, 3, "0123456789"),
                          { 20, 190, 120, 30 }, "arrows");
    arrows->setValue (64);
    auto* vertical = place (new KVStepper (history, { 1, 16 }, false, false, false, false, 2, {}), { 160, 190, 80, 30 },
                            "vertical drag");
    vertical->setValue (3);
    auto* disabled =
        place (new KVStepper (history, { 0, 127 }, true, false, true, false, 3, {}), { 260, 190, 120, 30 }, "disabled");
    disabled->setValue (99);
    disabled->setEnabled (false);
    auto* rolling = place (new KVStepper (history, { 0, 16 }, true, false, false, false, 2, {}), { 400, 190, 100, 30 },
                           "rolling, mid-drag");
    rolling->setValue (8);
    // The press is held and moved 6 px without a release, so the snapshot catches the digits
    // mid-roll. The release follows after the file is written.
    KVTest::Mouse::press (*rolling, { 50, 15 });
    KVTest::Mouse::drag (*rolling, { 50, 15 }, { 56, 15 });
    auto* editing = place (new KVStepper (history, { 0, 127 }, true, true, true, false, 3, "0123456789"),
                           { 520, 190, 120, 30 }, "typing");
    editing->setValue (42);
    // A double click opens the text editor, which stays open for the snapshot.
    KVTest::Mouse::doubleClick (*editing, { 60, 15 });
    auto* notes =
        place (new KVStepper (history, { 0, 127 }, true, false, true, false, 3, {}), { 20, 250, 120, 30 }, "");
    // The remainder of 12 picks the name and the quotient minus 2 the octave: 60 gives index 0 and
    // 5 - 2, so "C3". The stepper's range starts at 0, which keeps the index from being negative.
    notes->textFromValue = [] (int v)
    {
        static const juce::StringArray names{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return names[v % 12] + juce::String (v / 12 - 2);
    };
    notes->setValue (60);
    sheet.captions.push_back ({ "note names", { 150, 258 } });

    const auto shot = KVTest::snapshot (sheet, 2.0f);
    const auto file = sheetFolder().getChildFile ("widgets-contact-sheet.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A JUCE file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    {
        // The inner scope closes the stream, so the data is on disk before the file is loaded
        // again below.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (shot, out));
    }
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
    std::cout << "widgets contact sheet: " << file.getFullPathName() << std::endl;

    KVTest::Mouse::release (*rolling, { 56, 15 });
    // JUCE requires a look-and-feel to be detached from components before it is destroyed.
    sheet.setLookAndFeel (nullptr);
}
} // namespace

// The preset strip: the name shown, its arrows over the library's list, Load, and the preview's grey.
#include "tests/gui/editor/HeaderFixture.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
// One preset id and what the name button must make of it. The id's first letter is a marker that
// is never shown.
struct NameCase
{
    const char* id;
    // At most 24 characters. The 23 of "Future Beat 02 - 110bpm" stay whole; with the "!" there
    // are 24, and the first 22 are kept and followed by two dots.
    const char* shown;
    // The name uncut and with its folder, so "Deep House/Groove 1" can still be read in full where
    // the button shows just "Groove 1".
    const char* tooltip;
};

// The accented case guards the unit of the cut: its first 22 characters take 25 bytes in UTF-8, so
// a cut by bytes would end too early or split a letter.
const NameCase nameCases[] = {
    { "FFuture Beat 02 - 110bpm", "Future Beat 02 - 110bpm", "Future Beat 02 - 110bpm" }, // 23: whole
    { "UFuture Beat 02 - 110bpm!", "Future Beat 02 - 110bp..", "Future Beat 02 - 110bpm!" },
    { "UÉtude für Streicher à Paris", "Étude für Streicher à ..", "Étude für Streicher à Paris" },
    { "IDeep House/Groove 1", "Groove 1", "Deep House/Groove 1" },
    { "UMy Beat", "My Beat", "My Beat" },
    { "", "", "" },
};

TEST (KVPresetController, TheNameIsCutByCharactersAndPackPresetsShowTheirOwnName)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& button = f.header.getPresetController().getPresetButton();
    for (const auto& c : nameCases)
    {
        // The table holds UTF-8 bytes, which juce::String's plain constructor does not accept
        // beyond ASCII, hence the explicit conversion here and below.
        const auto id = juce::String::fromUTF8 (c.id);
        SCOPED_TRACE (id);
        button.setPresetName (id);
        EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 (c.shown));
        EXPECT_LE (button.getButtonText().length(), 24);
        EXPECT_EQ (button.getTooltip(), juce::String::fromUTF8 (c.tooltip));
    }
}

TEST (KVPresetController, ANameInAnyScriptIsDrawnInTheStrip)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& strip = f.header.getPresetController();
    // Snapshots for a person to look at: each name in its own letters, no boxes (the glyphs
    // themselves are checked in KVFontsTest).
    const std::pair<const char*, const char*> names[] = { { "latin", "UBeaté Groove" },
                                                          { "cyrillic", "UРитм Москва" },
                                                          { "greek", "UΡυθμός Αθήνα" },
                                                          { "arabic", "Uإيقاع القاهرة" },
                                                          { "cjk", "UBeaté日本 한국" } };
    for (const auto& [script, id] : names)
    {
        strip.getPresetButton().setPresetName (juce::String::fromUTF8 (id));
        // id + 1 skips the marker letter, which is a single byte, so what follows is still valid
        // UTF-8. Each name is short enough to be shown uncut.
        EXPECT_EQ (strip.getPresetButton().getButtonText(), juce::String::fromUTF8 (id + 1));
        KVTest::snapshotAndSave (strip, juce::String ("header-preset-name-") + script, 2.0f);
    }
}

TEST (KVPresetController, ArrowsStepThroughTheListAndTheNameFollows)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& library = f.processor.getManager().getPresetManager();
    // Saved in this order so that "Beat 10" is the last one, the name the strip is expected to
    // show before any arrow is clicked.
    for (auto* id : { "UBeat 1", "UBeat 2", "UBeat 10" })
        ASSERT_TRUE (library.savePreset (id, { 0, 0, 0 }));
    library.setBrowserFolder (KVPresetFolder::user, -1); // the user presets, as the library page browses them
    auto& strip = f.header.getPresetController();
    auto& name = strip.getPresetButton();
    EXPECT_EQ (name.getButtonText(), "Beat 10");

    // Covers both ends of the list: next from "Beat 10" wraps to "Beat 1", and previous from "Beat
    // 1" wraps back. The numbers must count as numbers in the order; in a plain text sort "Beat
    // 10" would come before "Beat 2", and the first step would give "Beat 2".
    const std::pair<juce::Button*, const char*> steps[] = {
        { &strip.getNextButton(), "Beat 1" },
        { &strip.getNextButton(), "Beat 2" },
        { &strip.getPreviousButton(), "Beat 1" },
        { &strip.getPreviousButton(), "Beat 10" },
    };
    for (const auto& [arrow, shown] : steps)
    {
        KVTest::Mouse::centreClick (*arrow);
        EXPECT_EQ (name.getButtonText(), shown);
    }
    // The model must have followed the arrows too, not just the label, and it keeps the id with
    // its marker letter.
    EXPECT_EQ (f.model.getLoadedPreset(), "UBeat 10");
}

// Load acts as a click on the name; the editor hears the name button and opens the library.
TEST (KVPresetController, LoadClicksTheNameButton)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& strip = f.header.getPresetController();
    int heard = 0;
    f.header.getPresetButton().onClick = [&] { ++heard; };
    KVTest::Mouse::centreClick (strip.getLoadButton());
    // Lets a click that Load passes on through the message queue arrive before it is counted. The
    // direct click on the name further down is counted without this.
    KVTest::flushMessages();
    EXPECT_EQ (heard, 1);
    // The name button toggles with each click, so Load leaves it on and the next click turns it
    // off again.
    EXPECT_TRUE (f.header.getPresetButton().getToggleState());
    KVTest::Mouse::centreClick (f.header.getPresetButton()); // the name itself, on mouse-up
    EXPECT_EQ (heard, 2);
    EXPECT_FALSE (f.header.getPresetButton().getToggleState());
}

// While a preview runs the loaded preset's name stays and turns grey.
TEST (KVPresetController, APreviewGreysTheName)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& library = f.processor.getManager().getPresetManager();
    // "UMine" is saved second and is the loaded preset from then on; "UOther" exists only to be
    // previewed.
    ASSERT_TRUE (library.savePreset ("UOther", { 0, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("UMine", { 0, 0, 0 }));
    auto& name = f.header.getPresetController().getPresetButton();
    const auto area = name.getLocalBounds();
    // Takes a new snapshot on each call, so every count reflects the button as it is at that
    // moment. The tolerance of 0 counts exact matches only, which keeps blended edge pixels from
    // passing for the other colour.
    const auto count = [&] (juce::Colour c) { return KVTest::countColour (KVTest::snapshot (name), c, area, 0); };

    EXPECT_GT (count (KVColours::textWhite), 0);
    EXPECT_EQ (count (KVColours::textGrey), 0);
    f.model.previewPreset ("UOther");
    // The button still names the loaded preset, not the one being previewed; only the colour tells
    // that a preview is running.
    EXPECT_EQ (name.getButtonText(), "Mine");
    EXPECT_EQ (count (KVColours::textWhite), 0);
    EXPECT_GT (count (KVColours::textGrey), 0);
    KVTest::snapshotAndSave (f.header.getPresetController(), "header-presets-previewing");
    // An empty id ends the preview, and the name must turn white again without the preset being
    // loaded anew by the test.
    f.model.previewPreset ({});
    EXPECT_GT (count (KVColours::textWhite), 0);
}
} // namespace

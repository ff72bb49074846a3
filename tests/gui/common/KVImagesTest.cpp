/*
 * Checks that the embedded SVG resources, the KVImages registry and the keys checked while
 * compiling agree on one set of images, and that the images keep to a shared grid and palette. A
 * hand-kept key list drives the main tests: geometry is read from the parsed drawables, colours
 * from the SVG text through svgOf and coloursOf, and expectedColour says what a single-colour
 * image should be painted in. Adding or removing an image means changing that list and both counts
 * of 102, and a new single-colour image must also fit the rules in expectedColour.
 */
#include "gui/common/KVImages.h"

#include <KVBinaryData.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
// Every key the editor draws, grouped by the panel that mainly draws it.
const std::vector<juce::String> allKeys{ "logo",
                                         "transport_play",
                                         "transport_stop",
                                         "undo_off",
                                         "undo_on",
                                         "redo_off",
                                         "redo_on",
                                         "midi_off",
                                         "midi_on",
                                         "settings_off",
                                         "settings_on",
                                         "info_off",
                                         "info_on",
                                         "collapse_off",
                                         "collapse_on",
                                         "pointer_left_off",
                                         "pointer_left_on",
                                         "pointer_right_off",
                                         "pointer_right_on",
                                         "pointer_down_off",
                                         "pointer_down_on",
                                         "pointer_updown",
                                         "arrow_up",
                                         "arrow_down",
                                         "mode_playback_off",
                                         "mode_playback_on",
                                         "mode_performance_off",
                                         "mode_performance_on",
                                         "mixer_off",
                                         "mixer_on",
                                         "dice3_off",
                                         "dice3_on",
                                         "dice3_red",
                                         "reset_off",
                                         "reset_on",
                                         "active_off",
                                         "active_on",
                                         "infinity_off",
                                         "infinity_on",
                                         "disintegration_off",
                                         "disintegration_on",
                                         "dice_mode_normal_off",
                                         "dice_mode_normal_on",
                                         "dice_mode_remix_off",
                                         "dice_mode_remix_on",
                                         "momentary_off",
                                         "momentary_on",
                                         "pitch_scale_off",
                                         "pitch_scale_on",
                                         "magnet_off",
                                         "magnet_on",
                                         "erase_off",
                                         "erase_on",
                                         "lock_off",
                                         "lock_on",
                                         "lock_white",
                                         "performance_cue",
                                         "performance_solo",
                                         "performance_snapshot",
                                         "sample",
                                         "close_off",
                                         "close_on",
                                         "export_audio",
                                         "export_midi",
                                         "info_support",
                                         "info_support_hover",
                                         "info_forum",
                                         "info_forum_hover",
                                         "info_email",
                                         "info_email_hover",
                                         "info_manual",
                                         "info_manual_hover",
                                         "info_website",
                                         "info_website_hover",
                                         "info_youtube",
                                         "info_youtube_hover",
                                         "info_zentrova_logo",
                                         "dice_off",
                                         "dice_on",
                                         "love_off",
                                         "love_on",
                                         "export_off",
                                         "export_on",
                                         "library_presets_off",
                                         "library_presets_on",
                                         "library_samples_off",
                                         "library_samples_on",
                                         "library_folder_closed",
                                         "library_folder_open",
                                         "library_pack",
                                         "library_play_off",
                                         "library_play_on",
                                         "library_locate_off",
                                         "library_locate_on",
                                         "library_clear_off",
                                         "library_clear_on",
                                         "library_edit_off",
                                         "library_edit_on",
                                         "library_sample_off",
                                         "library_sample_on",
                                         "library_plus_off",
                                         "library_plus_on" };

// Written in upper case because coloursOf upper-cases what it reads before the two are compared.
const juce::String grey = "#9296AA", red = "#E33161", down = "#5F6270", white = "#FFFFFF";

// The one colour each single-colour image is drawn in.
juce::String expectedColour (const juce::String& key)
{
    // The sets are tested before the suffix rule below, since many of their keys end in "_on" and
    // would otherwise come out red: undo_on gives down and dice_on white, while midi_on, which is
    // in no set, gives red.
    static const std::set<juce::String> downKeys{
        "undo_on",          "redo_on",  "collapse_on",         "pointer_down_on",     "pointer_left_on",
        "pointer_right_on", "close_on", "library_presets_off", "library_samples_off", "library_folder_closed"
    };
    static const std::set<juce::String> whiteKeys{
        "dice_on",    "dice3_on",     "reset_on",    "dice_mode_normal_on", "dice_mode_remix_on", "momentary_on",
        "lock_white", "export_audio", "export_midi", "library_pack",        "library_sample_off"
    };
    // These library toggles use the palette their own way: library_presets_on is grey and
    // library_presets_off is down. Without this set the two "_on" keys would be expected in red.
    static const std::set<juce::String> greyKeys{ "library_presets_on", "library_samples_on", "library_folder_open" };

    if (downKeys.count (key) > 0)
        return down;
    if (whiteKeys.count (key) > 0)
        return white;
    if (greyKeys.count (key) > 0)
        return grey;
    // The one single-colour image outside the four named colours; it has to be caught before the
    // grey fallback.
    if (key == "active_off")
        return "#202127";
    // A new key ending in "_on" or "_hover" is expected in red unless a set above claims it. Keys
    // that match nothing, such as midi_off or arrow_up, fall through to grey.
    if (key == "transport_play" || key == "transport_stop" || key == "dice3_red" || key.endsWith ("_on")
        || key.endsWith ("_hover"))
        return red;
    return grey;
}

// Every colour an SVG document paints with (fills and strokes other than "none").
std::set<juce::String> coloursOf (const juce::XmlElement& element)
{
    // Collects from this element and, by recursion, from all below it; the set drops repeats. A
    // missing attribute reads as an empty string and is skipped, so an element that inherits its
    // paint adds nothing itself. An element with fill "none" and stroke "#9296aa" adds just
    // "#9296AA".
    std::set<juce::String> colours;
    for (auto* attribute : { "fill", "stroke" })
    {
        const auto value = element.getStringAttribute (attribute).toUpperCase();
        if (value.isNotEmpty() && value != "NONE")
            colours.insert (value);
    }
    for (auto* child : element.getChildIterator())
        for (auto& colour : coloursOf (*child))
            colours.insert (colour);
    return colours;
}

// Parses the embedded text anew; for "logo" that is the resource logo_svg. Null when there is no
// such resource or its XML does not parse, so check the result before use.
std::unique_ptr<juce::XmlElement> svgOf (const juce::String& key)
{
    int size = 0;
    const char* data = KVBinaryData::getNamedResource ((key + "_svg").toRawUTF8(), size);
    return data == nullptr ? nullptr : juce::parseXML (juce::String::fromUTF8 (data, size));
}
} // namespace

TEST (KVImages, EveryKeyIsRegisteredAndParsed)
{
    ASSERT_EQ (allKeys.size(), 102u);
    for (auto& key : allKeys)
    {
        SCOPED_TRACE (key.toStdString());
        auto* drawable = KVImages::find (key);
        // Fatal, because the next lines dereference the pointer. The test ends at the first
        // missing key, which the trace names.
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        EXPECT_GT (drawable->getNumChildComponents(), 1); // the frame and at least one shape
    }
    // Each listed key was found, so with equal counts and no key listed twice the registry holds
    // nothing beyond the list. An image embedded without a list entry fails here.
    EXPECT_EQ (KVImages::images().map.size(), allKeys.size());
}

TEST (KVImages, IconsShareOneGridSoTheirStrokesMatchAtOneSize)
{
    // Drawables are fitted by their bounds: every icon spans its whole 24-unit square, the two marks
    // their own 24-unit-high strip.
    for (auto& key : allKeys)
    {
        SCOPED_TRACE (key.toStdString());
        const auto bounds = KVImages::find (key)->getDrawableBounds();
        // Equal heights give one scale for one target height: drawn 48 px high, a unit is 2 px, so
        // a 2-unit stroke comes out 4 px wide in whichever icon it is.
        EXPECT_FLOAT_EQ (bounds.getHeight(), 24.0f);
        if (key != "logo" && key != "info_zentrova_logo")
            EXPECT_FLOAT_EQ (bounds.getWidth(), 24.0f);
        else
            EXPECT_GT (bounds.getWidth(), 72.0f);
    }
}

TEST (KVImages, EachImageIsDrawnInItsPaletteColour)
{
    for (auto& key : allKeys)
    {
        SCOPED_TRACE (key.toStdString());
        auto svg = svgOf (key);
        ASSERT_NE (svg, nullptr);
        ASSERT_TRUE (svg->hasTagName ("svg"));
        EXPECT_NE (juce::Drawable::createFromSVG (*svg), nullptr);
        const auto colours = coloursOf (*svg);
        if (key == "logo")
        {
            EXPECT_TRUE (colours.count (white) > 0 && colours.count (red) > 0);
            // Other logo colours pass if their hue lies above 0.9, at the red end of the wheel.
            // For example "#E33161" loses its hash, gains an opaque alpha as "FFE33161", and has a
            // hue of about 0.955. White has no hue and reads as 0, so it needs its own comparison.
            for (auto& colour : colours)
                EXPECT_TRUE (colour == white || juce::Colour::fromString ("FF" + colour.substring (1)).getHue() > 0.9f)
                    << colour;
        }
        else if (key == "info_zentrova_logo")
            EXPECT_EQ (colours, (std::set<juce::String>{ grey, white }));
        else
            EXPECT_EQ (colours, std::set<juce::String>{ expectedColour (key) });
    }
}

TEST (KVImages, RecolouredCopiesFindTheirColour)
{
    // Panels tint copies of these by replacing the palette colour they are drawn in.
    for (auto [key, colour] :
         { std::pair{ "sample", 0xff9296aa }, { "redo_off", 0xff9296aa }, { "export_midi", 0xffffffff } })
    {
        // find gives the registry's own drawable; recolouring that one would change it for whoever
        // draws it next.
        auto copy = KVImages::find (key)->createCopy();
        // True only if something is painted in exactly this colour, so the literals must follow
        // the palette: 0xff9296aa is "#9296AA" at full alpha. If an image changed colour, a panel
        // replacing the old one would tint nothing.
        EXPECT_TRUE (copy->replaceColour (juce::Colour (colour), juce::Colours::green)) << key;
    }
}

TEST (KVImages, LookupIsExactAndStable)
{
    // The same pointer both times shows that a lookup gives the stored drawable, not a fresh parse
    // or copy.
    auto* first = KVImages::get ("pointer_down_on");
    EXPECT_EQ (KVImages::get ("pointer_down_on"), first);
    EXPECT_EQ (KVImages::images().map.count ("pointer_down_on_svg"), 0u);
    EXPECT_EQ (KVImages::images().map.count ("Pointer_down_on"), 0u);
}

TEST (KVImages, UnknownKeysGiveNothingAndNeverCrash)
{
    // Near misses, such as a key with its resource suffix or a wrong capital, must give null and
    // not the closest image.
    for (auto* key : { "", "no_such_image", "pointer_down_on_svg", "Pointer_down_on", "InterBlack",
                       "ThirdPartyLicenses", "Icon256" })
        EXPECT_EQ (KVImages::find (key), nullptr) << key;
}

TEST (KVImages, OnlySvgResourcesBecomeImages)
{
    int svgCount = 0;
    for (int i = 0; i < KVBinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (KVBinaryData::namedResourceList[i]);
        // For the rest, dropping four characters turns InterRegular_otf into InterRegular, the key
        // it would have if the registry stripped suffixes without looking at them.
        if (name.endsWithIgnoreCase ("_svg"))
            ++svgCount;
        else
            EXPECT_EQ (KVImages::images().map.count (name.dropLastCharacters (4)), 0u) << name;
    }
    // Counts the resources themselves, not allKeys, so an SVG that is embedded but not listed
    // shows up here too.
    EXPECT_EQ (svgCount, 102);
}

// Keys are checked while compiling against the image folder; the registry holds exactly those keys.
TEST (KVImages, CheckedKeysNameTheRegisteredImages)
{
    // The compiler evaluates these, so a wrong name stops the build instead of failing a test.
    // KVImageToggle adds "_off" and "_on" to the base name it is given.
    static_assert (KVImageKey ("dice_on").name() == "dice_on");
    static_assert (KVImageToggle ("pointer_left").off.name() == "pointer_left_off");
    static_assert (KVImageToggle ("pointer_left").on.name() == "pointer_left_on");

    // Equal sizes and a successful find for each key make the two sets the same, as long as the
    // compile-time list has no repeats.
    EXPECT_EQ (KVImageKeys::all.size(), KVImages::images().map.size());
    for (auto key : KVImageKeys::all)
        EXPECT_NE (KVImages::find (juce::String (key.data(), key.size())), nullptr) << key;
    EXPECT_EQ (KVImages::get ("logo"), KVImages::find ("logo"));
}

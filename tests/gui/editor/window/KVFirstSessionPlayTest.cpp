// A musician's first session through the built bundle in a real window, the first half: the first
// start, presets, the dice over all samples with undo, a file dropped from outside, and edits on
// the grid, each read back through the plug-in's state and its rendered audio.
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"
#include "tests/gui/editor/window/SessionFixture.h"
#include "tests/gui/editor/window/XDragSource.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <X11/keysym.h>

namespace
{
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

class KVFirstSessionPlay : public SessionFixture
{
protected:
    /** A point given in the editor's layout at 1066 x 800, on the screen at its current size. */
    juce::Point<int> ed (float x, float y) const
    {
        return at ((int)(x * (float)editor->getWidth() / 1066.0f), (int)(y * (float)editor->getHeight() / 800.0f));
    }
    /** The same for an area of the grab. */
    juce::Rectangle<int> area (float x, float y, float w, float h) const
    {
        const auto sx = (float)editor->getWidth() / 1066.0f, sy = (float)editor->getHeight() / 800.0f;
        return { (int)(x * sx), (int)(y * sy), (int)(w * sx), (int)(h * sy) };
    }

    std::unique_ptr<juce::XmlElement> state() { return KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin)); }
    juce::String stateText()
    {
        const auto s = state();
        return s == nullptr ? juce::String() : s->toString();
    }
    juce::String attribute (const char* element, const char* name)
    {
        const auto s = state();
        const auto* e = s == nullptr ? nullptr : s->getChildByName (element);
        return e == nullptr ? juce::String() : e->getStringAttribute (name);
    }
    juce::String loadedPreset()
    {
        const auto s = state();
        const auto* e = s == nullptr ? nullptr : s->getChildByName ("State");
        return e == nullptr ? juce::String() : e->getStringAttribute ("preset");
    }
};

/** Each track's lane shows its waveform: its bars, in the waveform grey or the track's colour,
    cover a fair share of the lane. */
bool sixWaveforms (const juce::Image& image, const std::function<juce::Rectangle<int> (int)>& lane)
{
    for (int t = 0; t < 6; ++t)
    {
        const auto r = lane (t);
        const auto bars = KVTest::countColour (image, KVColours::waveform, r, 24)
                          + KVTest::countColour (image, KVColours::track[(size_t)t], r, 24);
        if (bars * 20 < r.getWidth() * r.getHeight())
            return false;
    }
    return true;
}

TEST_F (KVFirstSessionPlay, FirstStartPresetsDiceAndUndo)
{
    // 1. The first start: the default preset in the strip, its six loops in the grid.
    ASSERT_TRUE (openEditor());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1066, 800));
    EXPECT_EQ (loadedPreset(), KVGlobal::defaultPreset);
    const auto lane = [&] (int t) { return area (79.0f, 306.0f + 60.0f * (float)t, 908.0f, 59.0f); };
    EXPECT_TRUE (
        waitFor ([&] { return sixWaveforms (KVTest::grabHostWindow (*window, "session-1-first-start"), lane); }, 10000))
        << "six waveforms in the grid";

    // A first start follows the host, whose transport stands: space does nothing yet.
    EXPECT_EQ (attribute ("Playhead", "sync"), "1");
    input.click (ed (534.0f, 20.0f)); // the preset name: gives the editor the keyboard
    input.click (ed (534.0f, 20.0f)); // and closes the library page again
    audio->takePeak();
    input.type ({ XK_space });
    idle (300);
    EXPECT_EQ (audio->takePeak(), 0.0f) << "playing while the host stands";

    // So the musician switches SYNC off, and space plays.
    input.click (ed (392.0f, 20.0f));
    EXPECT_TRUE (waitFor ([&] { return attribute ("Playhead", "sync") == "0"; })) << "SYNC did not answer";
    input.type ({ XK_space });
    EXPECT_TRUE (waitFor ([&] { return audio->takePeak() > 0.01f; })) << "space did not start the sound";
    grab ("session-1-playing");

    // 2. The strip's next arrow loads the preset after the default one.
    const auto presets = KVDemoState::factoryPresets (bundle());
    int index = -1;
    for (int i = 0; i < presets.size(); ++i)
        if ("F" + presets[i].getFileNameWithoutExtension() == KVGlobal::defaultPreset)
            index = i;
    ASSERT_GE (index, 0);
    ASSERT_LT (index + 1, presets.size());
    input.click (ed (618.0f, 20.0f));
    const auto next = "F" + presets[index + 1].getFileNameWithoutExtension();
    EXPECT_TRUE (waitFor ([&] { return loadedPreset() == next; })) << loadedPreset();
    grab ("session-2-next-preset");

    // A preset double-clicked in the library page's list: row 0 is INIT, then the factory presets.
    input.click (ed (534.0f, 20.0f));
    idle (300);
    grab ("session-2-library");
    constexpr int row = 4;
    const auto chosen = "F" + presets[row - 1].getFileNameWithoutExtension();
    ASSERT_NE (chosen, next);
    const auto rowAt = ed (500.0f, 144.0f + 45.0f * row + 22.0f);
    input.click (rowAt);
    input.click (rowAt);
    EXPECT_TRUE (waitFor ([&] { return loadedPreset() == chosen; })) << loadedPreset();
    idle (500); // the page slides back
    grab ("session-2-chosen-preset");

    // Randomize All in the library page, then three undos: the dice step goes, the preset loads
    // are no undo steps, so the state before the dice comes back exactly.
    const auto before = stateText();
    input.click (ed (534.0f, 20.0f));
    idle (300);
    input.click (ed (881.0f, 118.0f));
    EXPECT_TRUE (waitFor ([&] { return stateText() != before; })) << "Randomize All did not answer";
    grab ("session-2-randomized");
    input.click (ed (534.0f, 20.0f));
    for (int i = 0; i < 3; ++i)
        input.click (ed (745.0f, 20.0f));
    EXPECT_TRUE (waitFor ([&] { return stateText() == before; })) << stateText();
    grab ("session-2-undone");
}
} // namespace

// Files dragged from other programs onto the built bundle's editor in its host's window. The
// drags find their target as GTK and Qt do: the host's top-level window, or the window its
// XdndProxy names, never the editor's own window inside it. One drag comes from a GTK program.
#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/editor/window/GtkHelper.h"
#include "tests/gui/editor/window/SessionFixture.h"
#include "tests/gui/editor/window/XDragSource.h"
#include "tools/hosting/KVDemoState.h"

#include <functional>

namespace
{
/** The middle of a track's row, in the editor's layout at 1066 x 800 (rows 60 high from 306). */
juce::Point<float> trackRow (int track)
{
    return { 533.0f, 336.0f + 60.0f * (float)track };
}

class KVDesktopDrop : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (!HasFatalFailure())
            ASSERT_TRUE (openEditor());
    }

    /** A point given in the editor's layout at 1066 x 800, on the screen at its current size. */
    juce::Point<int> ed (juce::Point<float> p) const
    {
        return at ((int)(p.x * (float)editor->getWidth() / 1066.0f), (int)(p.y * (float)editor->getHeight() / 800.0f));
    }
    /** The sample file of a track (0-5) as the plug-in's state names it. */
    juce::String sampleOf (int track) const
    {
        const auto s = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        return s == nullptr ? juce::String() : s->getStringAttribute ("s" + juce::String (track));
    }
    juce::StringArray samples() const
    {
        juce::StringArray all;
        for (int t = 0; t < 6; ++t)
            all.add (sampleOf (t));
        return all;
    }
    /** A second of a pure tone written as a WAV under the home's "Field Recordings". */
    juce::File tone (const juce::String& name, double hz = 441.0) const
    {
        const auto file = home.home().getChildFile ("Field Recordings").getChildFile (name);
        juce::AudioBuffer<float> b (2, (int)sampleRate);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (KVPluginHost::writeWav (b, sampleRate, file));
        return file;
    }
    /** The samples once every drop so far has been handled and every load it began has finished
        (a load finishes in the background) and reported. */
    juce::StringArray settledSamples()
    {
        KVTest::deliverDisplayEvents();
        waitForLoads();
        return samples();
    }
};

struct WindowSize
{
    int height;
    float scale;
};

void PrintTo (const WindowSize& size, std::ostream* out)
{
    *out << size.height << " high at scale " << size.scale;
}

class KVDesktopDropSized : public KVDesktopDrop, public ::testing::WithParamInterface<WindowSize>
{
};

TEST_P (KVDesktopDropSized, TheHostWindowNamesTheEditorsProxy)
{
    // The editor at the case's height and scale, as the host's window resizes it.
    if (GetParam().height != editor->getHeight())
        editor->setSize (GetParam().height * 4 / 3, GetParam().height);
    if (GetParam().scale != 1.0f)
        editor->setScaleFactor (GetParam().scale);
    ASSERT_TRUE (waitUntilFollowed());
    grab ("desktop-drop-sized-" + juce::String (GetParam().height) + "-" + juce::String (GetParam().scale));

    // What a toolkit's drag reads off the host's top-level window: a proxy that names itself.
    KVTest::XDragSource files;
    ASSERT_TRUE (files.isOpen());
    const auto loop = tone ("Take (1) 441.wav");
    const auto row = ed (trackRow (2));
    input.moveTo (row);
    ASSERT_TRUE (files.drop ({ loop.getFullPathName() }, row)) << "the drag found no target through the host";
    EXPECT_TRUE (waitFor ([&] { return sampleOf (2) == loop.getFullPathName(); })) << sampleOf (2);
}

INSTANTIATE_TEST_SUITE_P (Sizes, KVDesktopDropSized,
                          ::testing::Values (WindowSize{ 800, 1.0f }, WindowSize{ 600, 1.0f }, WindowSize{ 500, 2.0f }),
                          [] (const auto& info) {
                              return "H" + std::to_string (info.param.height) + "S"
                                     + std::to_string ((int)info.param.scale);
                          });

TEST_F (KVDesktopDrop, AGtkDragLandsOnTheTrackUnderThePointerWithItsHighlight)
{
    const auto loop = tone ("GTK Take (2) 441.wav");
    KVTest::GtkHelper source ("gtk_dnd.py", { "source", "1400", "1000", loop.getFullPathName() });
    ASSERT_TRUE (source.isRunning());
    ASSERT_TRUE (waitFor ([&] { return source.has ("ready"); }, source.startTimeoutMs)) << source.output();

    const auto row = ed (trackRow (2));
    const auto before = grab ("desktop-drop-before");
    const juce::Point<int> start{ 1430, 1030 };
    input.moveTo (start);
    input.press (1);
    for (int i = 1; i <= 16; ++i)
        input.moveTo (start + (row - start) * i / 16);

    // The row shows the drop's highlight while the drag waits over it.
    const auto scale = (float)editor->getHeight() / 800.0f;
    const juce::Rectangle<int> rowArea (0, (int)(426.0f * scale), editor->getWidth(), (int)(59.0f * scale));
    juce::Image over;
    const auto highlighted = waitFor (
        [&]
        {
            input.moveTo (row + juce::Point<int> (over.isValid() ? 2 : -2, 0));
            over = grab ("desktop-drop-over-track-3");
            return KVTest::changedShare (before, over, rowArea) > 0.5;
        },
        10000);
    input.release (1);
    EXPECT_TRUE (highlighted) << "no highlight on track 3";
    EXPECT_TRUE (waitFor ([&] { return sampleOf (2) == loop.getFullPathName(); })) << sampleOf (2);
    EXPECT_TRUE (waitFor ([&] { return source.has ("end.json"); }));
    EXPECT_TRUE (source.json ("end.json")["failed"].isVoid()) << juce::JSON::toString (source.json ("end.json"));
}

TEST_F (KVDesktopDrop, SeveralFilesGoToConsecutiveTracksAndAFolderLoadsOneOfItsFiles)
{
    KVTest::XDragSource drag;
    ASSERT_TRUE (drag.isOpen());
    const juce::StringArray three{ tone ("a 1.wav", 300.0).getFullPathName(), tone ("b 2.wav", 400.0).getFullPathName(),
                                   tone ("c 3.wav", 500.0).getFullPathName() };
    input.moveTo (ed (trackRow (4)));
    ASSERT_TRUE (drag.drop (three, ed (trackRow (4))));
    // Track 5 on, wrapping round to the first.
    EXPECT_TRUE (
        waitFor ([&] { return sampleOf (4) == three[0] && sampleOf (5) == three[1] && sampleOf (0) == three[2]; }))
        << samples().joinIntoString ("\n");

    const auto folder = home.home().getChildFile ("Field Recordings");
    input.moveTo (ed (trackRow (1)));
    ASSERT_TRUE (drag.drop ({ folder.getFullPathName() }, ed (trackRow (1))));
    EXPECT_TRUE (waitFor ([&] { return juce::File (sampleOf (1)).getParentDirectory() == folder; })) << sampleOf (1);
}

TEST_F (KVDesktopDrop, TheHeaderAndTheGridAboveTheRowsLoadNothing)
{
    KVTest::XDragSource drag;
    ASSERT_TRUE (drag.isOpen());
    const auto before = settledSamples();
    const auto loop = tone ("Elsewhere 441.wav");
    // The header takes no drop at all; the grid's bar above the rows takes it and loads nothing.
    const auto header = ed ({ 534.0f, 20.0f }), aboveRows = ed ({ 533.0f, 267.0f });
    input.moveTo (header);
    EXPECT_FALSE (drag.drop ({ loop.getFullPathName() }, header));
    input.moveTo (aboveRows);
    drag.drop ({ loop.getFullPathName() }, aboveRows);
    EXPECT_EQ (settledSamples().joinIntoString ("\n"), before.joinIntoString ("\n"));
}

struct BadDrop
{
    const char* name;
    /** The dropped URI, made from the home folder. */
    std::function<juce::String (const juce::File&)> uri;
};

void PrintTo (const BadDrop& drop, std::ostream* out)
{
    *out << drop.name;
}

class KVDesktopBadDrop : public KVDesktopDrop, public ::testing::WithParamInterface<BadDrop>
{
};

TEST_P (KVDesktopBadDrop, ChangesNothingAndSaysSo)
{
    KVTest::XDragSource drag;
    ASSERT_TRUE (drag.isOpen());
    const auto before = settledSamples();
    const auto uri = GetParam().uri (home.home());
    const auto row = ed (trackRow (2));
    const auto shown = grab ("bad-drop-before");
    input.moveTo (row);
    drag.dropUris ({ uri }, row);

    // A message covers the middle of the editor; the tracks keep their samples.
    const juce::Rectangle<int> middle{ editor->getWidth() / 4, editor->getHeight() / 3, editor->getWidth() / 2,
                                       editor->getHeight() / 3 };
    EXPECT_TRUE (waitFor ([&] { return KVTest::changedShare (shown, grab ("bad-drop-message"), middle) > 0.2; }))
        << "no message for " << uri;
    EXPECT_EQ (settledSamples().joinIntoString ("\n"), before.joinIntoString ("\n")) << uri;
}

const BadDrop badDrops[] = {
    { "NotAudio",
      [] (const juce::File& home)
      {
          const auto f = home.getChildFile ("notes (1).txt");
          f.replaceWithText ("not audio");
          return juce::URL (f).toString (false);
      } },
    { "DamagedWav",
      [] (const juce::File& home)
      {
          const auto f = home.getChildFile ("damaged.wav");
          f.replaceWithText ("RIFF, then no WAVE chunk at all");
          return juce::URL (f).toString (false);
      } },
    { "VanishedFile",
      [] (const juce::File& home) { return juce::URL (home.getChildFile ("gone 1.wav")).toString (false); } },
    { "BadEscape", [] (const juce::File& home) { return "file://" + home.getFullPathName() + "/loop%zz.wav"; } },
    { "NotLocal", [] (const juce::File&) { return juce::String ("http://example.org/loop.wav"); } },
};

INSTANTIATE_TEST_SUITE_P (Drops, KVDesktopBadDrop, ::testing::ValuesIn (badDrops),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

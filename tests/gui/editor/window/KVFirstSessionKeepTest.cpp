// A musician's first session, the second half: what they keep. A preset saved, renamed, tagged and
// favoured that a restarted host still finds; a controller learnt onto the dice; the loop exported
// and dragged out; the window's height across closing and reopening. Real pointer and keys on the
// virtual display; results read back from the plug-in's state, its audio and its files.
#include "gui/library/KVPresetComponent.h"
#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/editor/window/EditorLayoutTwin.h"
#include "tests/gui/editor/window/GtkHelper.h"
#include "tests/gui/editor/window/SessionFixture.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/PluginLoads.h"
#include "tools/hosting/KVDemoState.h"
#include <utility>

#include <X11/keysym.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <tuple>

namespace
{
/** The slower steps (a preset kept over a reload, the loop exported and rendered again) run when
    this is set; CI runs the short form. */
bool fullSession()
{
    return juce::SystemStats::getEnvironmentVariable ("TAVORIN_FULL_SESSION", {}).isNotEmpty();
}

/** True for a test of the full session only (a name, or a filter that names only such tests). */
bool isFullSessionOnly (const juce::String& name)
{
    const auto test = name.fromFirstOccurrenceOf (".", false, false);
    return test.startsWith ("ASaved") || test.startsWith ("TheLoopExported");
}

/** A step that does not run now: the full session's, without TAVORIN_FULL_SESSION. */
bool skipped (const juce::String& name)
{
    return isFullSessionOnly (name) && !fullSession();
}

/** p percent of x, as the editor's layout computes it. */
int percent (float x, float p)
{
    return juce::jmax (0, (int)((double)(x * p) / 100.0));
}

class KVFirstSessionKeep : public SessionFixture
{
protected:
    // The twin holds the runner's storage, so it is built before the fixture moves HOME.
    static void SetUpTestSuite()
    {
        // A run of one skipped step (as CTest starts each test) need not wait for the storage.
        if (!skipped (juce::String (GTEST_FLAG_GET (filter))))
            layout = std::make_unique<KVTest::EditorLayoutTwin>();
    }
    static void TearDownTestSuite() { layout.reset(); }

    void SetUp() override
    {
        if (skipped (juce::String ("KVFirstSessionKeep.")
                     + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
            GTEST_SKIP() << "a step of the full session: TAVORIN_FULL_SESSION=1";
        SessionFixture::SetUp();
    }

    /** The twin laid out at the hosted editor's current size. */
    KVTest::EditorLayoutTwin& twin()
    {
        layout->setSize ({ editor->getWidth(), editor->getHeight() });
        return *layout;
    }
    /** Clicks the twin's control `c` in the hosted window. */
    void clickOn (juce::Component& c, juce::Point<int> offset = {})
    {
        const auto p = layout->centreOf (c, offset);
        input.click (at (p.x, p.y));
    }

    /** Clicks `toggle` (a page's button in the twin) once; true when the page then shows over the
        grid in a grab named `name`. */
    bool openPage (juce::Button& toggle, const juce::String& name);
    /** Drags the editor's resize corner (the bottom-right triangle) by `by` with the pointer, which
        comes from outside the window as a hand does: an embedded editor learns where its window
        now is when the pointer enters it, not when a button goes down. */
    void dragCorner (juce::Point<int> by)
    {
        input.moveTo ({ 1590, 1190 });
        // The window manager may still be framing a window that just opened: aim once it has.
        EXPECT_TRUE (waitUntilFollowed()) << "the window manager never framed the window";
        const auto corner = at (editor->getWidth() - 3, editor->getHeight() - 3);
        input.drag (corner, corner + by, 16);
    }
    /** Waits until the host window has followed the editor's size and the display settled, so
        that a grab never meets a window in the middle of a resize. */
    void settleWindow() { EXPECT_TRUE (waitUntilFollowed()) << "the window never followed the editor's size"; }

    std::unique_ptr<juce::XmlElement> ownState() const
    {
        return KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
    }
    /** The text of the state's child `tag` (attributes and content), empty when missing. */
    juce::String partOfState (const juce::String& tag) const
    {
        const auto state = ownState();
        const auto* part = state != nullptr ? state->getChildByName (tag) : nullptr;
        return part != nullptr ? part->toString() : juce::String();
    }
    int savedHeight() const
    {
        const auto state = ownState();
        const auto* s = state != nullptr ? state->getChildByName ("State") : nullptr;
        return s != nullptr ? s->getIntAttribute ("editor-h", -1) : -1;
    }
    juce::String learntMapping() const
    {
        const auto state = ownState();
        const auto* s = state != nullptr ? state->getChildByName ("State") : nullptr;
        const auto* midi = s != nullptr ? s->getChildByName ("Midi") : nullptr;
        return midi != nullptr ? midi->getStringAttribute ("map") : juce::String();
    }

    inline static std::unique_ptr<KVTest::EditorLayoutTwin> layout;
};

bool KVFirstSessionKeep::openPage (juce::Button& toggle, const juce::String& name)
{
    const auto grid = grab (name + "-before");
    clickOn (toggle);
    const auto area = layout->boundsOf (layout->get().getGridPanel());
    return waitFor ([&] { return KVTest::changedShare (grid, grab (name), area) > 0.2; });
}

TEST_F (KVFirstSessionKeep, ALearntControllerDicesThePattern)
{
    ASSERT_TRUE (openEditor());
    auto& t = twin();
    const auto unmapped = learntMapping();

    clickOn (t.get().getHeader().getMidiButton());
    clickOn (*t.get().getControlPanel().diceButton);
    grab ("session-6-learning-the-dice");

    audio->sendMidi (juce::MidiMessage::controllerEvent (1, 21, 127));
    ASSERT_TRUE (waitFor ([&] { return learntMapping() != unmapped; })) << "the dice box learnt nothing";
    grab ("session-6-dice-on-cc21");

    // Hiding the overlay ends learning; the controller then dices. A press and its release reach
    // the plug-in in blocks of their own (VST3 hands a block's controller moves over as one value
    // each, the last one), as a person's hand on a controller does.
    clickOn (t.get().getHeader().getMidiButton());
    const auto pattern = partOfState ("Sequencer");
    audio->sendMidi (juce::MidiMessage::controllerEvent (1, 21, 127));
    EXPECT_TRUE (waitFor ([&] { return partOfState ("Sequencer") != pattern; })) << "controller 21 did not dice";
    audio->sendMidi (juce::MidiMessage::controllerEvent (1, 21, 0));
    grab ("session-6-diced-by-cc21");

    // The mapping is kept for the next start in the defaults file, written when learning ended.
    const auto defaults = home.home().findChildFiles (juce::File::findFiles, true, "defaults.kvx");
    ASSERT_EQ (defaults.size(), 1);
    const auto document = juce::XmlDocument::parse (defaults[0]);
    ASSERT_NE (document, nullptr);
    const auto* midi = document->getChildByName ("Midi");
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getStringAttribute ("map"), learntMapping());
}

using PresetRow = KVPresetList::PresetItem::PresetComponent;

/** The row component of preset `id` in `list`, or null while it is not on screen. */
PresetRow* rowOf (KVPresetList& list, const juce::String& id)
{
    for (int i = 0; auto* item = list.getRow (i); ++i)
        if (item->getUniqueName() == id)
            if (auto* wrapper = list.getItemComponent (item))
                for (auto* child : wrapper->getChildren())
                    if (auto* row = dynamic_cast<PresetRow*> (child))
                        return row;
    return nullptr;
}

/** The user preset file `name` under `home`, wherever the plug-in keeps its folders. */
juce::File userPreset (const juce::File& home, const juce::String& name)
{
    for (const auto& f : home.findChildFiles (juce::File::findFiles, true, name + ".kvq"))
        if (f.getParentDirectory().getFileName() == "User")
            return f;
    return {};
}

/** True when the preset library file under `home` holds `id` among its favourites. */
bool isFavourite (const juce::File& home, const juce::String& id)
{
    for (const auto& f : home.findChildFiles (juce::File::findFiles, true, "library.kvx"))
        if (f.loadFileAsString().contains (id))
            return true;
    return false;
}

TEST_F (KVFirstSessionKeep, ASavedRenamedTaggedFavouredPresetIsThereAfterARestart)
{
    ASSERT_TRUE (openEditor());
    auto& t = twin();
    auto& library = t.get().getLibraryPanel();
    const auto mirror = [] (juce::Button& b)
    {
        b.triggerClick();
        KVTest::flushMessages();
    };

    // Save in the preset strip opens the save panel; the name is typed over the offered one.
    clickOn (t.get().getHeader().getSaveButton());
    mirror (t.get().getHeader().getSaveButton());
    clickOn (library.getSavePresetPanel().getNameEditor());
    input.type ({ XK_Control_L, XK_a });
    input.typeText ("Zebu Loop");
    const auto naming = grab ("session-5-naming");
    const auto panel = layout->boundsOf (library.getSavePresetPanel());
    input.type ({ XK_Return });
    ASSERT_TRUE (waitFor ([&] { return userPreset (home.home(), "Zebu Loop").existsAsFile(); }))
        << "SAVE wrote no user preset";
    EXPECT_TRUE (waitUntilStill (naming, panel)) << "the save panel never came to rest";
    grab ("session-5-saved");

    // The twin keeps a user preset too, so that its list lays out a user row where the search
    // below leaves the saved one.
    library.getSavePresetPanel().getNameEditor().setText ("Zebu Loop");
    mirror (library.getSavePresetPanel().getSaveButton());
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([] { return !juce::Desktop::getInstance().getAnimator().isAnimating(); }))
        << "the twin's save panel never slid back";

    // The preset name opens the library; the search keeps the one row.
    clickOn (t.get().getHeader().getPresetButton());
    mirror (t.get().getHeader().getPresetButton());
    clickOn (library.getSearchBox().getEditor());
    const auto unsearched = look();
    input.typeText ("Zebu");
    library.getSearchBox().getEditor().setText ("Zebu", true);
    KVTest::flushMessages();
    auto* row = rowOf (library.getPresetList(), "UZebu Loop");
    ASSERT_NE (row, nullptr) << "the twin lists no row to aim at";
    EXPECT_TRUE (waitUntilStill (unsearched, layout->boundsOf (library.getPresetList())))
        << "the search's list never came to rest";
    grab ("session-5-found");

    // Rename through the row's pencil.
    clickOn (*row->editButton);
    input.type ({ XK_Control_L, XK_a });
    input.typeText ("Zebu Night");
    grab ("session-5-renaming");
    input.type ({ XK_Return });
    ASSERT_TRUE (waitFor ([&] { return userPreset (home.home(), "Zebu Night").existsAsFile(); })) << "no rename";
    EXPECT_FALSE (userPreset (home.home(), "Zebu Loop").existsAsFile());

    // Tag: the open row's first genre combo, its menu answered from the keyboard.
    const auto closed = look();
    clickOn (*row->arrowButton);
    mirror (*row->arrowButton);
    EXPECT_TRUE (waitUntilStill (closed, layout->boundsOf (library.getPresetList())))
        << "the row never finished opening"; // 8 steps of the editor's clock
    const auto twinOpen = [&]
    {
        for (int i = 0; auto* item = library.getPresetList().getRow (i); ++i)
            if (item->currentHeight != item->targetHeight)
                return false;
        return true;
    };
    EXPECT_TRUE (KVTest::runMessageLoopUntil (twinOpen)) << "the twin's row never finished opening";
    row = rowOf (library.getPresetList(), "UZebu Loop");
    ASSERT_NE (row, nullptr);
    const auto tagOf = [&]
    {
        const auto document = juce::XmlDocument::parse (userPreset (home.home(), "Zebu Night"));
        return document != nullptr ? document->getIntAttribute ("t0", -1) : -1;
    };
    const auto untagged = tagOf();
    clickOn (*row->tagBoxes[0]);
    grab ("session-5-tag-menu");
    input.type ({ XK_Down });
    input.type ({ XK_Down });
    input.type ({ XK_Return });
    ASSERT_TRUE (waitFor ([&] { return tagOf() != untagged; })) << "the genre tag was not stored";
    const auto tag = tagOf();

    // Favourite: the heart.
    clickOn (*row->loveButton);
    ASSERT_TRUE (waitFor ([&] { return isFavourite (home.home(), "UZebu Night"); })) << "not a favourite";
    grab ("session-5-kept");

    // The host quits, saving its project, and starts again in the same home. (Run as a new process
    // of this executable, the plug-in's first window call waited forever on the display server
    // while this process held it; so the bundle is unloaded and loaded again instead, and the new
    // instance reads its library from disk as a restarted host's does.)
    const auto project = KVPluginHost::getOwnState (*plugin);
    const auto nameAt = t.centreOf (t.get().getHeader().getPresetButton());
    stopHost();
    ASSERT_TRUE (startHost());
    KVPluginHost::setOwnState (*plugin, project);
    const auto state = ownState();
    ASSERT_NE (state, nullptr);
    ASSERT_NE (state->getChildByName ("State"), nullptr);
    EXPECT_EQ (state->getChildByName ("State")->getStringAttribute ("preset"), "UZebu Night");

    // The preset name opens the library on the renamed preset, favoured and tagged (looked at).
    ASSERT_TRUE (openEditor());
    input.click (at (nameAt.x, nameAt.y));
    grab ("session-5-after-restart");
    EXPECT_TRUE (userPreset (home.home(), "Zebu Night").existsAsFile());
    EXPECT_EQ (tagOf(), tag);
    EXPECT_TRUE (isFavourite (home.home(), "UZebu Night"));
}

/** Every file in the sample library's "Exported Loops" folder, the hidden temporary a render
    writes into included. */
juce::Array<juce::File> exportFolderFiles (const juce::File& home)
{
    juce::Array<juce::File> files;
    for (const auto& f : home.findChildFiles (juce::File::findFiles, true))
        if (f.getParentDirectory().getFileName() == "Exported Loops")
            files.add (f);
    return files;
}

/** The finished exports: the WAV files of "Exported Loops". */
juce::Array<juce::File> exportedLoops (const juce::File& home)
{
    juce::Array<juce::File> loops;
    for (const auto& f : exportFolderFiles (home))
        if (f.hasFileExtension ("wav") && !f.getFileName().startsWithChar ('.'))
            loops.add (f);
    return loops;
}

/** The main output of `state` rendered by a second instance of the bundle, following a host at
    `tempo` from the loop's start in blocks of the export's size; empty when its samples never
    sounded. */
juce::AudioBuffer<float> renderOffline (const juce::MemoryBlock& state, double tempo, int numSamples)
{
    auto document = KVDemoState::fromBlob (state);
    if (document == nullptr || document->getChildByName ("Playhead") == nullptr)
        return {};
    document->getChildByName ("Playhead")->setAttribute ("sync", 1);

    constexpr int exportBlock = 4096;
    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), 48000.0, exportBlock, error);
    if (plugin == nullptr)
        return {};
    KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*document));
    KVPluginHost::RenderOptions options;
    options.sampleRate = 48000.0;
    options.blockSize = exportBlock;
    options.tempo = tempo;
    options.seconds = numSamples / options.sampleRate;

    // The samples load in the background: the render starts once they have.
    plugin->prepareToPlay (options.sampleRate, options.blockSize);
    KVTest::waitForPluginLoads (*plugin);
    auto main = std::move (KVPluginHost::render (*plugin, options).buses[0]);
    if (main.getMagnitude (0, numSamples) <= 0.01f)
        return {};
    return main;
}

TEST_F (KVFirstSessionKeep, TheLoopExportedAndDraggedOutEqualsAnOfflineRender)
{
    ASSERT_TRUE (openEditor());
    auto& t = twin();
    ASSERT_TRUE (openPage (*t.get().getControlPanel().exportButton, "session-7-export-page"));

    // A GTK window takes the drop, as a file manager or a DAW built with GTK does.
    const juce::Rectangle<int> targetArea{ 1150, 200, 400, 300 };
    KVTest::GtkHelper target ("gtk_dnd.py", { "target", "1150", "200", "400", "300" });
    ASSERT_TRUE (target.isRunning());
    ASSERT_TRUE (waitFor ([&] { return target.has ("ready"); }, target.startTimeoutMs)) << target.output();
    const auto state = KVPluginHost::getOwnState (*plugin);

    // Press and hold the loop's row: it renders, then the file leaves with the pointer. The row
    // answers once the first preset's samples have loaded.
    const auto row = at (t.centreOf (t.get().getExportPanel().getAudioRow (0)).x,
                         t.centreOf (t.get().getExportPanel().getAudioRow (0)).y);
    waitForLoads();
    input.moveTo (row);
    input.press (1);
    ASSERT_TRUE (waitFor ([&] { return !exportFolderFiles (home.home()).isEmpty(); }))
        << "the loop's row never started a render";
    ASSERT_TRUE (waitFor ([&] { return exportedLoops (home.home()).size() == 1; }, 30000));
    // The drag starts once the finished file is handed over; the pointer moves over the target
    // until the target has been asked where the drag is (and welcomed it), then lets go.
    const auto drop = targetArea.getCentre();
    for (int i = 1; i <= 8; ++i)
        input.moveTo (row + (drop - row) * i / 8);
    int wiggle = 0;
    ASSERT_TRUE (waitFor (
        [&]
        {
            input.moveTo (drop + juce::Point<int> (++wiggle % 2 == 0 ? 4 : -4, 0));
            return target.has ("over");
        }))
        << "no drag reached the GTK window";
    // The target's welcome has gone out before it said "over": handed to the editor, the release
    // drops.
    KVTest::deliverDisplayEvents();
    input.release (1);
    ASSERT_TRUE (waitFor ([&] { return target.has ("drop.json"); })) << "nothing was dropped on the GTK window";
    grab ("session-7-dragged-out");

    // The list as it travelled: one percent-encoded URI with an empty host, its line ending in
    // CRLF; GLib reads it back as the exported file, whose name has a space and brackets.
    const auto report = target.json ("drop.json");
    juce::MemoryOutputStream raw;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (raw, report["raw"].toString()));
    const auto list = raw.toString();
    EXPECT_TRUE (list.startsWith ("file:///") && list.endsWith ("\r\n")) << list;
    EXPECT_FALSE (list.trimEnd().containsAnyOf (" ()\r\n")) << list;
    const auto loop = exportedLoops (home.home())[0];
    EXPECT_TRUE (loop.getFileName().containsChar (' ') && loop.getFileName().containsChar ('(')) << loop.getFileName();
    ASSERT_EQ (report["files"].size(), 1) << list;
    const juce::Array<juce::File> dropped{ juce::File (report["files"][0].toString()) };
    EXPECT_EQ (dropped[0], loop) << list;

    // Read back independently of the plug-in: a 24-bit stereo WAV at the host's rate.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (dropped[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, sampleRate);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    ASSERT_EQ (reader->numChannels, 2u);
    const auto frames = (int)reader->lengthInSamples;
    juce::AudioBuffer<float> file (2, frames);
    ASSERT_TRUE (reader->read (&file, 0, frames, 0, true, true));

    const auto offline = renderOffline (state, tempo, frames);
    ASSERT_EQ (offline.getNumSamples(), frames) << "the offline render stayed silent";
    EXPECT_GT (file.getMagnitude (0, frames), 0.05f);

    // What plays, sample for sample, within two 24-bit steps (the writer rounds, and scales by one
    // step less than the reader divides by): the live render's start fade (16 samples) aside, and
    // the export's end fade, which is the live audio times 1, 31/32 ... 1/32.
    constexpr float tolerance = 2.0f / 8388608.0f;
    constexpr int startFade = 16, endFade = 32;
    for (int c = 0; c < 2; ++c)
    {
        float worst = 0.0f;
        int at = -1;
        for (int i = startFade; i < frames; ++i)
        {
            const auto fade = i < frames - endFade ? 1.0f : 1.0f - (float)(i - (frames - endFade)) / endFade;
            const auto difference =
                std::abs (file.getSample (c, i) - juce::jlimit (-1.0f, 1.0f, offline.getSample (c, i)) * fade);
            if (difference > worst)
                std::tie (worst, at) = std::make_pair (difference, i);
        }
        EXPECT_LE (worst, tolerance) << "channel " << c << ", at sample " << at << " of " << frames;
    }
}

TEST_F (KVFirstSessionKeep, TheHeightComesBackAndTheWindowReopensOnTheGrid)
{
    ASSERT_TRUE (openEditor());
    ASSERT_EQ (editor->getHeight(), 800);

    // The corner dragged up and left, more to the left: the editor keeps 4:3 at the height dragged
    // to, and the host's window follows it.
    dragCorner ({ -300, -200 });
    ASSERT_TRUE (waitFor ([&] { return editor->getHeight() == 600; })) << editor->getHeight();
    settleWindow();
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (savedHeight(), 600);
    const auto grid = grab ("session-8-600");

    // A page open when the window closes is not open when it comes back.
    ASSERT_TRUE (openPage (*twin().get().getControlPanel().mixerButton, "session-8-600-mixer"));
    const auto gridArea = twin().boundsOf (twin().get().getGridPanel());

    // Reopened where the grown window will stay on the screen, to be grabbed.
    closeEditor();
    ASSERT_TRUE (openEditor ({ 0, 0 }));
    settleWindow();
    EXPECT_EQ (editor->getHeight(), 600);
    const auto reopened = grab ("session-8-600-reopened");
    EXPECT_LT (KVTest::changedShare (grid, reopened, gridArea), 0.02);

    // Dragged down toward 1200 high: the editor stops at 95 % of the monitor's height.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto expected = juce::jmin (1200, percent ((float)display->userArea.getHeight(), 95.0f));
    dragCorner ({ 500, 1200 - 600 - 40 });
    ASSERT_TRUE (waitFor ([&] { return editor->getHeight() == expected; })) << editor->getHeight();
    settleWindow();
    EXPECT_EQ (editor->getWidth(), juce::roundToInt (expected * 4.0 / 3.0));
    EXPECT_EQ (savedHeight(), expected);
    grab ("session-8-1200");

    closeEditor();
    ASSERT_TRUE (openEditor ({ 0, 0 }));
    settleWindow();
    EXPECT_EQ (editor->getHeight(), expected);
    grab ("session-8-1200-reopened");
}
} // namespace

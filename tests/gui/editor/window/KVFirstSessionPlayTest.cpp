// A musician's first session through the built bundle in a real window, the first half: the first
// start, presets, the dice over all samples with undo, a file dropped from outside, and edits on
// the grid, each read back through the plug-in's state and its rendered audio.
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"
#include "tests/gui/editor/window/SessionFixture.h"
#include "tests/gui/editor/window/XDragSource.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/PluginLoads.h"
#include "tools/hosting/KVDemoState.h"

#include <X11/keysym.h>

namespace
{
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

/** The long form of the session runs every check after every step. */
bool fullSession()
{
    return juce::SystemStats::getEnvironmentVariable ("TAVORIN_FULL_SESSION", {}).isNotEmpty();
}

float rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        sum += juce::square ((double)b.getRMSLevel (c, 0, b.getNumSamples()));
    return (float)std::sqrt (sum / juce::jmax (1, b.getNumChannels()));
}

/** How far two renders differ, relative to the first one's level. */
float difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> d (a);
    for (int c = 0; c < d.getNumChannels(); ++c)
        d.addFrom (c, 0, b, c, 0, juce::jmin (a.getNumSamples(), b.getNumSamples()), -1.0f);
    return rms (d) / juce::jmax (1.0e-9f, rms (a));
}

/** The share of the sounding windows' energy (left channel, 100 ms windows) that lies at `hz`:
    near 1 for a pure tone at that pitch, gated or not. */
float toneShare (const juce::AudioBuffer<float>& b, double rate, double hz)
{
    const int n = (int)(rate / 10.0);
    double share = 0.0;
    int windows = 0;
    for (int start = 0; start + n <= b.getNumSamples(); start += n)
    {
        const auto* x = b.getReadPointer (0, start);
        double energy = 0.0, re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * hz * i / rate;
            energy += (double)x[i] * x[i];
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }
        if (energy / n < 1.0e-6)
            continue;
        share += 2.0 * (re * re + im * im) / ((double)n * energy);
        ++windows;
    }
    return windows == 0 ? 0.0f : (float)(share / windows);
}

/** A cell of the pattern record: per step, per track, the cell and its lock. */
bool cell (const juce::XmlElement& state, int step, int track)
{
    juce::MemoryBlock record;
    const auto* e = state.getChildByName ("Sequencer");
    if (e == nullptr || !record.fromBase64Encoding (e->getAllSubText().trim()) || record.getSize() < 192)
        return false;
    return record[(size_t)(2 * (6 * step + track))] != 0;
}

/** The reverse flag of a slice in a track's map record (a 13-byte head, then five bytes a slice). */
bool reversed (const juce::XmlElement& state, int track, int slice)
{
    juce::MemoryBlock record;
    const auto* tracks = state.getChildByName ("Tracks");
    const auto* e = tracks == nullptr ? nullptr : tracks->getChildElement (track);
    if (e == nullptr || !record.fromBase64Encoding (e->getAllSubText().trim()))
        return false;
    const auto at = (size_t)(13 + 5 * slice + 1);
    return at < record.getSize() && record[at] != 0;
}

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

/** Where the musician aims, in the editor's layout at 1066 x 800: the header's top 41 rows, the
    control panel from 42 (unit switch cells 171 wide from x 1, y 169 to 196), the grid from 246
    (track rows 60 high from 306, lanes from x 79, 908 wide: steps of 56.75, the range bar at y 282
    to 305), the library page from 42 (preset rows 45 high from 144). */
namespace aim
{
    constexpr juce::Point<float> sync{ 392.0f, 20.0f }, presetName{ 534.0f, 20.0f }, nextPreset{ 618.0f, 20.0f },
        undo{ 745.0f, 20.0f }, randomizeAll{ 881.0f, 118.0f }, samplesHeader{ 165.0f, 772.0f },
        reverseCell{ 428.0f, 182.0f }, rangeEnd{ 982.0f, 293.0f }, rangeMiddle{ 533.0f, 293.0f };
    constexpr float laneX = 79.0f, laneWidth = 908.0f, stepWidth = laneWidth / 16.0f;

    /** The middle of a track's row at a step. */
    constexpr juce::Point<float> cell (int track, float step)
    {
        return { laneX + stepWidth * (step + 0.5f), 336.0f + 60.0f * (float)track };
    }
    /** The middle of a row of the library page's preset list. */
    constexpr juce::Point<float> presetRow (int row)
    {
        return { 500.0f, 144.0f + 45.0f * (float)row + 22.0f };
    }
} // namespace aim

/** The session at one editor height: the default 800 always, 600 in the full form. Message thread. */
class KVFirstSessionPlay : public SessionFixture, public ::testing::WithParamInterface<int>
{
protected:
    /** A point given in the editor's layout at 1066 x 800, on the screen at its current size. */
    juce::Point<int> ed (juce::Point<float> p) const
    {
        return at ((int)(p.x * (float)editor->getWidth() / 1066.0f), (int)(p.y * (float)editor->getHeight() / 800.0f));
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
    /** An attribute of the state's element (of its root for ""). */
    juce::String attribute (const char* element, const char* name)
    {
        const auto s = state();
        const auto* e = s == nullptr || *element == 0 ? s.get() : s->getChildByName (element);
        return e == nullptr ? juce::String() : e->getStringAttribute (name);
    }
    /** The state played through a second instance of the bundle, synchronised to a host that
        plays two bars at 110 beats per minute from the start: every bus, the main one first. */
    std::vector<juce::AudioBuffer<float>> renderOffline (const juce::XmlElement& played)
    {
        if (offline == nullptr)
        {
            juce::String error;
            offline = KVPluginHost::load (bundle(), sampleRate, blockSize, error);
            EXPECT_NE (offline, nullptr) << error;
            if (offline == nullptr)
                return {};
        }
        juce::XmlElement copy (played);
        if (auto* playhead = copy.getChildByName ("Playhead"))
            playhead->setAttribute ("sync", 1);
        KVPluginHost::setOwnState (*offline, KVDemoState::toBlob (copy));
        offline->prepareToPlay (sampleRate, blockSize);
        KVTest::waitForPluginLoads (*offline); // its samples load in the background
        KVPluginHost::RenderOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.tempo = 110.0;
        options.seconds = 2.0 * 240.0 / options.tempo;
        return KVPluginHost::render (*offline, options).buses;
    }
    void SetUp() override
    {
        if (GetParam() != 800 && !fullSession())
            GTEST_SKIP() << "the full session only (TAVORIN_FULL_SESSION=1)";
        SessionFixture::SetUp();
    }
    void TearDown() override
    {
        offline.reset();
        SessionFixture::TearDown();
    }

    /** The first start in a window of the case's height: the default preset's six loops shown. */
    void showFirstStart()
    {
        const auto height = GetParam();
        ASSERT_TRUE (openEditor());
        if (height != editor->getHeight())
        {
            editor->setSize (height * 4 / 3, height); // as the host's window resizes it
            ASSERT_TRUE (waitUntilFollowed());
        }
        ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, height * 4 / 3, height));
        // The bundle stays loaded and keeps the folders of the home it was first loaded in for the
        // whole process: ctest runs each test in a process of its own.
        ASSERT_EQ (loadedPreset(), KVGlobal::defaultPreset)
            << "not a first start: run each session test in a process of its own";
        const auto lane = [&] (int t) { return area (aim::laneX, 306.0f + 60.0f * (float)t, aim::laneWidth, 59.0f); };
        EXPECT_TRUE (
            waitFor ([&] { return sixWaveforms (KVTest::grabHostWindow (*window, shotName ("1-first-start")), lane); }))
            << "six waveforms in the grid";
    }

    /** SYNC off, then space: the plug-in's own transport plays. */
    void playWithoutSync()
    {
        input.click (ed (aim::sync));
        ASSERT_TRUE (waitFor ([&] { return attribute ("Playhead", "sync") == "0"; })) << "SYNC did not answer";
        input.type ({ XK_space });
        ASSERT_TRUE (waitFor ([&] { return audio->takePeak() > 0.01f; })) << "space did not start the sound";
    }

    /** Snapshots of the session carry the step and, below the default height, the height. */
    juce::String shotName (const char* step) const
    {
        return juce::String ("session-") + step + (GetParam() == 800 ? "" : "-" + juce::String (GetParam()));
    }
    juce::Image shot (const char* step) { return grab (shotName (step)); }
    /** Where the library page shows, below the header. */
    juce::Rectangle<int> pageArea() const { return area (0.0f, 42.0f, 1066.0f, 758.0f); }
    /** The control panel, which shows nothing that moves while the transport plays: still once the
        library page has slid away. */
    juce::Rectangle<int> panelArea() const { return area (0.0f, 42.0f, 1066.0f, 200.0f); }

    std::unique_ptr<juce::AudioPluginInstance> offline;

    juce::String loadedPreset()
    {
        const auto s = state();
        const auto* e = s == nullptr ? nullptr : s->getChildByName ("State");
        return e == nullptr ? juce::String() : e->getStringAttribute ("preset");
    }
};

TEST_P (KVFirstSessionPlay, FirstStartPresetsDiceAndUndo)
{
    // 1. The first start: the default preset in the strip, its six loops in the grid.
    showFirstStart();
    if (HasFatalFailure())
        return;

    // A first start follows the host, whose transport stands: space does nothing yet.
    EXPECT_EQ (attribute ("Playhead", "sync"), "1");
    input.click (ed (aim::presetName)); // the preset name: gives the editor the keyboard
    input.click (ed (aim::presetName)); // and closes the library page again
    audio->takePeak();
    input.type ({ XK_space }); // handled on return: a start would sound from the next block
    const auto typed = audio->blocks.load();
    ASSERT_TRUE (waitFor ([&] { return audio->blocks.load() >= typed + 4; }));
    EXPECT_EQ (audio->takePeak(), 0.0f) << "playing while the host stands";

    // So the musician switches SYNC off, and space plays.
    playWithoutSync();
    if (HasFatalFailure())
        return;
    shot ("1-playing");

    // 2. The strip's next arrow loads the preset after the default one.
    const auto presets = KVDemoState::factoryPresets (bundle());
    int index = -1;
    for (int i = 0; i < presets.size(); ++i)
        if ("F" + presets[i].getFileNameWithoutExtension() == KVGlobal::defaultPreset)
            index = i;
    ASSERT_GE (index, 0);
    ASSERT_LT (index + 1, presets.size());
    input.click (ed (aim::nextPreset));
    const auto next = "F" + presets[index + 1].getFileNameWithoutExtension();
    EXPECT_TRUE (waitFor ([&] { return loadedPreset() == next; })) << loadedPreset();
    shot ("2-next-preset");

    // A preset double-clicked in the library page's list: row 0 is INIT, then the factory presets.
    auto from = look();
    input.click (ed (aim::presetName));
    EXPECT_TRUE (waitUntilStill (from, pageArea())) << "the library page never came to rest";
    shot ("2-library");
    constexpr int row = 4;
    const auto chosen = "F" + presets[row - 1].getFileNameWithoutExtension();
    ASSERT_NE (chosen, next);
    const auto rowAt = ed (aim::presetRow (row));
    from = look();
    input.doubleClick (rowAt);
    EXPECT_TRUE (waitFor ([&] { return loadedPreset() == chosen; })) << loadedPreset();
    EXPECT_TRUE (waitUntilStill (from, panelArea())) << "the library page never slid back";
    shot ("2-chosen-preset");

    // Randomize All in the library page, then three undos: the dice step goes, the preset loads
    // are no undo steps, so the state before the dice comes back exactly.
    const auto before = stateText();
    from = look();
    input.click (ed (aim::presetName));
    EXPECT_TRUE (waitUntilStill (from, pageArea())) << "the library page never came to rest";
    input.click (ed (aim::randomizeAll));
    EXPECT_TRUE (waitFor ([&] { return stateText() != before; })) << "Randomize All did not answer";
    shot ("2-randomized");
    input.click (ed (aim::presetName));
    for (int i = 0; i < 3; ++i)
        input.click (ed (aim::undo));
    EXPECT_TRUE (waitFor ([&] { return stateText() == before; })) << stateText();
    shot ("2-undone");
}

TEST_P (KVFirstSessionPlay, ADroppedLoopAndEditsOnTheGridAreHeard)
{
    showFirstStart();
    if (!HasFatalFailure())
        playWithoutSync();
    if (HasFatalFailure())
        return;

    // 3. A loop of the musician's own, a pure 441 Hz tone, dropped from a file manager onto track 3.
    const auto loop = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("Field Recordings/Tone Loop 441.wav");
    {
        juce::AudioBuffer<float> tone (2, (int)sampleRate * 2);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i,
                                0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / sampleRate));
        ASSERT_TRUE (loop.getParentDirectory().createDirectory());
        ASSERT_TRUE (KVPluginHost::writeWav (tone, sampleRate, loop));
    }
    KVTest::XDragSource files;
    ASSERT_TRUE (files.isOpen());
    const auto track3 = ed (aim::cell (2, 7.5f));
    input.moveTo (track3);
    ASSERT_TRUE (files.drop ({ loop.getFullPathName() }, track3)) << "the editor took no drop";
    EXPECT_TRUE (waitFor ([&] { return attribute ("", "s2") == loop.getFullPathName(); })) << stateText();
    shot ("3-dropped");

    auto before = state();
    ASSERT_NE (before, nullptr);
    const auto dropped = renderOffline (*before);
    ASSERT_EQ (dropped.size(), 7u);
    EXPECT_GT (rms (dropped[3]), 0.01f) << "track 3 is silent";
    EXPECT_GT (toneShare (dropped[3], sampleRate, 441.0), 0.6f) << "track 3 does not play the dropped loop";

    // The library's sample view lists it among the user samples.
    auto from = look();
    input.click (ed (aim::presetName));
    EXPECT_TRUE (waitUntilStill (from, pageArea())) << "the library page never came to rest";
    from = look();
    input.click (ed (aim::samplesHeader));
    EXPECT_TRUE (waitUntilStill (from, pageArea())) << "the sample view never came to rest";
    const auto listed = shot ("3-library-samples");
    EXPECT_GT (KVTest::countColour (listed, KVColours::textWhite, area (387.0f, 156.0f, 240.0f, 22.0f), 40), 40)
        << "the sample list shows no row";
    from = look();
    input.click (ed (aim::presetName));
    EXPECT_TRUE (waitUntilStill (from, panelArea())) << "the library page never slid back";

    // 4. Edits on the grid, each read back from the state and heard in an offline render: steps
    // painted across track 6, a slice of track 1 reversed, the playback range narrowed to half.
    auto heard = dropped;
    const auto hear = [&] (const char* what, bool always)
    {
        if (!always && !fullSession())
            return;
        const auto now = renderOffline (*state());
        ASSERT_FALSE (now.empty());
        EXPECT_GT (difference (heard[0], now[0]), 0.05f) << what << " is not heard";
        heard = now;
    };

    const auto paint = !cell (*before, 4, 5);
    input.drag (ed (aim::cell (5, 4.0f)), ed (aim::cell (5, 11.0f)), 16);
    EXPECT_TRUE (waitFor (
        [&]
        {
            const auto now = state();
            for (int step = 4; step <= 11; ++step)
                if (cell (*now, step, 5) != paint)
                    return false;
            return true;
        }))
        << "the drag did not paint steps 5 to 12 of track 6";
    shot ("4-painted");
    hear ("the painted pattern", false);

    // The unit switch to REVERSE, then a click on track 1's first slice.
    input.click (ed (aim::reverseCell));
    EXPECT_TRUE (waitFor ([&] { return attribute ("State", "active-unit") == "1"; }))
        << "the unit switch did not answer";
    const auto wasReversed = reversed (*state(), 0, 0);
    input.click (ed (aim::cell (0, 0.0f)));
    EXPECT_TRUE (waitFor ([&] { return reversed (*state(), 0, 0) != wasReversed; })) << "the slice did not turn";
    shot ("4-reversed");
    hear ("the reversed slice", false);

    // The range bar's right end dragged to the middle of the loop.
    input.drag (ed (aim::rangeEnd), ed (aim::rangeMiddle), 16);
    EXPECT_TRUE (waitFor (
        [&]
        {
            const auto end = attribute ("Playhead", "range-r").getDoubleValue();
            return end > 0.4 && end < 0.6;
        }))
        << "the range bar did not narrow: " << attribute ("Playhead", "range-r");
    shot ("4-range");
    hear ("the narrowed range", true);
    EXPECT_GT (audio->takePeak(), 0.01f) << "the host no longer hears the plug-in";
}

INSTANTIATE_TEST_SUITE_P (Heights, KVFirstSessionPlay, ::testing::Values (800, 600),
                          [] (const ::testing::TestParamInfo<int>& info) { return "H" + std::to_string (info.param); });
} // namespace

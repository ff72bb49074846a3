// A sample still loading is a sample the track holds: an undo step, a redo anchor, a host state
// or a snapshot recall taken before the loads finish must not empty the track.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/StateDocument.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
struct Loops
{
    KVTest::TempFolder folder;
    juce::StringArray paths;
    juce::String names = "loop0.wav loop1.wav loop2.wav loop3.wav loop4.wav loop5.wav";

    Loops()
    {
        // 0.5, 3 and 6 s against the default loop: a first load chooses x4, x2 and x1.
        const int lengths[] = { 22050, 132300, 264600 };
        for (int t = 0; t < 6; ++t)
        {
            const auto signal = KVTest::makeSignal (
                1, lengths[t % 3], [t] (int, int i) { return 0.25f * std::sin (0.01f * (float)(t + 1) * (float)i); });
            paths.add (
                KVTest::writeSample (KVTest::SampleFormat::wav16, folder.get(), "loop" + juce::String (t), signal)
                    .getFullPathName());
        }
    }
};

struct Door
{
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    KVManager& manager = processor.getManager();

    bool loading() const
    {
        for (auto& t : manager.getSequencer().getTracks())
            if (t->getAudioFile().isLoading())
                return true;
        return false;
    }

    /** The paths the tracks hold once every load has finished ("-" for an empty track). */
    juce::String loadedPaths()
    {
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return !loading(); }));
        juce::StringArray out;
        for (auto& t : processor.getSequencer().getTracks())
            out.add (t->getAudioFile().isLoaded() ? t->getAudioFile().getFile().file.getFileName() : "-");
        return out.joinIntoString (" ");
    }

    /** The tracks' factors once every load has finished. */
    std::array<KVTrackFactor, 6> factors()
    {
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return !loading(); }));
        std::array<KVTrackFactor, 6> out{};
        for (size_t t = 0; t < out.size(); ++t)
            out[t] = processor.getSequencer().getTracks()[t]->getMap().trackFactor;
        return out;
    }

    /** Two seconds of the pattern with every track on every step, played from the start. */
    juce::AudioBuffer<float> render()
    {
        for (uint8_t t = 0; t < 6; ++t)
            for (uint8_t s = 0; s < 16; ++s)
                model.setTrackActiveOnStep (t, s, true);

        PlayingHost head;
        processor.setPlayHead (&head);
        const int block = 512;
        juce::AudioBuffer<float> out (2, 172 * block), buffer (processor.getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        for (int b = 0; b < 172; ++b)
        {
            renderBlock (processor, head, buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, b * block, buffer, c, 0, block);
        }
        processor.setPlayHead (nullptr);
        return out;
    }
};

/** What happens between the start of the loads and the wait for them; the message loop does not
    run in between, so every load is still under way. */
struct Case
{
    const char* name;
    void (*act) (Door&, const Loops&);
};

const Case cases[] = {
    { "an edit undone", [] (Door& d, const Loops&)
      { d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 40), d.model.undo(); } },
    { "an edit undone and redone",
      [] (Door& d, const Loops&)
      {
          d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 40), d.model.undo(),
              d.model.redo();
      } },
    { "the loads undone and redone", [] (Door& d, const Loops&) { d.model.undo(), d.model.redo(); } },
    { "a snapshot recalled",
      [] (Door& d, const Loops&)
      {
          d.model.saveSnapshot (3);
          d.manager.getActionManager().loadSnapshot (3);
      } },
    { "a preset with the same samples installed, then an edit undone",
      [] (Door& d, const Loops&)
      {
          const auto preset = stateDocument (d.manager, true);
          d.manager.loadStateFromXml (preset.get(), true);
          d.model.setTrackSetting (2, &KVEditorModel::TrackSettings::volume, 30);
          d.model.undo();
      } },
};
} // namespace

TEST (KVUndoWhileLoading, EveryTrackKeepsTheSampleItIsLoading)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    const Loops loops;

    for (const auto& c : cases)
    {
        Door d;
        d.model.loadSamples (0, loops.paths);
        ASSERT_TRUE (d.loading()) << c.name;

        c.act (d, loops);
        EXPECT_EQ (d.loadedPaths(), loops.names) << c.name;

        // Undoing the loads themselves still empties the tracks.
        while (d.model.canUndo())
            d.model.undo();
        EXPECT_EQ (d.loadedPaths(), "- - - - - -") << c.name;
    }
}

TEST (KVUndoWhileLoading, AHostStateTakenWhileTheSamplesLoadNamesThem)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    const Loops loops;
    juce::MemoryBlock saved;
    {
        Door source;
        source.model.loadSamples (0, loops.paths);
        ASSERT_TRUE (source.loading());
        source.processor.getStateInformation (saved);
    }

    Door target;
    target.processor.setStateInformation (saved.getData(), (int)saved.getSize());
    EXPECT_EQ (target.loadedPaths(), loops.names);
}

TEST (KVUndoWhileLoading, ARedoAfterAnEarlyUndoChoosesTheFactorsAsTheFirstLoadsDid)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    const Loops loops;
    const auto start = [&] (Door& d)
    {
        d.processor.prepareToPlay (44100.0, 512);
        d.model.loadSamples (0, loops.paths);
    };

    Door reference;
    start (reference);
    const auto factors = reference.factors();
    ASSERT_NE (factors[0], KVTrackFactor::x1) << "the loops must ask for factors of their own";
    const auto audio = reference.render();
    ASSERT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f);

    // Every undo lands before any load has finished: the step redone names loads still to choose.
    struct Redone
    {
        Case c;
        bool sameMix; // whether the output must equal the reference's
    };
    const Redone redone[] = {
        { { "the loads undone and redone", [] (Door& d, const Loops&) { d.model.undo(), d.model.redo(); } }, true },
        { { "the loads undone and redone twice",
            [] (Door& d, const Loops&) { d.model.undo(), d.model.redo(), d.model.undo(), d.model.redo(); } },
          true },
        { { "an edit and the loads undone, then both redone",
            [] (Door& d, const Loops&)
            {
                d.model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 40), d.model.undo(),
                    d.model.undo(), d.model.redo(), d.model.redo();
            } },
          false },
    };

    for (const auto& [c, sameMix] : redone)
    {
        Door d;
        start (d);
        ASSERT_TRUE (d.loading()) << c.name;
        c.act (d, loops);

        EXPECT_EQ (d.loadedPaths(), loops.names) << c.name;
        EXPECT_EQ (d.factors(), factors) << c.name;
        if (sameMix)
        {
            const auto redoneAudio = d.render();
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (0, std::memcmp (audio.getReadPointer (ch), redoneAudio.getReadPointer (ch),
                                           sizeof (float) * (size_t)audio.getNumSamples()))
                    << c.name << ", channel " << ch;
        }
    }
}

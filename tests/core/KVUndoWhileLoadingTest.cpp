// A sample still loading is a sample the track holds: an undo step, a redo anchor, a host state
// or a snapshot recall taken before the loads finish must not empty the track.
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/StateDocument.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Loops
{
    KVTest::TempFolder folder;
    juce::StringArray paths;
    juce::String names = "loop0.wav loop1.wav loop2.wav loop3.wav loop4.wav loop5.wav";

    Loops()
    {
        for (int t = 0; t < 6; ++t)
        {
            const auto signal = KVTest::makeSignal (
                1, 22050, [t] (int, int i) { return 0.25f * std::sin (0.01f * (float)(t + 1) * (float)i); });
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
        for (auto& t : manager.getSequencer().tracks)
            if (t->getAudioFile().isLoading())
                return true;
        return false;
    }

    /** The paths the tracks hold once every load has finished ("-" for an empty track). */
    juce::String loadedPaths()
    {
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return !loading(); }, 10000));
        juce::StringArray out;
        for (auto& t : processor.getSequencer().tracks)
            out.add (t->getAudioFile().isLoaded() ? t->getAudioFile().getFile().file.getFileName() : "-");
        return out.joinIntoString (" ");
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
    { "an edit undone", [] (Door& d, const Loops&) { d.model.setMasterVolume (40), d.model.undo(); } },
    { "an edit undone and redone",
      [] (Door& d, const Loops&) { d.model.setMasterVolume (40), d.model.undo(), d.model.redo(); } },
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
          d.model.setVolume (2, 30);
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

// The export inside the real model: the demo preset's loop, the popups it raises, and the root
// note that the host state carries.
#include "control/export/KVOfflineProcessor.h"
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Members are destroyed in reverse order, so the processor goes before the folder and storage it
// works on. model refers into the processor and must be declared after it.
struct ExportModel
{
    FreshStorage storage;
    KVTest::TempFolder folder;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager& model = processor->getManager();

    /** The demo state on copies of the factory loops, the processor prepared. */
    std::array<juce::File, 6> loadDemo()
    {
        processor->prepareToPlay (44100.0, 512);
        auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
        for (size_t t = 0; t < loops.size(); ++t)
        {
            // A test may delete one of these files, which must not touch the loops in the bundle.
            const auto copy = folder / ("track" + juce::String ((int)t) + ".wav");
            EXPECT_TRUE (loops[t].copyFileTo (copy));
            loops[t] = copy;
        }

        auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 3);
        state->createNewChildElement ("State")->setAttribute ("export-root-note", 48);
        model.loadStateFromXml (state.get(), false);
        // The samples are not loaded yet when the state call returns, so the message loop runs
        // until all six tracks have theirs.
        KVTest::runMessageLoopUntil (
            [&]
            {
                for (auto& track : model.getSequencer().getTracks())
                    if (!track->getAudioFile().isLoaded())
                        return false;
                return true;
            });
        return loops;
    }

    // Returns false if the export is refused at the start, or if its callback has not come within
    // 60000 ms. The callback needs the message loop, which therefore runs while this waits.
    bool exportAndWait (uint8_t which, const juce::File& file)
    {
        bool finished = false;
        if (!model.getExportManager().exportAudioFile (kvCode<KVExportTarget> (which), file, [&] { finished = true; }))
            return false;
        KVTest::runMessageLoopUntil ([&] { return finished; }, 60000);
        return finished;
    }
};
} // namespace

TEST (KVExportModel, ExportsTheDemoLoopAndReportsAMissingSampleThroughThePopups)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ExportModel m;
    const auto loops = m.loadDemo();
    // Settled before the popups are counted, so that one left over from loading is not taken for
    // the export's.
    KVTest::settle (m.model);
    const auto& messages = m.model.getPopupController().getOpenMessages();
    const auto open = messages.size();

    // The sample was loaded before its file goes, so only the export meets the gap. It must still
    // finish and write a file, without this track.
    ASSERT_TRUE (loops[4].deleteFile());
    const auto file = m.folder / "demo.wav";
    ASSERT_TRUE (m.exportAndWait (0, file));

    // The popup may arrive after the export's own callback, so it gets a wait of its own. messages
    // is a reference, so its size follows the open popups.
    KVTest::runMessageLoopUntil ([&] { return messages.size() > open; });
    ASSERT_EQ (messages.size(), open + 1);
    EXPECT_EQ (messages.back().type, KVPopupType::missingSamples);
    EXPECT_TRUE (messages.back().text.contains (loops[4].getFullPathName()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->metadataValues["bwav description"], "Sample created with Zentrova Tavorin");

    // As many pattern loops as the slowest of the tracks that play needs.
    int patternLoops = 1;
    // A track at factor 0.5 needs 1 / 0.5 = 2 pattern loops. One at factor 4 gives 0.25, which
    // rounds to 0, and the maximum keeps the count at 1 or more. Track 4 is left out because its
    // sample was deleted.
    for (int t = 0; t < 6; ++t)
        if (t != 4)
            patternLoops = std::max (
                patternLoops, juce::roundToInt (1.0
                                                / KVGlobal::trackFactors[(size_t)kvIndex (
                                                    m.processor->getPlayhead().getMap ((size_t)t).trackFactor)]));
    EXPECT_EQ (reader->lengthInSamples, patternLoops * m.processor->getPlayhead().getRangeLength());
    juce::AudioBuffer<float> audio (2, (int)reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Above 0.05 the file holds more than near silence, and below 1.0 no sample reaches full
    // scale.
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.05f);
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);
}

TEST (KVExportModel, TheMidiExportStartsFromTheStoredRootNote)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    ExportModel m;
    m.loadDemo();
    // Checked first, so that a note lost while loading the state is not mistaken for a fault of
    // the export.
    ASSERT_EQ (m.model.getExportManager().getRootNote(), 48);

    const auto file = m.folder / "demo.mid";
    ASSERT_TRUE (m.model.getExportManager().exportMidiSequence (KVExportTarget::allTracks, file));
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    const auto& track = *midi.getTrack (0);

    std::set<int> notes;
    for (int i = 0; i < track.getNumEvents(); ++i)
        if (track.getEventPointer (i)->message.isNoteOn())
            notes.insert (track.getEventPointer (i)->message.getNoteNumber());

    // The set folds repeated hits into one entry. With all tracks exported, the six take
    // consecutive notes from the root: 48 for the first up to 48 + 5 = 53 for the last.
    EXPECT_EQ (notes, (std::set<int>{ 48, 49, 50, 51, 52, 53 }));
}

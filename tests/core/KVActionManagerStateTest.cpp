// The undo history and the snapshots inside the central model: host states empty the history,
// presets keep it, and the snapshots travel in both documents as their last element.
#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/StateDocument.h"
#include "tests/support/HistoryTestAccess.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder : KVActionManager::Listener
{
    void snapshotUpdated (uint8_t slot) override { calls.push_back ("updated " + std::to_string (slot)); }
    void loadedSnapshotChanged() override { calls.push_back ("loaded"); }
    std::vector<std::string> calls;
};

const juce::XmlElement* lastChild (const juce::XmlElement& e)
{
    return e.getChildElement (e.getNumChildElements() - 1);
}

struct Model
{
    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager& model = processor->getManager();
    KVActionManager& actions = model.getActionManager();

    std::unique_ptr<juce::XmlElement> document (bool isPreset) { return stateDocument (model, isPreset); }

    void editMasterVolume (uint8_t volume)
    {
        actions.startAction();
        model.getSequencer().setMasterVolume (volume);
        actions.endAction();
    }
};
} // namespace

TEST (KVActionManagerState, AHostStateEmptiesTheHistoryAndAPresetKeepsIt)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    for (const bool isPreset : { false, true })
    {
        Model m;
        const auto doc = m.document (isPreset);
        m.editMasterVolume (40);
        m.editMasterVolume (50);

        m.model.loadStateFromXml (doc.get(), isPreset);
        EXPECT_EQ (m.model.getSequencer().getMasterVolume(), 90) << isPreset;

        m.actions.undo();
        EXPECT_EQ (m.model.getSequencer().getMasterVolume(), isPreset ? 40 : 90) << "preset " << isPreset;

        // After a host state the next edits are undone as usual.
        m.editMasterVolume (60);
        m.actions.undo();
        EXPECT_EQ (m.model.getSequencer().getMasterVolume(), isPreset ? 40 : 90) << isPreset;
    }
}

TEST (KVActionManagerState, SnapshotsTravelLastInHostStatesAndPresets)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    for (const bool isPreset : { false, true })
    {
        Model source;
        source.model.getSequencer().setTrackActiveOnStep (2, 6, true);
        source.actions.saveSnapshot (4);
        KVActionManagerTestAccess::snapshots (source.actions)[9].locked = true;
        const auto doc = source.document (isPreset);
        ASSERT_NE (lastChild (*doc), nullptr);
        EXPECT_EQ (lastChild (*doc)->getTagName(), "Snapshots");

        // A model whose slot 1 holds a snapshot the document does not have.
        Model target;
        target.actions.saveSnapshot (1);
        Recorder recorder;
        target.actions.addListener (&recorder);

        target.model.loadStateFromXml (doc.get(), isPreset);
        target.actions.removeListener (&recorder);

        const auto& slots = KVActionManagerTestAccess::snapshots (target.actions);
        EXPECT_TRUE (slots[4].valid && slots[4].pattern[6][2]) << isPreset;
        EXPECT_TRUE (slots[9].locked && !slots[9].valid) << isPreset;
        EXPECT_FALSE (slots[1].valid) << isPreset;
        EXPECT_EQ (target.actions.getLoadedSnapshot(), -1);
        EXPECT_EQ (lastChild (*target.document (isPreset))->toString(), lastChild (*doc)->toString());

        // Every slot that changed is announced, the loaded snapshot last; a host state's reset
        // empties slot 1 first, then the document clears its user flag.
        const std::vector<std::string> expected =
            isPreset
                ? std::vector<std::string>{ "updated 1", "updated 4", "updated 9", "loaded" }
                : std::vector<std::string>{ "updated 1", "loaded", "updated 1", "updated 4", "updated 9", "loaded" };
        EXPECT_EQ (recorder.calls, expected) << isPreset;
    }
}

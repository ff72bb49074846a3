/*
 * Checks the demo state builder piece by piece: the loops it finds in the plugin bundle, the XML
 * document it makes from sample files, a step pattern and a number that dices the slice maps, and
 * the blob that carries the document. Both document tests unpack their byte records through one
 * helper and assert the length before they index.
 */
#include "tools/hosting/KVDemoState.h"
#include "shared/KVGlobal.h"

#include <gtest/gtest.h>

namespace
{
std::vector<int> bytesOf (const juce::String& text)
{
    // JUCE's own base64 form, which starts with the byte count. Bad text fails the test but still
    // returns, so callers must check the size.
    juce::MemoryBlock b;
    EXPECT_TRUE (b.fromBase64Encoding (text)) << text;
    const auto* d = static_cast<const uint8_t*> (b.getData());
    return { d, d + b.getSize() };
}
} // namespace

TEST (KVDemoState, FindsOneFactoryLoopPerCategory)
{
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    for (const auto& loop : loops)
        EXPECT_TRUE (loop.existsAsFile()) << loop.getFullPathName();

    EXPECT_TRUE (loops[0].getFullPathName().contains ("/Drums/"));
    EXPECT_TRUE (loops[5].getFullPathName().contains ("/Textures/"));
}

TEST (KVDemoState, BuildsTheStateDocumentTheBlobCarries)
{
    std::array<juce::File, 6> samples;
    // Any existing file serves here, as only its path is compared; the other five stay empty.
    samples[2] = juce::File (TAVORIN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Tavorin.so");

    const auto state = KVDemoState::build (samples, KVDemoState::demoPattern(), 0);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), KVGlobal::stateXmlTag);
    EXPECT_FALSE (state->hasAttribute ("s0")) << "only existing files are named";
    EXPECT_EQ (state->getStringAttribute ("s2"), samples[2].getFullPathName());

    // The pattern record: per step, per track, cell and lock.
    const auto pattern = bytesOf (state->getChildByName ("Sequencer")->getAllSubText());
    // 16 steps of 6 tracks of 2 bytes: step 3, track 2 has its cell at 40 and its lock at 41.
    ASSERT_EQ (pattern.size(), 192u);
    const auto demo = KVDemoState::demoPattern();
    for (int s = 0; s < 16; ++s)
        for (int t = 0; t < 6; ++t)
        {
            EXPECT_EQ (pattern[(size_t)(12 * s + 2 * t)], demo[(size_t)s][(size_t)t] ? 1 : 0);
            EXPECT_EQ (pattern[(size_t)(12 * s + 2 * t + 1)], 0);
        }

    // Undiced maps are the default map of 16 slices.
    auto* tracks = state->getChildByName ("Tracks");
    ASSERT_EQ (tracks->getNumChildElements(), 6);
    const auto map = bytesOf (tracks->getChildElement (0)->getAllSubText());
    // A head of 13 bytes, then 16 slices of 5.
    ASSERT_EQ (map.size(), 93u);
    EXPECT_EQ (std::vector<int> (map.begin(), map.begin() + 13),
               (std::vector<int>{ 7, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x5a, 0 }));
    // Slice 3, bytes 28 to 32: its first byte is its target, undiced its own index.
    EXPECT_EQ (std::vector<int> (map.begin() + 13 + 5 * 3, map.begin() + 18 + 5 * 3),
               (std::vector<int>{ 3, 0, 0, 0x5a, 0 }));

    const auto back = KVDemoState::fromBlob (KVDemoState::toBlob (*state));
    ASSERT_NE (back, nullptr);
    // With false, the order of attributes counts too.
    EXPECT_TRUE (back->isEquivalentTo (state.get(), false));
}

TEST (KVDemoState, DicedSlicesDifferFromTheDefaultAndStayInRange)
{
    const auto state = KVDemoState::build ({}, KVDemoState::demoPattern(), 110);
    int moved = 0;

    for (auto* t : state->getChildByName ("Tracks")->getChildIterator())
    {
        const auto map = bytesOf (t->getAllSubText());
        ASSERT_EQ (map.size(), 93u);
        for (int i = 0; i < 16; ++i)
        {
            const auto target = map[(size_t)(13 + 5 * i)];
            EXPECT_LT (target, 16);
            moved += target != i ? 1 : 0;
        }
    }

    // Also fails if the loop met no tracks.
    EXPECT_GT (moved, 40);
}

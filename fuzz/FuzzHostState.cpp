// The whole host path through the real VST3 entry: the bytes become the component state of the
// built bundle (JUCE's VST3 client unwraps them and calls the processor), then one block, then
// a state round trip through the same layers that must be stable. Then the first blocks after a
// state load: the same document with six real loops in the place of the samples it names (a
// fuzzed path names nothing that exists), played by a host at the document's own tempo.
#include "fuzz/FuzzSupport.h"
#include "shared/KVStateXml.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
constexpr int blockSize = 128;

juce::AudioPluginInstance& plugin()
{
    static auto* p = []
    {
        juce::String error;
        auto loaded = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), 44100.0, blockSize, error);

        if (loaded == nullptr)
        {
            std::fprintf (stderr, "cannot load %s: %s\n", TAVORIN_VST3_BUNDLE, error.toRawUTF8());
            std::exit (2);
        }

        // Offline, as a host exporting: each block waits for the sample loads the state started
        // (they finish on the plug-in's own message thread), so the state taken after the block
        // is settled and the round trip compares like with like.
        loaded->setNonRealtime (true);
        loaded->prepareToPlay (44100.0, blockSize);
        return loaded.release(); // lives to the end of the run
    }();
    return *p;
}

/** Drops the text between elements, which no reader of ours looks at. JUCE's single-line writer
    indents an element that follows text and then breaks a long line with its null line ending,
    which would crash this harness's own rewrite rather than anything the plug-in does. */
void dropTextNodes (juce::XmlElement& e)
{
    e.deleteAllTextElements();
    for (auto* child : e.getChildIterator())
        dropTextNodes (*child);
}

/** The own-state document inside the component state, with the bundle's six factory loops as its
    samples; nothing when the bytes hold no document our reader takes. */
std::optional<juce::MemoryBlock> withRealSamples (const uint8_t* data, size_t size)
{
    static const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    for (size_t i = 0; i + 4 <= size; ++i)
    {
        if (std::memcmp (data + i, "VC2!", 4) != 0)
            continue;

        auto blob = KVStateXml::readBlob (data + i, size - i);
        if (blob.getStatus() != KVStateXml::BlobStatus::ok)
            return std::nullopt;

        auto root = blob.takeRoot();
        dropTextNodes (*root);
        for (size_t t = 0; t < loops.size(); ++t)
            root->setAttribute ("s" + juce::String ((int)t), loops[t].getFullPathName());
        return KVDemoState::toBlob (*root);
    }

    return std::nullopt;
}

/** The host's tempo: the document's own, whatever it holds, so that a hostile one reaches the
    host path too. */
double hostTempoOf (const juce::MemoryBlock& blob)
{
    const auto root = KVStateXml::readBlob (blob.getData(), blob.getSize()).takeRoot();
    const auto* playhead = root != nullptr ? KVStateXml::findChild (root.get(), "Playhead") : nullptr;
    return playhead != nullptr ? playhead->getDoubleAttribute ("tempo", 120.0) : 120.0;
}

/** Loads the document and renders its first blocks with the host playing. */
void playFirstBlocks (juce::AudioPluginInstance& p, const juce::MemoryBlock& blob)
{
    KVPluginHost::FixedPlayHead head (44100.0, hostTempoOf (blob), true, 0);
    p.setPlayHead (&head);
    KVPluginHost::setOwnState (p, blob);

    juce::AudioBuffer<float> block (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 6; ++b)
    {
        p.processBlock (block, midi);
        head.advance (blockSize);
    }

    p.setPlayHead (nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::initialise();
    plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = plugin();
    KVPluginHost::setOwnState (p, juce::MemoryBlock (data, size));

    juce::AudioBuffer<float> block (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);

    // A state already proven stable (most often: the input was refused) is not tried again.
    static juce::MemoryBlock stable;
    const auto first = KVPluginHost::getOwnState (p);

    if (first != stable)
    {
        KVPluginHost::setOwnState (p, first);

        if (const auto second = KVPluginHost::getOwnState (p); second != first)
        {
            KVFuzz::printFirstDifference (first, second);
            KVFuzz::fail ("the state written after reading does not read back to itself");
        }

        stable = first;
    }

    if (const auto sampled = withRealSamples (data, size))
        playFirstBlocks (p, *sampled);

    static int count = 0;
    if (++count % 64 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return 0;
}

// The whole host path through the real VST3 entry: the bytes become the component state of the
// built bundle (JUCE's VST3 client unwraps them and calls the processor), then one block, then
// a state round trip through the same layers that must be stable.
#include "fuzz/FuzzSupport.h"
#include "tools/hosting/KVPluginHost.h"

#include <cstdint>

namespace
{
juce::AudioPluginInstance& plugin()
{
    static auto* p = []
    {
        juce::String error;
        auto loaded = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), 44100.0, 128, error);

        if (loaded == nullptr)
        {
            std::fprintf (stderr, "cannot load %s: %s\n", TAVORIN_VST3_BUNDLE, error.toRawUTF8());
            std::exit (2);
        }

        // Offline, as a host exporting: each block waits for the sample loads the state started
        // (they finish on the plug-in's own message thread), so the state taken after the block
        // is settled and the round trip compares like with like.
        loaded->setNonRealtime (true);
        loaded->prepareToPlay (44100.0, 128);
        return loaded.release(); // lives to the end of the run
    }();
    return *p;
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

    juce::AudioBuffer<float> block (p.getTotalNumOutputChannels(), 128);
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

    static int count = 0;
    if (++count % 64 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return 0;
}

// The host state as the processor receives it (the bytes JUCE's client hands to
// setStateInformation), then one block, then a round trip that must be stable: what the
// processor writes after reading anything must read back to the very same state.
#include "core/KVProcessor.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>

namespace
{
KVProcessor& processor()
{
    static auto* p = []
    {
        auto* created = new KVProcessor(); // lives to the end of the run
        created->prepareToPlay (44100.0, 128);
        return created;
    }();
    return *p;
}

juce::MemoryBlock stateOf (KVProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::initialise();
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int)juce::jmin (size, (size_t)std::numeric_limits<int>::max()));

    juce::AudioBuffer<float> block (p.getTotalNumOutputChannels(), 128);
    juce::MidiBuffer midi;
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (block, midi);
    }

    // A state already proven stable (most often: the input was refused) is not tried again.
    static juce::MemoryBlock stable;
    const auto first = stateOf (p);

    if (first != stable)
    {
        p.setStateInformation (first.getData(), (int)first.getSize());

        if (stateOf (p) != first)
            KVFuzz::fail ("the state written after reading does not read back to itself");

        stable = first;
    }

    // Queued notifications and popups are delivered now and then, as the host's loop would.
    static int count = 0;
    if (++count % 64 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return 0;
}

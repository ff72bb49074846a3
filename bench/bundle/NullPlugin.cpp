// A plug-in that does nothing: a stereo instrument that clears its output. Hosted the same way as
// the bundle under test, its blocks show what the host, the VST3 layers and the machine cost on
// their own. With BENCH_NULL_WORK=<n> in its environment each block also runs a fixed chain of n
// dependent multiply-adds per sample: the same work in every block, so its worst block shows what
// the machine alone adds to a block that costs about as much as the plug-in under test's. With
// BENCH_NULL_BYTES=<n> each block also reads and writes every cache line of n bytes of its own, as
// a render's working set, so that it meets the caches as a render does; BENCH_NULL_STRIDE=<n> reads
// one line every n bytes of them instead, the same lines over more pages.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
class NullProcessor : public juce::AudioProcessor
{
public:
    NullProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Bench Null"; }
    void prepareToPlay (double, int) override { memory.assign (bytes / sizeof (double), 1.0); }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Each step depends on the one before, so the compiler can neither fold nor reorder it away.
        double x = chain;
        for (long i = 0, n = work * buffer.getNumSamples(); i < n; ++i)
            x = x * 0.999999 + 1.0e-6;
        for (size_t i = 0; i < memory.size(); i += stride)
            memory[i] = memory[i] * 0.5 + x;
        chain = x;
        buffer.clear();
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    /** A count from the environment: 0 when unset, unreadable or negative, at most 1 << 30. */
    static long environmentCount (const char* name)
    {
        const char* text = std::getenv (name);
        return text == nullptr ? 0 : std::clamp (std::atol (text), 0L, 1L << 30);
    }

    const long work = environmentCount ("BENCH_NULL_WORK");
    const size_t bytes = (size_t)environmentCount ("BENCH_NULL_BYTES");
    // Doubles between two lines read: what a page costs, told from what a line costs.
    const size_t stride = std::max<size_t> (8, (size_t)environmentCount ("BENCH_NULL_STRIDE") / sizeof (double));
    volatile double chain = 1.0;
    std::vector<double> memory;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NullProcessor();
}

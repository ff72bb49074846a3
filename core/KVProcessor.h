#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The host's way into Tavorin: one instance per plug-in instance the host creates.

    Output buses, in order: "Output" (main), then "Track 1" to "Track 6"; bus t + 1 carries
    track t. No input bus. One host parameter, "Bypass".
*/
class KVProcessor : public juce::AudioProcessor
{
public:
    /** Message thread. */
    KVProcessor();
    ~KVProcessor() override;

    const juce::String getName() const override;

    /** Message thread, with audio stopped. */
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    /** Audio thread; the callback lock is held by the plug-in wrapper. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** Defined by the editor library, so that this library needs no user interface code. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int numTracks = 6;

    /** Applies a straight gain ramp to samples [start, start + length) of every channel so that
        the first sample gets `from` and the last exactly `to`. Audio thread. */
    static void applyRamp (juce::AudioBuffer<float>& buffer, int start, int length, float from, float to);

private:
    static BusesProperties makeBuses();

    juce::AudioParameterBool* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVProcessor)
};

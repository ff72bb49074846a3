#include "core/KVProcessor.h"

#include <limits>

KVProcessor::BusesProperties KVProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    for (int t = 1; t <= numTracks; ++t)
        buses = buses.withOutput ("Track " + juce::String (t), juce::AudioChannelSet::stereo(), true);

    return buses;
}

KVProcessor::KVProcessor() : juce::AudioProcessor (makeBuses())
{
    if (wrapperType != wrapperType_Standalone)
    {
        bypassParameter = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false);
        addParameter (bypassParameter);
    }
}

KVProcessor::~KVProcessor() = default;

const juce::String KVProcessor::getName() const
{
    return "Tavorin";
}

void KVProcessor::prepareToPlay (double, int) {}

void KVProcessor::releaseResources() {}

void KVProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

void KVProcessor::applyRamp (juce::AudioBuffer<float>& buffer, int start, int length, float from, float to)
{
    if (length <= 0)
        return;

    // The last sample carries exactly the target gain: a fade-out ends in silence before the
    // silent blocks, a fade-in reaches full level where the next block continues.
    const auto step = length > 1 ? (to - from) / (float)(length - 1) : 0.0f;
    const auto first = length > 1 ? from : to;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* d = buffer.getWritePointer (c, start);

        for (int i = 0; i < length; ++i)
            d[i] *= first + step * (float)i;
    }
}

double KVProcessor::getTailLengthSeconds() const
{
    // JUCE's VST3 client reports an infinite tail for infinity; the largest finite double
    // would overflow its conversion to samples and reach hosts as a tail of 0.
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessorParameter* KVProcessor::getBypassParameter() const
{
    return bypassParameter;
}

const juce::String KVProcessor::getProgramName (int)
{
    return "INIT";
}

void KVProcessor::getStateInformation (juce::MemoryBlock&) {}

void KVProcessor::setStateInformation (const void*, int) {}

bool KVProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (!layouts.inputBuses.isEmpty())
        return false;

    const auto numOutputs = layouts.outputBuses.size();

    if (numOutputs != 1 && numOutputs != 1 + numTracks)
        return false;

    for (int i = 0; i < numOutputs; ++i)
    {
        const auto& set = layouts.outputBuses.getReference (i);
        const bool monoOrStereo = set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();

        // The main bus must carry audio; a track bus may also be switched off.
        if (!monoOrStereo && (i == 0 || !set.isDisabled()))
            return false;
    }

    return true;
}

/*
 * Drives a VST3 plug-in through JUCE's hosting classes, the way a host would. load hands the
 * caller an instance to own; render prepares it, feeds it blocks while a FixedPlayHead supplies
 * the transport, and collects each output bus in a buffer that writeWav can save. The state
 * functions wrap the plug-in's own blob in the XML that JUCE's host side expects, and unwrap it
 * again. What lasts between calls lives in the plug-in instance, so the order of calls on it
 * matters.
 */
#include "tools/hosting/KVPluginHost.h"

#include <cstring>

namespace KVPluginHost
{
FixedPlayHead::FixedPlayHead (double rateIn, double tempoIn, bool playingIn, juce::int64 start)
    : rate (rateIn), tempo (tempoIn), playing (playingIn), sample (start)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (tempo);
    info.setTimeSignature (TimeSignature{ 4, 4 });
    info.setIsPlaying (playing);
    info.setTimeInSamples (sample);
    info.setTimeInSeconds ((double)sample / rate);
    // Everything is derived from the sample count, so the time fields agree with each other. At
    // 48000 Hz and 120 bpm, sample 120000 is 2.5 s and quarter note 5.0, and the last bar started
    // at 4.0. The 4.0 below belongs to the 4/4 signature set above.
    const auto ppq = (double)sample / rate * tempo / 60.0;
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    return info;
}

void FixedPlayHead::advance (int numSamples)
{
    // A stopped transport keeps its position, so each block of a stopped render sees the same one.
    if (playing)
        sample += numSamples;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                 juce::String& error, bool enableAllBuses)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    // Finding no type sets the error text here; a failed creation below leaves it to JUCE. Either
    // way the caller gets null. If the bundle offers several types, the first is taken.
    if (descriptions.isEmpty())
    {
        error = "No VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    auto plugin = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

    if (plugin != nullptr && enableAllBuses)
        plugin->enableAllBuses();

    return plugin;
}

// Runs one throwaway block without a play head, then releases and prepares the plug-in again. It
// must already be prepared when this is called, because processBlock comes first. Afterwards it
// has its former play head back and is ready at the given rate and block size.
void settleHostBuffers (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    auto* head = plugin.getPlayHead();
    plugin.setPlayHead (nullptr);
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
    plugin.setPlayHead (head);
    plugin.prepareToPlay (sampleRate, blockSize);
}

juce::String describe (juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    lines.add ("name: " + plugin.getName());
    lines.add ("manufacturer: " + plugin.getPluginDescription().manufacturerName);
    lines.add ("category: " + plugin.getPluginDescription().category);
    lines.add ("instrument: " + juce::String (plugin.getPluginDescription().isInstrument ? "yes" : "no"));
    lines.add ("input buses: " + juce::String (plugin.getBusCount (true)));
    lines.add ("output buses: " + juce::String (plugin.getBusCount (false)));

    for (int i = 0; i < plugin.getBusCount (false); ++i)
        if (auto* bus = plugin.getBus (false, i))
            lines.add ("  output " + juce::String (i) + ": " + bus->getName() + " ("
                       + bus->getCurrentLayout().getDescription() + ")");

    lines.add ("accepts MIDI: " + juce::String (plugin.acceptsMidi() ? "yes" : "no"));
    lines.add ("produces MIDI: " + juce::String (plugin.producesMidi() ? "yes" : "no"));
    lines.add ("latency: " + juce::String (plugin.getLatencySamples()) + " samples");

    // Counted while listing, because the skipped controller parameters make the plug-in's own
    // total too high.
    int listed = 0;
    for (auto* parameter : plugin.getParameters())
    {
        // JUCE's VST3 client adds parameters that carry host MIDI controllers; list the rest.
        if (parameter->getName (64).startsWith ("MIDI CC "))
            continue;
        lines.add ("parameter: " + parameter->getName (64));
        ++listed;
    }
    lines.add ("parameters (without MIDI controller parameters): " + juce::String (listed));
    return lines.joinIntoString ("\n");
}

RenderResult render (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    // The plug-in keeps a bare pointer to this local object, so it has to be cleared before
    // returning, as the end of the function does.
    FixedPlayHead playHead (options.sampleRate, options.tempo, options.playing, options.startSample);
    plugin.setPlayHead (&playHead);
    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    // Rounded to the nearest sample: 1920 / 110 seconds at 48000 Hz is 837818.18, so 837818
    // samples.
    const auto total = (int)std::llround (options.seconds * options.sampleRate);
    const auto numBuses = plugin.getBusCount (false);

    RenderResult result;
    for (int b = 0; b < numBuses; ++b)
        result.buses.emplace_back (plugin.getChannelCountOfBus (false, b), total);

    juce::AudioBuffer<float> block (juce::jmax (plugin.getTotalNumOutputChannels(), 1), options.blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < total;)
    {
        // The last block may be shorter: 837818 samples in blocks of 512 leave 186 for the end.
        // The buffer is resized without giving up its memory.
        const auto n = juce::jmin (options.blockSize, total - done);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        midi.clear();

        // Start events go in once, with the first block, and just those whose position lies within
        // its n samples.
        if (done == 0)
            midi.addEvents (options.midiAtStart, 0, n, 0);

        plugin.processBlock (block, midi);

        for (int b = 0; b < numBuses; ++b)
        {
            // All buses share one flat channel list. With two stereo buses, bus 1 starts at
            // channel 2, so its channel c is found at 2 + c.
            const auto offset = plugin.getChannelIndexInProcessBlockBuffer (false, b, 0);
            for (int c = 0; c < result.buses[(size_t)b].getNumChannels(); ++c)
                result.buses[(size_t)b].copyFrom (c, done, block, offset + c, 0, n);
        }

        // The position moves on after the block, so the plug-in reads the time of the block's
        // first sample.
        playHead.advance (n);
        done += n;
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return result;
}

bool writeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file)
{
    // JUCE's file stream opens an existing file at its end, so without this the new WAV would be
    // appended to the old one.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created. Until then the unique_ptr keeps it,
    // so the early return below still closes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int)buffer.getNumChannels(), 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
// JUCE's VST3 host layer saves <VST3PluginState> with the component's state as base-64 text under
// "IComponent"; the component's state is the plug-in's own blob, which the plug-in's VST3 client
// may precede with a VST2-compatible header.
juce::MemoryBlock hostStateOf (const juce::MemoryBlock& ownState)
{
    juce::XmlElement hostState ("VST3PluginState");
    // This is MemoryBlock's own base-64 form, which ownStateOf reads back with the matching
    // decoder.
    hostState.createNewChildElement ("IComponent")->addTextElement (ownState.toBase64Encoding());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (hostState, blob);
    return blob;
}

void setOwnState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& ownState)
{
    const auto blob = hostStateOf (ownState);
    plugin.setStateInformation (blob.getData(), (int)blob.getSize());
}

juce::MemoryBlock getOwnState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return ownStateOf (blob);
}

juce::MemoryBlock ownStateOf (const juce::MemoryBlock& blob)
{
    const auto hostState = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    const auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;

    if (component == nullptr || !componentState.fromBase64Encoding (component->getAllSubText()))
        return {};

    // The plug-in's blob starts with JUCE's binary XML magic.
    const auto* data = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();

    // The scan steps over any header before the magic and returns everything from the first match
    // to the end. Writing the test as i + 4 <= size keeps it right for fewer than 4 bytes, where
    // size - 4 would wrap round to a huge number.
    for (size_t i = 0; i + 4 <= size; ++i)
        if (std::memcmp (data + i, "VC2!", 4) == 0)
            return juce::MemoryBlock (data + i, size - i);

    return {};
}
} // namespace KVPluginHost

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

/**
    Loads a VST3 bundle through JUCE's VST3 hosting and drives it without a display:
    the host side of the integration tests and of the command-line host tool.
    Message thread only.
*/
namespace KVPluginHost
{
/** Loads the first plug-in class in the bundle. With `enableAllBuses` every bus is switched on, so
    that each track can be captured; without it each bus keeps the state the plug-in declares as its
    default, as a host that only honours those sees it. Null and a message on failure. */
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                 juce::String& error, bool enableAllBuses = true);

/** Name, buses, parameters, MIDI and latency, one fact a line. */
juce::String describe (juce::AudioPluginInstance& plugin);

/** A transport at a fixed tempo from a start sample, as a host would report it. The host sets it
    between blocks; the plug-in reads it while it processes. */
struct FixedPlayHead : juce::AudioPlayHead
{
    FixedPlayHead() = default;
    FixedPlayHead (double rate, double tempo, bool playing, juce::int64 start);

    /** Any thread. 4/4 time, the position from `sample`. */
    juce::Optional<PositionInfo> getPosition() const override;
    /** Between blocks: moves on by numSamples while playing. */
    void advance (int numSamples);

    double rate = 44100.0, tempo = 120.0;
    bool playing = true;
    juce::int64 sample = 0;
};

/** How to run the plug-in for a stretch of time. */
struct RenderOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    double seconds = 1.0;
    double tempo = 120.0;
    bool playing = true;
    juce::int64 startSample = 0;
    juce::MidiBuffer midiAtStart; // delivered in the first block
};

/** Every output bus's audio: index 0 is the main bus, then one entry per further bus. */
struct RenderResult
{
    std::vector<juce::AudioBuffer<float>> buses;
};

/** Prepares the plug-in at the given rate and block size and renders. */
RenderResult render (juce::AudioPluginInstance& plugin, const RenderOptions& options);

/** Message thread, after prepareToPlay. JUCE's VST3 hosting fills its per-bus channel lists on
    its first block, which allocates on the host's side, not the plug-in's: one silent block with no
    transport takes that, then the plug-in is prepared again, so that a counter over the blocks
    that follow sees the plug-in's allocations only. */
void settleHostBuffers (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** What JUCE's VST3 host layer saves for a plug-in whose own state blob is `ownState`: the
    project data a host keeps, and what tavorin-host reads with --state-in. */
juce::MemoryBlock hostStateOf (const juce::MemoryBlock& ownState);

/** Hands the plug-in its own state blob (what its getStateInformation writes) through the VST3
    host layer, as a host restoring a project would. */
void setOwnState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& ownState);

/** The plug-in's own state blob, taken out of what the VST3 host layer saves; empty when the
    saved component state holds none. */
juce::MemoryBlock getOwnState (juce::AudioPluginInstance& plugin);

/** Any thread. The plug-in's own state blob inside `hostState`, what the VST3 host layer saves
    (and tavorin-host writes with --state-out); empty when it holds none. */
juce::MemoryBlock ownStateOf (const juce::MemoryBlock& hostState);

/** Writes a buffer as a 24-bit WAV file; false on failure. */
bool writeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file);
} // namespace KVPluginHost

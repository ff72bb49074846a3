#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    Host states built without the plug-in's editor: six samples on the six tracks, a pattern and
    re-arranged slices, as the demo and the integration tests set them.
*/
namespace KVDemoState
{
using Pattern = std::array<std::array<bool, 6>, 16>;

/** The first loop (in natural name order) of each of the six factory categories in a bundle;
    empty files where a category is missing. */
std::array<juce::File, 6> factoryLoops (const juce::File& bundle);

/** A groove over the six tracks: drums on every step, the others on offsets of their own. */
Pattern demoPattern();

/** The state document: the samples (absolute paths), the pattern, host sync on, and, when
    `seed` is not 0, each track's 16 slices re-arranged and a few reversed by that seed. */
std::unique_ptr<juce::XmlElement> build (const std::array<juce::File, 6>& samples, const Pattern& pattern,
                                         juce::uint32 seed);

/** The host state a project saved right after loading `preset` (a preset file's document) would
    hold: the preset's pattern state with host sync on, performance mode off, and the preset as
    the loaded one (`presetId`, empty for none). */
std::unique_ptr<juce::XmlElement> fromPreset (const juce::XmlElement& preset, const juce::String& presetId);

/** The host blob of a bundle's factory preset `presetId` ("F" and the file's name), as `fromPreset`
    makes it; empty when the bundle has no such preset or it does not parse. */
juce::MemoryBlock factoryPresetBlob (const juce::File& bundle, const juce::String& presetId);

/** The same blob with each sample named by its absolute path in the bundle, for a process that is
    not the bundle (a preset names its samples within the bundle's content); empty as above. */
juce::MemoryBlock factoryPresetBlobInPlace (const juce::File& bundle, const juce::String& presetId);

/** The factory preset files of a bundle, in natural name order. */
juce::Array<juce::File> factoryPresets (const juce::File& bundle);

/** The tempo a factory preset's name ends with (" - 110bpm"), or 0 when it names none. */
double tempoOfPresetName (const juce::String& name);

/** The document as the host blob the plug-in reads. */
juce::MemoryBlock toBlob (const juce::XmlElement& state);

/** The state document inside a host blob, or null. */
std::unique_ptr<juce::XmlElement> fromBlob (const juce::MemoryBlock& blob);
} // namespace KVDemoState

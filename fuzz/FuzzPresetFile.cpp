// A preset file as a damaged or hostile ".kvq" in the User folder reaches the preset library:
// its header is preloaded (browser), it is made the loaded preset (state restore), it is loaded
// (KVPresetManager::loadPreset, the whole document into the model) and, for inputs of odd
// length, previewed and the preview ended. Invariants: a preset the library loaded, saved by the
// library and loaded again saves to the same bytes; ending a preview puts back the state from
// before it.
#include "fuzz/FuzzModel.h"
#include "library/KVPresetManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace
{
const juce::String fuzzedId{ "Ufuzz" }, savedId{ "Ufuzz-saved" }, againId{ "Ufuzz-again" };

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Two short samples in the library root, so presets naming "Loops/a.wav" find real files. */
void writeSamples()
{
    const auto loops = KVSampleManager::getDefaultRoot().getChildFile ("Loops");
    loops.createDirectory();

    for (auto* name : { "a.wav", "b.wav" })
    {
        juce::AudioBuffer<float> data (1, 2205);
        for (int i = 0; i < data.getNumSamples(); ++i)
            data.setSample (0, i, 0.25f * std::sin (0.05f * (float)i));

        const auto file = loops.getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples()))
            KVFuzz::fail ("the library samples could not be written");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::initialise();
    writeSamples();
    KVFuzz::model();
    KVFuzz::settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& presets = KVFuzz::model().getManager().getPresetManager();
    const auto file = presets.getPresetFile (fuzzedId);

    if (!file.replaceWithData (data, size))
        KVFuzz::fail ("the preset file could not be written");

    presets.preloadPreset (fuzzedId);
    presets.setLoadedPreset (fuzzedId);
    KVFuzz::model().getManager().loadPreset (fuzzedId);
    KVFuzz::settle();

    if (presets.getLoadedPreset() == fuzzedId)
    {
        // Accepted: what the library writes of it must be a fixed point after one save.
        const auto tags = presets.getLoadedTags();

        if (!presets.savePreset (savedId, tags))
            KVFuzz::fail ("a loaded preset could not be saved");

        KVFuzz::model().getManager().loadPreset (savedId);
        KVFuzz::settle();

        if (presets.getLoadedPreset() != savedId || presets.getLoadedTags() != tags)
            KVFuzz::fail ("the library does not load the preset it saved");

        if (!presets.savePreset (againId, tags))
            KVFuzz::fail ("a loaded preset could not be saved");

        if (bytesOf (presets.getPresetFile (savedId)) != bytesOf (presets.getPresetFile (againId)))
            KVFuzz::fail ("a saved preset loads to a different state");
    }

    if ((size & 1) != 0)
    {
        // A preview, then its end: the state from before comes back whatever the preset held.
        const auto before = KVFuzz::hostState();
        presets.previewPreset (fuzzedId);
        KVFuzz::settle();
        presets.previewPreset ({});
        KVFuzz::settle();

        if (presets.isPreviewing())
            KVFuzz::fail ("a preview did not end");

        if (KVFuzz::hostState() != before)
            KVFuzz::fail ("ending a preview does not restore the state from before it");
    }

    return 0;
}

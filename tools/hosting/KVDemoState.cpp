/*
 * Makes plug-in state documents as XML and packs them into the binary blobs that a host stores. A
 * document comes either from build, which writes it from sample files, a pattern and a seed, or
 * from fromPreset, which copies a preset's document and changes what a loaded project would differ
 * in. factoryPresetBlob chains parsing, fromPreset and toBlob, and factoryPresetBlobInPlace
 * unpacks that result to rewrite its sample paths. The functions share no changing state: results
 * depend on the arguments and the files on disk.
 */
#include "tools/hosting/KVDemoState.h"

#include "shared/KVGlobal.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KVDemoState
{
namespace
{
    constexpr int slices = 16;
    constexpr uint8_t defaultVolume = 90;
    constexpr int masterVolume = 60;

    // A track map record as the state document stores it: the default settings of a track with 16
    // slices (13 bytes), then five bytes per slice (target, reverse, density, volume, pitch).
    juce::MemoryBlock mapRecord (juce::Random& random, bool diced)
    {
        // The record has no length or tags of its own, so byte positions carry the meaning: 13
        // bytes and 16 times 5 make 93.
        juce::MemoryOutputStream out;
        const uint8_t head[] = { 7, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, defaultVolume, 0 };
        out.write (head, sizeof (head));

        for (int i = 0; i < slices; ++i)
        {
            // Targets are drawn independently from 0 to 15, so a diced track may repeat some
            // slices and lose others. A diced slice takes two draws, target then reverse, and an
            // undiced one takes none; changing that order changes what a given seed produces.
            const auto target = diced ? random.nextInt (slices) : i;
            const auto reverse = diced && random.nextInt (8) == 0;
            const uint8_t slice[] = { (uint8_t)target, (uint8_t)(reverse ? 1 : 0), 0, defaultVolume, 0 };
            out.write (slice, sizeof (slice));
        }

        return out.getMemoryBlock();
    }
} // namespace

std::array<juce::File, 6> factoryLoops (const juce::File& bundle)
{
    // The position in this list is the track number: build stores entry t as attribute "s" plus t.
    static const char* categories[] = { "Drums", "Bass", "Chords", "Leads", "Percussion", "Textures" };
    const auto root = bundle.getChildFile ("Contents/Resources/Factory Content/Factory Samples");
    std::array<juce::File, 6> loops;

    for (size_t t = 0; t < loops.size(); ++t)
    {
        auto files = root.getChildFile (categories[t]).findChildFiles (juce::File::findFiles, false, "*.wav");
        // Natural comparison puts "Loop 2" before "Loop 10", which plain text order would not.
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName()) < 0; });

        if (!files.isEmpty())
            loops[t] = files.getFirst();
    }

    return loops;
}

Pattern demoPattern()
{
    Pattern p{};

    // Counted from step 0, the chords play on 2, 6 and 8 to 15, the lead on 2, 3, 6, 7, 10, 11, 14
    // and 15, and the texture on 0 to 3 and 12 to 15.
    for (int s = 0; s < 16; ++s)
    {
        p[(size_t)s][0] = true;                 // drums throughout
        p[(size_t)s][1] = s % 4 != 3;           // bass rests before each beat
        p[(size_t)s][2] = s >= 8 || s % 4 == 2; // chords: offbeats, then the second half
        p[(size_t)s][3] = (s / 2) % 2 == 1;     // lead answers in pairs
        p[(size_t)s][4] = s % 2 == 1;           // percussion on the offbeats
        p[(size_t)s][5] = s < 4 || (s >= 12);   // texture at the edges of the loop
    }

    return p;
}

std::unique_ptr<juce::XmlElement> build (const std::array<juce::File, 6>& samples, const Pattern& pattern,
                                         juce::uint32 seed)
{
    auto root = std::make_unique<juce::XmlElement> (KVGlobal::stateXmlTag);
    root->setAttribute ("v", 2);
    root->setAttribute ("pv", "1.2.0");

    for (size_t t = 0; t < samples.size(); ++t)
        if (samples[t].existsAsFile())
            root->setAttribute ("s" + juce::String ((int)t), samples[t].getFullPathName());

    auto* playhead = root->createNewChildElement ("Playhead");
    playhead->setAttribute ("sync", 1);
    playhead->setAttribute ("perform", 0);

    // The pattern record: per step, per track, the cell and its lock.
    juce::MemoryBlock record;
    // Steps are the outer loop, so the six cells of step 0 come first; 16 steps of 6 cells at 2
    // bytes make 192 bytes.
    for (const auto& step : pattern)
        for (auto cell : step)
        {
            const uint8_t bytes[] = { (uint8_t)(cell ? 1 : 0), 0 };
            record.append (bytes, 2);
        }

    auto* sequencer = root->createNewChildElement ("Sequencer");
    // Six full tracks add up: the master stays well below full scale.
    sequencer->setAttribute ("mv", masterVolume);
    sequencer->addTextElement (record.toBase64Encoding());

    auto* tracks = root->createNewChildElement ("Tracks");
    // One generator runs through all six tracks, so each gets a different arrangement while the
    // same seed repeats the whole set.
    juce::Random random ((juce::int64)seed);

    for (size_t t = 0; t < samples.size(); ++t)
        tracks->createNewChildElement ("T")->addTextElement (mapRecord (random, seed != 0).toBase64Encoding());

    return root;
}

std::unique_ptr<juce::XmlElement> fromPreset (const juce::XmlElement& preset, const juce::String& presetId)
{
    // This is a deep copy, so the caller's preset stays as it was. Below, existing child elements
    // are reused and keep their other attributes.
    auto root = std::make_unique<juce::XmlElement> (preset);
    root->setTagName (KVGlobal::stateXmlTag);

    auto* state = root->getChildByName ("State");
    if (state == nullptr)
        state = root->createNewChildElement ("State");
    state->setAttribute ("preset", presetId);

    auto* playhead = root->getChildByName ("Playhead");
    if (playhead == nullptr)
        playhead = root->createNewChildElement ("Playhead");
    playhead->setAttribute ("sync", 1);
    playhead->setAttribute ("perform", 0);
    return root;
}

juce::Array<juce::File> factoryPresets (const juce::File& bundle)
{
    auto files = bundle.getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                     .findChildFiles (juce::File::findFiles, false, "*.kvq");
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return files;
}

juce::MemoryBlock factoryPresetBlob (const juce::File& bundle, const juce::String& presetId)
{
    // The first character of the id is its "F" prefix: "FFuture Beat 02 - 110bpm" leads to the
    // file name "Future Beat 02 - 110bpm" plus the extension.
    const auto file = bundle.getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                          .getChildFile (presetId.substring (1) + KVGlobal::presetFileExtension);
    const auto document = juce::XmlDocument::parse (file);
    return document != nullptr ? toBlob (*fromPreset (*document, presetId)) : juce::MemoryBlock();
}

juce::MemoryBlock factoryPresetBlobInPlace (const juce::File& bundle, const juce::String& presetId)
{
    // A missing or unreadable preset gives an empty blob, which unpacks to null and so ends as an
    // empty result here too.
    const auto doc = fromBlob (factoryPresetBlob (bundle, presetId));
    if (doc == nullptr)
        return {};
    const auto content = bundle.getChildFile ("Contents/Resources/Factory Content");
    for (int t = 0; t < 6; ++t)
    {
        const auto name = "s" + juce::String (t);
        if (doc->hasAttribute (name))
            doc->setAttribute (name, content.getChildFile (doc->getStringAttribute (name)).getFullPathName());
    }
    return toBlob (*doc);
}

double tempoOfPresetName (const juce::String& name)
{
    // "Future Beat 02 - 110bpm" leaves "110bpm" and gives 110. Without the separator JUCE returns
    // the whole name, so a plain "110bpm" also gives 110. Text that is no number, or a negative
    // one, ends as 0.
    const auto tail = name.fromLastOccurrenceOf (" - ", false, false);
    return tail.endsWith ("bpm") ? juce::jmax (0.0, tail.dropLastCharacters (3).getDoubleValue()) : 0.0;
}

juce::MemoryBlock toBlob (const juce::XmlElement& state)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> fromBlob (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
}
} // namespace KVDemoState

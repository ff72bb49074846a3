// Packs, where their readers meet outside bytes. The first byte chooses:
//  even: the rest is a picture chosen as a pack's image (its format from the first byte); the
//        image job decodes it, scales it and writes the PNG the library later reads back.
//        Invariant: a pack that took an image names a PNG in the image cache that fits the box.
//  odd:  the rest is a preset file of a pack that is exported; the export job reads each preset's
//        header for its samples and writes the archive with its header "pack.kvx". Invariant: a
//        written archive opens, its header is one of our documents and every index it holds names
//        an entry of the archive.
// (The plug-in writes pack archives but reads none: the archive is checked, not imported.)
#include "fuzz/FuzzModel.h"
#include "library/KVPresetManager.h"
#include "shared/KVStateXml.h"
#include "shared/KVText.h"
#include "tests/support/LibraryTestAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace
{
juce::File scratch()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pack-fuzz");
        f.createDirectory();
        return f;
    }();
    return folder;
}

KVPresetManager::Pack& thePack (KVPresetManager& presets)
{
    if (presets.getPacks().empty())
    {
        auto pack = std::make_unique<KVPresetManager::Pack>();
        pack->name = "Pack";
        pack->sfolder = "Pack";
        KVPresetManagerTestAccess::packs (presets).push_back (std::move (pack));
    }
    return *KVPresetManagerTestAccess::packs (presets).front();
}

void writeSample (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> data (1, 441);
    data.clear();
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples()))
        KVFuzz::fail ("a sample could not be written");
}

void picture (KVPresetManager& presets, uint8_t choice, const uint8_t* data, size_t size)
{
    static const char* const extensions[] = { ".png", ".jpg", ".jpeg", ".gif" };
    const auto file = scratch().getChildFile ("picture" + juce::String (extensions[(choice >> 1) % 4]));

    if (!file.replaceWithData (data, size))
        KVFuzz::fail ("the picture could not be written");

    auto& pack = thePack (presets);
    pack.imageName = {};
    pack.image = {};
    presets.setPackImage (0, file, {}, nullptr);
    KVFuzz::settle();

    if (pack.imageName.isEmpty())
        return;

    const auto png = KVPresetManagerTestAccess::imageCacheFolder (presets).getChildFile (pack.imageName + ".png");
    const auto box = juce::roundToInt (KVPresetManagerTestAccess::packImageSize (presets));
    const auto written = juce::ImageFileFormat::loadFrom (png);

    if (png.getParentDirectory() != KVPresetManagerTestAccess::imageCacheFolder (presets) || !written.isValid()
        || !pack.image.isValid() || written.getWidth() > box || written.getHeight() > box
        || written.getBounds() != pack.image.getBounds())
        KVFuzz::fail ("a pack image is not a PNG in the image cache that fits the box");

    png.deleteFile();
}

void exportPack (KVPresetManager& presets, const uint8_t* data, size_t size)
{
    auto& pack = thePack (presets);
    pack.ids = { "IPack/fuzz", "Ua" };

    const auto fuzzed = presets.getPresetFile ("IPack/fuzz");
    fuzzed.getParentDirectory().createDirectory();
    if (!fuzzed.replaceWithData (data, size))
        KVFuzz::fail ("the preset file could not be written");

    const auto target = scratch().getChildFile ("export.zip");
    target.deleteFile();
    int result = -1;
    presets.exportPack (0, target, [&result] (bool written) { result = written ? 1 : 0; });

    if (!KVFuzz::runUntil ([&result] { return result >= 0; }, 20000))
        KVFuzz::fail ("a pack export never finished");

    KVFuzz::settle();

    if (result == 0)
        return;

    juce::ZipFile zip (target);
    const auto* headerEntry = zip.getEntry ("pack.kvx");

    if (headerEntry == nullptr)
        KVFuzz::fail ("an exported archive has no header");

    juce::MemoryBlock headerBytes;
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*headerEntry));
        if (in == nullptr)
            KVFuzz::fail ("an exported archive's header cannot be read");
        in->readIntoMemoryBlock (headerBytes);
    }

    const auto text = KVText::decodeUtf8 (headerBytes.getData(), headerBytes.getSize());
    const auto header = text ? KVStateXml::parseText (*text) : nullptr;

    if (header == nullptr || !header->hasTagName (KVGlobal::packXmlTag))
        KVFuzz::fail ("an exported archive's header is not a pack document");

    const auto* presetList = header->getChildByName ("Presets");
    const auto* sampleList = header->getChildByName ("Samples");

    if (presetList == nullptr || sampleList == nullptr)
        KVFuzz::fail ("an exported archive's header lacks its lists");

    const auto presetCount = presetList->getNumChildElements();
    const auto sampleCount = sampleList->getNumChildElements();

    for (int i = 0; i < presetCount; ++i)
    {
        if (zip.getEntry ("_presets/p" + juce::String (i) + KVGlobal::presetFileExtension) == nullptr)
            KVFuzz::fail ("an exported header lists a preset the archive lacks");

        for (int t = 0; t < 6; ++t)
        {
            const auto* entry = presetList->getChildElement (i);
            const auto key = "s" + juce::String (t);
            if (!entry->hasAttribute (key))
                continue;
            const auto index = entry->getIntAttribute (key, -1);
            if (index < 0 || index >= sampleCount || zip.getEntry ("_samples/s" + juce::String (index)) == nullptr)
                KVFuzz::fail ("an exported header names a sample the archive lacks");
        }
    }

    if (zip.getNumEntries() != 1 + presetCount + sampleCount + (header->hasAttribute ("image") ? 1 : 0))
        KVFuzz::fail ("an exported archive holds entries its header does not list");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::startModel();

    // A user preset of the pack, with a sample of the library.
    auto& presets = KVFuzz::model().getManager().getPresetManager();
    writeSample (KVSampleManager::getDefaultRoot().getChildFile ("Loops/a.wav"));
    const auto user = presets.getPresetFile ("Ua");
    user.getParentDirectory().createDirectory();
    user.replaceWithText ("<" + KVGlobal::presetXmlTag + " v=\"2\" pv=\"1.2.0\" s0=\"Loops/a.wav\"/>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& presets = KVFuzz::model().getManager().getPresetManager();

    if ((data[0] & 1) == 0)
        picture (presets, data[0], data + 1, size - 1);
    else
        exportPack (presets, data + 1, size - 1);

    return 0;
}

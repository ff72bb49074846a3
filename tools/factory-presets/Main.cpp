// tavorin-factory-presets: writes the factory preset collection with the plug-in's own model and
// state writer. Each recipe is turned into a preset document, restored into a real model (which
// checks and clamps it and loads the loops), and written back by the model exactly as a user's
// save would write it. The output depends only on the recipes and the loops, so every build
// writes the same bytes.
//
//   tavorin-factory-presets FACTORY_SAMPLES_FOLDER OUTPUT_FOLDER
//
// The model keeps its files in the per-user folders, so the tool must run with HOME pointing at
// a scratch folder whose name ends in "factory-presets-home" (the build does that); it refuses
// to run otherwise rather than touch a real home.
#include "core/KVProcessor.h"
#include "library/KVTrialFactoryContent.h"
#include "shared/KVLook.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "tools/factory-presets/Recipe.h"

#include <iostream>

namespace
{
using namespace FactoryPresets;

int fail (const juce::String& message)
{
    std::cerr << "tavorin-factory-presets: " << message << std::endl;
    return 1;
}

// Octaves, fourths and fifths: a moved phrase keeps all but one degree of its key, and the
// parallel line they make is the one ear accepts as a harmony.
constexpr int8_t inKey[] = { -12, -7, -5, 5, 7, 12 };

bool isRhythm (int role)
{
    return role == drums || role == percussion;
}

/** The seeded slice edits of one track: rhythm tracks re-arrange slices on the same beat
    position, repeat some faster and accent; melodic tracks move a few slices in pairs and
    re-pitch them in key; textures mostly turn slices round. */
void editSlices (KVPlayheadTrackBase& map, int role, const PresetRecipe& recipe, juce::Random& random)
{
    const auto count = map.usedSlices();

    for (int i = 0; i < count; ++i)
    {
        auto& slice = map.slices[(size_t)i];

        if (isRhythm (role))
        {
            if (i % 4 != 0 && random.nextFloat() < recipe.rearrange)
                slice.target = (uint8_t)((random.nextInt (count / 2) * 2 + i % 2) % count);
            if (random.nextFloat() < recipe.density)
                slice.density = (uint8_t)(1 + random.nextInt (2));
            slice.volume = (uint8_t)(i % 4 == 0 ? 100 : 80 + random.nextInt (16));
        }
        else if (role == texture)
        {
            slice.reverse = random.nextFloat() < recipe.reverse * 2.0f;
        }
        else if (i % 2 == 0 && random.nextFloat() < recipe.melodic)
        {
            const auto from = (uint8_t)(random.nextInt (count / 2) * 2);
            const auto pitch = role == bass ? 0 : inKey[random.nextInt ((int)std::size (inKey))];
            for (int k = 0; k < 2 && i + k < count; ++k)
            {
                map.slices[(size_t)(i + k)].target = (uint8_t)(from + k);
                map.slices[(size_t)(i + k)].pitch = (int8_t)pitch;
            }
        }

        if (role != texture && i % 4 == 3 && random.nextFloat() < recipe.reverse)
            slice.reverse = true;
    }
}

std::unique_ptr<juce::XmlElement> buildDocument (const PresetRecipe& recipe)
{
    auto root = std::make_unique<juce::XmlElement> (KVGlobal::presetXmlTag);
    root->setAttribute ("v", KVStateXml::formatVersion);
    root->setAttribute ("pv", KVStateXml::programVersion);

    for (int t = 0; t < 6; ++t)
        root->setAttribute ("s" + juce::String (t),
                            "Factory Samples/" + juce::String (recipe.tracks[(size_t)t].loop) + ".wav");

    auto* playhead = root->createNewChildElement ("Playhead");
    playhead->setAttribute ("quant", recipe.quantization);
    playhead->setAttribute ("range-l", 0.0);
    playhead->setAttribute ("range-r", 1.0);

    // The pattern record: per step, per track, the cell and its lock.
    juce::MemoryBlock pattern;
    for (int s = 0; s < 16; ++s)
        for (const auto& track : recipe.tracks)
        {
            const uint8_t cell[] = { (uint8_t)(track.steps[s] == 'x' ? 1 : 0), 0 };
            pattern.append (cell, 2);
        }

    auto* sequencer = root->createNewChildElement ("Sequencer");
    sequencer->setAttribute ("smooth", recipe.smooth);
    sequencer->setAttribute ("mv", recipe.masterVolume);
    sequencer->addTextElement (pattern.toBase64Encoding());

    auto* tracks = root->createNewChildElement ("Tracks");
    for (int t = 0; t < 6; ++t)
    {
        const auto& track = recipe.tracks[(size_t)t];
        KVPlayheadTrackBase map;
        map.volume = track.volume;
        map.pan = track.pan;
        map.pitch = track.pitch;
        juce::Random random ((juce::int64)recipe.seed * 101 + t);
        editSlices (map, t, recipe, random);
        tracks->createNewChildElement ("T")->addTextElement (map.serialize());
    }

    return root;
}

bool waitForSamples (KVManager& model)
{
    for (int i = 0; i < 2000; ++i)
    {
        bool busy = false;
        for (auto& track : model.getSequencer().getTracks())
            busy = busy || track->getAudioFile().isLoading();
        if (!busy)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    for (auto& track : model.getSequencer().getTracks())
        if (!track->getAudioFile().isLoaded())
            return false;
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 3)
        return fail ("usage: tavorin-factory-presets FACTORY_SAMPLES_FOLDER OUTPUT_FOLDER");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto samples = cwd.getChildFile (juce::CharPointer_UTF8 (argv[1]));
    const auto output = cwd.getChildFile (juce::CharPointer_UTF8 (argv[2]));
    const auto* home = std::getenv ("HOME");

    if (home == nullptr || !juce::String (home).endsWith ("factory-presets-home")
        || !vek::FileUtils::storagePath.isAChildOf (juce::File (home))
        || !KVStorage::getInstance().getLibraryFolder().isAChildOf (juce::File (home)))
        return fail ("HOME must be a scratch folder ending in factory-presets-home");

    // A clean scratch home holding the loops where the library expects them.
    vek::FileUtils::storagePath.deleteRecursively();
    KVStorage::getInstance().getLibraryFolder().deleteRecursively();

    if (!KVTrialFactoryContent::copyMissingFiles (samples, KVStorage::getInstance().getFactorySamplesFolder()))
        return fail ("cannot copy the factory loops from " + samples.getFullPathName());

    if (!KVTrialFactoryContent::ensureDirectory (output))
        return fail ("cannot create " + output.getFullPathName());

    auto processor = std::make_unique<KVProcessor>();
    auto& model = processor->getManager();
    juce::StringArray written;

    for (const auto& recipe : allPresets())
    {
        auto document = buildDocument (recipe);
        model.loadStateFromXml (document.get(), true);

        if (!waitForSamples (model))
            return fail ("a loop of \"" + recipe.fileName() + "\" did not load");

        juce::XmlElement preset (KVGlobal::presetXmlTag);
        model.saveStateToXml (&preset, true);

        for (int i = 0; i < 3; ++i)
        {
            const auto tag = KVLook::presetTags.indexOf (recipe.tags[(size_t)i]);
            if (tag <= 0)
                return fail (juce::String ("unknown tag ") + recipe.tags[(size_t)i]);
            preset.setAttribute ("t" + juce::String (i), tag);
        }

        const auto fileName = recipe.fileName() + KVGlobal::presetFileExtension;
        if (written.contains (fileName) || recipe.fileName() == KVGlobal::initPresetName)
            return fail ("a preset name is used twice or reserved: " + fileName);

        if (!KVStateXml::writeDocument (preset, output.getChildFile (fileName)))
            return fail ("cannot write " + fileName);
        written.add (fileName);
    }

    // Presets of an earlier build that are no longer made.
    for (const auto& file : output.findChildFiles (juce::File::findFiles, false, "*"))
        if (!written.contains (file.getFileName()))
            file.deleteFile();

    processor.reset();
    vek::FileUtils::storagePath.deleteRecursively();
    KVStorage::getInstance().getLibraryFolder().deleteRecursively();
    std::cout << "wrote " << written.size() << " factory presets to " << output.getFullPathName() << std::endl;
    return 0;
}

// tavorin-host: loads a VST3 bundle headless, prints what it offers, and optionally runs it.
//
//   tavorin-host BUNDLE [--rate R] [--block B] [--seconds S] [--tempo T] [--stopped]
//                       [--state-in FILE] [--state-out FILE] [--out MAIN.wav] [--tracks-out PREFIX]
//                       [--preset FILE.kvq] [--demo DEMO.wav]
//
// --preset restores a preset file as a host project would after loading it (host sync on) and
// plays it at the tempo its name ends with (or --tempo).
// --demo does that with the bundle's factory preset "Future Beat 02 - 110bpm" for eight bars and
// writes the main bus. The plug-in installs its factory content into the user's folders when it
// starts, so the preset's samples are found as on any machine.
// Renders run offline, as a host's export does: the plug-in holds each block until the samples
// its state names have loaded, so a render is the same on a busy machine as on a quiet one.
#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tavorin-host: " << message << std::endl;
    return 1;
}

void printUsage()
{
    std::cout << "usage: tavorin-host BUNDLE [--rate R] [--block B] [--seconds S] [--tempo T] [--stopped]\n"
                 "                    [--state-in FILE] [--state-out FILE] [--out MAIN.wav] [--tracks-out PREFIX]\n"
                 "                    [--preset FILE.kvq] [--demo DEMO.wav]\n";
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 1 : 0;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    KVPluginHost::RenderOptions options;
    juce::File stateIn, stateOut, mainOut, preset;
    juce::String tracksOut;
    bool run = false, demo = false, tempoGiven = false, secondsGiven = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto value = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };
        const auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (value()); };

        if (a == "--rate")
            options.sampleRate = value().getDoubleValue();
        else if (a == "--block")
            options.blockSize = value().getIntValue();
        else if (a == "--seconds")
            options.seconds = value().getDoubleValue(), run = true, secondsGiven = true;
        else if (a == "--tempo")
            options.tempo = value().getDoubleValue(), tempoGiven = true;
        else if (a == "--demo")
            mainOut = file(), run = true, demo = true;
        else if (a == "--preset")
            preset = file(), run = true;
        else if (a == "--stopped")
            options.playing = false;
        else if (a == "--state-in")
            stateIn = file();
        else if (a == "--state-out")
            stateOut = file();
        else if (a == "--out")
            mainOut = file(), run = true;
        else if (a == "--tracks-out")
            tracksOut = value(), run = true;
        else
            return fail ("unknown option " + a);
    }

    if (demo)
        preset = bundle.getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                     .getChildFile (KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);

    if (preset != juce::File())
    {
        if (!tempoGiven)
            if (const auto tempo = KVDemoState::tempoOfPresetName (preset.getFileNameWithoutExtension()); tempo > 0.0)
                options.tempo = tempo;
        // Four loops of 16 steps of an eighth of a bar: eight bars.
        if (!secondsGiven)
            options.seconds = 8.0 * 240.0 / juce::jmax (1.0, options.tempo);
    }

    if (options.sampleRate < 1000.0 || options.blockSize < 1 || options.seconds < 0.0 || options.tempo <= 0.0)
        return fail ("rate, block, seconds or tempo out of range");
    // Below it the plug-in plays nothing: a silent render would look like a fault of the state.
    if (options.sampleRate < KVGlobal::minimumSampleRate)
        return fail ("rate " + juce::String (options.sampleRate) + " Hz is below "
                     + juce::String (juce::roundToInt (KVGlobal::minimumSampleRate))
                     + " Hz, the lowest the plug-in plays at: it would be silent");

    juce::String error;
    auto plugin = KVPluginHost::load (bundle, options.sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return fail (error);

    std::cout << KVPluginHost::describe (*plugin) << std::endl;
    // Offline from the start, and prepared before any state arrives, as a host exporting a project
    // has it: VST3 carries the mode in the processing setup.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (options.sampleRate, options.blockSize);

    if (preset != juce::File())
    {
        // Through our bounded reader: a deeply nested file would overflow the stack in JUCE's parser.
        const auto document = KVStateXml::readDocument (preset);

        if (document == nullptr || !document->hasTagName (KVGlobal::presetXmlTag))
            return fail ("not a preset file: " + preset.getFullPathName());

        const auto id = "F" + preset.getFileNameWithoutExtension();
        KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*KVDemoState::fromPreset (*document, id)));
        std::cout << "preset " << preset.getFileNameWithoutExtension() << " at " << options.tempo << " bpm"
                  << std::endl;
    }

    if (stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (!stateIn.loadFileAsData (state))
            return fail ("cannot read " + stateIn.getFullPathName());
        // JUCE's host side reads the file with getXmlFromBinary, which trusts its length field.
        if (KVStateXml::readBlob (state.getData(), state.getSize()).getStatus() != KVStateXml::BlobStatus::ok)
            return fail (stateIn.getFullPathName() + " is not a complete host state");
        plugin->setStateInformation (state.getData(), (int)state.getSize());
    }

    if (run)
    {
        const auto result = KVPluginHost::render (*plugin, options);
        std::cout << "rendered " << options.seconds << " s at " << options.sampleRate << " Hz" << std::endl;

        if (mainOut != juce::File())
        {
            if (!KVPluginHost::writeWav (result.buses[0], options.sampleRate, mainOut))
                return fail ("cannot write " + mainOut.getFullPathName());
            std::cout << "wrote " << mainOut.getFullPathName() << std::endl;
        }

        if (tracksOut.isNotEmpty())
            for (size_t b = 1; b < result.buses.size(); ++b)
            {
                const auto f =
                    juce::File::getCurrentWorkingDirectory().getChildFile (tracksOut + juce::String (b) + ".wav");
                if (!KVPluginHost::writeWav (result.buses[b], options.sampleRate, f))
                    return fail ("cannot write " + f.getFullPathName());
            }
    }

    if (stateOut != juce::File())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (!stateOut.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + stateOut.getFullPathName());
    }

    plugin.reset();
    return 0;
}

// A host process of its own for the first-start tests: loads the bundle in the home it is given
// (HOME, XDG_CONFIG_HOME), renders a moment offline as an export does, so that the first block
// asks for the first start's preset and waits for it, and prints the preset the instance holds.
// With GATE (a folder), the instance, once loaded, says so with a file GATE/ready-<id> and plays only once
// GATE/go exists: processes started together then all load before any of them plays, however
// slowly a busy machine starts them.
//
//   tavorin-first-start-driver BUNDLE [GATE]
#include "tools/hosting/KVPluginHost.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: tavorin-first-start-driver BUNDLE [GATE]" << std::endl;
        return 1;
    }

    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (juce::CharPointer_UTF8 (argv[1])), 44100.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << error << std::endl;
        return 1;
    }

    if (argc == 3)
    {
        const juce::File gate { juce::String (juce::CharPointer_UTF8 (argv[2])) };
        gate.getChildFile ("ready-" + juce::Uuid().toString()).create();
        // Only a test that never opens the gate runs into this bound.
        const auto giveUp = juce::Time::getMillisecondCounter() + 600000;
        while (!gate.getChildFile ("go").exists())
        {
            if (juce::Time::getMillisecondCounter() > giveUp)
                return 1;
            juce::Thread::sleep (1);
        }
    }

    plugin->setNonRealtime (true);
    KVPluginHost::RenderOptions options;
    options.seconds = 0.1;
    KVPluginHost::render (*plugin, options);

    const auto state = KVPluginHost::getOwnState (*plugin);
    const auto root = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    const auto* editor = root != nullptr ? root->getChildByName ("State") : nullptr;

    if (editor == nullptr)
    {
        std::cerr << "no state" << std::endl;
        return 1;
    }

    std::cout << "preset: " << editor->getStringAttribute ("preset") << std::endl;
    return 0;
}

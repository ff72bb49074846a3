// A host process of its own for the first-start tests: loads the bundle in the home it is given
// (HOME, XDG_CONFIG_HOME), renders a moment offline as an export does, so that the first block
// asks for the first start's preset and waits for it, and prints the preset the instance holds.
//
//   tavorin-first-start-driver BUNDLE
#include "tools/hosting/KVPluginHost.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::cerr << "usage: tavorin-first-start-driver BUNDLE" << std::endl;
        return 1;
    }

    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (juce::CharPointer_UTF8 (argv[1])), 44100.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << error << std::endl;
        return 1;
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

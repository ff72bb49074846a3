#pragma once

#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"
#include "shared/KVGlobal.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tools/hosting/KVDemoState.h"

#include <memory>

namespace KVTest
{
/** The default factory preset from the built bundle, its samples taken from the bundle too. */
inline std::unique_ptr<juce::XmlElement> factoryPreset()
{
    const auto content = juce::File (TAVORIN_VST3_BUNDLE).getChildFile ("Contents/Resources/Factory Content");
    auto preset = juce::parseXML (
        content.getChildFile ("Presets/Factory").getChildFile (KVGlobal::defaultPreset.substring (1) + ".kvq"));
    if (preset == nullptr)
        return nullptr;
    for (int t = 0; t < 6; ++t)
    {
        const auto key = "s" + juce::String (t);
        preset->setAttribute (key, content.getChildFile (preset->getStringAttribute (key)).getFullPathName());
    }
    return KVDemoState::fromPreset (*preset, KVGlobal::defaultPreset);
}

/** An editor of `height` on the default factory preset, in fresh folders. Message thread. */
struct PresetEditor
{
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    std::unique_ptr<KVEditor> editor;

    explicit PresetEditor (int height)
    {
        KVTest::answerStartupMessages (processor);
        if (auto state = factoryPreset())
        {
            const auto blob = KVDemoState::toBlob (*state);
            processor.setStateInformation (blob.getData(), (int)blob.getSize());
        }
        model.setEditorHeight (height, false);
        editor = KVTest::openEditor (processor);
    }

    /** Every track's waveform summary is complete. */
    bool waveformsReady() const
    {
        for (int t = 0; t < 6; ++t)
            if (model.getWaveform (t, 0) == nullptr)
                return false;
        return true;
    }

    /** Starts the processor's own transport at 44.1 kHz in blocks of `block` samples. */
    void startPlaying (int block = 512)
    {
        processor.prepareToPlay (44100.0, block);
        model.setSyncToHost (false);
        model.setPlaying (true);
        buffer.setSize (processor.getTotalNumOutputChannels(), block);
    }

    /** Renders `blocks` blocks as a host's audio thread would. */
    void render (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace KVTest

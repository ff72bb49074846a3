#pragma once

#include "core/KVProcessor.h"

/** The plug-in's editor window: resizable, always 4:3. */
class KVEditor : public juce::AudioProcessorEditor
{
public:
    /** Message thread. */
    explicit KVEditor (KVProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEditor)
};

#include "gui/editor/KVEditor.h"

KVEditor::KVEditor (KVProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);
    setResizeLimits (640, 480, 3200, 2400);
    setSize (1066, 800);
}

void KVEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

juce::AudioProcessorEditor* KVProcessor::createEditor()
{
    return new KVEditor (*this);
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A host's plug-in window, holding the editor at its size, as the tests and benches that open the
    real editor show it. Message thread. */
struct KVHostWindow : juce::Component
{
    explicit KVHostWindow (juce::AudioProcessorEditor& e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        setTopLeftPosition (20, 20);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }
    juce::AudioProcessorEditor& editor;
};

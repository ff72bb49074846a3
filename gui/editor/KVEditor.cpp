#include "gui/editor/KVEditor.h"

#include "shared/KVColours.h"

KVEditor::KVEditor (KVProcessor& p) : juce::AudioProcessorEditor (p), popupController (*p.manager.popupController)
{
    setLookAndFeel (&lookAndFeel);
    addChildComponent (popupController); // last child: over every panel
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);
    setResizeLimits (640, 480, 3200, 2400);
    setSize (1066, 800);
    popupController.showWaitingPopups();
}

KVEditor::~KVEditor()
{
    animator->clearTasks (this); // before the panels go; the clock may live on for other instances
    removeChildComponent (&popupController);
    setLookAndFeel (nullptr);
}

void KVEditor::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::editorBackground);
}

void KVEditor::resized()
{
    popupController.setBounds (getLocalBounds());
}

juce::AudioProcessorEditor* KVProcessor::createEditor()
{
    return new KVEditor (*this);
}

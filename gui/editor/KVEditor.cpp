#include "gui/editor/KVEditor.h"

#include "shared/KVColours.h"

KVEditor::KVEditor (juce::AudioProcessor& p, KVEditorModel& m)
    : juce::AudioProcessorEditor (p), model (m), popupController (m.getPopups())
{
    // Read first: the resize settings below lay the window out, and its layout writes the height.
    const auto height = juce::jlimit (480, 2400, model.getEditorState().editorHeight);
    setLookAndFeel (&lookAndFeel);
    addChildComponent (popupController); // last child: over every panel
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);
    setResizeLimits (640, 480, 3200, 2400);
    setSize (height * 4 / 3, height);
    popupController.showWaitingPopups();
}

KVEditor::~KVEditor()
{
    model.endAllGestures();      // a drag cut off by the closing window is one finished step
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
    // The model keeps the height for the next opening and the host project; nothing follows it.
    model.setEditorHeight (getHeight(), false);
}

/*
 * Joins the play button, tempo slider and sync button to the model in both directions. User
 * actions call the model, and its notices come back through the listener methods, which set the
 * controls without notification so that no change echoes back. The constructor fills the controls
 * from one transport snapshot before it starts listening. showSync is the one place that decides
 * what the user may operate while the host is in charge, so each change of sync must go through
 * it.
 */
#include "gui/editor/KVTransportController.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
const juce::KeyPress playKey (juce::KeyPress::spaceKey);
}

KVTransportController::KVTransportController (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    const auto transport = model.getTransport();
    const juce::Colour transparent (0x00000000);

    playButton = std::make_unique<KVDrawableButton> (transparent);
    playButton->setImages (KVImages::get ("transport_play"), nullptr, nullptr, nullptr,
                           KVImages::get ("transport_stop"));
    playButton->setImageStyle ({ .margin = 21 });
    playButton->setShapeStyle ({ .shape = true,
                                 .marginX = 13.0f,
                                 .marginY = 13.0f,
                                 .cornerSize = 50.0f,
                                 .shapeColour = KVColours::controlMid,
                                 .onColour = KVColours::controlMid });
    playButton->setToggleState (transport.playing, juce::dontSendNotification); // mirrors the transport
    playButton->onClick = [this] { playClicked(); };
    addAndMakeVisible (*playButton);

    tempoSlider = std::make_unique<TempoSlider>();
    tempoSlider->setLookAndFeel (&tempoSliderLAF);
    // The value is set before the handlers exist and without notification, so opening the strip
    // never writes the tempo to the model.
    tempoSlider->setValue (transport.tempo, juce::dontSendNotification);
    // JUCE sends drag start and drag end around a typed change too, so either way setTempo runs
    // inside an open gesture.
    tempoSlider->onDragStart = [this] { tempoGesture = model.beginGesture(); };
    tempoSlider->onValueChange = [this] { model.setTempo (tempoSlider->getValue()); };
    tempoSlider->onDragEnd = [this] { tempoGesture.end(); };
    addAndMakeVisible (*tempoSlider);

    syncButton = std::make_unique<KVTextButton> (transparent);
    syncButton->setButtonText ("SYNC");
    syncButton->setShapeStyle ({ .shape = true,
                                 .marginX = 11.0f,
                                 .marginY = 17.0f,
                                 .cornerSize = 8.0f,
                                 .shapeColour = KVColours::controlActive });
    syncButton->setTextStyle ({ .fontSize = 17.0f, .textColour = KVColours::textWhite });
    // The button flips its state before onClick runs, so syncClicked reads the state the user has
    // just asked for.
    syncButton->setClickingTogglesState (true);
    syncButton->onClick = [this] { syncClicked(); };
    addAndMakeVisible (*syncButton);

    showSync (transport.syncToHost);
    // This class is both kinds of listener, so the casts choose which addListener overload is
    // meant. The destructor uses the same two.
    model.addListener (static_cast<KVPlayheadListener*> (this));
    model.addListener (static_cast<KVStateListener*> (this));
}

KVTransportController::~KVTransportController()
{
    // Listening stops first, so no notice can reach the controls while they are being taken down.
    model.removeListener (static_cast<KVPlayheadListener*> (this));
    model.removeListener (static_cast<KVStateListener*> (this));
    tempoGesture.end();
    // The slider only refers to the look, which is a member here, so it is detached before either
    // is destroyed.
    tempoSlider->setLookAndFeel (nullptr);
}

void KVTransportController::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}

void KVTransportController::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 400 by 80, play takes 80, sync 72 and the tempo the 248 between them. At 100 by 80, sync
    // shrinks to 20 and the tempo to 0, so no width goes negative.
    const auto s = juce::jmin (w, h);
    const auto c = juce::jmin (w - s, (int)((float)h * 90.0f / 100.0f));
    playButton->setBounds (0, 0, s, h);
    syncButton->setBounds (w - c, 0, c, h);
    tempoSlider->setBounds (s, 0, w - s - c, h);
}

//==============================================================================
// Following the model: toggle states and the value change without running any handler.

void KVTransportController::syncToHostChanged (bool sync)
{
    showSync (sync);
}

void KVTransportController::transportChanged (bool playing)
{
    playButton->setToggleState (playing, juce::dontSendNotification);
}

void KVTransportController::tempoChanged (double bpm)
{
    tempoSlider->setValue (bpm, juce::dontSendNotification);
}

void KVTransportController::stateReplaced()
{
    // One snapshot feeds the same paths as the single notices, so a replaced state is shown just
    // as separate changes would be.
    const auto transport = model.getTransport();
    transportChanged (transport.playing);
    tempoChanged (transport.tempo);
    showSync (transport.syncToHost);
}

void KVTransportController::showSync (bool sync)
{
    // While the host sets tempo and transport, space is not ours and the tempo takes no clicks.
    playButton->clearShortcuts();
    // The shortcuts were cleared just before, so repeated calls leave one space shortcut at most,
    // and none while synchronised.
    if (!sync)
        playButton->addShortcut (playKey);

    syncButton->setToggleState (sync, juce::dontSendNotification);
    tempoSlider->setInterceptsMouseClicks (!sync, !sync);
    // The number's text box is a child of the slider, so it is switched along with it.
    for (auto* child : tempoSlider->getChildren())
        child->setInterceptsMouseClicks (!sync, !sync);
}

//==============================================================================
// The user's actions

void KVTransportController::playClicked()
{
    // Ending a preview comes first, so play ends one even while synchronised.
    if (model.getPreviewedPreset().isNotEmpty())
    {
        model.previewPreset ({});
        return;
    }

    const auto transport = model.getTransport();

    if (transport.syncToHost)
        return;

    // The button shows the transport; it changes only through the model's notice.
    const auto playing = playButton->getToggleState();

    if (transport.performanceMode)
    {
        // In performance mode the button releases or starts the performance and setPlaying is not
        // reached.
        if (playing)
            model.releasePerformanceKeys();
        else
            model.startPerformance();
        return;
    }

    model.setPlaying (!playing);
}

void KVTransportController::syncClicked()
{
    const auto sync = syncButton->getToggleState();

    // The model is called only when the button differs from it, so a click that agrees with the
    // model makes no edit.
    if (sync != model.getTransport().syncToHost)
        model.setSyncToHost (sync);
}

#include "gui/sequencer/KVSequencerPanel.h"

#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

void KVSequenceView::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::sequencerBackground);
    g.setColour (KVColours::grid);

    for (int s = 1; s < 16; ++s)
    {
        const auto x = (float)(s * getWidth()) / 16.0f;
        g.drawVerticalLine ((int)x, 0.0f, (float)getHeight());
    }
}

KVSequencerPanel::KVSequencerPanel (KVEditorModel& m) : model (m)
{
    for (int i = 0; i < 7; ++i)
    {
        sampleButtons[(size_t)i] = std::make_unique<KVSampleButton> (i);
        addChildComponent (*sampleButtons[(size_t)i]);
    }

    addAndMakeVisible (sequenceView);
    zoomScrollBar.setRangeLimits (0.0, 1.0, juce::dontSendNotification);
    zoomScrollBar.setColour (juce::ScrollBar::thumbColourId, KVColours::scrollBarThumb);
    zoomScrollBar.setColour (juce::ScrollBar::backgroundColourId, KVColours::controlDark);
    addAndMakeVisible (zoomScrollBar);
    model.addListener (static_cast<KVManagerListener*> (this));
    activeTrackChanged (model.getEditorState().activeTrack);
    showZoom();
}

KVSequencerPanel::~KVSequencerPanel()
{
    model.removeListener (static_cast<KVManagerListener*> (this));
}

void KVSequencerPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}

void KVSequencerPanel::resized()
{
    // The sample buttons share one place in the header row; the active selection's shows.
    const auto w = getWidth(), h = getHeight();
    const auto header = (int)((float)h * 9.0f / 100.0);
    for (auto& b : sampleButtons)
        b->setBounds ((int)((float)w * 1.0f / 100.0), (int)((float)header * 15.0f / 100.0),
                      (int)((float)w * 20.0f / 100.0), (int)((float)header * 70.0f / 100.0));

    const auto bar = (int)((float)h * 3.0f / 100.0);
    const auto left = (int)((float)w * 22.0f / 100.0);
    sequenceView.setBounds (left, header, juce::jmax (0, w - left), juce::jmax (0, h - header - bar));
    zoomScrollBar.setBounds (left, h - bar, juce::jmax (0, w - left), bar);
}

void KVSequencerPanel::scaleStateChanged()
{
    showZoom();
}

void KVSequencerPanel::activeTrackChanged (uint8_t track)
{
    for (int i = 0; i < 7; ++i)
        sampleButtons[(size_t)i]->setVisible (i == track);
}

void KVSequencerPanel::showZoom()
{
    const auto scale = juce::jlimit (0, 4, model.getEditorState().scale);
    const auto size = 1.0 / KVGlobal::waveformScaleFactors[(size_t)scale];
    zoomScrollBar.setCurrentRange (zoomScrollBar.getCurrentRangeStart(), size, juce::dontSendNotification);
}

#include "gui/editor/KVEditor.h"

#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

#include <algorithm>

namespace
{
using KVLayout::percent;

// The window's proportions, in percent of its height; its limits in percent of the monitor's.
constexpr float headerShare = 5.2f, controlShare = 25.4f, bottomShare = 13.5f;
constexpr float smallestShare = 30.0f, largestShare = 95.0f;
constexpr double aspect = 1.3333333333333333;
} // namespace

//==============================================================================
KVEditor::Exterior::Exterior() : colour (KVColours::editorBackground)
{
    setInterceptsMouseClicks (false, false);
}

void KVEditor::Exterior::paint (juce::Graphics& g)
{
    // A one-pixel frame with rounded corners (the even-odd fill keeps the inside clear), and the
    // line between the header and the control strip.
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto corner = w * 0.4f / 100.0f;
    const auto lineY = percent (h, headerShare);

    // It lies over every panel, so every repaint reaches it; most (the playhead's strips, the
    // meters) lie clear of the frame, its corners and the line, where it has nothing to draw. The
    // clip's parts are asked one by one: a strip and a meter far apart span most of the window.
    const auto k = (int)std::ceil (corner) + 2; // a corner's square
    const auto iw = getWidth(), ih = getHeight();
    const juce::Rectangle<int> parts[] = { { 0, 0, iw, 1 },      { 0, ih - 1, iw, 1 },     { 0, 0, 1, ih },
                                           { iw - 1, 0, 1, ih }, { 0, 0, k, k },           { iw - k, 0, k, k },
                                           { 0, ih - k, k, k },  { iw - k, ih - k, k, k }, { 0, lineY, iw, 1 } };
    if (std::none_of (std::begin (parts), std::end (parts), [&g] (auto r) { return g.clipRegionIntersects (r); }))
        return;

    juce::Path frame;
    frame.addRectangle (getLocalBounds().toFloat());
    frame.addRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), corner);
    frame.setUsingNonZeroWinding (false);
    g.setColour (colour);
    g.fillPath (frame);
    g.fillRect (0, lineY, getWidth(), 1);
}

//==============================================================================
KVEditor::KVEditor (juce::AudioProcessor& p, KVEditorModel& m)
    : juce::AudioProcessorEditor (p), model (m), popupController (m.getPopups())
{
    model.editorOpening(); // a first start's preset loads before the panels read the model
    // Read first: setting the size limits lays the window out, and every layout writes the height.
    const auto height = model.getEditorState().editorHeight;
    setAccessible (false);
    setLookAndFeel (&lookAndFeel);

    controlPanel = std::make_unique<KVControlPanel> (model);
    controlPanel->mixerButton->addListener (this);
    controlPanel->exportButton->addListener (this);
    addAndMakeVisible (*controlPanel);

    gridPanel = std::make_unique<KVSequencerPanel> (model);
    for (int i = 0; i < 7; ++i)
        gridPanel->getSampleButton (i).addListener (this);
    addAndMakeVisible (*gridPanel);

    bottomPanel = std::make_unique<KVBottomPanel> (model);
    addAndMakeVisible (*bottomPanel);

    mixerPanel = std::make_unique<KVMixerPanel> (model);
    exportPanel = std::make_unique<KVExportPanel> (model);
    mixerPanel->addListener (this);
    exportPanel->addListener (this);
    addChildComponent (*mixerPanel);
    addChildComponent (*exportPanel);

    mappingPanel = std::make_unique<KVMappingPanel> (model, *controlPanel, *gridPanel, *mixerPanel, *bottomPanel);
    addChildComponent (*mappingPanel);

    infoPanel = std::make_unique<KVInfoPanel>();
    infoPanel->addListener (this);
    addAndMakeVisible (*infoPanel);

    libraryPanel = std::make_unique<KVLibraryPanel> (model);
    libraryPanel->getCloseButton().addListener (this);
    addAndMakeVisible (*libraryPanel);

    settingsPanel = std::make_unique<KVSettingsPanel> (model);
    settingsPanel->getCloseButton().addListener (this);
    addChildComponent (*settingsPanel);

    // Built after the library page, whose preset list its arrows walk.
    header = std::make_unique<KVHeaderPanel> (model, libraryPanel->getPresetList());
    header->setWantsKeyboardFocus (false);
    for (auto* b : { &header->getPresetButton(), &header->getSaveButton(), &header->getMidiButton(),
                     &header->getSettingsButton(), &header->getInfoButton() })
        b->addListener (this);
    addAndMakeVisible (*header);

    addChildComponent (popupController);
    addAndMakeVisible (exterior);

    setResizable (true, true);
    lastMonitorArea = currentMonitorArea();
    getConstrainer()->setFixedAspectRatio (aspect);
    applyLimits();
    lastMonitorCheck = juce::Time::getMillisecondCounter();
    // Keyed by the frame, a child of the editor: closing the editor ends it with the panels'.
    animator->addPoll (&exterior,
                       [this]
                       {
                           tips.tick();
                           return checkMonitor();
                       });

    editorHeightChanged (height);
    popupController.showWaitingPopups();
    model.addListener (static_cast<KVManagerListener*> (this));

    midiFlashes = std::make_unique<KVEditorFlashes> (*controlPanel);
    model.setMidiFlashTarget (midiFlashes.get());
}

KVEditor::~KVEditor()
{
    model.setMidiFlashTarget (nullptr); // before anything it reaches goes
    // Only this editor's slides end: another instance's window may be sliding a page of its own.
    auto& slides = juce::Desktop::getInstance().getAnimator();
    slides.cancelAnimation (libraryPanel.get(), false);
    slides.cancelAnimation (infoPanel.get(), false);
    model.endAllGestures();      // a drag cut off by the closing window is one finished step
    animator->clearTasks (this); // before the panels go; the clock may live on for other instances
    removeChildComponent (&popupController);
    setLookAndFeel (nullptr);
    model.removeListener (static_cast<KVManagerListener*> (this));
}

void KVEditor::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::editorBackground);
}

void KVEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto height = (float)h;

    if (model.getEditorState().editorHeight != h)
        model.setEditorHeight (h, false); // kept for the next opening; nothing follows it

    popupController.setBounds (getLocalBounds());

    auto area = juce::Rectangle<int> (1, 0, juce::jmax (0, w - 2), h);
    header->setBounds (area.removeFromTop (percent (height, headerShare)));
    area.removeFromTop (1); // the line under the header, painted by the exterior
    controlPanel->setBounds (area.removeFromTop (percent (height, controlShare)));
    bottomPanel->setBounds (area.removeFromBottom (percent (height, bottomShare)).withTrimmedBottom (1));
    gridPanel->setBounds (area.reduced (0, 1));
    mixerPanel->setBounds (gridPanel->getBounds());
    exportPanel->setBounds (gridPanel->getBounds());

    const auto below = juce::Rectangle<int> (0, controlPanel->getY(), w, juce::jmax (0, h - controlPanel->getY()));
    settingsPanel->setBounds (below);
    mappingPanel->setBounds (below);
    libraryBounds = infoBounds = below;
    libraryPanel->setBounds (currentExtraPanel == library ? libraryBounds : parkedBounds (libraryBounds));
    infoPanel->setBounds (currentExtraPanel == info ? infoBounds : parkedBounds (infoBounds));

    exterior.setBounds (getLocalBounds());
}

juce::Rectangle<int> KVEditor::parkedBounds (juce::Rectangle<int> openBounds) const
{
    // Its bottom edge on the header's: the header, above it, hides it.
    return openBounds.withY (header->getBottom() - openBounds.getHeight());
}

//==============================================================================
// Size

juce::Rectangle<int> KVEditor::currentMonitorArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* display = displays.getDisplayForRect (getScreenBounds()))
        return display->userArea;
    if (const auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;

    return { 0, 0, (int)(fallbackMonitorHeight * aspect), fallbackMonitorHeight };
}

void KVEditor::applyLimits()
{
    const auto monitorHeight = (float)lastMonitorArea.getHeight();
    const auto widthBase = (float)((double)monitorHeight * 4.0 / 3.0);
    setResizeLimits (percent (widthBase, smallestShare), percent (monitorHeight, smallestShare),
                     percent (widthBase, largestShare), percent (monitorHeight, largestShare));
}

void KVEditor::editorHeightChanged (int requested)
{
    // Only the monitor's ceiling applies here: a height saved on a smaller monitor opens as saved.
    const auto height = juce::jmin (requested, percent ((float)lastMonitorArea.getHeight(), largestShare));
    setSize ((int)(height * aspect), height);
}

bool KVEditor::checkMonitor()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastMonitorCheck < monitorCheckMs)
        return false;

    lastMonitorCheck = now;
    const auto area = currentMonitorArea();
    if (area == lastMonitorArea)
        return false;

    lastMonitorArea = area;
    applyLimits();
    if (auto* c = getConstrainer())
        c->setBoundsForComponent (this, getBounds(), false, false, false, false);
    if (auto* top = getTopLevelComponent())
        top->repaint();
    return true;
}

//==============================================================================
// Wheel: zoom and scroll of the track grid

bool KVEditor::isPointerOverGrid (const juce::MouseEvent& e) const
{
    const auto at = e.getScreenPosition();
    return gridPanel->getSequenceView().getScreenBounds().contains (at)
           || gridPanel->getZoomScrollBar().getScreenBounds().contains (at);
}

void KVEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (currentExtraPanel != none || !isPointerOverGrid (e) || popupController.isVisible())
        return;

    auto& view = gridPanel->getSequenceView();
    wheelAccumulator += wheel.deltaY;

    if (std::abs (wheelAccumulator) >= 0.2f)
    {
        const auto steps = (int)(wheelAccumulator / 0.2f);
        const auto anchor =
            (double)view.getLocalPoint (nullptr, e.getScreenPosition()).x / juce::jmax (1, view.getWidth());
        model.setScale (model.getEditorState().scale + steps, anchor);
        wheelAccumulator -= (float)steps * 0.2f;
    }

    if (wheel.deltaX != 0.0f)
    {
        auto& bar = gridPanel->getZoomScrollBar();
        auto scaled = wheel;
        scaled.deltaX = (float)(wheel.deltaX * bar.getCurrentRangeSize());
        bar.mouseWheelMove (e.getEventRelativeTo (&view), scaled);
    }
}

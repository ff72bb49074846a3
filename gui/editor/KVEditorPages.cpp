// Which overlay page is open: the editor alone switches them, from the clicks of their buttons.
#include "gui/editor/KVEditor.h"

void KVEditor::slideToParked (juce::Component& page, juce::Rectangle<int> openBounds)
{
    // A snapshot slides; the page itself waits, hidden, at its parked place until the slide ends.
    // The toolkit's snapshot needs a display to size its image: without one (a headless run) the
    // page slides itself.
    auto& desktop = juce::Desktop::getInstance();
    const auto snapshot = desktop.getDisplays().getDisplayForRect (page.getScreenBounds()) != nullptr;
    desktop.getAnimator().animateComponent (&page, parkedBounds (openBounds), 1.0f, slideMs, snapshot, 0.0, 0.0);
}

void KVEditor::hideCurrentExtraPanel (bool alsoMidiLearn)
{
    if (alsoMidiLearn)
    {
        header->getMidiButton().setToggleState (false, juce::dontSendNotification);
        mappingPanel->setVisible (false);
    }

    switch (currentExtraPanel)
    {
        case mixer:
            mixerPanel->setVisible (false);
            controlPanel->mixerButton->setToggleState (false, juce::dontSendNotification);
            break;
        case exportPage:
            exportPanel->setVisible (false);
            controlPanel->exportButton->setToggleState (false, juce::dontSendNotification);
            break;
        case library:
            slideToParked (*libraryPanel, libraryBounds);
            header->getPresetButton().setToggleState (false, juce::dontSendNotification);
            libraryPanel->setSavePresetPanelVisible (false);
            break;
        case settings:
            settingsPanel->setVisible (false);
            header->getSettingsButton().setToggleState (false, juce::dontSendNotification);
            break;
        case info:
            slideToParked (*infoPanel, infoBounds);
            header->getInfoButton().setToggleState (false, juce::dontSendNotification);
            break;
        case none:
        default:
            break;
    }
}

void KVEditor::openPage (ExtraPanel page)
{
    // Opening never animates: a hidden page shows, a parked one moves into place.
    hideCurrentExtraPanel (true);

    switch (page)
    {
        case mixer:
            mixerPanel->setVisible (true);
            break;
        case exportPage:
            exportPanel->setVisible (true);
            break;
        case library:
            header->getPresetButton().setToggleState (true, juce::dontSendNotification);
            libraryPanel->setBounds (libraryBounds);
            break;
        case settings:
            settingsPanel->refresh();
            settingsPanel->setVisible (true);
            break;
        case info:
            infoPanel->setBounds (infoBounds);
            break;
        case none:
        default:
            break;
    }

    currentExtraPanel = page;
}

void KVEditor::buttonClicked (juce::Button* b)
{
    // MIDI learn: a layer of its own, shown over the mixer or over no page.
    if (b == &header->getMidiButton())
    {
        const auto on = b->getToggleState();
        if (on)
        {
            if (currentExtraPanel != mixer)
            {
                hideCurrentExtraPanel (false);
                currentExtraPanel = none;
            }
            mappingPanel->resetBoxes();
        }
        mappingPanel->setVisible (on);
        return;
    }

    // Opening: the first rule that matches acts.
    const auto isSampleButton = b->getComponentID().startsWith ("sbc");
    const auto isPresetButton = b == &header->getPresetButton();

    if (b == &header->getSettingsButton() && currentExtraPanel != settings)
        openPage (settings);
    else if (b == &header->getInfoButton() && currentExtraPanel != info)
        openPage (info);
    else if ((isPresetButton || isSampleButton) && currentExtraPanel != library)
    {
        libraryPanel->prepareToShow (isPresetButton ? KVLibraryPanel::presets : KVLibraryPanel::samples);
        openPage (library);
    }
    else if (b == &header->getSaveButton())
    {
        if (currentExtraPanel == library)
            libraryPanel->setSavePresetPanelVisible (!libraryPanel->getSavePresetPanel().isVisible());
        else
        {
            openPage (library);
            libraryPanel->setSavePresetPanelVisible (true);
        }
    }
    else if (b == controlPanel->mixerButton.get() && currentExtraPanel != mixer)
        openPage (mixer);
    else if (b == controlPanel->exportButton.get() && currentExtraPanel != exportPage)
        openPage (exportPage);

    // Closing: a close button, a page toggle now off, or a click on a page itself.
    const auto toggledOff = !b->getToggleState()
                            && (b == &header->getSettingsButton() || isPresetButton || b == &header->getInfoButton()
                                || b == controlPanel->mixerButton.get() || b == controlPanel->exportButton.get());
    const auto pageItself = b == infoPanel.get() || b == mixerPanel.get() || b == exportPanel.get();
    const auto closeButton = b == &settingsPanel->getCloseButton() || b == &libraryPanel->getCloseButton();

    if (toggledOff || pageItself || closeButton)
    {
        hideCurrentExtraPanel (true);
        currentExtraPanel = none;
    }
}

/*
 * Builds, lays out and paints the settings page and carries its edits to the model. A change in a
 * mapping row arrives in buttonClicked() or comboBoxChanged(), which find the command through the
 * row and call the model without touching the page's own table. That table, `controllers`, is
 * rewritten by the mapping notices and by refresh(), and the rows are then brought up to date from
 * it. The mapping channel, the keyboard zones and the inputs come back through three callbacks.
 * paint() frames the children where resized() put them, so the layout has to come first.
 */
#include "gui/editor/KVSettingsPanel.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

void setUpLook (KVComboLAF& look, juce::Colour fill, juce::Colour menu, int font, int item)
{
    look.setBoxStyle ({ .boxColour = fill,
                        .menuColour = menu,
                        .textMargin = 0,
                        .arrowSize = 0,
                        .textSize = font,
                        .itemSize = item,
                        .showArrow = false });
}

std::unique_ptr<juce::ListBox> makeList (const juce::String& name, juce::ListBoxModel* listModel)
{
    // The list box keeps a plain pointer to its model, so the model has to outlive it; the page
    // declares its models before its lists, so they are destroyed after them. The clear background
    // lets the section body from paint() show through.
    auto list = std::make_unique<juce::ListBox> (name, listModel);
    list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    return list;
}
} // namespace

juce::String KVSettingsPanel::channelText (int channel)
{
    return channel == 0 ? juce::String ("OMNI") : juce::String (channel);
}

KVSettingsPanel::KVSettingsPanel (KVEditorModel& m) : model (m), controllers (m.getMidiControllers())
{
    setUpLook (deviceLook, KVColours::controlDark, KVColours::controlDark, 27, 90);
    setUpLook (zoneLook, KVColours::controlMid, KVColours::controlBlack, 35, 90);
    // Opaque tells JUCE not to draw what lies behind the page, so paint() has to go on filling the
    // whole area.
    setOpaque (true);

    closeButton = KVDrawableButton::withImages ("close", false);
    closeButton->setShapeStyle (
        { .shape = true, .marginX = 30.0f, .marginY = 30.0f, .shapeColour = KVColours::controlExtra });
    closeButton->setImageStyle ({ .margin = 45 });
    addAndMakeVisible (*closeButton);

    deviceBox = std::make_unique<juce::ComboBox>();
    deviceBox->setJustificationType (juce::Justification::centred);
    deviceBox->setText ("Host Audio", juce::dontSendNotification);
    deviceBox->setEnabled (false);
    deviceBox->setLookAndFeel (&deviceLook);
    addAndMakeVisible (*deviceBox);

    mapChannelStepper = std::make_unique<KVStepper> (model, juce::Range<int> (0, KVEditorModel::maxMidiChannel), true,
                                                     false, true, false, 2, "0123456789");
    auto& s = *mapChannelStepper;
    s.textFromValue = channelText;
    s.setStyle ({ .backgroundColour = KVColours::extraBackground,
                  .shapeColour = KVColours::controlDark,
                  .fontHeight = 30.0f,
                  .cornerSize = 10.0f,
                  .roundedCorners = { false, false, true, true } }); // joins the section's title strip above it
    s.onValueChange = [this] (int v) { model.setMidiMappingChannel ((uint8_t)v); }; // unchanged: no lock, no call
    addAndMakeVisible (s);

    performanceListModel = std::make_unique<PerformanceListModel> (*this);
    performanceList = makeList ("performanceKeyboard", performanceListModel.get());
    addAndMakeVisible (*performanceList);

    inputsListModel = std::make_unique<MidiInputsListModel> (*this);
    inputsListModel->refresh();
    inputsList = makeList ("midiInputs", inputsListModel.get());
    addAndMakeVisible (*inputsList);

    mappingListModel = std::make_unique<MidiMappingsListModel> (*this);
    mappingList = makeList ("midiMappings", mappingListModel.get());
    addAndMakeVisible (*mappingList);

    resetButton = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    resetButton->setButtonText ("RESET");
    resetButton->setTextStyle ({ .fontSize = 35.0f });
    resetButton->onClick = [this] { model.resetMidiMapping(); };
    addAndMakeVisible (*resetButton);

    // The lambdas hold `this` and use the lists, so they are set once the lists exist, and the
    // destructor has to clear them. The inputs one rereads the devices before updating the list,
    // whose rows paint from that copy.
    model.setMidiSettingsCallbacks ([this] { showMappingChannel(); }, [this] { performanceList->updateContent(); },
                                    [this]
                                    {
                                        inputsListModel->refresh();
                                        inputsList->updateContent();
                                        inputsList->repaint();
                                    });
    // The cast names which of the page's listener bases is registered; the destructor removes the
    // same one.
    model.addListener (static_cast<KVMidiMappingListener*> (this));
    showMappingChannel();
}

KVSettingsPanel::~KVSettingsPanel()
{
    model.removeListener (static_cast<KVMidiMappingListener*> (this));
    model.setMidiSettingsCallbacks ({}, {}, {});

    // The editor closing with the page open is a close too: what was set stays set.
    if (isVisible())
        model.saveMidiDefaults();

    deviceBox->setLookAndFeel (nullptr);
}

void KVSettingsPanel::showMappingChannel()
{
    mapChannelStepper->setValue (model.getMidiSettings().mappingChannel);
    mapChannelStepper->repaint();
}

void KVSettingsPanel::refresh()
{
    // The copy is renewed before the lists update, because updateContent() makes the visible
    // mapping rows read it again.
    controllers = model.getMidiControllers();
    showMappingChannel();
    inputsListModel->refresh();
    for (auto* list : { performanceList.get(), inputsList.get(), mappingList.get() })
    {
        list->updateContent();
        // The input rows are painted rather than built from components, so they need the repaint
        // to show a changed state.
        list->repaint();
    }
}

void KVSettingsPanel::visibilityChanged()
{
    // Nothing is reloaded on showing, so refresh() has to be called before the page appears.
    if (!isVisible())
        model.saveMidiDefaults();
}

//==============================================================================
void KVSettingsPanel::resized()
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    auto area = getLocalBounds();
    area.removeFromBottom (percent (H, Share::bottom));

    const auto top = area.removeFromTop (juce::jmin (percent (H, Share::title), area.getHeight()));
    closeButton->setBounds (top.withLeft (top.getRight() - juce::jmin (percent (H, Share::title), getWidth())));

    // At a width of 1000, m is 20 and L is half of 960, so 480. The left column then spans 40 to
    // 480 and the right one 520 to 960: the outer margins and the gap between are 2 * m each.
    const auto m = percent (W, Share::margin);
    const auto L = percent ((float)(getWidth() - 2 * m), Share::column);
    auto left = juce::Rectangle<int> (2 * m, area.getY(), juce::jmax (0, L - 2 * m), area.getHeight());
    auto right =
        juce::Rectangle<int> (L + 2 * m, area.getY(), juce::jmax (0, getWidth() - 4 * m - L), area.getHeight());
    const auto colW = (float)left.getWidth();

    // drawSection() paints a title strip, 4 percent of the page height, above each control.
    // columnTop, sectionGap and resetStrip leave room for it; with less than 4 the strip would
    // overlap what is above.
    left.removeFromTop (percent (H, Share::columnTop));
    auto row = left.removeFromTop (percent (H, Share::deviceRow));
    deviceBox->setBounds (row.removeFromLeft (percent (colW, Share::deviceBox)));
    mapChannelStepper->setBounds (row.removeFromRight (percent (colW, Share::deviceBox)));
    mapChannelStepper->setDragSpan ((float)mapChannelStepper->getWidth()); // a drag across it sweeps 0 to 16

    const auto sectionGap = percent (H, Share::sectionGap);
    // The gap comes out of the upper half itself. On a page 800 high, 616 is left below the device
    // row: the half is 308 and the gap 56, which leaves each list 252 and each of the four
    // performance rows 63.
    auto upper = left.removeFromTop (percent ((float)left.getHeight(), Share::upperLists));
    upper.removeFromTop (sectionGap);
    performanceList->setBounds (upper);
    performanceList->setRowHeight (juce::jmax (1, percent ((float)upper.getHeight(), Share::performanceRow)));

    left.removeFromTop (sectionGap);
    inputsList->setBounds (left);
    inputsList->setRowHeight (juce::jmax (1, percent (H, Share::inputsRow)));

    auto strip = right.removeFromTop (juce::jmin (percent (H, Share::resetStrip), right.getHeight()));
    // The button lies at the right end of the mapping section's title strip, which paint() draws
    // in this same band.
    resetButton->setBounds (strip.removeFromRight (percent ((float)right.getWidth(), Share::resetButton)));
    mappingList->setBounds (right);
    mappingList->setRowHeight (juce::jmax (1, percent (H, Share::mappingRow)));
}

void KVSettingsPanel::paint (juce::Graphics& g)
{
    const auto H = (float)getHeight();
    g.fillAll (KVColours::extraBackground);
    g.setFont (KVFonts::bold (H * 1.3f / 100.0f, 0.1f));
    g.setColour (KVColours::textWhite);
    g.drawText ("SETTINGS", 0, 0, getWidth(), percent (H, Share::title), juce::Justification::centred, true);

    const std::pair<juce::Component*, const char*> sections[] = {
        { deviceBox.get(), "AUDIO DEVICE" },
        { mapChannelStepper.get(), "MIDI MAP CHANNEL" },
        { performanceList.get(), "PERFORMANCE KEYBOARD" },
        { inputsList.get(), "MIDI INPUTS" },
        { mappingList.get(), "MIDI MAPPING" },
    };
    for (const auto& [child, title] : sections)
        drawSection (g, child->getBounds().toFloat(), title);
}

void KVSettingsPanel::drawSection (juce::Graphics& g, const juce::Rectangle<float>& area, const juce::String& title)
{
    const auto H = (float)getHeight();
    const auto corner = H * 0.5f / 100.0f, titleH = H * 4.0f / 100.0f;
    // The body starts 1 percent above the control, and the strip, painted later, hides its round
    // upper corners. With H at 800 and the control at y 200, the body starts at 192 and the strip
    // runs from 168 to 200.
    const auto bodyTop = area.getY() - H / 100.0f;

    g.setColour (KVColours::controlDark);
    g.fillRoundedRectangle (area.getX(), bodyTop, area.getWidth(), juce::jmax (0.0f, area.getBottom() - bodyTop),
                            corner);

    const juce::Rectangle<float> strip (area.getX(), area.getY() - titleH, area.getWidth(), juce::jmax (0.0f, titleH));
    juce::Path p;
    p.addRoundedRectangle (strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(), corner, corner, true, true,
                           false, false);
    g.setColour (KVColours::controlHeader);
    g.fillPath (p);

    g.setColour (KVColours::textWhite);
    g.drawText (title, strip, juce::Justification::centred, true);
}

//==============================================================================
void KVSettingsPanel::midiControllerUpdated (uint16_t index, const KVMidiController& controller)
{
    if (index >= controllers.size())
        return;

    // The copy is written first because the row's refresh() reads it.
    controllers[index] = controller;
    // A row off screen has no component, so the cast gives null; the new values show when the list
    // next fills that row through refreshComponentForRow().
    if (auto* row = dynamic_cast<MidiMappingsListItem*> (mappingList->getComponentForRowNumber (index)))
        row->refresh();
}

void KVSettingsPanel::midiMappingUpdated()
{
    controllers = model.getMidiControllers();
    mappingList->updateContent();
    mappingList->repaint();
}

void KVSettingsPanel::buttonClicked (juce::Button* button)
{
    if (button->getComponentID() != "mmToggle")
        return;

    if (auto* row = dynamic_cast<MidiMappingsListItem*> (button->getParentComponent()))
    {
        const auto index = row->getCommandIndex();
        // The button has already flipped itself when this runs, so its state is the wanted mode,
        // on for CC. The model is called only when that differs from the copy: with mode 1 and the
        // toggle on, nothing is sent.
        const auto cc = button->getToggleState();
        if (index >= 0 && index < (int)controllers.size() && (controllers[(size_t)index].mode == 1) != cc)
            model.setMidiControllerMode ((uint16_t)index, cc);
    }
}

void KVSettingsPanel::comboBoxChanged (juce::ComboBox* combo)
{
    // The selected index is -1 when no item is chosen; let through, it would become 254 as a byte.
    const auto id = combo->getComponentID();
    auto* row = dynamic_cast<MidiMappingsListItem*> (combo->getParentComponent());
    if (!id.startsWith ("mm") || row == nullptr || combo->getSelectedItemIndex() < 0)
        return;

    const auto index = row->getCommandIndex();
    if (index < 0 || index >= (int)controllers.size())
        return;

    // Item 0 is "-": as a byte, k - 1 is then 255, none.
    const auto number = (uint8_t)(combo->getSelectedItemIndex() - 1);
    // A row's two combos share this handler, and the end of the ID tells them apart. Position 8 in
    // "mmCC" sends controller 7.
    if (id.endsWith ("CC"))
        model.setMidiControllerCC ((uint16_t)index, number);
    else if (id.endsWith ("Key"))
        model.setMidiControllerNote ((uint16_t)index, number);
}

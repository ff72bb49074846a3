// The settings page's keyboard zone and MIDI input lists.
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/editor/KVSettingsPanel.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;
} // namespace

// The combo is captured as a raw pointer, which stays valid because the handler is stored in that
// same combo. The zone is captured by value, so each row's handler edits its own zone. The new row
// is returned as a bare pointer for the list box to own.
KVSettingsPanel::PerformanceListItem* KVSettingsPanel::PerformanceListModel::makeRow (uint8_t zone)
{
    auto* row = new PerformanceListItem (zone, page.model, &page.zoneLook);
    auto* combo = row->rootCombo.get();
    // The item index equals the octave number because the row adds its items in order from octave
    // 0. With nothing selected the index is -1, which chooseZoneOctave turns away.
    combo->onChange = [this, zone, combo] { page.chooseZoneOctave (zone, combo->getSelectedItemIndex()); };
    return row;
}

juce::Component* KVSettingsPanel::PerformanceListModel::refreshComponentForRow (int row, bool,
                                                                                juce::Component* existing)
{
    const auto make = [this, row] { return makeRow ((uint8_t)row); };
    auto* item = reuseRow<PerformanceListItem> (existing, row, getNumRows(), make);
    // Neither makeRow nor the row's constructor applies the zone's stored channel or octave, so
    // the row is filled from the model here on every call.
    if (item != nullptr)
        item->refresh (page.model.getMidiSettings());
    return item;
}

void KVSettingsPanel::chooseZoneOctave (uint8_t zone, int octave)
{
    // The zone indexes the octave array below, and a negative octave is the combo's "nothing
    // selected", so both are stopped before anything is read or written.
    if (zone >= 4 || octave < 0)
        return;

    // The zone that held the octave takes this zone's old one, so distinct octaves stay distinct.
    auto octaves = model.getMidiSettings().zoneOctaves;
    // This works on a copy and hands the model the whole set at once. With octaves 3, 4, 5, 6,
    // choosing 5 for zone 0 first gives zone 2 the old 3, then stores 5 in zone 0: 5, 4, 3, 6. The
    // old value must be copied out before zone 0 is overwritten.
    for (auto& o : octaves)
    {
        if (o == octave)
        {
            o = octaves[zone];
            break;
        }
    }
    octaves[zone] = (uint8_t)octave;
    model.setMidiZoneOctaves (octaves);
}

//==============================================================================
KVSettingsPanel::PerformanceListItem::PerformanceListItem (uint8_t index, KVEditorModel& m, juce::LookAndFeel* look)
    : zone (index), model (m)
{
    auto& s =
        *(channelStepper = std::make_unique<KVStepper> (model, juce::Range<int> (0, KVEditorModel::maxMidiChannel),
                                                        true, false, true, false, 2, "0123456789"));
    s.textFromValue = channelText;
    s.setStyle ({ .backgroundColour = KVColours::controlExtra, .fontHeight = 30.0f, .cornerSize = 10.0f });
    s.onValueChange = [this] (int v) { model.setMidiZoneChannel (zone, (uint8_t)v); }; // unchanged: no lock
    addAndMakeVisible (s);

    rootCombo = std::make_unique<juce::ComboBox>();
    rootCombo->setLookAndFeel (look);
    rootCombo->setColour (juce::ComboBox::textColourId, KVColours::textActive);
    // Item ids start at 1 because JUCE keeps id 0 for "no selection". Octave 0 becomes "C-2" with
    // id 1 and octave 5 becomes "C3" with id 6, while the item index stays equal to the octave.
    for (int k = 0; k <= KVEditorModel::maxZoneOctave; ++k)
        rootCombo->addItem ("C" + juce::String (k - 2), k + 1);
    addAndMakeVisible (*rootCombo);
}

void KVSettingsPanel::PerformanceListItem::refresh (const KVEditorModel::MidiSettings& settings)
{
    channelStepper->setValue (settings.zoneChannels[zone]);
    channelStepper->repaint();
    const auto octave = settings.zoneOctaves[zone];
    // An octave beyond the last item clears the selection. No notification is sent, because one
    // would run the row's onChange and write the octave back to the model.
    rootCombo->setSelectedItemIndex (octave <= KVEditorModel::maxZoneOctave ? octave : -1, juce::dontSendNotification);
}

void KVSettingsPanel::PerformanceListItem::paint (juce::Graphics& g)
{
    struct Row
    {
        KVImageKey image;
        float margin;
        juce::String title;
    };
    static const Row rows[] = { { "performance_cue", 41.0f, "STEMS" },
                                { "performance_solo", 35.0f, "SEQUENCER" },
                                { "performance_snapshot", 38.0f, "REMIXES 1" },
                                { "performance_snapshot", 38.0f, "REMIXES 2" } };
    // The table is built once and shared by the rows. The clamp makes a zone above 3 use the last
    // entry instead of reading past the end.
    const auto& row = rows[juce::jlimit (0, 3, (int)zone)];
    const auto Wr = (float)getWidth(), Hr = (float)getHeight();
    const auto icon = getLocalBounds().withWidth (juce::jmin (getWidth(), percent (Hr, Share::zoneIcon)));

    // Without an image the row still draws its texts. The margin is a percentage of the row
    // height, so 41 at a height of 100 takes 41 pixels off each side.
    if (auto* image = KVImages::get (row.image))
        image->drawWithin (g, icon.toFloat().reduced (Hr * row.margin / 100.0f), juce::RectanglePlacement::centred,
                           1.0f);

    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::bold (Hr * 18.0f / 100.0f, 0.1f));
    g.drawText (row.title, getLocalBounds().withLeft (icon.getRight()), juce::Justification::centredLeft, true);

    g.setFont (KVFonts::regular (Hr * 15.0f / 100.0f));
    // The headings use the same left edge and the same split as resized(), so each one stays
    // centred over its control. Change the shares in both places together.
    auto heads = juce::Rectangle<int> (percent (Wr, Share::zoneHeadsX), 0, 0, percent (Hr, Share::zoneHeads))
                     .withRight (getWidth());
    // removeFromLeft also shrinks heads, which leaves the second column for the next heading.
    g.drawText ("MIDI CHANNEL", heads.removeFromLeft (percent ((float)heads.getWidth(), Share::zoneHalf)),
                juce::Justification::centred, true);
    g.drawText ("ROOT NOTE", heads, juce::Justification::centred, true);
}

void KVSettingsPanel::PerformanceListItem::resized()
{
    const auto Wr = (float)getWidth(), Hr = (float)getHeight();
    const auto y = percent (Hr, Share::zoneControlsY);
    const auto h = juce::jmax (0, getHeight() - y - percent (Hr, Share::zoneBottom));
    const auto a = percent (Wr, Share::zoneHeadsX);
    const auto A = juce::jmax (0, getWidth() - a);
    // Each control is inset by q on both sides of its column. For a width of 300 with a at 100,
    // half at 100 and q at 10, the stepper spans 110 to 190 and the combo 210 to 290.
    const auto half = percent ((float)A, Share::zoneHalf), q = percent (Wr, Share::zoneGap);
    channelStepper->setBounds (a + q, y, juce::jmax (0, half - 2 * q), h);
    rootCombo->setBounds (a + half + q, y, juce::jmax (0, A - half - 2 * q), h);
}

//==============================================================================
void KVSettingsPanel::MidiInputsListModel::refresh()
{
    devices = page.model.getMidiInputDevices();
    hostInput = page.model.getMidiSettings().hostInput;
}

int KVSettingsPanel::MidiInputsListModel::getNumRows()
{
    // Row 0 is the host input, so device i sits in row i + 1 and the list has one row even without
    // devices.
    return (int)devices.size() + 1;
}

void KVSettingsPanel::MidiInputsListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // A list box may ask for rows past the end of its data. A row equal to the device count is
    // still valid: it is the last device.
    if (row < 0 || row > (int)devices.size())
        return;

    const auto on = row == 0 ? hostInput : devices[(size_t)row - 1].enabled;
    const auto text = row == 0 ? juce::String ("Host MIDI") : devices[(size_t)row - 1].name;
    const auto d = (int)(0.08f * (float)height);
    // The bottom edge gets no margin, so neighbouring rows are one margin apart, not two. At a
    // height of 60, d is 4 and the area runs from 4 to 60.
    const auto area = juce::Rectangle<int> (d, d, juce::jmax (0, width - 2 * d), juce::jmax (0, height - d)).toFloat();

    if (on)
    {
        g.setColour (KVColours::controlOn);
        g.fillRoundedRectangle (area, area.getHeight() * 0.1f);
    }
    g.setColour (on ? KVColours::textActive : KVColours::textWhite);
    g.setFont (KVFonts::bold (0.27f * (float)height, 0.1f));
    g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 1);
}

void KVSettingsPanel::MidiInputsListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row == 0)
        page.model.setMidiHostInput (!hostInput);
    else if (row > 0 && row <= (int)devices.size())
    {
        // This reference points into devices, so it must not be used after refresh() below
        // replaces the list.
        const auto& device = devices[(size_t)row - 1];
        page.model.setMidiInputDeviceEnabled (device.identifier, !device.enabled);
    }
    else
        return;

    // The list is read back from the model, so the row shows the state the model reports, not the
    // one the click asked for.
    refresh();
    page.inputsList->repaintRow (row);
}

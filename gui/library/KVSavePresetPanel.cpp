#include "gui/library/KVSavePresetPanel.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/library/KVFileNameFilter.h"
#include "gui/library/KVPresetList.h"
#include "shared/KVColours.h"
#include "shared/KVFileNames.h"
#include "shared/KVLook.h"

namespace
{
/** Membership as the library's sets judge it: natural order, capitals and small letters equal. */
bool holds (const juce::StringArray& ids, const juce::String& id)
{
    for (const auto& s : ids)
        if (s.compareNatural (id, false) == 0)
            return true;
    return false;
}

// Drops the origin for use in messages: "UBass" loses its first letter, and "IPack/Bass" keeps
// what follows the last slash, both giving "Bass".
juce::String displayName (const juce::String& id)
{
    return id.startsWith ("I") ? id.fromLastOccurrenceOf ("/", false, false) : id.substring (1);
}
} // namespace

KVSavePresetPanel::KVSavePresetPanel (KVEditorModel& m, KVPresetList& list)
    : model (m), presetList (list), popups (m.getPopups())
{
    setOpaque (true);

    nameEditor = std::make_unique<juce::TextEditor>();
    nameEditor->setJustification (juce::Justification::centred);
    // The true hands the filter to the editor, which deletes it.
    nameEditor->setInputFilter (new KVFileNameFilter (" -_()", KVFileNames::maxPresetNameBytes()), true);
    // saveButton is still null here; the lambda reads it when Return is pressed, after the
    // constructor has built it.
    nameEditor->onReturnKey = [this] { saveButton->triggerClick(); };
    addAndMakeVisible (*nameEditor);

    for (auto& combo : tagCombos)
    {
        combo = std::make_unique<juce::ComboBox>();
        // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected"; saving uses the
        // zero-based index instead.
        combo->addItemList (KVLook::presetTags, 1);
        // The combo merely points at tagLook, so tagLook has to outlive it.
        combo->setLookAndFeel (&tagLook);
        combo->setWantsKeyboardFocus (false);
        addAndMakeVisible (*combo);
    }

    saveButton = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    saveButton->setButtonText ("SAVE");
    saveButton->setShapeStyle ({ .shape = true, .shapeColour = KVColours::controlHeader });
    saveButton->setTextStyle ({ .textColour = KVColours::textWhite });
    saveButton->onClick = [this] { save(); };
    addAndMakeVisible (*saveButton);

    closeButton = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    closeButton->setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    closeButton->setShapeStyle (
        { .shape = true, .square = true, .marginX = 22.0f, .marginY = 22.0f, .shapeColour = KVColours::controlExtra });
    closeButton->setImageStyle ({ .margin = 44 });
    addAndMakeVisible (*closeButton);
}

KVSavePresetPanel::~KVSavePresetPanel()
{
    // Children go in reverse order of creation, while the panel is still a whole component and
    // tagLook still exists.
    closeButton.reset();
    saveButton.reset();
    for (auto& combo : tagCombos)
        combo.reset();
    nameEditor.reset();
}

void KVSavePresetPanel::save()
{
    // Spaces around the name are not part of it, and a name of spaces alone counts as empty.
    const auto name = nameEditor->getText().trim();

    if (name.isEmpty())
        return;

    // The field keeps to the limit; a name set from elsewhere is refused here, saying why.
    if ((int)name.getNumBytesAsUTF8() > KVFileNames::maxPresetNameBytes())
    {
        // The limit is in UTF-8 bytes, not letters: an "é" counts as two.
        popups.addPopupMessage (KVPopupType::presetSaveFailed,
                                name + "\r\nThe name is longer than a file name may be: at most "
                                    + juce::String (KVFileNames::maxPresetNameBytes()) + " bytes.",
                                {});
        return;
    }

    const auto folders = model.getPresetFolders();

    // Tested before the user and pack presets, so a factory name never reaches the question. Since
    // holds() ignores capitals, "bass" is refused when "FBass" exists.
    if (holds (folders.factory, "F" + name) || name == KVGlobal::initPresetName)
    {
        popups.addPopupMessage (KVPopupType::presetNameExists, name, {});
        return;
    }

    // The answer carries the identifier asked about; the panel may have changed since.
    const auto askToReplace = [this, &name] (const juce::String& id)
    {
        popups.addPopupMessage (KVPopupType::presetOverwrite, name,
                                [this, id] (int answer)
                                {
                                    // Yes (1) saves and no (0) goes back to the name field;
                                    // another value leaves the panel as it is.
                                    if (answer == 1)
                                        savePresetWithName (id);
                                    else if (answer == 0)
                                        nameEditor->grabKeyboardFocus();
                                });
    };

    if (holds (folders.user, "U" + name))
    {
        askToReplace ("U" + name);
        return;
    }

    // The slash makes the whole name match: "Bass" finds "IPack/Bass" but not "IPack/SubBass". The
    // first match ends the search, and a yes saves under the pack's identifier, not as a user
    // preset.
    for (const auto& pack : folders.packs)
        for (const auto& id : pack.ids)
            if (id.startsWith ("I") && id.endsWith ("/" + name))
            {
                askToReplace (id);
                return;
            }

    savePresetWithName ("U" + name);
}

// Makes no name checks of its own; those, and the question before replacing, belong to save().
void KVSavePresetPanel::savePresetWithName (const juce::String& id)
{
    std::array<uint8_t, 3> tags{};
    // A combo with nothing selected has index -1, which the cast would turn into 255; the clamp
    // makes it the first tag.
    for (size_t i = 0; i < 3; ++i)
        tags[i] = (uint8_t)std::max (0, tagCombos[i]->getSelectedItemIndex());

    if (!model.savePreset (id, tags))
    {
        popups.addPopupMessage (KVPopupType::presetSaveFailed,
                                displayName (id)
                                    + "\r\nThe preset file could not be written: the disk may be full or the "
                                      "folder read-only.",
                                {});
        return;
    }

    presetList.updateContent (true);

    // Comes last, so nothing here touches the panel after the page has been told to close it.
    if (onSaved)
        onSaved();
}

void KVSavePresetPanel::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    g.fillAll (KVColours::controlBlack);
    g.setColour (KVColours::textGrey);
    g.setFont (KVFonts::bold ((float)H * 0.08f, 0.1f));
    g.drawText ("Save New Preset", 0, 0, W, std::max (0, H * 30 / 100), juce::Justification::centred, true);
}

void KVSavePresetPanel::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto cw = std::min (W, H * 25 / 100), ch = std::min (H, H * 30 / 100);
    closeButton->setBounds (W - cw, 0, cw, ch);

    // At 600 by 200 the side margin f is 50, the top t is 60, the width L is 500 and the usable
    // height M is 140 - 20 = 120. The name field is then 32 high at y 60, and SAVE is 32 high at y
    // 148.
    const auto f = H * 25 / 100, t = H * 30 / 100;
    const auto L = std::max (0, W - 2 * f);
    const auto M = std::max (0, std::max (0, H - t) - H * 10 / 100);
    const auto e = std::min (M, H * 16 / 100);
    nameEditor->setBounds (f, t, L, e);
    nameEditor->applyFontToAllText (KVFonts::bold ((float)e * 0.45f, 0.1f));

    const auto s = std::min (M - e, H * 16 / 100);
    saveButton->setBounds (f, t + M - s, L, s);

    // The combos are centred between field and SAVE. In the same example they are 160 by 36 at y
    // 102; the outer two sit at x 50 and 390, and the middle one at 220 leaves 10 on each side.
    const auto c = H * 18 / 100, w = L * 32 / 100;
    const auto y = t + e + (M - e - s - c) / 2;
    const auto w1 = std::min (L, w);
    const auto w3 = std::min (L - w1, w);
    tagCombos[0]->setBounds (f, y, w1, c);
    tagCombos[2]->setBounds (f + L - w3, y, w3, c);
    tagCombos[1]->setBounds (f + w1 + (L - w1 - w - w3) / 2, y, w, c);
}

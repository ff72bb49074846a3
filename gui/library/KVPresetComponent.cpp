// A preset row's controls: building, layout, painting, buttons, name editor, tags and notices.
#include "gui/library/KVPresetComponent.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/library/KVFileNameFilter.h"
#include "gui/library/KVListRows.h"
#include "shared/KVColours.h"
#include "shared/KVFileNames.h"
#include "shared/KVLook.h"

using PresetComponent = KVPresetList::PresetItem::PresetComponent;

// Copies the item's state into fresh controls, since the component may be rebuilt while the item
// stays. Buttons come first, because the callback set below and the library's announcements use
// them.
PresetComponent::PresetComponent (PresetItem& i) : item (i), model (i.list.getModel())
{
    buildButtons();

    for (auto& box : tagBoxes)
    {
        box = std::make_unique<juce::ComboBox>();
        // Ids start at 1, so the tag of index k has id k + 1, and a combo with no choice reports
        // index -1, as tagsChanged relies on.
        box->addItemList (KVLook::presetTags, 1);
        box->setWantsKeyboardFocus (false);
        // A combo takes its text's font from its look only while it has a size: a row laid out
        // before the list knows its row unit still draws in our font.
        box->setSize (1, 1);
        box->setLookAndFeel (&item.list.getTagComboLAF());
        box->setColour (juce::ComboBox::textColourId, KVColours::textWhite);
        box->setEnabled (!item.isFactory);
        box->onChange = [this] { tagsChanged(); };
        addAndMakeVisible (*box);
    }

    for (auto& button : sampleButtons)
    {
        button = std::make_unique<SampleButton> (model);
        addAndMakeVisible (*button);
    }

    item.onOpennessChanged = [this] (bool open) { arrowButton->setToggleState (open, juce::dontSendNotification); };
    model.addListener (static_cast<KVPresetLibraryListener*> (this));

    // A row rebuilt open, or scrolled back into view, read its details before this existed.
    if (item.isOpen() && model.getPreloadedPreset().id == item.id)
        showPreloaded();
}

PresetComponent::~PresetComponent()
{
    // The item can outlive this component, so the callback that captures the component must go.
    item.onOpennessChanged = nullptr;
    model.removeListener (static_cast<KVPresetLibraryListener*> (this));

    for (auto& box : tagBoxes)
        box->setLookAndFeel (nullptr);
}

void PresetComponent::buildButtons()
{
    playButton = KVDrawableButton::withImages ("library_play", true);
    playButton->setClickingTogglesState (false); // the toggle follows the library's preview
    playButton->setImageStyle ({ .margin = 28 });
    playButton->setToggleState (item.isPreviewed, juce::dontSendNotification);
    // A press on the row being previewed sends an empty id, which asks for no preview; the toggle
    // itself changes in previewedPresetChanged.
    playButton->onClick = [this]
    {
        selectAlone();
        model.previewPreset (model.getPreviewedPreset() == item.id ? juce::String() : item.id);
    };
    addChildComponent (*playButton);
    playButton->setVisible (!item.isLoaded);

    // Factory rows get no name editor. Their edit and erase buttons are still made, because
    // resized places all four, but are not added as children, so the callback that uses nameEditor
    // cannot be clicked there.
    if (!item.isFactory)
        buildEditor();

    editButton = KVDrawableButton::withImages ("library_edit", false);
    editButton->setImageStyle ({ .margin = 35 });
    editButton->onClick = [this]
    {
        selectAlone();
        nameEditor->setText (item.displayName, true);
        nameEditor->setVisible (true);
        nameEditor->toFront (true);
        nameEditor->grabKeyboardFocus();
        nameEditor->selectAll();
    };

    eraseButton = KVDrawableButton::withImages ("erase", false);
    eraseButton->setImageStyle ({ .margin = 38 });
    eraseButton->onClick = [this] { item.list.askToErase (item); };

    if (!item.isFactory)
    {
        addAndMakeVisible (*editButton);
        addAndMakeVisible (*eraseButton);
    }

    // The item is updated before the library call, which may rebuild the list and delete this row,
    // so that call stays last.
    loveButton = KVListRows::loveButton (item.isFavourite,
                                         [this] (bool favourite)
                                         {
                                             selectAlone();
                                             item.isFavourite = favourite;
                                             model.setPresetFavourite (item.id, favourite);
                                         });
    addAndMakeVisible (*loveButton);

    arrowButton = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    arrowButton->setImages (KVImages::get ("arrow_down"), nullptr, nullptr, nullptr, KVImages::get ("arrow_up"));
    arrowButton->setClickingTogglesState (true);
    arrowButton->setImageStyle ({ .margin = 40 });
    arrowButton->setToggleState (item.isOpen(), juce::dontSendNotification);
    arrowButton->onClick = [this]
    {
        selectAlone();
        item.setOpen (arrowButton->getToggleState());
    };
    addAndMakeVisible (*arrowButton);
}

void PresetComponent::buildEditor()
{
    nameEditor = std::make_unique<juce::TextEditor>();
    nameEditor->setJustification (juce::Justification::centredLeft);
    nameEditor->setInputFilter (new KVFileNameFilter (" -_()", KVFileNames::maxPresetNameBytes()), true);
    // Hidden before anything else, so that the focus loss that follows finds the editor invisible
    // and does not commit the name Escape dropped.
    nameEditor->onEscapeKey = [this]
    {
        nameEditor->setVisible (false);
        nameEditor->setText (item.displayName, false);
    };
    nameEditor->onReturnKey = [this] { commitRename(); };
    nameEditor->onFocusLost = [this]
    {
        if (nameEditor->isVisible())
            commitRename();
    };
    addChildComponent (*nameEditor);
}

void PresetComponent::commitRename()
{
    nameEditor->setVisible (false);
    const auto typed = nameEditor->getText().trim();
    const auto prefix = item.id.startsWith ("I") ? item.id.upToLastOccurrenceOf ("/", true, false) : juce::String ("U");

    // A blank name, the same name, or a refused one (reported by the library) keeps the old name.
    if (typed.isEmpty() || prefix + typed == item.id || !model.renamePreset (item.id, typed))
    {
        nameEditor->setText (item.displayName, false);
        return;
    }

    item.setIdentifier (prefix + typed);
    nameEditor->setText (item.displayName, false);
    // The library announced the loaded preset's new name before this row took it.
    loadedPresetChanged (model.getLoadedPreset());

    // A renamed row may no longer match the search, so the list is rebuilt; without a search it
    // only needs its new place in the order.
    if (item.list.searchText.isNotEmpty())
        item.list.updateContent (true); // this row goes with the rebuild
    else
        item.list.resortAfterRename (item);
}

void PresetComponent::selectAlone()
{
    item.setSelected (true, true);
}

void PresetComponent::showPreloaded()
{
    const auto preloaded = model.getPreloadedPreset();

    for (size_t k = 0; k < 6; ++k)
        sampleButtons[k]->setSampleFile (preloaded.samples[k]);

    for (size_t k = 0; k < 3; ++k)
    {
        // Set silently, so showing a tag does not run tagsChanged and write it back; shownTags
        // remembers it for a write that fails.
        tagBoxes[k]->setSelectedId (preloaded.tags[k] + 1, juce::dontSendNotification);
        shownTags[k] = (int)preloaded.tags[k];
    }
}

// Writes all three tags at once, although one combo changed. With stored tags 4, 0, 7 and combos
// at index 2, none and 7, setPresetTags gets 2, 0, 7. If reading or writing fails, the combos go
// back to shownTags.
void PresetComponent::tagsChanged()
{
    std::array<uint8_t, 3> stored{};
    const auto readable = model.readPresetTags (item.id, stored);
    std::array<uint8_t, 3> tags{};

    // A combo that never showed a tag keeps the one the file holds.
    for (size_t k = 0; k < 3; ++k)
    {
        const auto index = tagBoxes[k]->getSelectedItemIndex();
        tags[k] = index >= 0 ? (uint8_t)index : stored[k];
    }

    if (readable && model.setPresetTags (item.id, tags))
    {
        for (size_t k = 0; k < 3; ++k)
            shownTags[k] = (int)tags[k];
    }
    else
    {
        // The file keeps its tags; so does the row.
        for (size_t k = 0; k < 3; ++k)
            tagBoxes[k]->setSelectedId (shownTags[k] + 1, juce::dontSendNotification);
    }

    if (item.list.tagFilter != 0)
        item.list.updateContent (true); // the row may leave the list; this goes with the rebuild
}

void PresetComponent::loadedPresetChanged (juce::String id)
{
    item.isLoaded = id == item.id;
    playButton->setVisible (!item.isLoaded);
    repaint();
}

void PresetComponent::previewedPresetChanged (juce::String id)
{
    item.isPreviewed = id.isNotEmpty() && id == item.id;
    playButton->setToggleState (item.isPreviewed, juce::dontSendNotification);
}

void PresetComponent::preloadedPresetUpdated (juce::String id)
{
    if (id == item.id)
        showPreloaded();
}

// Everything is measured in H, the height of a closed row. The tags and samples start at y = H or
// below, so they lie outside the bounds while the row is no taller than that and come into view as
// it grows, with no need to hide them.
void PresetComponent::resized()
{
    const auto W = getWidth();
    const auto H = item.closedPixels();
    const auto Hf = (float)H;
    const auto S = std::min (getHeight(), H);
    const auto A = std::max (0, W - item.list.getViewport()->getScrollBarThickness());

    const auto playWidth = std::min (A, (int)(1.2f * Hf));
    playButton->setBounds (0, 0, playWidth, S);

    // Laid from the right edge leftwards: with A = 800 and H = 100 the arrow starts at 730, love
    // at 660, erase at 590 and edit at 520. Factory rows keep the last two places empty.
    auto right = A;
    for (auto* button : { arrowButton.get(), loveButton.get(), eraseButton.get(), editButton.get() })
    {
        const auto w = std::min (std::max (0, right - playWidth), (int)(0.7f * Hf));
        right -= w;
        button->setBounds (right, 0, w, S);
    }

    const auto m = (int)(0.3f * Hf);

    if (nameEditor != nullptr)
    {
        nameEditor->setBounds (playWidth, m, std::max (0, right - playWidth - (int)(2.0 * W / 100.0)),
                               std::max (0, S - 2 * m));
        nameEditor->applyFontToAllText (KVFonts::bold (0.27f * Hf, 0.1f));
    }

    const auto L = std::max (
        0, (int)((float)(PresetItem::openHeight - PresetItem::closedHeight) * 0.01f * (float)item.list.rowUnit));
    const auto I = std::max (0, W - 2 * m);
    const auto T = std::min (L, (int)(0.7f * Hf));
    // The outer tags stick to the margins and the middle one is centred in what is left. With I =
    // 700 each is 224 wide and both gaps are 14.
    const auto C = (int)(I * 32 / 100.0);
    const auto w0 = std::min (C, I);
    const auto w2 = std::min (C, I - w0);
    tagBoxes[0]->setBounds (m, H, w0, T);
    tagBoxes[1]->setBounds (m + w0 + (I - w0 - w2 - C) / 2, H, C, T);
    tagBoxes[2]->setBounds (m + I - w2, H, w2, T);

    // Six sample rows share the height below the tags. With R = 300 each is 49.4, cut to 49, so
    // the six take 294 and fit.
    const auto R = L - T;
    const auto B = (int)((float)R / 6.0f - 0.2f * (float)R / 100.0f);
    auto y = H + T;
    auto left = R;

    for (auto& button : sampleButtons)
    {
        const auto h = std::max (0, std::min (left, B));
        // Starts left of the row's edge by 7.13 percent of its width, so that part is clipped: 57
        // pixels at W = 800.
        button->setBounds ((int)(-7.13 * W / 100.0), y, W, h);
        y += h;
        left -= h;
    }
}

void PresetComponent::paint (juce::Graphics& g)
{
    if (item.isSelected())
        g.fillAll (KVColours::controlBlack);

    const auto H = item.closedPixels();
    // The same 1.2 H as the play button's width in resized, so the painted name and the name
    // editor start at the same place.
    const auto x = (int)(1.2f * (float)H);
    const auto Wl = item.list.getWidth();
    g.setColour (item.isLoaded ? KVColours::textActive : KVColours::textWhite);
    KVListRows::drawText (g, KVListRows::cut (item.displayName, 35),
                          { x, 0, std::max (0, std::max (0, Wl - x) - 2 * H), H }, 0.26f * (float)H);
}

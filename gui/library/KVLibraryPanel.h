#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/vek/Animator.h"
#include "gui/library/KVPresetList.h"
#include "gui/library/KVPresetTagComboLAF.h"
#include "gui/library/KVSampleList.h"
#include "gui/library/KVSavePresetPanel.h"
#include "gui/library/KVSearchBox.h"
#include "shared/KVPopupService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/**
    The library page: a top bar (search, genre filter, "Randomize All", close), a concertina of the
    preset tree and the sample tree on the left, six sample lanes on the right, and in the middle
    the presets view (save panel, pack header, preset list) or the samples view (sample list).
    It is never hidden: closed, it is parked behind the header, so opening it is a move.

    The page keeps the trees' selection in step with the folders the libraries browse, rebuilds the
    pack rows and sample folders when they change, and owns the page's one file dialog with the
    folders each kind of dialog last used. Message thread only.
*/
class KVLibraryPanel : public juce::Component,
                       public juce::DragAndDropContainer,
                       KVManagerListener,
                       KVPresetLibraryListener,
                       KVSampleLibraryListener
{
public:
    enum ContentType : uint8_t
    {
        presets = 0, ///< presets and packs
        samples = 1
    };

    class BrowserHeader;
    class RandomizeButton;
    class BrowserPresetItem;
    class BrowserSampleItem;
    class PackHeader;
    class SampleLane;
    class KVTrackButtonLAF;

    /** Message thread. */
    explicit KVLibraryPanel (KVEditorModel& model);
    ~KVLibraryPanel() override;

    /** Message thread. Refreshes both libraries and both trees, then shows the view. */
    void prepareToShow (ContentType content);
    /** Message thread. Shows the save panel over the presets view (browsing the loaded preset's
        pack, else User Presets) or hides it. */
    void setSavePresetPanelVisible (bool visible);
    /** Message thread. Switches the view; `expandSection` opens its section of the concertina. */
    void showContent (ContentType content, bool expandSection);
    /** Message thread. Rebuilds the rows under "Packs" and selects the browsed one. Called after a
        pack was created, renamed or removed. */
    void packsUpdated() override;

    /** Message thread. The button that closes the page; the page also clicks it after a load or save. */
    juce::Button& getCloseButton() noexcept { return *closeButton; }
    /** Message thread. The list the header's previous and next arrows walk. */
    KVPresetList& getPresetList() noexcept { return *presetList; }
    /** Message thread. The save panel, shown over the presets view while a preset is being saved. */
    KVSavePresetPanel& getSavePresetPanel() noexcept { return *savePresetPanel; }
    /** Message thread. The view shown: presets while the preset list is visible. */
    ContentType getContentType() const noexcept { return presetList->isVisible() ? presets : samples; }

    /** Message thread. The page's parts, for its rows, lanes and tests. */
    KVEditorModel& getModel() noexcept { return model; }
    KVSearchBox& getSearchBox() noexcept { return *searchBox; }
    juce::ComboBox& getGenreBox() noexcept { return *genreBox; }
    juce::Button& getRandomizeButton() noexcept;
    BrowserHeader& getHeader (ContentType content) noexcept;
    juce::TreeView& getPresetTree() noexcept { return *presetTree; }
    juce::TreeView& getSampleTree() noexcept { return *sampleTree; }
    juce::ConcertinaPanel& getConcertina() noexcept { return *concertina; }
    PackHeader& getPackHeader() noexcept { return *packHeader; }
    KVSampleList& getSampleList() noexcept { return *sampleList; }
    SampleLane& getLane (int index) noexcept { return *lanes[(size_t)juce::jlimit (0, 5, index)]; }
    BrowserPresetItem& getPacksItem() noexcept { return *packsItem; }
    /** Message thread. The search text and genre tag the lists filter by (0 none). */
    const juce::String& getSearchText() const noexcept { return searchText; }
    uint8_t getTagFilter() const noexcept { return tagFilter; }

    /** Message thread. True while the sample rows are rebuilt: the selection they restore then
        shows the browsed folder instead of choosing one. */
    bool isRebuildingSampleRows() const noexcept { return rebuildingSampleRows; }
    /** Message thread. Flashes lane `index`'s dice icon (after "Randomize All"). */
    void flashLaneDice (int index);

    /** The page's one file dialog, replaced by every new one, and where each kind last looked. */
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File lastImageFolder, lastExportFolder, lastSampleFolder;
    /** Questions whose answers act on the page; withdrawn when it goes. */
    KVPopupOwner popups;
    /** The look of the six lanes' track buttons. */
    std::unique_ptr<KVTrackButtonLAF> trackButtonLAF;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void activeTrackChanged (uint8_t track) override;
    void presetsFolderChanged() override;
    void samplesFolderChanged() override;
    void sampleDirectoriesUpdated() override;
    bool pollSounding();

    void buildPresetTree();
    void selectBrowsedPresetRow (bool deselectOthers);
    bool packRowsOutOfDate() const;
    void search (const juce::String& text);
    void genreChanged();
    void randomizeAll();
    void hideSavePanel();

    KVEditorModel& model;
    std::unique_ptr<BrowserHeader> presetsHeader, samplesHeader;
    std::unique_ptr<BrowserPresetItem> presetRootItem;
    std::unique_ptr<BrowserSampleItem> sampleRootItem;
    KVPresetTagComboLAF tagComboLAF{ true };
    std::unique_ptr<KVDrawableButton> closeButton;
    std::unique_ptr<juce::TreeView> presetTree, sampleTree;
    std::unique_ptr<juce::ConcertinaPanel> concertina;
    std::unique_ptr<KVPresetList> presetList;
    std::unique_ptr<PackHeader> packHeader;
    std::unique_ptr<KVSampleList> sampleList;
    std::unique_ptr<KVSavePresetPanel> savePresetPanel;
    std::unique_ptr<RandomizeButton> randomizeButton;
    std::array<std::unique_ptr<SampleLane>, 6> lanes;
    std::unique_ptr<KVSearchBox> searchBox;
    std::unique_ptr<juce::ComboBox> genreBox;
    BrowserPresetItem* packsItem = nullptr;
    juce::String searchText;
    uint8_t tagFilter = 0;
    std::array<bool, 6> sounding{};
    bool rebuildingSampleRows = false;

    juce::SharedResourcePointer<vek::Animator> animator; // follows the sounding tracks

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLibraryPanel)
};

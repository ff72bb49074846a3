// Saving from the library page: refused names, replaced presets and new ones, on real preset files.
#include "gui/library/KVSavePresetPanel.h"
#include "gui/library/KVPackHeader.h"
#include "shared/KVPopupType.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/support/LibraryTestAccess.h"

namespace
{
struct SaveCase
{
    const char* typed;
    int question;       // the popup raised, -1 none
    int answer;         // given to it
    const char* loaded; // the loaded preset afterwards
    const char* file;   // the file in User that must exist afterwards ("" none)
    const char* absent; // a file in User that must not exist ("" none)
};

const SaveCase saveCases[] = {
    { "INIT", (int)KVPopupType::presetNameExists, 0, "UZed", "", "INIT.kvq" },
    { "init", -1, 0, "Uinit", "init.kvq", "" },
    { "beat 9", (int)KVPopupType::presetNameExists, 0, "UZed", "", "beat 9.kvq" },
    { "  Spaced Out  ", -1, 0, "USpaced Out", "Spaced Out.kvq", "  Spaced Out  .kvq" },
    // Linux names are case-sensitive while the sets are not: the existing spelling is reused.
    { "beat", (int)KVPopupType::presetOverwrite, 1, "UBeat", "Beat.kvq", "beat.kvq" },
    { "beat", (int)KVPopupType::presetOverwrite, 0, "UZed", "Beat.kvq", "beat.kvq" },
    { "Groove 1", (int)KVPopupType::presetOverwrite, 1, "IDeep/Groove 1", "", "Groove 1.kvq" },
    { "1", -1, 0, "U1", "1.kvq", "" },
    { "   ", -1, 0, "UZed", "", "" },
};

TEST (KVSavePresetPanel, RefusesFactoryNamesAsksBeforeReplacingAndSavesNewNames)
{
    NEEDS_STORAGE();

    for (const auto& c : saveCases)
    {
        SCOPED_TRACE (juce::String ("typed \"") + c.typed + "\"");
        LibraryPage page;
        for (auto* id : { "UBeat", "UZed", "IDeep/Groove 1" })
            ASSERT_TRUE (page.presets.savePreset (id, { 0, 0, 0 }));
        KVPresetManagerTestAccess::factoryIds (page.presets) = { "FBeat 9" };
        const auto pack = page.presets.createPack ("Deep", "", "", {});
        KVPresetManagerTestAccess::packs (page.presets)[(size_t)pack]->ids.insert ("IDeep/Groove 1");
        page.presets.saveContent();
        ASSERT_TRUE (LibraryPage::libraryFileHolds (KVPresetManagerTestAccess::libraryFile (page.presets), "Groove 1"));
        page.model.loadPreset ("UZed");
        page.answerAll (0);

        int closed = 0;
        page.panel->getCloseButton().onClick = [&] { ++closed; };
        page.panel->setSavePresetPanelVisible (true);
        auto& save = page.panel->getSavePresetPanel();
        save.getTagCombo (1).setSelectedItemIndex (5, juce::dontSendNotification);
        save.getNameEditor().setText (c.typed);
        save.save();

        EXPECT_EQ (page.topMessage(), c.question);
        page.answerAll (c.answer);

        const auto user = KVPresetManagerTestAccess::userFolder (page.presets);
        EXPECT_EQ (page.model.getLoadedPreset(), c.loaded);
        if (*c.file != 0)
        {
            EXPECT_TRUE (user.getChildFile (c.file).existsAsFile());
        }
        if (*c.absent != 0)
        {
            EXPECT_FALSE (user.getChildFile (c.absent).existsAsFile());
        }

        const auto saved = juce::String (c.loaded) != "UZed";
        KVTest::flushMessages();
        EXPECT_EQ (closed, saved ? 1 : 0) << "a save closes the page";
        if (saved)
        {
            EXPECT_EQ (page.model.getLoadedPresetTags()[1], 5);
        }
    }
}

TEST (KVSavePresetPanel, OpensWithTheLoadedPresetsNameAndFolder)
{
    NEEDS_STORAGE();
    LibraryPage page;
    ASSERT_TRUE (page.presets.savePreset ("FBeat 9", { 3, 0, 7 }));
    ASSERT_TRUE (page.presets.savePreset ("IDeep/Groove 1", { 0, 0, 0 }));
    const auto pack = page.presets.createPack ("Deep", "", "", {});
    KVPresetManagerTestAccess::packs (page.presets)[(size_t)pack]->ids.insert ("IDeep/Groove 1");
    page.presets.saveContent();
    ASSERT_TRUE (LibraryPage::libraryFileHolds (KVPresetManagerTestAccess::libraryFile (page.presets), "Groove 1"));

    struct Case
    {
        const char* loaded;
        const char* name;
        int folder;
    };
    for (const auto& c : { Case{ "FBeat 9", "Beat 9 (edit)", 2 }, Case{ "IDeep/Groove 1", "Groove 1", 4 } })
    {
        page.model.loadPreset (c.loaded);
        page.panel->setSavePresetPanelVisible (true);
        auto& save = page.panel->getSavePresetPanel();
        EXPECT_TRUE (save.isVisible());
        EXPECT_EQ (save.getNameEditor().getText(), c.name);
        EXPECT_EQ (page.model.getPresetFolders().folder, kvCode<KVPresetFolder> (c.folder));
        EXPECT_EQ (page.panel->getPackHeader().isVisible(), c.folder == 4);
        page.panel->setSavePresetPanelVisible (false);
        EXPECT_FALSE (save.isVisible());
    }

    page.model.loadPreset ("FBeat 9");
    page.panel->setSavePresetPanelVisible (true);
    EXPECT_EQ (page.panel->getSavePresetPanel().getTagCombo (2).getSelectedId(), 8);
}
// A preset's name becomes its file name: the field takes no more UTF-8 bytes than a file name
// holds with the extension (255 in all, whatever the script), and such a name saves. A name
// set past the field, and a save the file system refuses, each say why.
TEST (KVSavePresetPanel, TheNameFieldKeepsToWhatAFileNameHoldsAndARefusedSaveSaysWhy)
{
    NEEDS_STORAGE();
    LibraryPage page;
    page.panel->setSavePresetPanelVisible (true);
    auto& save = page.panel->getSavePresetPanel();
    auto& field = save.getNameEditor();
    const auto user = KVPresetManagerTestAccess::userFolder (page.presets);
    const auto limit = 255 - 4;

    struct Typed
    {
        const char* character;
        int kept; // characters the field keeps of 300 typed
    };
    for (const auto& t : { Typed{ "a", limit }, Typed{ "\xc3\xa9", limit / 2 }, Typed{ "\xe6\x97\xa5", limit / 3 } })
    {
        const juce::String character (juce::CharPointer_UTF8 (t.character));
        SCOPED_TRACE (character);
        field.setText ({});
        for (int i = 0; i < 300; i += 50)
            field.insertTextAtCaret (juce::String::repeatedString (character, 50));
        EXPECT_EQ (field.getText(), juce::String::repeatedString (character, t.kept));

        // With the selection replaced, the bytes it frees are free again.
        field.setHighlightedRegion ({ 0, 3 });
        field.insertTextAtCaret (juce::String::repeatedString (character, 5));
        EXPECT_EQ (field.getText().length(), t.kept);

        save.save();
        EXPECT_EQ (page.topMessage(), -1);
        EXPECT_TRUE (user.getChildFile (field.getText() + ".kvq").existsAsFile());
        page.answerAll (0);
        page.panel->setSavePresetPanelVisible (true);
    }

    const auto refusal = [&] (const juce::String& name, const char* why)
    {
        field.setText (name); // past the field's filter, as a caller may
        save.save();
        KVTest::flushMessages();
        const auto& open = page.popups.getOpenMessages();
        ASSERT_FALSE (open.empty()) << name;
        EXPECT_EQ (open.back().type, KVPopupType::presetSaveFailed);
        EXPECT_TRUE (open.back().text.startsWith (name + "\r\n"));
        EXPECT_TRUE (open.back().text.contains (why)) << open.back().text;
        EXPECT_FALSE (user.getChildFile (name + ".kvq").existsAsFile());
        page.answerAll (0);
    };
    refusal (juce::String::repeatedString ("b", 300), "at most 251 bytes");
    // Something that is no file where the preset would go: the write fails.
    ASSERT_TRUE (user.getChildFile ("Taken.kvq").createDirectory());
    refusal ("Taken", "could not be written");
}

} // namespace

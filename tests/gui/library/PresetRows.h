#pragma once

#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/library/KVPresetComponent.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

/** A preset list 400 x 600 (row unit 600: rows 42 high closed) over real preset files: two factory
    presets, three user presets (one also in the pack "Deep"), the pack's own preset, and one
    favourite; the user folder browsed. Message thread. */
struct PresetRows
{
    FreshStorage storage;
    KVProcessor processor;
    KVPresetManager& presets = processor.getManager().getPresetManager();
    KVEditorModel& model = processor.getEditorModel();
    KVPopupService& popups = processor.getManager().getPopupController();
    KVDefaultLAF laf;
    std::unique_ptr<KVPresetList> list;
    short pack = -1;

    using Component = KVPresetList::PresetItem::PresetComponent;

    PresetRows()
    {
        answerAll (0);
        for (auto* id : { "FBeat 10", "FBeat 9", "Ualpha 10", "UAlpha 2", "UZed", "IDeep/Groove 1" })
            EXPECT_TRUE (presets.savePreset (id, { 3, 0, 5 })) << id;
        KVPresetManagerTestAccess::factoryIds (presets) = { "FBeat 10", "FBeat 9" };
        pack = presets.createPack ("Deep", "", "", {});
        presets.addPresetsToPack (pack, { "UAlpha 2" });
        KVPresetManagerTestAccess::packs (presets)[(size_t)pack]->ids.insert ("IDeep/Groove 1");
        presets.setFavorite ("UZed", true);
        KVPresetManagerTestAccess::loadedPreset (presets) = {};

        list = std::make_unique<KVPresetList> (model);
        list->setLookAndFeel (&laf);
        list->rowUnit = 600;
        list->setBounds (0, 0, 400, 600);
        browse (2);
    }

    ~PresetRows()
    {
        list.reset();
        answerAll (0);
    }

    /** Browses a folder (4: the pack) and lets the tree place its rows. */
    void browse (int folder)
    {
        presets.setBrowserFolder (kvCode<KVPresetFolder> (folder), folder == 4 ? pack : (short)-1);
        KVTest::flushMessages();
    }

    KVPresetList::PresetItem* row (const juce::String& id) const
    {
        for (int i = 0; auto* r = list->getRow (i); ++i)
            if (r->id == id)
                return r;
        return nullptr;
    }

    /** The visible row's component, or null. */
    Component* component (const juce::String& id) const
    {
        KVTest::flushMessages();
        auto* r = row (id);
        auto* wrapper = r != nullptr ? list->getItemComponent (r) : nullptr;
        return wrapper != nullptr && wrapper->getNumChildComponents() > 0
                   ? dynamic_cast<Component*> (wrapper->getChildComponent (0))
                   : nullptr;
    }

    /** The type of the newest open message, or -1, and its text. */
    int topMessage() const
    {
        const auto& open = popups.getOpenMessages();
        return open.empty() ? -1 : (int)open.back().type;
    }
    juce::String topText() const
    {
        const auto& open = popups.getOpenMessages();
        return open.empty() ? juce::String() : open.back().text;
    }

    void answerAll (int answer)
    {
        KVTest::flushMessages();
        while (!popups.getOpenMessages().empty())
            popups.answerTopMessage (answer);
    }
};

#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

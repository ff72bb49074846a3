#pragma once

#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/library/KVLibraryPanel.h"
#include "library/KVTrialFactoryContent.h"
#include "shared/KVStorage.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** The library page at 1000 x 800 on a real model in a fresh per-user folder, with the editor's
    look-and-feel. Message thread. */
struct LibraryPage
{
    FreshStorage storage;
    const bool factoryContent;
    KVProcessor processor;
    KVPresetManager& presets = processor.getManager().getPresetManager();
    KVSampleManager& samples = processor.getManager().getSampleManager();
    KVEditorModel& model = processor.getEditorModel();
    KVPopupService& popups = processor.getManager().getPopupController();
    KVDefaultLAF laf;
    std::unique_ptr<KVLibraryPanel> panel;

    /** With `withFactoryContent`, the plug-in build's factory samples and presets are installed
        first, as a start of the plug-in installs them. */
    explicit LibraryPage (bool withFactoryContent = false)
        : factoryContent (withFactoryContent && installFactoryContent())
    {
        answerAll (0); // a bare home may report a missing factory preset at start-up
        panel = std::make_unique<KVLibraryPanel> (model);
        panel->setLookAndFeel (&laf);
        panel->setBounds (0, 0, 1000, 800);
        KVTest::flushMessages(); // the posted call that opens the presets view
    }

    ~LibraryPage()
    {
        panel.reset();
        answerAll (0);
    }

    static bool installFactoryContent()
    {
        const auto& folders = KVStorage::getInstance();
        return KVTrialFactoryContent::install (juce::File (TAVORIN_FACTORY_CONTENT), folders.getFactorySamplesFolder(),
                                               folders.getPresetsFolder().getChildFile ("Factory"));
    }

    /** Waits until the library file written in the background holds `text` (a page refresh
        rereads it). */
    static bool libraryFileHolds (const juce::File& file, const juce::String& text)
    {
        return KVTest::runMessageLoopUntil ([&] { return file.loadFileAsString().contains (text); });
    }

    /** The type of the newest open message, or -1. */
    int topMessage() const
    {
        const auto& open = popups.getOpenMessages();
        return open.empty() ? -1 : (int)open.back().type;
    }

    void answerAll (int answer)
    {
        KVTest::flushMessages();
        while (!popups.getOpenMessages().empty())
            popups.answerTopMessage (answer);
    }
};

/*
 * Builds a control panel on its own processor and takes it down again, so that a test can press
 * the panel's real controls and then check the model, the engine or the undo history. The helpers
 * pick a unit controller by index, count undo steps and copy the state for comparison.
 */
#pragma once

#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/editor/KVControlPanel.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

/* A macro, because GTEST_SKIP returns from the function it stands in: it must be in the test body,
   ahead of the fixture. */
#define PANEL_NEEDS_STORAGE()                                                                                          \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** A control panel at the editor's default size on a real model; the history empty. */
struct ControlPanelFixture
{
    /* Members are built in this order and destroyed in reverse, so the storage is there before the
       processor and outlives it. */
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    KVManager& manager = processor.getManager();
    KVDefaultLAF lookAndFeel;
    std::unique_ptr<KVControlPanel> panel;

    ControlPanelFixture()
    {
        manager.getActionManager().reset();
        panel = std::make_unique<KVControlPanel> (model);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, 1064, 203);
        panel->setVisible (true);
    }
    ~ControlPanelFixture()
    {
        /* Detached first, so the panel never holds a look-and-feel that is being destroyed. */
        panel->setLookAndFeel (nullptr);
        panel.reset();
    }

    KVUnitController& controller (int index) { return *panel->unitControllers[(size_t)index]; }
    int undoable() { return KVTest::undoableSteps (model); }
    /** The live pattern and the six tracks' slices: what the dice change. */
    auto diced() const
    {
        std::vector<KVPlayheadTrackBase::Slice> slices;
        for (const auto& t : processor.getManager().getPlayhead().getMaps())
            slices.insert (slices.end(), t.slices.begin(), t.slices.end());
        return std::make_pair (processor.getManager().getSequencer().copySteps(), slices);
    }
};

/*
 * Builds a header and the preset list it refers to on a fresh processor, in a known transport
 * state: not synced to the host, stopped, at tempo 100. Tests then drive the transport controller
 * and its tempo slider through the header and read the outcome back from the model or from the
 * number of undo steps.
 */
#pragma once

#include "core/KVProcessor.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVFonts.h"
#include "gui/editor/KVHeaderPanel.h"
#include "gui/library/KVPresetList.h"
#include "shared/KVColours.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#define HEADER_NEEDS_STORAGE()                                                                                         \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

/** A header on a real model, as the editor builds it: the library's list first, then the header
    with the editor's look-and-feel; the transport free-running, the history empty. */
struct HeaderFixture
{
    /* The order matters: the header takes references to the model and the list, so both must be
       built before it and destroyed after it. */
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    KVActionManager& history = processor.getManager().getActionManager();
    KVPresetList presets{ model };
    KVDefaultLAF lookAndFeel;
    KVHeaderPanel header{ model, presets };

    explicit HeaderFixture (juce::Rectangle<int> bounds = { 0, 0, 1064, 41 })
    {
        model.setSyncToHost (false);
        model.setPlaying (false);
        processor.getManager().getPlayhead().setTempo (100.0, true);
        /* Last of the model's setup, so that none of the calls above can count as a step in
           undoable(). */
        history.reset();
        header.setLookAndFeel (&lookAndFeel);
        header.setBounds (bounds);
        header.setVisible (true);
    }
    ~HeaderFixture() { header.setLookAndFeel (nullptr); }

    KVTransportController& transport() { return header.getTransportController(); }
    KVTransportController::TempoSlider& slider() { return transport().getTempoSlider(); }
    double tempo() const { return model.getTransport().tempo; }
    /* True only if the slider takes clicks both for itself and for its child components; either
       flag alone is not enough. */
    bool tempoTakesClicks()
    {
        bool self = false, children = false;
        slider().getInterceptsMouseClicks (self, children);
        return self && children;
    }

    int undoable() { return KVTest::undoableSteps (model); }
};

#pragma once

#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"
#include "tests/core/SettleModel.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace KVTest
{
/** A new editor on `processor`, as the plug-in's entry point builds it for a host. Message thread. */
inline std::unique_ptr<KVEditor> openEditor (KVProcessor& processor)
{
    return std::make_unique<KVEditor> (processor, processor.getEditorModel());
}
/** Starts the model as a host's first use does (a first start loads its preset), then answers
    whatever it reported (a first run in a bare test home may find no factory preset), so that a
    test's editor shows no popup over its panels. Message thread. */
inline void answerStartupMessages (KVProcessor& processor)
{
    processor.getManager().getPresetManager().loadFirstStartPreset();
    auto& popups = processor.getManager().getPopupController();
    settle (processor.getManager());
    while (!popups.getOpenMessages().empty())
        popups.answerTopMessage (0);
}
} // namespace KVTest

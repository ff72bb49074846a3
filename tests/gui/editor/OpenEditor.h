#pragma once

#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"

#include <memory>

namespace KVTest
{
/** A new editor on `processor`, as the plug-in's entry point builds it for a host. Message thread. */
inline std::unique_ptr<KVEditor> openEditor (KVProcessor& processor)
{
    return std::make_unique<KVEditor> (processor, processor.editorModel);
}
} // namespace KVTest
